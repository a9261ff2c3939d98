// The move engine on its own, and the smaller classes: buttons, timers,
// trains with elevators, conveyors, rotating objects and kill boxes.
#include <vector>

#include "movers_fixture.h"

namespace {

using movers::MoverTest;

// `pairs` has to end in a newline of its own, as every `kv` result does, so that the closing brace
// stands alone on its line. Blocks can then be joined with + into one level text.
std::string block(const std::string& pairs) { return "{\n" + pairs + "}\n"; }
// Key and value go in unescaped, so a quote inside either would end the string early. `kv("wait",
// "1")` gives the line "wait" "1" with both words quoted.
std::string kv(const char* key, const std::string& value) { return std::string("\"") + key + "\" \"" + value + "\"\n"; }

// Set by `note_arrival`, which has no other way to report back than a variable outside it. It must
// be cleared before each move, or the frame loop would end before its first pass.
bool arrived;
void note_arrival(Edict*) { arrived = true; }

// Runs a mover by hand as the frame loop would: move by velocity, then think when due.
TEST(MoveEngine, AcceleratedMovesEndExactlyOnTheDestinationWithinTheirTopSpeed) {
    struct Case {
        float distance, speed, accel, decel;
    };
    const Case cases[] = {
        {3, 20, 5, 5},      // shorter than one step of acceleration
        {30, 20, 5, 5},     // too short to reach full speed
        {120, 20, 5, 5},    // the bundled plat
        {500, 20, 2, 8},    // long, uneven ramps
        {88, 200, 200, 200},  // equal speeds: constant velocity
    };
    // Static, so values would carry over from one case to the next. Assigning a fresh `Edict` at
    // the top of the loop wipes velocity, origin and any think left pending.
    static Edict mover;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        mover = Edict{};
        mover.inuse = 1;
        mover.moveinfo.speed = c.speed;
        mover.moveinfo.accel = c.accel;
        mover.moveinfo.decel = c.decel;
        level.time = 0;
        level.current_entity = nullptr;
        arrived = false;
        vec3 dest{0, 0, c.distance};
        Move_Calc(&mover, dest, note_arrival);
        // When the three rates are equal the mover runs at `speed` units a second, so the limit is
        // `speed` itself. Otherwise the speed counts units per 0.1 s frame: 20 then means 20 units
        // in each step, a velocity of 200, hence the factor 10.
        bool constant = c.speed == c.accel && c.speed == c.decel;
        float top = constant ? c.speed : c.speed * 10;
        int frames = 0;
        // The cap of 1000 frames is 100 s of level time. A mover that never calls `note_arrival`
        // runs into it and fails the check after the loop, where an endless loop would hang the
        // test.
        for (; frames < 1000 && !arrived; frames++) {
            level.time += 0.1f;
            // The step uses the velocity set by the previous think, and the think below then sees
            // the new position. Thinking first would apply each new velocity one frame early.
            mover.origin += mover.velocity * 0.1f;
            EXPECT_LE(std::fabs(mover.velocity.z), top * 1.001f + 0.01f);
            EXPECT_GE(mover.velocity.z, 0);
            // A `nextthink` of 0 means nothing is scheduled. The slack of 0.001 absorbs the
            // rounding that builds up from adding 0.1f to the clock again and again.
            if (mover.nextthink > 0 && mover.nextthink <= level.time + 0.001f) {
                // Cleared before the call because the think may schedule its own successor;
                // clearing it afterwards would erase that and strand the mover halfway.
                mover.nextthink = 0;
                mover.think(&mover);
            }
        }
        ASSERT_TRUE(arrived);
        EXPECT_NEAR(mover.origin.z, c.distance, 0.01);
        EXPECT_EQ(mover.velocity.z, 0);
    }
    // `level` is global, so the clock goes back to 0 for whatever test runs next.
    level.time = 0;
}

