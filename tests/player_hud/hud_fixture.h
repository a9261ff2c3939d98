// The module linked into the test and run in-process by the real host, with
// helpers that put players into client slots directly, so the displays can
// be checked whatever state the joining code is in.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/core.h"
#include "items/items.h"
#include "player/player.h"
#include "server.h"
#include "support/support.h"

namespace hudtest {

// A closed room with one deathmatch spot and one intermission spot.
inline std::string room_level(const std::string& extra_entities = "", const std::string& world_keys = "") {
    return R"({
"classname" "worldspawn"
"message" "Hud Room"
)" + world_keys + R"(
"_box" "-512 -512 -16 512 512 0"
"_box" "-512 -512 256 512 512 272"
"_box" "-528 -512 0 -512 512 256"
"_box" "512 -512 0 528 512 256"
"_box" "-512 -528 0 512 -512 256"
"_box" "-512 512 0 512 528 256"
}
{
"classname" "info_player_deathmatch"
"origin" "0 0 25"
}
)" + extra_entities;
}

inline std::string spot(const char* classname, const char* origin, const char* angle = "0") {
    return std::string("{\n\"classname\" \"") + classname + "\"\n\"origin\" \"" + origin + "\"\n\"angle\" \"" +
           angle + "\"\n}\n";
}

class HudTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.ok());
    }
    void TearDown() override {
        for (int i = 1; server && i <= game.maxclients; i++)
            if (g_edicts[i].client) PMenu_Close(&g_edicts[i]);
        server.reset();
    }

    host::Server& start(std::initializer_list<std::pair<const char*, const char*>> settings = {},
                        const std::string& level = room_level()) {
        host::ServerOptions options;
        options.basedir = scratch.path();
        options.entry_point = GetGameAPI;
        server = std::make_unique<host::Server>(options);
        server->force_cvar("dntg", "0");
        for (auto& [name, value] : settings) server->force_cvar(name, value);
        std::string error;
        EXPECT_TRUE(server->load_module(&error)) << error;
        EXPECT_TRUE(server->load_level_text("hudroom", level));
        return *server;
    }

    // Connects a player through the host, then makes sure the slot holds a
    // live player with the given score.
    Edict* join(const std::string& name, int score = 0, const char* classname = "player") {
        int number = server->connect(name);
        if (number == 0) {
            // The slot search follows in-use slots; take the next free one.
            for (int n = 1; n <= game.maxclients && !number; n++)
                if (!g_edicts[n].inuse) number = n;
        }
        EXPECT_NE(number, 0) << name;
        Edict* ent = &g_edicts[number];
        ent->inuse = 1;
        ent->client = &game.clients[number - 1];
        ent->classname = const_cast<char*>(classname);
        // Bots are run by their think alone, never by the player movement.
        if (std::string(classname) == "bot") ent->movetype = MOVETYPE_THINK;
        ent->health = 100;
        ent->client->pers.saved_health = 100;
        ent->client->resp.score = score;
        return ent;
    }

    std::string layout_of(const Edict* ent) { return server->last_layout(edict_index(ent)); }

    support::ScratchGame scratch;
    std::unique_ptr<host::Server> server;
};

}  // namespace hudtest
