// The module linked into the test and run in-process by the real host: a
// player joins through the host and the test reads and nudges his records
// between frames.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/core.h"
#include "items/items.h"
#include "player/player.h"
#include "server.h"
#include "world/world.h"
#include "support/support.h"

namespace viewtest {

using Settings = std::vector<std::pair<std::string, std::string>>;

// A closed room 512 wide with one deathmatch spot; extra world boxes and
// entities may be added.
inline std::string room(const std::string& world_boxes = "", const std::string& entities = "") {
    return R"({
"classname" "worldspawn"
"message" "View Room"
"_box" "-272 -272 -16 272 272 0"
"_box" "-272 -272 256 272 272 272"
"_box" "-272 -272 0 -256 272 256"
"_box" "256 -272 0 272 272 256"
"_box" "-256 -272 0 256 -256 256"
"_box" "-256 256 0 256 272 256"
)" + world_boxes + R"(}
{
"classname" "info_player_deathmatch"
"origin" "0 0 25"
}
)" + entities;
}

class ViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.ok());
    }
    void TearDown() override {
        server.reset();
    }

    host::Server& make_server(const Settings& settings) {
        server.reset();  // one host at a time
        host::ServerOptions options;
        options.basedir = scratch.path();
        options.entry_point = GetGameAPI;
        server = std::make_unique<host::Server>(options);
        server->force_cvar("dntg", "0");
        server->force_cvar("start_invulnerable_time", "0");
        server->force_cvar("dmflags", "524288");  // no techs wandering into the fixture
        for (const auto& [name, value] : settings) server->force_cvar(name, value);
        return *server;
    }

    // Loads a bundled map (or level text when `text` is given) and joins one
    // player; returns his entity.
    Edict* start(const std::string& map, const Settings& settings = {}, const std::string& text = "") {
        make_server(settings);
        bool loaded = text.empty() ? server->load_map(map) : server->load_level_text(map, text);
        EXPECT_TRUE(loaded) << server->console_text() << server->error_text();
        number = server->connect("Viewer");
        EXPECT_NE(number, 0) << server->console_text();
        Edict* ent = g_edicts + number;
        EXPECT_TRUE(ent->inuse && ent->client && ent->health > 0) << "the player did not spawn";
        server->run_frames(2);  // settle on the floor
        return ent;
    }

    // Puts the player at a point at rest, as a teleport would.
    void place(Edict* ent, vec3 origin) {
        ent->origin = origin;
        ent->velocity = {};
        ent->client->oldvelocity = {};
        gi.linkentity(ent);
    }

    void move(int forward, int side = 0, int up = 0, int buttons = 0, float pitch = 0, float yaw = 0) {
        server->set_move(number, host::make_move(forward, side, up, buttons, pitch, yaw));
    }

    // Frames (counted from the moment of the call) in which the player's
    // entity started the named sound.
    std::vector<long> sound_frames(const std::string& sound, long since = 0) const {
        std::vector<long> frames;
        for (const auto* e : server->find_events<host::SoundEvent>())
            if (e->entity == number && e->sound == sound && e->frame >= since) frames.push_back(e->frame - since);
        return frames;
    }

    int count_prints(const std::string& text) const {
        int n = 0;
        for (const std::string& line : server->prints_to(number)) n += line == text;
        return n;
    }

    Client* client() const { return game.clients + (number - 1); }

    support::ScratchGame scratch;
    std::unique_ptr<host::Server> server;
    int number = 0;
};

}  // namespace viewtest