TEST_F(MoverTest, ButtonFiresItsTargetAndReturnsUnlessItsWaitIsNegative) {
    for (const char* wait : {"-1", "1"}) {
        SCOPED_TRACE(wait);
        // The button fills x 240 to 256 and moves along angle 0, towards +x, so pressing it shifts
        // its origin by a positive x. The door shares only the name "gate" with it, and stands
        // well away at y 100 to 164.
        start_room(block(kv("classname", "func_button") + kv("angle", "0") + kv("wait", wait) + kv("target", "gate") +
                         kv("_box", "240 -32 0 256 32 64")) +
                   block(kv("classname", "func_door") + kv("targetname", "gate") + kv("angle", "-1") +
                         kv("_box", "-100 100 0 -84 164 96")));
        Edict* button = find("func_button");
        Edict* gate = find("func_door", "gate");
        ASSERT_NE(button, nullptr);
        ASSERT_NE(gate, nullptr);
        EXPECT_TRUE(button->effects & effect_anim01);
        int alice = join();
        sv().set_move(alice, face(alice, 0, 300));
        // `run_until` gives a value of at least 0 when the condition came true within the 60
        // frames. On failure the message prints how far along x Alice got.
        ASSERT_GE(run_until([&] { return button->moveinfo.state == MOVER_UP; }, 60), 0) << ent(alice)->origin.x;
        // Alice stops and goes back to the middle of the room, so that the rest of the cycle runs
        // without her against the button.
        stand(alice);
        place(alice, {0, 0, 24});
        ASSERT_GE(run_until([&] { return button->moveinfo.state == MOVER_TOP; }, 20), 0);
        EXPECT_FLOAT_EQ(button->origin.x, 12) << "16 deep less the lip of 4";
        EXPECT_EQ(button->frame, 1);
        EXPECT_TRUE(button->effects & effect_anim23);
        EXPECT_FALSE(button->effects & effect_anim01);
        EXPECT_EQ(gate->moveinfo.state, MOVER_UP) << "its target opened";
        EXPECT_FALSE(sounds_on(button, "switches/butn2.wav").empty());

        // 40 frames are 4 s, enough for a wait of 1 s and the way back. A button that is still
        // pressed after that is staying pressed.
        sv().run_frames(40);
        // Made a `std::string` so that the characters are compared; == between two `const char*`
        // would compare addresses.
        if (std::string(wait) == "-1") {
            EXPECT_EQ(button->moveinfo.state, MOVER_TOP) << "stays pressed";
            EXPECT_FLOAT_EQ(button->origin.x, 12);
        } else {
            EXPECT_EQ(button->moveinfo.state, MOVER_BOTTOM);
            EXPECT_EQ(button->origin.x, 0);
            EXPECT_EQ(button->frame, 0);
            EXPECT_TRUE(button->effects & effect_anim01);
        }
    }
}

TEST_F(MoverTest, TimerWithTooMuchRandomnessWarnsAndFiresWithinItsBounds) {
    // A wait of 1 with a random part of 2 could ask for a negative delay, which is what the timer
    // has to correct. The door gets spawnflag 32 to make it a toggle, so each firing reverses it
    // and can be seen from outside.
    start_room(block(kv("classname", "func_timer") + kv("origin", "8 16 32") + kv("wait", "1") + kv("random", "2") +
                     kv("spawnflags", "1") + kv("target", "beat")) +
               block(kv("classname", "func_door") + kv("targetname", "beat") + kv("angle", "-1") +
                     kv("spawnflags", "32") + kv("_box", "-100 100 0 -84 164 96")));
    EXPECT_TRUE(sv().console_contains("func_timer at (8 16 32) has random >= wait\n")) << sv().console_text();
    Edict* timer = find("func_timer");
    Edict* beat = find("func_door", "beat");
    ASSERT_NE(timer, nullptr);
    // The random part is cut to one 0.1 s frame less than the wait: 1 - 0.1 = 0.9.
    EXPECT_FLOAT_EQ(timer->random, 0.9f);
    EXPECT_TRUE(timer->svflags & SVF_NOCLIENT);

    // Each firing flips the toggle door; count them and the gaps between.
    std::vector<float> fired;
    int state = beat->moveinfo.state;
    for (int f = 0; f < 150; f++) {
        // One frame at a time, so that a firing is seen in the frame it happens and `level.time`
        // gives its time to within a frame.
        sv().run_frames(1);
        // Compares the door's direction, not its exact state: bottom and down form one side, top
        // and up the other. Going from up to top is therefore no flip, while top to down is one.
        bool flipped = (state == MOVER_BOTTOM || state == MOVER_DOWN) != (beat->moveinfo.state == MOVER_BOTTOM ||
                                                                         beat->moveinfo.state == MOVER_DOWN);
        if (flipped) fired.push_back(level.time);
        state = beat->moveinfo.state;
    }
    // Five firings need four gaps of at most about 2 s each, so the 15 s run has time to spare
    // even after a late first firing.
    ASSERT_GE(fired.size(), 5u);
    EXPECT_GE(fired[0], 1.0f) << "start-on waits a second more before its first firing";
    for (size_t i = 1; i < fired.size(); i++) {
        // The bounds are wait minus random and wait plus random, 1 - 0.9 = 0.1 and 1 + 0.9 = 1.9.
        // The upper one gets a further frame, since a firing due between two frames is only
        // noticed at the later one.
        EXPECT_GE(fired[i] - fired[i - 1], 0.1f - 0.001f);
        EXPECT_LE(fired[i] - fired[i - 1], 1.9f + 0.101f);
    }
    // Used while running, it stops.
    timer->use(timer, timer, timer);
    EXPECT_EQ(timer->nextthink, 0);
}

