// Map entities of the walls, displays, pads and decorations, run by the real
// host with the module in-process: a closed room (x and y -256..256, z 0..256,
// floor top z 0) with one deathmatch spot, plus the entities a test adds.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "core/core.h"
#include "items/items.h"
#include "player/player.h"
#include "server.h"
#include "shared/shared.h"
#include "world/world.h"
#include "support/support.h"

namespace misctest {

inline std::string room_level(const std::string& entities) {
    return R"({
"classname" "worldspawn"
"message" "Misc Room"
"_box" "-272 -272 -16 272 272 0"
"_box" "-272 -272 256 272 272 272"
"_box" "-272 -272 0 -256 272 256"
"_box" "256 -272 0 272 272 256"
"_box" "-256 -272 0 256 -256 256"
"_box" "-256 256 0 256 272 256"
}
{
"classname" "info_player_deathmatch"
"origin" "-200 -200 25"
}
)" + entities;
}

class MiscTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.ok());
    }
    void TearDown() override {
        if (server) {
            EXPECT_FALSE(server->error_happened()) << server->error_text();
        }
        server.reset();
    }

    // Loads the module and the room with `entities`; node building, techs and
    // spawn protection are off so that only the entities under test act.
    host::Server& start(const std::string& entities) {
        host::ServerOptions options;
        options.basedir = scratch.path();
        options.entry_point = GetGameAPI;
        server.reset();  // one host at a time
        server = std::make_unique<host::Server>(options);
        server->force_cvar("dmflags", "524288");
        server->force_cvar("start_invulnerable_time", "0");
        server->force_cvar("dntg", "0");
        server->force_cvar("maxclients", "4");
        std::string error;
        EXPECT_TRUE(server->load_module(&error)) << error;
        EXPECT_TRUE(server->load_level_text("misc", room_level(entities))) << server->console_text();
        return *server;
    }

    static Edict* find(EdictTextField field, const char* value, Edict* from = nullptr) {
        return G_Find(from, field, value);
    }
    static Edict* by_class(const char* classname) { return find(FOFS(classname), classname); }
    static Edict* by_name(const char* targetname) { return find(FOFS(targetname), targetname); }

    static void use(Edict* ent) {
        ASSERT_NE(ent->use, nullptr) << (ent->classname ? ent->classname : "?");
        ent->use(ent, g_edicts, g_edicts);
    }

    // A living player in client slot `slot` at `origin`, not driven by the host.
    static Edict* place_player(int slot, const char* name, vec3 origin) {
        Edict* ent = support::player_in_slot(slot, name, origin, std::string("\\name\\") + name + "\\skin\\male/grunt");
        ent->deadflag = DEAD_NO;
        gi.linkentity(ent);
        return ent;
    }

    // A box that takes damage but is not a player.
    static Edict* place_thing(vec3 origin, int health) {
        Edict* ent = G_Spawn();
        ent->classname = const_cast<char*>("thing");
        ent->health = health;
        ent->takedamage = DAMAGE_YES;
        ent->solid = SOLID_BBOX;
        ent->movetype = MOVETYPE_NONE;
        ent->mins = {-16, -16, 0};
        ent->maxs = {16, 16, 32};
        ent->origin = origin;
        gi.linkentity(ent);
        return ent;
    }

    int effects_of(int code) const {
        return int(server->find_events<host::TempEffectEvent>([code](const host::TempEffectEvent& e) {
                                  return e.code == code;
                              }).size());
    }

    support::ScratchGame scratch;
    std::unique_ptr<host::Server> server;
};

}  // namespace misctest
