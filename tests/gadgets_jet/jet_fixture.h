// The jetpack and the grappling hook run by the real host with the module
// linked in: a tall hall with a pillar to hook into, a sky patch overhead,
// a door to ride on, and players connected as clients so their movement
// commands go through the real player think.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/core.h"
#include "gadgets/gadgets.h"
#include "items/items.h"
#include "player/player.h"
#include "server.h"
#include "shared/shared.h"
#include "world/world.h"
#include "support/support.h"

namespace jettest {

// The hall runs x -1024..1024, y -512..512, floor z 0, ceiling z 2400.
// The pillar's near face is at x 100 (y -64..64, up to z 256). The sky patch
// hangs at z 300 over x 600..700, a plain block at z 400 over x -400..-300.
// The door (x -200..-100, y 300..400, z 0..200) slides 80 units along +x
// when used.
inline const std::string hall_level =
    R"({
"classname" "worldspawn"
"message" "Gadget Hall"
)" +
    support::room_boxes(-1024, -512, 1024, 512, 2400) +
    R"("_box" "100 -64 0 200 64 256"
"_box" "600 -64 300 700 64 316 sky"
"_box" "-400 -64 400 -300 64 416"
}
{ "classname" "info_player_deathmatch" "origin" "-900 0 25" }
{
"classname" "func_door"
"targetname" "lift"
"angle" "0"
"lip" "20"
"speed" "100"
"wait" "-1"
"_box" "-200 300 0 -100 400 200"
}
)";

constexpr vec3 spawn_point{-900, 0, 24};
constexpr float pillar_face_x = 100;

class GadgetTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(scratch.ok());
    }
    void TearDown() override {
        if (server) {
            EXPECT_FALSE(server->error_happened()) << server->error_text();
        }
        server.reset();
    }

    // Techs and spawn protection would change every figure, so they are off.
    void start(const std::string& dmflags = "524288") {
        host::ServerOptions options;
        options.basedir = scratch.path();
        options.entry_point = GetGameAPI;
        server = std::make_unique<host::Server>(options);
        server->force_cvar("dmflags", dmflags);
        server->force_cvar("deathmatch", "1");
        server->force_cvar("start_invulnerable_time", "0");
        server->force_cvar("dntg", "0");
        ASSERT_TRUE(server->load_level_text("hall", hall_level)) << server->console_text();
        player = server->connect("pilot");
        ASSERT_NE(player, 0) << server->console_text();
        server->run_frames(2);
        ASSERT_TRUE(ent()->inuse);
        ASSERT_EQ(ent()->deadflag, DEAD_NO);
        server->clear_events();
    }

    Edict* ent() const { return server->edict_pointer(player); }
    Client* cl() const { return ent()->client; }

    int& count_of(const char* pickup_name) {
        const ItemDef* row = FindItem(pickup_name);
        EXPECT_NE(row, nullptr) << pickup_name;
        return cl()->pers.inventory[row ? item_index(row) : 0];
    }

    void type(const std::string& line) { EXPECT_TRUE(server->client_command(player, line)) << line; }
    void move(int forward, int side, int up, float pitch = 0, float yaw = 0) {
        ASSERT_TRUE(server->set_move(player, host::make_move(forward, side, up, 0, pitch, yaw)));
    }

    // Puts the player at a point, at rest.
    void put_at(vec3 origin) {
        ent()->origin = origin;
        ent()->velocity = {};
        gi.linkentity(ent());
    }

    std::vector<const host::TempEffectEvent*> effects(int code) const {
        return server->find_events<host::TempEffectEvent>([code](const host::TempEffectEvent& e) {
            return e.code == code;
        });
    }
    int sounds_named(const char* name) const {
        return int(server->find_events<host::SoundEvent>([name](const host::SoundEvent& e) {
                           return e.sound == name;
                       }).size());
    }
    std::vector<Edict*> all_of_class(const char* classname) const {
        std::vector<Edict*> found;
        for (int i = 0; i < globals.num_edicts; ++i)
            if (g_edicts[i].inuse && g_edicts[i].classname && std::strcmp(g_edicts[i].classname, classname) == 0)
                found.push_back(g_edicts + i);
        return found;
    }

    support::ScratchGame scratch;
    std::unique_ptr<host::Server> server;
    int player = 0;
};

}  // namespace jettest
