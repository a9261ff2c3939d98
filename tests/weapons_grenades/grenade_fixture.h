// Special grenades and mines in the weapon range: the range fixture plus
// helpers to read what one client was told and to run until something happens.
#pragma once

#include <cmath>
#include <functional>
#include <string>

#include "../weapons/weapon_fixture.h"

namespace grenadetest {

class GrenadeTest : public weapontest::WeaponTest {
protected:
    // Texts printed to one client at the given level, joined.
    std::string prints_to(const Edict* ent, int level = print_high) const {
        std::string text;
        int n = int(ent - g_edicts);
        for (auto* e : server->find_events<host::ClientPrintEvent>())
            if (e->client == n && e->level == level) text += e->text;
        return text;
    }

    // Runs frames until the condition holds; false when `limit` frames pass first.
    bool run_until(const std::function<bool()>& done, int limit) {
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            server->run_frames(1);
        }
        return done();
    }

    // Strength of a burst at distance d, from the curve's anchor points
    // (full inside 40 units, 0.99 at 40, 0.954... at 200, 0.9 at 400).
    static float strength(float full, float d) {
        if (d < 40) return full;
        return full * 1.5f * (1 + 1 / ((d - 800) * 0.00125f - 2));
    }
};

}  // namespace grenadetest
