// The end of the frame through the host: falls, drowning, burning liquids,
// damage feedback, screen blends, footsteps and the body's animation.
#include "view_fixture.h"

namespace viewtest {
namespace {

// The room with a waist-deep pool (30 units of water) in its east part.
std::string wading_room() { return room(R"("_box" "100 -200 0 250 200 30 water")" "\n"); }

// speed is positive for a fall and is negated when it is set. damage is the health lost in the
// landing frame alone, and dmflags is text because it is forced as a cvar.
struct FallCase {
    const char* name;
    float speed;  // vertical speed just before landing
    vec3 at;
    const char* dmflags;
    int event;
    int damage;
};

class Falling : public ViewTest, public ::testing::WithParamInterface<FallCase> {};

TEST_P(Falling, LandingGivesItsEventAndDamage) {
    const FallCase& c = GetParam();
    Edict* ent = start("wading", {{"dmflags", c.dmflags}}, wading_room());
    place(ent, c.at);
    // The settling also lets the game work out his water level, on which the waist_deep row
    // depends; place() sets only position and speed.
    server->run_frames(3);  // settle (in the water, too)
    ASSERT_NE(ent->groundentity, nullptr);
    // He is lifted 2 units and taken off the ground so that the next frame has a landing to find.
    // Even the slowest row, 300 units a second, covers 30 units in a tenth of a second.
    ent->origin.z += 2;
    ent->groundentity = nullptr;
    ent->velocity = {0, 0, -c.speed};
    // Landing stops the entity, so the speed before it must also stand in oldvelocity for the fall
    // to be judged by.
    client()->oldvelocity = ent->velocity;
    int health = ent->health;

    // Just one frame, because the event and the loss must be read in the frame of the landing.
    server->run_frames(1);
    EXPECT_EQ(ent->event, c.event) << c.name;
    EXPECT_EQ(health - ent->health, c.damage) << c.name;
}

// Both damages fit (delta - 30) / 2: (36 - 30) / 2 = 3 and (64 - 30) / 2 = 17. At the same speed
// of 600, waist-deep water leaves only a footstep, and dmflags 8 keeps the fall event but drops
// its damage.
INSTANTIATE_TEST_SUITE_P(
    Speeds, Falling,
    ::testing::Values(
        // delta = speed^2 / 10000: 9 footstep, 25 short fall, 36 fall (3), 64 far fall (17).
        FallCase{"step", 300, {-150, 0, 24}, "0", event_footstep, 0},
        FallCase{"short", 500, {-150, 0, 24}, "0", event_fall_short, 0},
        FallCase{"fall", 600, {-150, 0, 24}, "0", event_fall, 3},
        FallCase{"far", 800, {-150, 0, 24}, "0", event_fall_far, 17},
        FallCase{"waist_deep", 600, {175, 0, 24}, "0", event_footstep, 0},
        FallCase{"no_falling_damage", 600, {-150, 0, 24}, "8", event_fall, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ViewTest, DrowningStartsAfterTwelveSecondsAndGrows) {
    Edict* ent = start("water");
    place(ent, {-200, 0, -104});  // on the bottom of the deep pool
    std::vector<int> losses;
    std::vector<int> frames;
    int health = ent->health;
    for (int f = 1; f <= 150; f++) {
        server->run_frames(1);
        // Each change of health is stored with its frame and becomes the new base, so the lists
        // hold separate losses and not a running total.
        if (ent->health != health) {
            losses.push_back(health - ent->health);
            frames.push_back(f);
            health = ent->health;
        }
    }
    EXPECT_EQ(ent->waterlevel, 3);
    // 150 frames are 15 s. With the first loss near frame 120 and one every 10 frames, three fit
    // with room to spare.
    ASSERT_GE(losses.size(), 3u);
    EXPECT_GE(frames[0], 119);
    EXPECT_LE(frames[0], 123);
    // Each loss is 2 more than the one before. The first is already 4, because the stored damage
    // rests at 2 and grows before it is dealt.
    EXPECT_EQ((std::vector<int>{losses[0], losses[1], losses[2]}), (std::vector<int>{4, 6, 8}));
    EXPECT_EQ(frames[1] - frames[0], 10);
    // Either of the two gurgles will do, so this fails only when both lists are empty.
    EXPECT_FALSE(sound_frames("*gurp1.wav").empty() && sound_frames("*gurp2.wav").empty());
}

TEST_F(ViewTest, SurfacingResetsAirAndDrowningDamage) {
    Edict* ent = start("water");
    place(ent, {-200, 0, -104});
    // 13.5 s is past the 12 s of air, so he has lost health and his drowning damage has grown.
    // Without that, the reset below would prove nothing.
    server->run_frames(135);
    ASSERT_LT(ent->health, 100);
    ASSERT_GT(ent->dmg, 2);
    place(ent, {-100, 0, 24});
    server->run_frames(2);
    EXPECT_EQ(ent->dmg, 2);
    EXPECT_NEAR(ent->air_finished, level.time + 12, 0.01);
    EXPECT_FALSE(sound_frames("player/gasp1.wav").empty());
}

TEST_F(ViewTest, LavaAndSlimeBurnByDepthUnlessSuited) {
    struct Case {
        const char* name;
        vec3 at;
        bool suit;
        int per_frame;
    };
    // The loss grows with the water level, which is 3 here: lava takes 3 * 3 = 9 a frame, or 1 * 3
    // = 3 with the suit, and slime takes 1 * 3 = 3, or nothing with the suit.
    for (const Case& c : {Case{"lava", {368, 0, -40}, false, 9}, Case{"lava_suited", {368, 0, -40}, true, 3},
                          Case{"slime", {144, 0, -40}, false, 3}, Case{"slime_suited", {144, 0, -40}, true, 0}}) {
        Edict* ent = start("water");
        if (c.suit) client()->enviro_framenum = float(level.framenum + 100);
        place(ent, c.at);
        // The first frame brings the water level up to 3; health is read only after it, so the
        // next frame's loss is a full one.
        server->run_frames(1);
        ASSERT_EQ(ent->waterlevel, 3) << c.name;
        int health = ent->health;
        server->run_frames(1);
        EXPECT_EQ(health - ent->health, c.per_frame) << c.name;
        EXPECT_EQ(ent->sound, snd_fry) << c.name;
    }
}

TEST_F(ViewTest, DamageFeedbackFlashesAndCriesOnce) {
    Edict* ent = start("box");
    struct Case {
        int blood, armor;
        int flashes;
        vec3 colour;
    };
    // The flash value adds 1 for blood and 2 for armor, so both give 3. The colour is weighted by
    // the amounts: 10 of red and 10 of white give 1, 0.5, 0.5.
    for (const Case& c : {Case{20, 0, 1, {1, 0, 0}}, Case{0, 10, 2, {1, 1, 1}}, Case{10, 10, 3, {1, 0.5f, 0.5f}}}) {
        // Both leftovers of the pass before are cleared: the debounce would silence the next cry,
        // and the old strength could raise the blend above 0.2.
        ent->pain_debounce_time = 0;
        client()->damage_alpha = 0;
        client()->damage_blood = c.blood;
        client()->damage_armor = c.armor;
        long since = server->frames_run();
        server->run_frames(1);
        EXPECT_EQ(client()->stats[15], c.flashes);
        float* blend = client()->blend;
        EXPECT_NEAR(blend[0], c.colour.x, 1e-4);
        EXPECT_NEAR(blend[1], c.colour.y, 1e-4);
        EXPECT_NEAR(blend[2], c.colour.z, 1e-4);
        EXPECT_NEAR(blend[3], 0.2f, 1e-4);
        // Either of the two cries may be played, so their counts are added: one cry in all,
        // whichever it was.
        EXPECT_EQ(sound_frames("*pain100_1.wav", since).size() + sound_frames("*pain100_2.wav", since).size(), 1u);
        EXPECT_EQ(client()->damage_blood + client()->damage_armor, 0);
        server->run_frames(5);  // the pain animation ends
    }
}

TEST_F(ViewTest, BlindnessFadesFromWhiteOverTenSeconds) {
    start("box");
    client()->blind_total = 10;
    client()->blind_amount = 10;
    server->run_frames(1);
    float* blend = client()->blend;
    EXPECT_NEAR(blend[3], 1, 1e-4);
    EXPECT_NEAR(blend[0] + blend[1] + blend[2], 3, 1e-4);
    EXPECT_EQ(server->cvar_string("gl_polyblend"), "1");
    server->run_frames(50);
    // The blindness loses 0.1 of its 10 each frame, so 50 frames bring the strength from 1 to 0.5.
    // The tolerance is a little more than one frame's step of 0.01.
    EXPECT_NEAR(blend[3], 0.5f, 0.011);
    server->run_frames(50);
    EXPECT_EQ(client()->blind_amount, 0);
    EXPECT_EQ(blend[3], 0);
}

TEST_F(ViewTest, EyeInLiquidTintsTheViewAndSetsTheUnderwaterFlag) {
    Edict* ent = start("water");
    // He spawns dry, and these two checks make sure that the flag and the tint seen later come
    // from the liquid.
    EXPECT_EQ(client()->rdflags & view_underwater, 0);
    EXPECT_EQ(client()->blend[3], 0);
    place(ent, {-200, 0, -104});
    server->run_frames(1);
    EXPECT_NE(client()->rdflags & view_underwater, 0);
    const float water[4] = {0.5f, 0.3f, 0.2f, 0.4f};
    for (int i = 0; i < 4; i++) EXPECT_NEAR(client()->blend[i], water[i], 1e-4) << i;
    ent->takedamage = DAMAGE_NO;  // no damage flash on top
    place(ent, {368, 0, -40});
    server->run_frames(1);
    EXPECT_NEAR(client()->blend[1], 0.3f, 1e-4) << "lava is orange";
    EXPECT_NEAR(client()->blend[3], 0.6f, 1e-4);
}

TEST_F(ViewTest, QuadTintBlinksDuringItsLastThirtyFrames) {
    start("box");
    client()->quad_framenum = float(level.framenum + 40);
    long since = server->frames_run();
    int shown_late = 0, hidden_late = 0;
    // After each frame remaining runs from 39 down to 1, so the loop covers the steady part and
    // the blinking but stops before the end.
    for (int f = 0; f < 39; f++) {
        server->run_frames(1);
        int remaining = int(client()->quad_framenum) - level.framenum;
        bool shows = client()->blend[3] > 0;
        // In the last 30 frames bit 4 of the remainder decides: 30, 29 and 28 have it and show the
        // tint, while 27 to 24 lack it and hide it.
        EXPECT_EQ(shows, remaining > 30 || (remaining & 4) != 0) << "remaining " << remaining;
        if (remaining <= 30) (shows ? shown_late : hidden_late)++;
        EXPECT_NEAR(client()->blend[2], shows ? 1 : 0, 1e-4);
    }
    EXPECT_GT(shown_late, 0);
    EXPECT_GT(hidden_late, 0);
    EXPECT_EQ(sound_frames("items/damage2.wav", since).size(), 1u);
    // Two more frames carry him past the end frame, where no tint may be left.
    server->run_frames(2);
    EXPECT_EQ(client()->blend[3], 0);
}

TEST_F(ViewTest, RunningBobsStepsAndAnimatesTheBody) {
    Edict* ent = start("box");
    place(ent, {-200, 0, 24});
    move(400);
    int footsteps = 0;
    bool bobbed = false;
    for (int f = 0; f < 8; f++) {
        server->run_frames(1);
        footsteps += ent->event == event_footstep;
        // The bob may pass through zero in a given frame, so one nonzero pitch during the run is
        // enough.
        bobbed = bobbed || client()->kick_angles.x != 0;
    }
    EXPECT_GE(footsteps, 2);
    EXPECT_TRUE(bobbed);
    EXPECT_GE(ent->frame, 40);
    EXPECT_LE(ent->frame, 45);

    move(0);
    // Once he stands, the idle animation may be anywhere in its frames 0 to 39, so only the range
    // is checked.
    server->run_frames(10);
    EXPECT_GE(ent->frame, 0);
    EXPECT_LE(ent->frame, 39);
    EXPECT_EQ(client()->kick_angles.z, 0);
}

TEST_F(ViewTest, FastEntityDoesNotWrapThePredictedState) {
    Edict* ent = start("box");
    ent->velocity = {10000, -10000, 0};
    // Called directly, so no movement can stop or clip the speed first. 10000 * 8 = 80000 does not
    // fit 16 bits and must be held at the limit, or its sign could flip.
    ClientEndServerFrame(ent);
    EXPECT_EQ(client()->pm_velocity[0], 32767);
    EXPECT_EQ(client()->pm_velocity[1], -32768);
}

}  // namespace
}  // namespace viewtest
