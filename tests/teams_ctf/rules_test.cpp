// The capture limit beside the frag limit, and the map entities of the mode:
// flags placed in solid, banners and the trigger teleporter.
#include <cmath>
#include <string>

#include "ctf_fixture.h"

namespace ctftest {
namespace {

// Alice takes the blue flag at its spot, and reaching the red flag's spot with it makes the one
// capture that meets the limit of 1. The frag limit must be nonzero, because without one the
// capture limit is not looked at; 50 keeps it from being the limit that ends the level.
TEST_F(CtfTest, ARealCaptureReachingTheLimitEndsTheLevel) {
    start({{"capturelimit", "1"}, {"fraglimit", "50"}});
    int alice = join("Alice", CTF_TEAM1);
    place(alice, blue_flag_spot);
    server->clear_events();
    place(alice, red_flag_spot);
    server->run_frames(1);
    EXPECT_EQ(times_told(alice, "Capturelimit hit.\n"), 1);
    EXPECT_NE(level.intermissiontime, 0);
}

TEST_F(CtfTest, CaptureAndFragLimits) {
    struct Case {
        const char* fraglimit;
        const char* capturelimit;
        int captures;  // by blue
        int score;
        bool ends;
        int capture_messages, frag_messages;
    };
    const Case cases[] = {
        {"0", "3", 3, 0, false, 0, 0},   // no frag limit: the capture limit is not looked at
        {"20", "0", 9, 0, false, 0, 0},  // no capture limit
        {"20", "3", 2, 0, false, 0, 0},
        {"20", "3", 3, 0, true, 1, 0},
        {"1", "3", 3, 5, true, 1, 0},  // both in one frame: ended once, by the captures
        {"1", "3", 0, 5, true, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("fraglimit ") + c.fraglimit + " capturelimit " + c.capturelimit);
        start({{"fraglimit", c.fraglimit}, {"capturelimit", c.capturelimit}});
        int alice = join("Alice", CTF_TEAM1);
        server->clear_events();
        // The captures are written straight into blue's count while Alice plays red, so the
        // capture limit is met by the side's count and the frag limit by her own score.
        ctfgame.team2_captures = c.captures;
        score(alice) = c.score;
        // Three frames let a limit that fired again print its message again; the counts below
        // allow it once at most.
        server->run_frames(3);
        EXPECT_EQ(level.intermissiontime != 0, c.ends);
        EXPECT_EQ(times_told(alice, "Capturelimit hit.\n"), c.capture_messages);
        EXPECT_EQ(times_told(alice, "Fraglimit hit.\n"), c.frag_messages);
    }
}

// The first box is the floor, with its top at z 0, and the second is a solid block whose centre is
// exactly where the red flag stands. The three teleporters cover a valid target, no target at all,
// and a target that no entity carries as its targetname.
const char* entity_level = R"({
"classname" "worldspawn"
"_box" "-512 -512 -16 512 512 0"
"_box" "100 100 0 200 200 100"
}
{ "classname" "info_player_deathmatch" "origin" "-400 0 25" }
{ "classname" "item_flag_team1" "origin" "150 150 50" }
{ "classname" "item_flag_team2" "origin" "-300 300 24" }
{ "classname" "misc_ctf_banner" "origin" "0 -300 100" "spawnflags" "1" }
{ "classname" "misc_ctf_small_banner" "origin" "0 -200 100" }
{ "classname" "trigger_teleport" "target" "dest1" "_box" "-232 -32 0 -168 32 64" }
{ "classname" "trigger_teleport" "_box" "300 -32 0 364 32 64" }
{ "classname" "info_teleport_destination" "targetname" "dest1" "origin" "200 -100 10" "angles" "0 90 0" }
{ "classname" "trigger_teleport" "target" "nowhere" "_box" "-32 -232 0 32 -168 64" }
)";

// The search starts from nullptr, so this returns the first entity of the class, or nullptr when
// there is none, as the removed red flag needs.
Edict* find_class(const char* classname) { return G_Find(nullptr, FOFS(classname), classname); }

