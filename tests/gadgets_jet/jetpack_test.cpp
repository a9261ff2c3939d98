// The jetpack through the real player think: thrust and its limits, one
// thrust per server frame, the hover, the strafe roll, sparks, fuel, landing
// and the blow-up at death.
#include <algorithm>

#include "jet_fixture.h"

namespace jettest {
namespace {

class JetpackTest : public GadgetTest {
protected:
    // Owns the jetpack and switches it on through the "use" command.
    void switch_on() {
        count_of("Jetpack") = 1;
        type("use Jetpack");
        ASSERT_TRUE(Jet_Active(ent()));
    }
};

TEST_F(JetpackTest, RunsOnlyWhileItsFrameIsAheadAndNeverWhenZero) {
    start();
    struct Case {
        float jet_framenum;
        int framenum;
        bool active;
    } cases[] = {
        {0, 0, false},  // off, even at the first frame of a level
        {600, 0, true},
        {10, 10, true},
        {9, 10, false},
    };
    int saved = level.framenum;
    for (const Case& c : cases) {
        cl()->jet_framenum = c.jet_framenum;
        level.framenum = c.framenum;
        EXPECT_EQ(Jet_Active(ent()), c.active) << c.jet_framenum << " at frame " << c.framenum;
    }
    level.framenum = saved;
    cl()->jet_framenum = 0;
}

TEST_F(JetpackTest, ThrustSettlesAtItsLimits) {
    struct Case {
        const char* what;
        int forward, up;
        float pitch;
        float axis_low, axis_high;  // settled speed along the axis
        int axis;
    } cases[] = {
        {"looking up", 400, 0, -90, 405, 420, 2},
        {"looking up with the up key", 400, 200, -90, 610, 630, 2},
        {"level flight", 400, 0, 0, 299, 300, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        switch_on();
        move(c.forward, 0, c.up, c.pitch);
        server->run_frames(30);
        EXPECT_GE(ent()->velocity[c.axis], c.axis_low);
        EXPECT_LE(ent()->velocity[c.axis], c.axis_high);
        EXPECT_EQ(cl()->pm_gravity, 0);
        server.reset();
    }
}

TEST_F(JetpackTest, SeveralCommandsInOneFrameGiveOneThrust) {
    start();
    switch_on();
    put_at({-900, 0, 600});
    move(0, 0, 0, -90);
    server->run_frames(2);  // settle in the air at rest, looking up
    ASSERT_EQ(ent()->velocity.z, 0);
    // Three commands before the next server frame: one thrust.
    UserCmd cmd = host::make_move(400, 0, 0, 0, -90, 0);
    cmd.msec = 33;
    for (int i = 0; i < 3; ++i) server->exports()->ClientThink(ent(), &cmd);
    EXPECT_NEAR(ent()->velocity.z, 60, 0.2);

    // The host's own command of that frame adds nothing either.
    move(400, 0, 0, -90);
    server->run_frames(1);
    EXPECT_NEAR(ent()->velocity.z, 60, 0.2);

    server->run_frames(1);  // the next frame thrusts once more: 60 * 6/7 + 60
    EXPECT_NEAR(ent()->velocity.z, 60.0f * 6 / 7 + 60, 0.5);
}

TEST_F(JetpackTest, HoverBobsWithinTwoUnitsWithoutDrifting) {
    start();
    switch_on();
    put_at({-900, 0, 600});
    server->run_frames(1);
    std::vector<float> heights;
    for (int i = 0; i < 48; ++i) {
        server->run_frames(1);
        heights.push_back(ent()->origin.z);
    }
    float low = heights[0], high = heights[0];
    for (float z : heights) {
        low = std::min(low, z);
        high = std::max(high, z);
    }
    EXPECT_GT(high - low, 3.0f);
    EXPECT_LE(high - low, 4.25f);
    EXPECT_NEAR(heights[0], heights[24], 0.25f);  // one full period later
    EXPECT_EQ(ent()->velocity.z, 0);
}

TEST_F(JetpackTest, StrafingRollsTheViewIntoTheStrafe) {
    start();
    switch_on();
    put_at({-900, 0, 600});
    move(0, 400, 0);
    server->run_frames(10);
    vec3 right;
    AngleVectors(cl()->v_angle, nullptr, &right, nullptr);
    float sideways = DotProduct(ent()->velocity, right);
    ASSERT_GT(sideways, 100);
    // Read while the command runs, before the end of the frame fades the kick.
    UserCmd cmd = host::make_move(0, 400, 0);
    server->exports()->ClientThink(ent(), &cmd);
    EXPECT_NEAR(cl()->weapon_kick_angles.z, -0.05f * DotProduct(ent()->velocity, right), 0.5f);
    EXPECT_LT(cl()->weapon_kick_angles.z, -5);
}

TEST_F(JetpackTest, SparksTrailBehindTheView) {
    start();
    switch_on();
    put_at({-900, 0, 600});
    server->run_frames(1);
    server->clear_events();
    server->run_frames(1);
    auto sparks = effects(fx_sparks);
    ASSERT_EQ(sparks.size(), 2u);
    vec3 eye = ent()->origin;
    eye.z += float(ent()->viewheight);
    // Facing +x: 7 units behind the eye, then 5 lower, thrown backwards.
    EXPECT_NEAR(sparks[0]->pos.x, ent()->origin.x - 7, 0.2);
    EXPECT_NEAR(sparks[0]->pos.z - sparks[1]->pos.z, 5, 0.2);
    EXPECT_LT(sparks[0]->dir.x, -0.9);
}

TEST_F(JetpackTest, UseTogglesAndKeepsTheFuelUnlessLockedOn) {
    start();
    switch_on();
    EXPECT_EQ(cl()->jet_fuel, 600);
    server->run_frames(50);
    type("use Jetpack");
    EXPECT_FALSE(Jet_Active(ent()));
    EXPECT_NEAR(cl()->jet_fuel, 550, 1);
    type("use Jetpack");
    EXPECT_TRUE(Jet_Active(ent()));
    EXPECT_NEAR(cl()->jet_framenum - float(level.framenum), 550, 1);

    server.reset();
    start("589824");  // 524288 + the locked-on jetpack bit 65536
    switch_on();
    type("use Jetpack");
    EXPECT_TRUE(Jet_Active(ent()));
}

TEST_F(JetpackTest, LiftsOffTheGroundAndLandsWhenSwitchedOff) {
    start();
    server->run_frames(5);
    ASSERT_NE(ent()->groundentity, nullptr);
    float floor_z = ent()->origin.z;

    switch_on();
    server->run_frames(3);
    EXPECT_EQ(ent()->groundentity, nullptr);
    EXPECT_GT(ent()->origin.z, floor_z);

    type("use Jetpack");
    server->run_frames(20);
    EXPECT_NE(ent()->groundentity, nullptr);
    EXPECT_NEAR(ent()->origin.z, floor_z, 0.2);
    EXPECT_GT(cl()->pm_gravity, 0);
}

TEST_F(JetpackTest, FuelRunsOutAndTheJetpackLeavesTheInventory) {
    start();
    switch_on();
    cl()->jet_framenum = float(level.framenum + 5);
    server->run_frames(8);
    EXPECT_FALSE(Jet_Active(ent()));
    EXPECT_EQ(count_of("Jetpack"), 0);
    EXPECT_GT(cl()->pm_gravity, 0);
}

TEST_F(JetpackTest, DeathWhileRunningBlowsTheWearerApart) {
    start();
    switch_on();
    put_at({-900, 0, 300});
    server->run_frames(1);
    server->clear_events();
    int gibs_before = int(all_of_class("gib").size());

    // A wound that would leave an ordinary body whole.
    T_Damage(ent(), g_edicts, g_edicts, vec3{1, 0, 0}, ent()->origin, vec3{}, 110, 0, DAMAGE_NO_ARMOR, MOD_HIT);

    EXPECT_EQ(ent()->deadflag, DEAD_DEAD);
    EXPECT_EQ(cl()->jet_framenum, 0);
    EXPECT_FALSE(Jet_Active(ent()));
    EXPECT_EQ(ent()->takedamage, DAMAGE_NO);
    ASSERT_EQ(effects(fx_explosion).size(), 1u);
    EXPECT_NEAR(effects(fx_explosion)[0]->pos.z, 300, 1);
    EXPECT_EQ(sounds_named("misc/udeath.wav"), 1);
    EXPECT_EQ(int(all_of_class("gib").size()) - gibs_before, 7);
}

TEST_F(JetpackTest, AWearerBlownApartIsNotGibbedOrAnimatedAgain) {
    for (int damage : {110, 500}) {
        SCOPED_TRACE(damage);
        start();
        switch_on();
        put_at({-900, 0, 300});
        server->run_frames(1);
        server->clear_events();
        int gibs_before = int(all_of_class("gib").size());
        T_Damage(ent(), g_edicts, g_edicts, vec3{1, 0, 0}, ent()->origin, vec3{}, damage, 0, DAMAGE_NO_ARMOR,
                 MOD_HIT);
        EXPECT_EQ(int(all_of_class("gib").size()) - gibs_before, 7);
        EXPECT_EQ(sounds_named("misc/udeath.wav"), 1);
        // What is left is the thrown head, not a body playing its death.
        EXPECT_EQ(server->model_name(ent()->modelindex), "models/objects/gibs/skull/tris.md2");
        EXPECT_EQ(ent()->frame, 0);
        EXPECT_EQ(cl()->anim_end, 0);
        server->run_frames(5);
        EXPECT_EQ(server->model_name(ent()->modelindex), "models/objects/gibs/skull/tris.md2");
        EXPECT_EQ(ent()->frame, 0);
    }
}

}  // namespace
}  // namespace jettest
