// The real game module run in-process by the host on the bundled maps: what
// players and bots rely on from the maps and the host together.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/records.h"
#include "server.h"
#include "world/world.h"

extern "C" GameExports* GetGameAPI(HostImports* imports);

namespace {

class BundledPlay : public ::testing::Test {
protected:
    void TearDown() override { stop(); }

    // A fresh host on a scratch copy of the bundled data.
    host::Server& start() {
        stop();
        scratch = host::make_scratch_basedir(RAVOK_DATA_DIR);
        EXPECT_FALSE(scratch.empty());
        host::ServerOptions options;
        options.basedir = scratch;
        options.entry_point = GetGameAPI;
        server = std::make_unique<host::Server>(options);
        server->force_cvar("start_invulnerable_time", "0");
        return *server;
    }
    void stop() {
        server.reset();
        std::error_code ec;
        if (!scratch.empty()) std::filesystem::remove_all(scratch, ec);
        scratch.clear();
    }

    // A player standing at origin, its view turned to yaw degrees.
    Edict* place_player(vec3 origin) {
        int n = server->connect("probe");
        EXPECT_EQ(n, 1) << server->console_text();
        server->run_frames(2);
        Edict* ent = server->edict_pointer(n);
        ent->origin = origin;
        server->run_frames(1);
        return ent;
    }
    // The command yaw that turns the view to yaw degrees, whatever the spawn
    // spot's delta angles are.
    float command_yaw(float yaw) {
        return yaw - server->player_state(1)->delta_angles[1] * 360.0f / 65536.0f;
    }

    std::string scratch;
    std::unique_ptr<host::Server> server;
};

// The game finds a ladder by the contents at a player's centre column (and 8
// around it); a player pressed against the wall behind a ladder must have
// that column in the ladder, and then climbs on the up move alone, as bots
// climb.
TEST_F(BundledPlay, LaddersAreFoundAtThePlayersCentreAndClimbedOnUpMoveAlone) {
    struct Case {
        const char* map;
        vec3 start;
        float yaw;  // toward the ladder's wall
    };
    // Pressed against the wall: the box's face 1/32 from it.
    for (const Case& c : {Case{"ladder", {111.95f, 0, 24}, 0}, Case{"arena", {0, -303.95f, 24}, -90}}) {
        SCOPED_TRACE(c.map);
        start();
        ASSERT_TRUE(server->load_map(c.map)) << server->console_text();
        Edict* ent = place_player(c.start);
        EXPECT_TRUE(TouchingLadder(ent)) << "pressed against the wall at " << ent->origin.x << " " << ent->origin.y;
        float before = ent->origin.z;
        server->set_move(1, host::make_move(0, 0, 300, 0, 0, command_yaw(c.yaw)));
        server->run_frames(5);
        EXPECT_GT(ent->origin.z, before + 60) << "climbing on the up move alone";
        EXPECT_FALSE(server->error_happened()) << server->error_text();
    }
}

// The world entity's model index 1 names the level; the models the game
// registers get their own indices after it, on every level.
TEST_F(BundledPlay, ModelIndexOneIsTheLevel) {
    host::Server& s = start();
    for (const char* map : {"box", "arena"}) {
        ASSERT_TRUE(s.load_map(map)) << s.console_text();
        EXPECT_EQ(s.edict(0)->modelindex, 1);
        EXPECT_EQ(s.model_name(1), std::string("maps/") + map + ".lvl");
        int weapon = s.model_index_of("models/weapons/v_ak42/tris.md2");
        EXPECT_GT(weapon, 1);
        EXPECT_EQ(s.model_name(weapon), "models/weapons/v_ak42/tris.md2");
        EXPECT_EQ(s.model_name(255), "") << "255 stays the players' own model";
    }
    EXPECT_EQ(s.model_index_of("maps/box.lvl"), 0) << "the previous level's name is let go";
}

}  // namespace