TEST_F(CtfTest, FlagsAndBannersOnTheMap) {
    start({}, entity_level);
    server->run_frames(2);
    // A flag placed inside solid is removed with a note; one on open floor settles.
    EXPECT_TRUE(console_has("CTFFlagSetup: item_flag_team1 startsolid at (150 150 50)\n")) << server->console_text();
    EXPECT_EQ(find_class("item_flag_team1"), nullptr);
    Edict* blue = find_class("item_flag_team2");
    ASSERT_NE(blue, nullptr);
    // The flag was placed at z 24 and drops until its origin rests 15 above the floor.
    EXPECT_NEAR(blue->origin.z, 15, 0.1);
    EXPECT_EQ(blue->solid, SOLID_TRIGGER);
    EXPECT_EQ(blue->touch, Touch_Item);
    EXPECT_EQ(server->model_name(blue->modelindex), "players/male/flag2.md2");
    // The base flag's frames: from 0 it counts up, then cycles 173..188.
    blue->frame = 0;
    server->run_frames(1);
    // 161 is 173 + (0 - 173 + 1) % 16: the C++ remainder keeps the sign, so -172 % 16 is -12.
    EXPECT_EQ(blue->frame, 161);
    // Twelve steps lead from 161 to 173 and fifteen more to 188, so sixty frames pass the wrap
    // several times.
    for (int i = 0; i < 60; ++i) {
        server->run_frames(1);
        ASSERT_GE(blue->frame, 162);
        ASSERT_LE(blue->frame, 188);
    }
    blue->frame = 188;
    server->run_frames(1);
    EXPECT_EQ(blue->frame, 173);

    Edict* banner = find_class("misc_ctf_banner");
    Edict* small = find_class("misc_ctf_small_banner");
    ASSERT_NE(banner, nullptr);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(server->model_name(banner->modelindex), "models/ctf/banner/tris.md2");
    EXPECT_EQ(server->model_name(small->modelindex), "models/ctf/banner/small.md2");
    EXPECT_EQ(banner->skinnum, 1);
    EXPECT_EQ(small->skinnum, 0);
    // The starting frame is not assumed, only its range; twenty steps pass the wrap at 16 from any
    // start.
    int frame = banner->frame;
    ASSERT_GE(frame, 0);
    ASSERT_LT(frame, 16);
    for (int i = 1; i <= 20; ++i) {
        server->run_frames(1);
        EXPECT_EQ(banner->frame, (frame + i) % 16);
    }
}

TEST_F(CtfTest, TriggerTeleporter) {
    start({}, entity_level);
    EXPECT_TRUE(console_has("teleporter without a target.\n"));
    int alice = join("Alice", CTF_TEAM1);
    Edict* trigger = nullptr;
    // Each search resumes after the previous match. One of the teleporters has no target, so the
    // pointer is tested before it becomes a string.
    for (Edict* e = find_class("trigger_teleport"); e; e = G_Find(e, FOFS(classname), "trigger_teleport"))
        if (e->target && std::string(e->target) == "dest1") trigger = e;
    ASSERT_NE(trigger, nullptr);
    ASSERT_NE(trigger->enemy, nullptr);
    EXPECT_EQ(server->sound_name(trigger->enemy->sound), "world/hum1.wav");
    // The helper entity sits at the centre of the trigger's box: x is (-232 - 168) / 2 = -200 and
    // z is (0 + 64) / 2 = 32.
    EXPECT_FLOAT_EQ(trigger->enemy->origin.x, -200);
    EXPECT_FLOAT_EQ(trigger->enemy->origin.y, 0);
    EXPECT_FLOAT_EQ(trigger->enemy->origin.z, 32);

    place(alice, {-200, 0, 25});
    EXPECT_FLOAT_EQ(ent(alice)->origin.x, 200);
    EXPECT_FLOAT_EQ(ent(alice)->origin.y, -100);
    EXPECT_FLOAT_EQ(ent(alice)->origin.z, 26);  // the destination stands 16 higher than placed
    EXPECT_NEAR(ent(alice)->velocity.x, 0, 0.01);
    // The exit speed of 200 follows the destination's yaw of 90, so it lies wholly along y.
    EXPECT_NEAR(ent(alice)->velocity.y, 200, 0.01);
    EXPECT_FLOAT_EQ(ent(alice)->angles.y, 90);
    EXPECT_FLOAT_EQ(cl(alice)->v_angle.y, 90);
    EXPECT_EQ(ent(alice)->event, event_teleport);
    EXPECT_EQ(trigger->enemy->event, event_teleport);
    EXPECT_TRUE(cl(alice)->pm_flags & moveflag_teleport_pause);
    EXPECT_EQ(cl(alice)->pm_time, 20);
    // The delta is what must be added to the commanded yaw to face 90, in units of 65536 per turn:
    // a commanded yaw of 0 gives 16384. Going through int first lets larger turns wrap into 16
    // bits.
    EXPECT_EQ(cl(alice)->delta_angles[1], int16_t(int((90 - cl(alice)->resp.cmd_angles[1]) * 65536.0f / 360.0f)));

    // A target that names nothing leaves the player where it stands.
    server->clear_console();
    place(alice, {0, -200, 25});
    EXPECT_TRUE(console_has("Couldn't find destination\n"));
    EXPECT_NEAR(ent(alice)->origin.y, -200, 1);
}

}  // namespace
}  // namespace ctftest