// A train parked on corner "low" that an elevator trigger sends to the corner
// its user names.
const std::string elevator = R"(
{
"classname" "func_train"
"targetname" "lift"
"target" "low"
"_box" "-32 -32 0 32 32 16"
}
{
"classname" "path_corner"
"targetname" "low"
"origin" "-32 -32 0"
}
{
"classname" "path_corner"
"targetname" "high"
"origin" "-32 -32 100"
}
{
"classname" "trigger_elevator"
"targetname" "call"
"target" "lift"
}
)";

TEST_F(MoverTest, ElevatorTriggerSendsItsTrainToTheCornerItsUserNames) {
    start_room(elevator);
    Edict* lift = find("func_train", "lift");
    Edict* call = find("trigger_elevator", "call");
    ASSERT_NE(lift, nullptr);
    ASSERT_NE(call, nullptr);
    // Gives the train and the trigger a few frames to look up their targets, which exist only once
    // the whole level has spawned.
    sv().run_frames(3);
    // A train puts the lowest corner of its box on the path corner. Corner (-32 -32 0) less mins
    // (-32 -32 0) leaves an origin of 0 0 0, and corner "high" at z 100 gives an origin z of 100.
    EXPECT_EQ(lift->origin, (vec3{0, 0, 0})) << "a named train waits on its first corner";
    EXPECT_EQ(lift->velocity, vec3_origin);
    EXPECT_TRUE(call->svflags & SVF_NOCLIENT);

    // A bare entity stands in for the button that would call the lift. The trigger reads the
    // destination from its user's `pathtarget`, so changing that one field covers the absent, the
    // unknown and the valid name.
    Edict* caller = G_Spawn();
    sv().clear_console();
    call->use(call, caller, caller);
    EXPECT_TRUE(sv().console_contains("elevator used with no pathtarget\n"));
    caller->pathtarget = const_cast<char*>("nowhere");
    call->use(call, caller, caller);
    EXPECT_TRUE(sv().console_contains("elevator used with bad pathtarget: nowhere\n"));

    caller->pathtarget = const_cast<char*>("high");
    call->use(call, caller, caller);
    ASSERT_GE(run_until([&] { return lift->origin.z >= 100; }, 30), 0) << lift->origin.z;
    // Two more frames show that the train stops at the corner and does not run past it.
    sv().run_frames(2);
    EXPECT_FLOAT_EQ(lift->origin.z, 100);
    EXPECT_EQ(lift->velocity, vec3_origin);
}

