// A wide hall run by the real host with the module in-process: players are
// placed straight onto the floor, handed their gadgets' fuel directly and
// type the gadget commands a client would.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/core.h"
#include "gadgets/gadgets.h"
#include "items/items.h"
#include "player/player.h"
#include "server.h"
#include "shared/shared.h"
#include "weapons/weapons.h"
#include "world/world.h"
#include "support/support.h"

namespace gadgettest {

// Floor at z 0 from -4096 to 4096; one wall across the hall at x 1000 (from
// y -200 to 200) for the flashlight to shine on.
inline const std::string hall_level =
    R"({
"classname" "worldspawn"
"message" "Gadget Hall"
)" +
    support::room_boxes(-4096, -4096, 4096, 4096, 512) +
    R"("_box" "1000 -200 0 1016 200 512"
}
{ "classname" "info_player_deathmatch" "origin" "-3000 -3000 25" }
{ "classname" "info_player_deathmatch" "origin" "-3000 3000 25" }
{ "classname" "info_player_deathmatch" "origin" "3000 -3000 25" }
{ "classname" "info_player_deathmatch" "origin" "3000 3000 25" }
)";

class GadgetTest : public ::testing::Test {
protected:
    void TearDown() override { server.reset(); }

    host::Server& start(std::initializer_list<std::pair<const char*, const char*>> settings = {}) {
        server = support::linked_server("", {{"dntg", "0"}});
        for (auto& [name, value] : settings) server->force_cvar(name, value);
        EXPECT_TRUE(server->load_level_text("gadgethall", hall_level)) << server->console_text();
        return *server;
    }

    // A begun player standing at `where`, looking along yaw 0.
    int join(const std::string& name, vec3 where, const std::string& userinfo = "") {
        int n = server->connect(name, userinfo);
        EXPECT_NE(n, 0) << server->console_text();
        server->run_frames(1);
        EXPECT_FALSE(server->error_happened()) << server->error_text();
        place(n, where);
        return n;
    }

    void place(int n, vec3 where) {
        gi.unlinkentity(ent(n));
        ent(n)->origin = where;
        for (int i = 0; i < 3; i++) cl(n)->pm_origin[i] = int16_t(where[i] * 8);
        cl(n)->v_angle = vec3{0, 0, 0};
        ent(n)->angles = vec3{0, 0, 0};
        gi.linkentity(ent(n));
    }

    Edict* ent(int n) { return server->edict_pointer(n); }
    Client* cl(int n) { return ent(n)->client; }
    int& count(int n, const char* pickup_name) {
        const ItemDef* it = FindItem(pickup_name);
        EXPECT_NE(it, nullptr) << pickup_name;
        return cl(n)->pers.inventory[it ? item_index(it) : 0];
    }

    void type(int n, const std::string& line) {
        server->clear_events();
        EXPECT_TRUE(server->client_command(n, line)) << server->console_text();
        EXPECT_FALSE(server->error_happened()) << server->error_text();
    }

    std::string prints(int n, int level = print_high) {
        std::string all;
        for (const host::ClientPrintEvent* e : server->find_events<host::ClientPrintEvent>())
            if (e->client == n && e->level == level) all += e->text;
        return all;
    }

    std::vector<const host::SoundEvent*> sounds_named(const std::string& name) {
        return server->find_events<host::SoundEvent>([&](const host::SoundEvent& s) { return s.sound == name; });
    }

    // Entities of a class in use now.
    std::vector<Edict*> all_of(const char* classname) {
        std::vector<Edict*> found;
        for (int i = 1; i < server->num_edicts(); i++) {
            Edict* e = ent(i);
            if (e->inuse && e->classname && std::string(e->classname) == classname) found.push_back(e);
        }
        return found;
    }

    std::unique_ptr<host::Server> server;
};

}  // namespace gadgettest
