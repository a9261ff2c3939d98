// The per-command think through the host: movement on the bundled maps, the
// gadget timers, the intermission exit and respawning.
#include "view_fixture.h"

namespace viewtest {
namespace {

// These tests join a player through the host, change fields in his entity or client record, run
// whole frames of a tenth of a second and read back what the think left. start() builds a new
// server and lets the player settle for two frames, so changes made after it are what the next
// frame works from. Walking and Respawning take their inputs and expected results from table rows.
// The intermission case calls ClientThink itself, to choose the command and the elapsed time
// exactly, and the last case checks the to_eighths conversion with no server at all.
struct WalkCase {
    const char* name;
    const char* map;
    vec3 from;
    float yaw, pitch;
    int frames;
    // Where the player must be at the end.
    float min_x, min_z, max_z;
    int waterlevel;
};

class Walking : public ViewTest, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(Walking, HostMovementCarriesThePlayer) {
    const WalkCase& c = GetParam();
    Edict* ent = start(c.map);
    place(ent, c.from);
    // This one command drives the player for all the frames that follow. The call takes pitch
    // before yaw, the reverse of their order in WalkCase.
    move(400, 0, 0, 0, c.pitch, c.yaw);
    server->run_frames(c.frames);
    // x has only a lower bound. The water row sets it to -1000, which leaves x open there, because
    // that walk is judged by depth and water level.
    EXPECT_GE(ent->origin.x, c.min_x) << c.name;
    EXPECT_GE(ent->origin.z, c.min_z) << c.name;
    EXPECT_LE(ent->origin.z, c.max_z) << c.name;
    EXPECT_EQ(ent->waterlevel, c.waterlevel) << c.name;
    // The host sees the moved entity and the state it predicts from.
    EXPECT_EQ(client()->pm_origin[0], to_eighths(ent->origin.x));
    // Both sides are already in eighths of a unit, so they are compared without conversion; a
    // height of 24 units is 192 in each.
    EXPECT_EQ(client()->old_pmove.origin[2], client()->pm_origin[2]);
}

// Heights are those of the entity's origin, 24 units above the feet: the landing at 128 gives 128
// + 24 = 152, inside the row's 151.9 to 152.1. The row names become test names, so they must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Maps, Walking,
    ::testing::Values(
        // Flat floor: 2 s east at walking speed, feet stay on the floor.
        WalkCase{"box", "box", {-200, 0, 24}, 0, 0, 20, 150, 23.9f, 24.1f, 0},
        // The south lane climbs eight 16-unit stairs to the landing at 128.
        WalkCase{"stairs", "stairs", {-320, -256, 24}, 0, 0, 14, 50, 151.9f, 152.1f, 0},
        // Walking into the deep pool ends under water on its bottom (the
        // spawn turned the player west, so a zero yaw walks west).
        WalkCase{"water", "water", {-50, 0, 24}, 0, 0, 40, -1000, -104.5f, -40, 3},
        // Pressing forward into the ladder climbs it and steps onto the ledge.
        WalkCase{"ladder", "ladder", {-60, 0, 24}, 0, -30, 60, 128, 215.9f, 216.1f, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The gap between beats shrinks with health: 20 frames at 39, 10 at 20 and 6 at 10. Each case
// starts its own server, so beats of the case before cannot enter its list.
TEST_F(ViewTest, HeartbeatQuickensAsHealthFallsAndStopsAtForty) {
    struct Case {
        int health;
        std::vector<long> gaps;  // frames between beats
    };
    for (const Case& c : {Case{20, {10, 10}}, Case{10, {6, 6, 6, 6}}, Case{40, {}}, Case{39, {20, 20}}}) {
        Edict* ent = start("box");
        ent->health = c.health;
        client()->heartbeat_time = 0;
        long since = server->frames_run();
        // At the slowest pace, a first beat in frame 1 is followed by beats in 21 and 41, so 45
        // frames are enough for the two gaps of 20 that the case lists.
        server->run_frames(45);
        std::vector<long> beats = sound_frames("misc/heartbeat.wav", since);
        std::vector<long> gaps;
        for (size_t i = 1; i < beats.size(); i++) gaps.push_back(beats[i] - beats[i - 1]);
        if (c.health >= 40) {
            EXPECT_TRUE(beats.empty()) << "health " << c.health;
        } else {
            // Checked before the resize, which would pad a short list with zeros. Faster hearts
            // beat more often than the case lists, and the surplus gaps are dropped.
            ASSERT_GE(gaps.size(), c.gaps.size()) << "health " << c.health;
            gaps.resize(c.gaps.size());
            EXPECT_EQ(gaps, c.gaps) << "health " << c.health;
        }
    }
}

// The count drops by one in each frame here: 3 is down to 1 after two frames with no effect sent,
// and the third frame brings 0 and the blast together.
TEST_F(ViewTest, KamikazeCountsCommandsThenBlastsScaledByExplosives) {
    Edict* ent = start("box");
    Client* cl = client();
    cl->pers.inventory[item_index(it_rockets)] = 5;
    cl->pers.inventory[item_index(it_grenades)] = 3;
    cl->kamikaze_countdown = 3;

    server->clear_events();
    server->run_frames(2);
    EXPECT_EQ(cl->kamikaze_countdown, 1);
    EXPECT_TRUE(server->find_events<host::TempEffectEvent>().empty());

    // Taken before the blast frame, so the effect is compared with where he stood even if that
    // frame moves him.
    vec3 at = ent->origin;
    server->run_frames(1);
    EXPECT_EQ(cl->kamikaze_countdown, 0);
    auto blasts = server->find_events<host::TempEffectEvent>([](const auto& e) { return e.code == fx_explosion; });
    ASSERT_EQ(blasts.size(), 1u);
    EXPECT_EQ(blasts[0]->delivery.destination, dest_visible);
    EXPECT_NEAR(blasts[0]->pos.x, at.x, 0.2);
    EXPECT_NEAR(blasts[0]->pos.z, at.z, 0.2);
    EXPECT_LE(ent->health, 0) << "the blast kills the player himself";
}

TEST_F(ViewTest, GodModeCancelsTheKamikazeSilently) {
    Edict* ent = start("box");
    client()->kamikaze_countdown = 2;
    ent->flags |= FL_GODMODE;
    server->clear_events();
    // Five frames outlast the count of 2, so a blast that was only delayed would still be caught.
    server->run_frames(5);
    EXPECT_EQ(client()->kamikaze_countdown, 0);
    EXPECT_TRUE(server->find_events<host::TempEffectEvent>().empty());
    EXPECT_EQ(ent->health, 100);
    EXPECT_TRUE(server->prints_to(number).empty());
}

TEST_F(ViewTest, ScannerWithOneCellRunsOneMorePeriodThenSwitchesOff) {
    start("box");
    Client* cl = client();
    int cells = item_index(it_cells);
    cl->pers.inventory[cells] = 1;
    cl->scanner_on = 1;
    // A drain time of 0 is already due, so the first frame spends the only cell, and the scanner
    // runs on with none left.
    cl->scanner_drain_time = 0;
    const std::string refusal = "You don't have enough cells to run your scanner!\n";

    long since = server->frames_run();
    server->run_frames(1);
    EXPECT_EQ(cl->pers.inventory[cells], 0);
    EXPECT_EQ(sound_frames("misc/radar.wav", since).size(), 1u);

    // This reaches frame 19, just inside the 20 frames the cell pays for; the three frames after
    // it go just past them.
    server->run_frames(18);
    EXPECT_GT(cl->scanner_on, 0) << "the last cell lasts its 2 s";
    EXPECT_EQ(count_prints(refusal), 0);

    server->run_frames(3);
    EXPECT_EQ(cl->scanner_on, 0);
    EXPECT_EQ(count_prints(refusal), 1);
    EXPECT_EQ(sound_frames("misc/radar.wav", since).size(), 1u);
}

TEST_F(ViewTest, IntermissionExitNeedsAKeyAfterFiveSeconds) {
    Edict* ent = start("box");
    UserCmd press = host::make_move(0, 0, 0, button_any);
    UserCmd idle = host::make_move(0, 0, 0, 0);
    struct Case {
        float since;
        UserCmd* cmd;
        int exits;
    };
    // The exit needs both conditions: a key at 4.9 s is too early, 5.2 s without a key does
    // nothing, and only the two together set the flag.
    for (const Case& c : {Case{4.9f, &press, 0}, Case{5.2f, &idle, 0}, Case{5.2f, &press, 1}}) {
        level.intermissiontime = level.time - c.since;
        level.intermission_running = 1;
        level.exitintermission = 0;
        vec3 before = ent->origin;
        ClientThink(ent, c.cmd);
        EXPECT_EQ(level.exitintermission, c.exits) << c.since;
        EXPECT_EQ(client()->pm_type, move_frozen);
        EXPECT_TRUE(ent->origin == before) << "no movement during the intermission";
    }
    // level is a global that outlives the loop, so the intermission is switched off again before
    // teardown.
    level.intermissiontime = 0;
    level.intermission_running = 0;
    level.exitintermission = 0;
}

// dmflags is text because start() forces it as a cvar, where it replaces the fixture's own value
// and is not added to it.
struct RespawnCase {
    const char* name;
    const char* dmflags;
    int buttons;
    bool fake_death;
    bool respawns;
};

class Respawning : public ViewTest, public ::testing::WithParamInterface<RespawnCase> {};

TEST_P(Respawning, DeadPlayerReturnsByTheRules) {
    const RespawnCase& c = GetParam();
    Edict* ent = start("box", {{"dmflags", c.dmflags}});
    move(0, 0, 0, c.buttons);
    ent->health = 0;
    ent->deadflag = DEAD_DEAD;
    client()->fakedeath_on = c.fake_death;
    client()->respawn_time = level.time + 0.5f;

    // respawn_time lies five frames ahead, so four frames must leave him dead whatever the row
    // says, and seven are past the wait.
    server->run_frames(4);
    EXPECT_EQ(ent->deadflag, DEAD_DEAD) << "too early";
    server->run_frames(3);
    // Comparing the whole condition with the row lets one line check both the return and the
    // staying dead.
    EXPECT_EQ(ent->deadflag == DEAD_NO && ent->health > 0, c.respawns) << c.name;
}

// With 1024 he returns without a key. With 0 he needs the attack button, and button_any is not
// enough. A faked death holds him down even under 1024.
INSTANTIATE_TEST_SUITE_P(Rules, Respawning,
                         ::testing::Values(RespawnCase{"forced", "1024", 0, false, true},
                                           RespawnCase{"attack", "0", button_attack, false, true},
                                           RespawnCase{"waiting", "0", 0, false, false},
                                           RespawnCase{"other_key", "0", button_any, false, false},
                                           RespawnCase{"faking_death", "1024", 0, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The fields are set as a missed ending leaves them: flag on, model index 0, end frame reached.
// One frame must clear the flag and restore the model together.
TEST_F(ViewTest, InvisibilityEndsEvenWhenItsLastFrameHadNoCommand) {
    Edict* ent = start("box");
    client()->invisible = 1;
    ent->modelindex = 0;
    client()->invisible_framenum = float(level.framenum);  // already over
    server->run_frames(1);
    EXPECT_EQ(client()->invisible, 0);
    EXPECT_EQ(ent->modelindex, 255);
}

TEST(MovementState, PositionsAndSpeedsSaturateInsteadOfWrapping) {
    struct Case {
        float units;
        int16_t eighths;
    };
    // Fractions are cut toward zero: 1.99 * 8 = 15.92 gives 15, and -1.99 gives -15. 4095 * 8 =
    // 32760 still fits, while 10000 * 8 = 80000 is held at 32767.
    for (const Case& c : {Case{1.99f, 15}, Case{-1.99f, -15}, Case{4095.0f, 32760}, Case{10000.0f, 32767},
                          Case{-80000.0f, -32768}})
        EXPECT_EQ(to_eighths(c.units), c.eighths) << c.units;
}

}  // namespace
}  // namespace viewtest
