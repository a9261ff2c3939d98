// The spectator camera through the host: becoming a camera and leaving it,
// the four automatic modes, and switching the watched player.
#include <cmath>
#include <vector>

#include "camera_fixture.h"
#include "items/items.h"
#include "shared/shared.h"
#include "world/world.h"

namespace camtest {
namespace {

TEST_F(CameraTest, BecomingACameraStripsThePlayer) {
    start();
    int n = join("watcher");
    type(n, "flashlight");
    Edict* beam = cl(n)->flashlight;
    ASSERT_NE(beam, nullptr);
    cl(n)->hook_state = 2;
    cl(n)->resp.score = 7;
    vec3 before = ent(n)->origin;

    type(n, "camera 3");
    EXPECT_EQ(prints(n), "Birdview ChaseCam Mode!\n");
    Edict* e = ent(n);
    Client* c = cl(n);
    EXPECT_TRUE(c->is_camera);
    EXPECT_EQ(c->camera_mode, 3);
    EXPECT_STREQ(e->classname, "camera");
    EXPECT_EQ(e->solid, SOLID_TRIGGER);
    EXPECT_EQ(e->movetype, MOVETYPE_FLY);
    EXPECT_EQ(e->takedamage, DAMAGE_NO);
    EXPECT_EQ(e->health, 0);
    EXPECT_EQ(e->viewheight, 0);
    EXPECT_FLOAT_EQ(e->origin.z, before.z + 24);
    EXPECT_EQ(e->modelindex, server->model_index_of("models/objects/camera/tris.md2"));
    EXPECT_NE(e->modelindex, 0);
    EXPECT_EQ(c->gunindex, 0);
    EXPECT_EQ(c->pers.weapon, nullptr);
    EXPECT_EQ(c->resp.score, 0);
    EXPECT_EQ(c->hook_state, 0);
    EXPECT_EQ(c->flashlight, nullptr);
    EXPECT_FALSE(beam->inuse);
    for (int count : c->pers.inventory) ASSERT_EQ(count, 0);

    // Frozen, weightless, and still a camera with no health after frames run.
    server->run_frames(3);
    EXPECT_EQ(c->pm_type, move_frozen);
    EXPECT_EQ(c->pm_gravity, 0);
    EXPECT_TRUE(c->is_camera && e->inuse);
    EXPECT_FALSE(server->error_happened()) << server->error_text();
}

TEST_F(CameraTest, LeavingTheCameraMakesAPlayerAgain) {
    start();
    int n = join("watcher");
    type(n, "camera 2");
    server->run_frames(2);
    type(n, "camera 0");
    EXPECT_NE(prints(n).find("Camera OFF!\n"), std::string::npos) << prints(n);
    EXPECT_FALSE(cl(n)->is_camera);
    EXPECT_STREQ(ent(n)->classname, "player");
    EXPECT_EQ(ent(n)->health, 100);
    EXPECT_EQ(ent(n)->takedamage, DAMAGE_AIM);
    EXPECT_STREQ(cl(n)->pers.netname, "watcher");
    server->run_frames(2);
    EXPECT_FALSE(server->error_happened()) << server->error_text();
}

// The chase camera glides 8 units a command towards its place 100 behind and
// 60 above the player, snapping once within 12 (10 vertically).
TEST_F(CameraTest, ChaseCamGlidesBehindThePlayer) {
    start();
    int cam = camera("cam", 2, {100, 0, 105});
    int p = join("runner");
    cl(cam)->camera_target = ent(p);
    std::vector<vec3> path;
    for (int i = 0; i < 14; ++i) {
        hold(p, {300, 0, 25});
        server->run_frames(1);
        path.push_back(ent(cam)->origin);
    }
    // The goal is (200, 0, 85).
    for (int i = 0; i < 11; ++i) EXPECT_FLOAT_EQ(path[i].x, 108 + 8 * i) << "command " << i;
    EXPECT_FLOAT_EQ(path[11].x, 200);
    EXPECT_FLOAT_EQ(path[0].z, 97);
    EXPECT_FLOAT_EQ(path[1].z, 89);
    EXPECT_FLOAT_EQ(path[2].z, 85);
    expect_near(path[13], {200, 0, 85});
    // Facing the player, and the host sees the camera where it is.
    EXPECT_NEAR(ent(cam)->angles.y, 0, 0.01);
    EXPECT_EQ(server->player_state(cam)->pm_origin[0], 200 * 8);
}

struct WallCase {
    const char* name;
    std::string brush;
    vec3 player;
    float hit_fraction;  // of the way to the goal, where the point trace stops
    float rise;          // added on a floor-like surface
};

// A wall behind the player stops the camera 8 units short of it, towards the
// player; a slope gentle enough to be a floor also lifts it 4 units.
TEST_F(CameraTest, ChaseCamStopsInFrontOfWalls) {
    const WallCase cases[] = {
        {"wall", R"("_box" "-70 -512 0 -50 512 256")" "\n", {0, 0, 25}, 0.5f, 0},
        // Rises 140 over 200 towards -x: steeper than the camera's line, flat
        // enough to count as floor.
        {"slope", R"("_ramp" "-200 -512 0 0 512 140 -x")" "\n", {0, 0, 5}, 0.5f, 4},
    };
    for (const WallCase& c : cases) {
        SCOPED_TRACE(c.name);
        start(room(c.brush));
        int cam = camera("cam", 2, {200, 0, 100});
        int p = join("runner");
        cl(cam)->camera_target = ent(p);
        for (int i = 0; i < 40; ++i) {
            hold(p, c.player);
            server->run_frames(1);
        }
        vec3 goal = c.player + vec3{-100, 0, 60};
        // Where the host's point trace stops (a hair short of the surface).
        TraceResult tr = gi.trace(&c.player, &vec3_origin, &vec3_origin, &goal, ent(p), contents_solid);
        ASSERT_NEAR(tr.fraction, c.hit_fraction, 0.01);
        vec3 hit = tr.endpos;
        vec3 dir = goal - c.player;
        VectorNormalize(dir);
        vec3 expected = hit - dir * 8;
        expected.z += c.rise;
        expect_near(ent(cam)->origin, expected, 0.05f);
        server.reset();
    }
}

// Tilt frames by pitch and the 12-degree turn limit of one command.
TEST_F(CameraTest, PointingTiltsTheModelAndTurnsAtMostTwelveDegrees) {
    start();
    int cam = camera("cam", 2, {0, 0, 100});
    int p = join("runner");
    cl(cam)->camera_mode = 0;  // no automatic mode moves it between the cases
    cl(cam)->camera_target = ent(p);
    struct Case {
        vec3 offset;  // target from camera
        float yaw;    // camera's yaw before
        int frame;
        float new_yaw;
        float pitch;
    };
    const Case cases[] = {
        {{100, 0, 0}, 0, 30, 0, 0},          // level
        {{50, 0, 100}, 0, 51, 0, -63},       // 63 up
        {{50, 0, -100}, 0, 9, 0, -297},      // 63 down
        {{0, 0, 100}, 0, 60, 0, -90},        // straight up
        {{0, 0, -100}, 0, 0, 0, -270},       // straight down
        {{0, 100, 0}, 0, 30, 12, 0},         // a quarter turn left: 12 of it
        {{0, -100, 0}, 0, 30, -12, 0},       // right
        {{100, -18, 0}, 0, 30, 350, 0},      // 10 right, within the limit
        {{100, 18, 0}, 350, 30, 362, 0},     // across north: 20 left, 12 of it
    };
    for (const Case& c : cases) {
        ent(cam)->angles = {1, c.yaw, 0};
        ent(cam)->frame = 99;
        ent(p)->origin = ent(cam)->origin + c.offset;
        PointCamAtPlayer(ent(cam));
        SCOPED_TRACE(testing::Message() << c.offset.x << " " << c.offset.y << " " << c.offset.z);
        EXPECT_EQ(ent(cam)->frame, c.frame);
        EXPECT_NEAR(ent(cam)->angles.y, c.new_yaw, 0.5);
        EXPECT_FLOAT_EQ(ent(cam)->angles.x, 1);
        EXPECT_NEAR(cl(cam)->viewangles.x, c.pitch, 0.01);
        EXPECT_NEAR(cl(cam)->viewangles.y, c.new_yaw, 0.5);
        EXPECT_FLOAT_EQ(cl(cam)->v_angle.x, 1);
    }
}

// With a single other player the DorevodUzi picks it and follows it.
TEST_F(CameraTest, DorevodUziFollowsTheOnlyPlayer) {
    start();
    int cam = camera("cam", 1, {-300, 300, 100});
    int p = join("runner");
    float last_distance = 1e9f;
    for (int i = 0; i < 5; ++i) {
        hold(p, {300, 0, 25});
        server->run_frames(1);
        ASSERT_EQ(cl(cam)->camera_target, ent(p)) << "command " << i;
        float d = VectorLength(ent(cam)->origin - vec3{200, 0, 85});
        if (i > 0) {
            EXPECT_LT(d, last_distance) << "moves towards its place behind the player";
        }
        last_distance = d;
    }
}

// A watched player who leaves is replaced on the next command, in every mode;
// a DorevodUzi that sees several players and holds its place drops it too.
TEST_F(CameraTest, ALeavingTargetIsReplaced) {
    for (int mode = 1; mode <= 4; ++mode) {
        SCOPED_TRACE(mode);
        start();
        int cam = camera("cam", mode, {0, 0, 120});
        int a = join("a");
        int b = join("b");
        int c = join("c");
        int d = join("d");
        for (int i = 0; i < 3; ++i) {
            hold(a, {300, 0, 25});
            hold(b, {-300, 0, 25});
            hold(c, {0, 300, 25});
            hold(d, {0, -300, 25});
            server->run_frames(1);
        }
        Edict* watched = cl(cam)->camera_target;
        ASSERT_NE(watched, nullptr);
        ASSERT_TRUE(watched == ent(a) || watched == ent(b) || watched == ent(c) || watched == ent(d));
        server->disconnect(edict_index(watched));
        server->run_frames(1);
        Edict* now = cl(cam)->camera_target;
        ASSERT_NE(now, nullptr);
        EXPECT_NE(now, watched);
        EXPECT_TRUE(now->inuse && now->client && !now->client->is_camera);
        server.reset();
    }
}

// A TV-Cam that loses sight of its player jumps 40 above the place chosen in
// slot order: a nearer candidate replaces the best, and so does any candidate
// while the best is nearer than 160.
TEST_F(CameraTest, TVCamJumpsToASpotThatSeesThePlayer) {
    const std::string wall = R"("_box" "100 -512 0 140 512 256")" "\n";
    const std::string far_item = R"({ "classname" "item_health" "origin" "400 300 15" })" "\n";
    const std::string near_item = R"({ "classname" "item_health" "origin" "400 100 15" })" "\n";
    struct Case {
        const char* name;
        std::string items;
        float chosen_y;
    };
    const Case cases[] = {
        {"far then near", far_item + near_item, 100},
        {"near then far", near_item + far_item, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(room(wall, c.items));
        int cam = camera("cam", 4, {-300, 0, 49});
        int p = join("runner");
        hold(p, {400, 0, 25});
        server->run_frames(1);
        ASSERT_EQ(cl(cam)->camera_target, ent(p));
        hold(p, {400, 0, 25});
        server->run_frames(1);
        expect_near(ent(cam)->origin, {400, c.chosen_y, 55}, 0.2f);
        EXPECT_TRUE(visible(ent(cam), ent(p)));

        // It keeps that place while it sees the player, and looks at it.
        vec3 spot = ent(cam)->origin;
        for (int i = 0; i < 5; ++i) {
            hold(p, {380, -20, 25});
            server->run_frames(1);
        }
        expect_near(ent(cam)->origin, spot);
        EXPECT_EQ(cl(cam)->camera_target, ent(p));
        EXPECT_NEAR(ent(cam)->angles.y, vectoyaw(ent(p)->origin - ent(cam)->origin), 1.0);
        server.reset();
    }
}

TEST_F(CameraTest, NextAndPreviousTargetWrapAround) {
    start();
    int cam = camera("cam", 2, {0, 0, 120});
    int a = join("a");
    int b = join("b");
    int c = join("c");
    // The camera's own entry heads the list and is skipped.
    EXPECT_EQ(FirstValidPlayer(), 1);
    EXPECT_EQ(LastValidPlayer(), 3);
    cl(cam)->camera_target = nullptr;
    const struct {
        const char* command;
        int expected;
    } steps[] = {
        {"invnext", a},  // no target yet: the first valid player
        {"invnext", b}, {"invnext", c},
        {"invnext", a},  // from the last back to the first
        {"invprev", c},  // from the first back to the last
        {"invprev", b},
    };
    for (const auto& s : steps) {
        type(cam, s.command);
        EXPECT_EQ(cl(cam)->camera_target, ent(s.expected)) << s.command;
    }
    // A second camera is passed over.
    type(b, "camera 2");
    cl(cam)->camera_target = ent(a);
    type(cam, "invnext");
    EXPECT_EQ(cl(cam)->camera_target, ent(c));
    EXPECT_EQ(LastValidPlayer(), 3);
    EXPECT_EQ(GetNextValidPlayer(ent(c)), ent(a));
}

TEST_F(CameraTest, DorevodUziRefusesTargetSwitching) {
    start();
    int cam = camera("cam", 1, {0, 0, 120});
    join("a");
    Edict* before = cl(cam)->camera_target;
    type(cam, "invnext");
    EXPECT_EQ(prints(cam), "Target switching does only work in cam modes 2,3 and 4!\n");
    EXPECT_EQ(cl(cam)->camera_target, before);
}

TEST_F(CameraTest, WithNoOneToWatchEverySearchComesUpEmpty) {
    start();
    int cam = camera("cam", 2, {0, 0, 120});
    EXPECT_EQ(FirstValidPlayer(), -1);
    EXPECT_EQ(LastValidPlayer(), -1);
    EXPECT_EQ(GetFirstValidPlayer(ent(cam)), nullptr);
    EXPECT_EQ(GetRandomValidPlayer(ent(cam)), nullptr);
    EXPECT_EQ(BestViewPlayer(ent(cam)), nullptr);
    EXPECT_EQ(ClosestVisible(ent(cam)), nullptr);
    EXPECT_EQ(NumVisiblePlayers(ent(cam)), 0);
    for (int mode = 1; mode <= 4; ++mode) {
        cl(cam)->camera_mode = mode;
        vec3 before = ent(cam)->origin;
        server->run_frames(2);
        EXPECT_EQ(cl(cam)->camera_target, nullptr);
        expect_near(ent(cam)->origin, before);
    }
    EXPECT_FALSE(server->error_happened()) << server->error_text();
}

}  // namespace
}  // namespace camtest