TEST_F(MoverTest, BadTrainAndElevatorTargetsAreConsoleNotes) {
    // Each entity is wrong in its own way, down to "spot", which exists but is no train. The first
    // train is reported at (-33 -33 -1), one unit outside its box corner (-32 -32 0), because
    // linking widens the bounds by 1.
    start_room(block(kv("classname", "func_train") + kv("_box", "-32 -32 0 32 32 16")) +
               block(kv("classname", "func_train") + kv("target", "missing") + kv("_box", "64 -32 0 96 32 16")) +
               block(kv("classname", "trigger_elevator")) +
               block(kv("classname", "trigger_elevator") + kv("target", "ghost")) +
               block(kv("classname", "trigger_elevator") + kv("target", "spot")) +
               block(kv("classname", "info_notnull") + kv("targetname", "spot") + kv("origin", "0 0 64")));
    sv().run_frames(3);
    for (const char* note : {"func_train without a target at (-33 -33 -1)\n", "train_find: target missing not found\n",
                             "trigger_elevator has no target\n", "trigger_elevator unable to find target ghost\n",
                             "trigger_elevator target spot is not a train\n"})
        EXPECT_TRUE(sv().console_contains(note)) << note << sv().console_text();
}

TEST_F(MoverTest, ConveyorToggles) {
    struct Case {
        // Bit 1 starts the belt running and bit 2 lets it be used again and again. With 0 the
        // second use turns it off for good, so the third leaves it at 0; with 1 | 2 the speed goes
        // 100, 0, 100, 0.
        int spawnflags;
        float first, second, third;  // speed after each use
    };
    // Start off: on, off, and on again only when it is a toggle (2).
    const Case cases[] = {{0, 100, 0, 0}, {2, 100, 0, 100}, {1 | 2, 0, 100, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spawnflags);
        start_room(block(kv("classname", "func_conveyor") + kv("spawnflags", std::to_string(c.spawnflags)) +
                         kv("_box", "-64 -64 0 64 64 8")));
        Edict* belt = find("func_conveyor");
        ASSERT_NE(belt, nullptr);
        EXPECT_EQ(belt->speed, (c.spawnflags & 1) ? 100 : 0);
        belt->use(belt, belt, belt);
        EXPECT_EQ(belt->speed, c.first);
        belt->use(belt, belt, belt);
        EXPECT_EQ(belt->speed, c.second);
        belt->use(belt, belt, belt);
        EXPECT_EQ(belt->speed, c.third);
    }
}

TEST_F(MoverTest, RotatingObjectAxesAndToggle) {
    struct Case {
        int spawnflags;
        vec3 avelocity;
    };
    // Bit 1 starts the rotation, bit 2 reverses it, and bits 4 and 8 choose the axis. Without them
    // it turns about y of `avelocity`; 8 gives x, and 4 together with 8 gives z, so 4 outranks 8.
    const Case cases[] = {{1, {0, 100, 0}}, {1 | 2, {0, -100, 0}}, {1 | 8, {100, 0, 0}}, {1 | 4 | 8, {0, 0, 100}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spawnflags);
        start_room(block(kv("classname", "func_rotating") + kv("spawnflags", std::to_string(c.spawnflags)) +
                         kv("origin", "0 0 64") + kv("_box", "-8 -8 56 8 8 72")));
        Edict* spinner = find("func_rotating");
        ASSERT_NE(spinner, nullptr);
        EXPECT_EQ(spinner->avelocity, c.avelocity);
        sv().run_frames(5);
        vec3 turned = spinner->angles;
        // The length of the angle vector serves all four cases, whatever the axis or sign: 5
        // frames of 0.1 s at 100 degrees a second make 50.
        EXPECT_NEAR(VectorLength(turned), 50, 0.01) << "100 degrees a second for 0.5 s";
        spinner->use(spinner, spinner, spinner);
        EXPECT_EQ(spinner->avelocity, vec3_origin);
        sv().run_frames(3);
        EXPECT_EQ(spinner->angles, turned);
    }
}

TEST_F(MoverTest, KillBoxKillsWhoStandsInIt) {
    start_room(block(kv("classname", "func_killbox") + kv("targetname", "doom") +
                     kv("_box", "-256 -256 0 0 256 128")));
    Edict* box = find("func_killbox", "doom");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->svflags & SVF_NOCLIENT);
    int alice = join();
    int bob = join("bob");
    // The box covers x -256 to 0. Bob at x 128 is clear of it, while Alice stays where `join` put
    // her and has to overlap it.
    place(bob, {128, 0, 24});
    sv().run_frames(2);
    box->use(box, box, box);
    EXPECT_LE(ent(alice)->health, 0);
    EXPECT_GT(ent(bob)->health, 0);
}

}  // namespace
