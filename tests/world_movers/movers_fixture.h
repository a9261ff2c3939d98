// Movers run by the real host with the module in-process: players connect and
// walk with movement commands, and the tests read both what the host saw
// (sounds, prints, portal states) and the movers' own records.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "core/core.h"
#include "items/items.h"
#include "log/log.h"
#include "server.h"
#include "shared/shared.h"
#include "world/g_func_local.h"
#include "world/world.h"
#include "support/support.h"

namespace movers {

// A closed room, inside x and y -256..256, z 0..512, with one spawn spot at
// the west side facing east. Tests add their movers after it.
inline const std::string room = R"(
{
"classname" "worldspawn"
"message" "Mover Room"
"_box" "-272 -272 -16 272 272 0"
"_box" "-272 -272 512 272 272 528"
"_box" "-272 -272 0 -256 272 512"
"_box" "256 -272 0 272 272 512"
"_box" "-256 -272 0 256 -256 512"
"_box" "-256 256 0 256 272 512"
}
{
"classname" "info_player_deathmatch"
"origin" "-200 0 25"
"angle" "0"
}
)";

inline float short_to_degrees(int16_t a) { return float(a) * 360.0f / 65536.0f; }

class MoverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.ok());
    }
    void TearDown() override {
        if (server) {
            EXPECT_FALSE(server->error_happened()) << server->error_text();
            for (const auto* warning : server->find_events<host::HostWarningEvent>())
                ADD_FAILURE() << "host warning: " << warning->text;
        }
        stop();
    }

    void stop() {
        if (server) {
            server.reset();
            sl_CloseLogFile(&gi);
        }
    }

    host::Server& make_server() {
        stop();
        host::ServerOptions options;
        options.basedir = scratch.path();
        options.entry_point = GetGameAPI;
        server = std::make_unique<host::Server>(options);
        server->force_cvar("dntg", "0");
        server->force_cvar("start_invulnerable_time", "0");
        server->force_cvar("dmflags", "524288");  // no techs lying about
        return *server;
    }

    // A bundled map.
    host::Server& start_map(const std::string& map) {
        make_server();
        EXPECT_TRUE(server->load_map(map)) << server->console_text() << server->error_text();
        return *server;
    }

    // The room with extra entity blocks.
    host::Server& start_room(const std::string& extra) {
        make_server();
        EXPECT_TRUE(server->load_level_text("movers", room + extra))
            << server->console_text() << server->error_text();
        return *server;
    }

    host::Server& sv() { return *server; }
    Edict* ent(int n) const { return server->edict_pointer(n); }

    // The first in-use entity of a class (and target name, when given).
    Edict* find(const char* classname, const char* targetname = nullptr) const {
        for (int i = 0; i < server->num_edicts(); i++) {
            Edict* e = server->edict_pointer(i);
            if (!e->inuse || !e->classname || std::string(e->classname) != classname) continue;
            if (targetname && (!e->targetname || std::string(targetname) != e->targetname)) continue;
            return e;
        }
        return nullptr;
    }

    // A player that has joined and stands on the floor.
    int join(const char* name = "alice") {
        int n = server->connect(name);
        EXPECT_GT(n, 0);
        server->run_frames(5);
        return n;
    }

    // A command that sets the absolute view yaw of `who` and moves.
    UserCmd face(int who, float yaw, int forward, int side = 0, int up = 0) const {
        const PlayerState* ps = server->player_state(who);
        return host::make_move(forward, side, up, 0, -short_to_degrees(ps->delta_angles[0]),
                               yaw - short_to_degrees(ps->delta_angles[1]));
    }

    void stand(int who) { server->set_move(who, face(who, 0, 0)); }

    // Puts a player at a spot at rest, as if it had walked there.
    void place(int who, vec3 spot) {
        Edict* e = ent(who);
        e->origin = spot;
        for (int i = 0; i < 3; ++i) e->client->pm_origin[i] = int16_t(spot[i] * 8);
        for (int i = 0; i < 3; ++i) e->client->pm_velocity[i] = 0;
        gi.linkentity(e);
    }

    template <class Pred>
    long run_until(Pred pred, long budget) {
        for (long f = 0; f < budget; ++f) {
            if (pred()) return f;
            if (server->run_frames(1) != 1) return -1;
        }
        return pred() ? budget : -1;
    }

    // Sounds of one name played on one entity since the events were cleared.
    std::vector<const host::SoundEvent*> sounds_on(const Edict* e, const std::string& name) const {
        int number = e->number;
        return server->find_events<host::SoundEvent>(
            [&](const host::SoundEvent& s) { return s.entity == number && s.sound == name; });
    }

    support::ScratchGame scratch;
    std::unique_ptr<host::Server> server;
};

}  // namespace movers
