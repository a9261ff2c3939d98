// The player movement driven through its record over small box worlds:
// walking, walls, stairs, jumps and falls, ducking, water, ladders, the
// movement kinds, the teleport pause, touches and the eighths lattice.
#include <gtest/gtest.h>

#include <cmath>

#include "box_world.h"

using namespace pmove_test;
namespace tuning = host::pmove_tuning;

namespace {

// Equals the 24 units the standing box reaches below its origin. It is a whole number of eighths,
// so a stored origin can hold it exactly and tests may compare it without a tolerance.
constexpr float stand_z = 24;  // origin height of a player standing on a floor at 0

TEST(PmoveWalk, CommandsMoveAlongViewAndDeltaAngles) {
    struct Case {
        // The yaw goes into the command, while delta_yaw is set in the player state in 16-bit
        // angle units: 16384 / 65536 of a turn is 90 degrees. The view is the sum of both. The
        // last two columns are the unit direction the player should travel.
        float yaw;
        int16_t delta_yaw;
        int forward, side;
        float dir_x, dir_y;
    } cases[] = {
        {0, 0, 400, 0, 1, 0},
        {90, 0, 400, 0, 0, 1},
        {0, 16384, 400, 0, 0, 1},  // a quarter turn of delta angle
        {0, 0, 0, 400, 0, -1},     // side move goes to the right
        {180, 0, -300, 0, 1, 0},
    };
    for (const Case& c : cases) {
        BoxWorld world;
        world.floor(0);
        Player p(world, {0, 0, stand_z});
        p.state.delta_angles[1] = c.delta_yaw;
        p.repeat(10, c.forward, c.side, 0, c.yaw);
        vec3 o = p.origin();
        // The plain sum is the speed only because each case leaves one of the two moves at zero.
        float speed = std::abs(c.forward) + std::abs(c.side);
        SCOPED_TRACE(testing::Message() << "yaw " << c.yaw << " delta " << c.delta_yaw);
        // The dot product with the expected direction is the distance made good. At 400 the player
        // must pass 320 of the ideal 400 units, which leaves room for speeding up.
        EXPECT_GT(o.x * c.dir_x + o.y * c.dir_y, speed * 0.8f);  // 1 s of running, most at full speed
        // The cross product is the drift to the side of the expected direction.
        EXPECT_NEAR(o.x * c.dir_y - o.y * c.dir_x, 0, 0.5f);
        EXPECT_NEAR(p.horizontal_speed(), speed, 2);
        EXPECT_FLOAT_EQ(o.z, stand_z);
        EXPECT_TRUE(p.on_ground());
        EXPECT_EQ(p.last.groundentity, world.ent(0));
        // A yaw of 180 becomes 32768, which wraps to -32768 in the 16-bit command field and comes
        // back as -180. The expected value is lowered by 360 for that case.
        EXPECT_NEAR(p.last.viewangles.y, c.yaw + c.delta_yaw * 360.0f / 65536 - (c.yaw >= 180 ? 360 : 0), 0.01f);
    }
}

TEST(PmoveWalk, SpeedIsCappedAndFrictionStops) {
    BoxWorld world;
    world.floor(0);
    Player p(world, {0, 0, stand_z});
    // Without a cap the two moves would add up to sqrt(400^2 + 400^2), about 566.
    p.repeat(10, 400, 400);  // diagonal run is no faster than straight
    EXPECT_NEAR(p.horizontal_speed(), tuning::max_speed, 2);
    p.command(0);
    EXPECT_LT(p.horizontal_speed(), tuning::max_speed * 0.5f);
    p.repeat(5, 0);
    // Friction has to reach exactly zero rather than fade towards it, otherwise the player would
    // creep and the origin check below would fail.
    EXPECT_EQ(p.horizontal_speed(), 0);
    vec3 rest = p.origin();
    p.repeat(3, 0);
    EXPECT_EQ(p.origin().x, rest.x);
}

TEST(PmoveWalk, ViewPitchIsClampedAndRollKept) {
    BoxWorld world;
    world.floor(0);
    Player p(world, {0, 0, stand_z});
    p.command(0, 0, 0, 0, 120);
    EXPECT_FLOAT_EQ(p.last.viewangles.x, tuning::max_pitch);
    p.command(0, 0, 0, 0, -120);
    EXPECT_FLOAT_EQ(p.last.viewangles.x, -tuning::max_pitch);
    // 1820 * 360 / 65536 is 9.998, which is within the tolerance used below.
    p.state.delta_angles[2] = 1820;  // about 10 degrees
    p.command(0);
    EXPECT_NEAR(p.last.viewangles.z, 10, 0.01f);
}

TEST(PmoveWall, RunningIntoAWallSlidesAlongIt) {
    BoxWorld world;
    world.floor(0);
    world.add({100, -1000, 0}, {132, 1000, 200});
    Player p(world, {0, 0, stand_z});
    p.repeat(10, 400, 0, 0, 45);
    vec3 o = p.origin();
    // The box is 16 wide on each side of the origin, so the origin may reach x 84 at most. With
    // the 1/32 contact gap it stops at 83.97, and the next eighth away from the wall is 83.875,
    // which puts the box edge at 99.875.
    EXPECT_LE(o.x + 16, 100);
    EXPECT_GT(o.x + 16, 99.5f);
    EXPECT_GT(o.y, 150);  // kept moving along the wall
    // This tests the origin as stored in eighths, which is where the next command starts from.
    EXPECT_FALSE(world.box_in_solid(o, tuning::stand_mins, tuning::stand_maxs));
    EXPECT_EQ(p.last.numtouch, 0);  // world geometry is never a touch
}

TEST(PmoveWall, CornerStopsWithoutJitter) {
    BoxWorld world;
    world.floor(0);
    world.add({100, -1000, 0}, {132, 1000, 200});
    world.add({-1000, 100, 0}, {1000, 132, 200});
    Player p(world, {0, 0, stand_z});
    p.repeat(15, 400, 0, 0, 45);
    vec3 o = p.origin();
    // Both walls face the player at 100, and 100 - 16 = 84. The tolerance covers the contact gap
    // and the rounding to eighths.
    EXPECT_NEAR(o.x, 84, 0.2f);
    EXPECT_NEAR(o.y, 84, 0.2f);
    // Position alone would not show a player bouncing between the two walls, so the leftover speed
    // is checked as well.
    EXPECT_LT(p.horizontal_speed(), 1);
}

struct StairCase {
    float rise;
    bool climbs;
};

TEST(PmoveStairs, StepsUpToEighteenUnits) {
    for (StairCase c : {StairCase{8, true}, StairCase{16, true}, StairCase{18, true}, StairCase{24, false}}) {
        BoxWorld world;
        world.floor(0);
        // Every step box runs on to x 1000, so the boxes overlap and only their fronts at 64, 96,
        // 128 and 160 matter.
        for (int i = 0; i < 4; ++i)  // four steps, 32 deep
            world.add({64.0f + 32 * i, -200, 0}, {1000, 200, c.rise * (i + 1)});
        Player p(world, {0, 0, stand_z});
        p.repeat(20, 400);
        SCOPED_TRACE(testing::Message() << "rise " << c.rise);
        if (c.climbs) {
            // With a rise of 18 the player ends at 24 + 4 * 18 = 96.
            EXPECT_NEAR(p.origin().z, stand_z + 4 * c.rise, 0.2f);
            EXPECT_GT(p.origin().x, 200);
        } else {
            EXPECT_FLOAT_EQ(p.origin().z, stand_z);
            // The first riser is at x 64, so a blocked player with a half width of 16 stops at 48
            // or before.
            EXPECT_LE(p.origin().x, 48);
        }
        EXPECT_TRUE(p.on_ground());
    }
}

TEST(PmoveStairs, WalkingDownStairsStaysOnTheGround) {
    BoxWorld world;
    world.floor(0);
    // All boxes start at x -200 and the lower ones reach further: the first is 80 high and ends at
    // 32, the last is 16 high and ends at 160. The player therefore starts at 80 plus the standing
    // height.
    for (int i = 0; i < 5; ++i)  // a stair falling 16 per 32 units toward +x
        world.add({-200, -200, 0}, {32.0f * (i + 1), 200, 16.0f * (5 - i)});
    Player p(world, {0, 0, stand_z + 80});
    for (int i = 0; i < 12; ++i) {
        // At 300 a command covers up to 30 units, about one step. Ground is checked after each
        // one, because a player that is not brought down onto the next step would run off the edge
        // and fall.
        p.command(300);
        EXPECT_TRUE(p.on_ground()) << "command " << i;
    }
    EXPECT_NEAR(p.origin().z, stand_z, 0.2f);
    EXPECT_GT(p.origin().x, 200);
}

TEST(PmoveStairs, WalkingUpAFloorSlope) {
    BoxWorld world;
    world.floor(0);
    // A ramp built from thin 4-unit steps behaves as a slope for the stepper.
    for (int i = 0; i < 20; ++i) world.add({64.0f + 8 * i, -200, 0}, {1000, 200, 4.0f * (i + 1)});
    Player p(world, {0, 0, stand_z});
    // At full speed one command covers 40 units, which is five step fronts and 20 units of rise,
    // more than a single step of 18 allows.
    p.repeat(15, 400);
    EXPECT_NEAR(p.origin().z, stand_z + 80, 0.2f);
    EXPECT_TRUE(p.on_ground());
}

TEST(PmoveJump, JumpRisesLandsAndNeedsRelease) {
    BoxWorld world;
    world.floor(0);
    Player p(world, {0, 0, stand_z});
    // This command already leaves the ground, so the airborne count below starts at 1.
    p.command(0, 0, 300);
    EXPECT_FALSE(p.on_ground());
    EXPECT_EQ(p.last.groundentity, nullptr);
    EXPECT_TRUE(p.state.pm_flags & host::moveflag_jump_held);
    float peak = 0;
    int airborne = 1;
    // The up move stays held through the whole flight, which sets up the check after landing that
    // a held jump does not repeat. The limit of 20 ends the loop if the player never lands.
    while (!p.on_ground() && airborne < 20) {
        p.command(0, 0, 300);
        peak = std::max(peak, p.origin().z - stand_z);
        ++airborne;
    }
    // v^2 / 2g = 270^2 / 1600 = 45.6 units, about 0.675 s in the air.
    EXPECT_NEAR(peak, 45.6f, 4);
    // 0.675 s is 6.75 commands of 100 ms, so landing is expected in the seventh, with one either
    // way allowed.
    EXPECT_GE(airborne, 6);
    EXPECT_LE(airborne, 8);
    EXPECT_FLOAT_EQ(p.origin().z, stand_z);
    p.repeat(3, 0, 0, 300);  // still held: no new jump
    EXPECT_TRUE(p.on_ground());
    // One command without up move clears the held flag, and only then may the next up move jump.
    p.command(0);
    EXPECT_FALSE(p.state.pm_flags & host::moveflag_jump_held);
    p.command(0, 0, 300);
    EXPECT_FALSE(p.on_ground());
}

TEST(PmoveJump, RunningJumpCrossesAGap) {
    BoxWorld world;
    world.add({-2000, -200, -16}, {0, 200, 0});
    world.add({128, -200, -16}, {2000, 200, 0});
    // The pit floor catches a player that falls short, and the height check below then tells it
    // from one that crossed.
    world.add({-2000, -200, -400}, {2000, 200, -384});  // pit floor
    Player p(world, {-200, 0, stand_z});
    p.repeat(4, 400);
    while (p.origin().x < -40) p.command(400);
    // The run-up ends at x -40 or just beyond, at most 40 units per command, so the player still
    // has floor under it here. About 0.675 s in the air at 400 carries it some 270 units, well
    // over the gap of 128.
    p.command(400, 0, 300);
    for (int i = 0; i < 10 && !(p.on_ground() && p.origin().x > 150); ++i) p.command(400);
    EXPECT_TRUE(p.on_ground());
    EXPECT_FLOAT_EQ(p.origin().z, stand_z);
    // Beyond 128 + 16 the whole box is past the edge of the far platform.
    EXPECT_GT(p.origin().x, 144);
}

TEST(PmoveFall, GravityIsExactAndLandingSetsGround) {
    BoxWorld world;
    world.floor(0);
    Player p(world, {0, 0, 300});
    p.command(0);
    EXPECT_FALSE(p.on_ground());
    EXPECT_FLOAT_EQ(p.velocity().z, -80);  // 800 u/s^2 for 0.1 s
    // Moving by the final speed of 80 would give 292. The expected 296 needs the mean speed over
    // the command, 40 for 0.1 s.
    EXPECT_FLOAT_EQ(p.origin().z, 296);    // g t^2 / 2
    // The fall of 276 units takes about 0.83 s, so 30 commands is only a bound against looping for
    // ever.
    for (int i = 0; i < 30 && !p.on_ground(); ++i) p.command(0);
    EXPECT_TRUE(p.on_ground());
    EXPECT_EQ(p.velocity().z, 0);
    EXPECT_FLOAT_EQ(p.origin().z, stand_z);
    EXPECT_EQ(p.last.groundentity, world.ent(0));

    Player floating(world, {0, 0, 300});
    // The Player constructor sets gravity to 800, so it has to be cleared afterwards.
    floating.state.gravity = 0;
    floating.repeat(5, 400);
    EXPECT_FLOAT_EQ(floating.origin().z, 300);
    EXPECT_GT(floating.origin().x, 0);  // a little air control
}

TEST(PmoveSlope, FloorOnlyWhereTheNormalIsAboveSevenTenths) {
    struct Case {
        float normal_z;
        bool floor;
    } cases[] = {{0.95f, true}, {0.75f, true}, {0.65f, false}, {0.5f, false}};
    for (Case c : cases) {
        SCOPED_TRACE(testing::Message() << "normal z " << c.normal_z);
        BoxWorld world;
        world.floor(0);
        world.ramp(64, 600, c.normal_z);
        // Slope height per unit of x; for a normal z of 0.75 it is 0.661 / 0.75 = 0.88.
        float rise_per_unit = std::sqrt(1 - c.normal_z * c.normal_z) / c.normal_z;

        // Dropped onto the slope: a floor holds the player, a steep face lets it slide down.
        Player dropped(world, {500, 0, 500 * rise_per_unit + 100});
        bool ever_grounded = false;
        // The loop ends at x 150, short of the ramp's foot at 64, because the flat floor there
        // would count as ground and spoil the result for a steep slope.
        for (int i = 0; i < 20 && dropped.origin().x > 150; ++i) {
            dropped.command(0);
            ever_grounded |= dropped.on_ground();
            ASSERT_FALSE(world.box_in_solid(dropped.origin(), tuning::stand_mins, tuning::stand_maxs));
        }
        // On a steep face the player must not be grounded after any command, not merely at the
        // end.
        EXPECT_EQ(ever_grounded, c.floor);
        if (c.floor) {
            EXPECT_TRUE(dropped.on_ground());
            EXPECT_EQ(dropped.last.groundentity, world.ent(0));
            EXPECT_NEAR(dropped.origin().x, 500, 0.5f);  // no skating down a floor
        } else {
            // The player started at x 500, so it must have slid at least 50 units towards the
            // foot.
            EXPECT_LT(dropped.origin().x, 450);
        }

        // Walking at it from the flat: a floor slope is climbed well above a step.
        Player walker(world, {0, 0, stand_z});
        // The gentlest ramp rises 0.33 per unit, so gaining 60 takes about 183 units of x, well
        // within 1.5 s at 400. On a steep ramp the limit of 40 still leaves room for one step up
        // of 18.
        walker.repeat(15, 400);
        if (c.floor)
            EXPECT_GT(walker.origin().z, stand_z + 60);
        else
            EXPECT_LT(walker.origin().z, stand_z + 40);
    }
}

TEST(PmoveDuck, DuckShrinksBoxSlowsAndStandsOnlyWithRoom) {
    BoxWorld world;
    world.floor(0);
    // A standing box is 24 + 32 = 56 high and cannot fit under the underside at 40.
    world.add({200, -200, 40}, {400, 200, 100});  // a 40-unit crawl space
    Player p(world, {0, 0, stand_z});
    p.command(0, 0, -200);
    EXPECT_TRUE(p.state.pm_flags & moveflag_ducked);
    EXPECT_FLOAT_EQ(p.last.maxs.z, tuning::ducked_maxs_z);
    EXPECT_FLOAT_EQ(p.last.mins.z, -24);
    EXPECT_FLOAT_EQ(p.last.viewheight, tuning::ducked_viewheight);
    p.repeat(5, 400, 0, -200);
    EXPECT_NEAR(p.horizontal_speed(), tuning::ducked_speed, 1);
    p.repeat(25, 400, 0, -200);  // into the crawl space
    // These stop the test on failure, since the stand-up checks below mean nothing unless the box
    // is wholly under the block that spans x 200 to 400.
    ASSERT_GT(p.origin().x, 220);
    ASSERT_LT(p.origin().x, 380);
    p.command(0, 0, 0);  // released under the low ceiling: still ducked
    EXPECT_TRUE(p.state.pm_flags & moveflag_ducked);
    p.command(0, 0, 300);  // and no jump while ducked
    EXPECT_TRUE(p.on_ground());
    // No up move is given here. The player crawls out and has to stand up by itself once there is
    // headroom.
    p.repeat(30, 400);
    EXPECT_GT(p.origin().x, 400);
    EXPECT_FALSE(p.state.pm_flags & moveflag_ducked);
    EXPECT_FLOAT_EQ(p.last.maxs.z, 32);
    EXPECT_FLOAT_EQ(p.last.viewheight, 22);
}

TEST(PmoveWater, LevelsFromFeetWaistAndEyes) {
    struct Case {
        // The eyes of a standing player are 24 + 22 = 46 above the floor, so a surface at 50
        // covers them and one at 30 does not.
        float surface;  // height of the water top above the floor
        int level;
    } cases[] = {{0, 0}, {10, 1}, {30, 2}, {50, 3}};
    for (Case c : cases) {
        BoxWorld world;
        world.floor(0);
        // A surface at 0 stands for dry ground, so no box is added.
        if (c.surface > 0) world.add({-500, -500, 0}, {500, 500, c.surface}, contents_water);
        Player p(world, {0, 0, stand_z});
        p.command(0);
        SCOPED_TRACE(testing::Message() << "surface " << c.surface);
        EXPECT_EQ(p.last.waterlevel, c.level);
        EXPECT_EQ(p.last.watertype, c.level ? contents_water : 0);
    }
    BoxWorld world;
    world.floor(0);
    // Slime is used so that the reported type has to come from the solid that was sampled and
    // cannot simply be water.
    world.add({-500, -500, 0}, {500, 500, 20}, contents_slime);
    Player p(world, {0, 0, stand_z});
    p.command(0, 0, -200);  // ducked, the waist and eyes go lower
    EXPECT_EQ(p.last.waterlevel, 2);
    EXPECT_EQ(p.last.watertype, contents_slime);
}

TEST(PmoveWater, WadingIsSlowerThanDryRunning) {
    BoxWorld world;
    world.floor(0);
    // Water 10 deep reaches only the feet, which gives level 1, where the player still walks on
    // the floor but at the scaled speed.
    world.add({-2000, -500, 0}, {2000, 500, 10}, contents_water);
    Player p(world, {0, 0, stand_z});
    p.repeat(10, 400);
    EXPECT_EQ(p.last.waterlevel, 1);
    EXPECT_NEAR(p.horizontal_speed(), tuning::max_speed * tuning::wade_speed_scale, 2);
    EXPECT_TRUE(p.on_ground());
}

TEST(PmoveWater, SwimmingHasNoGravityAndFollowsUpAndPitch) {
    BoxWorld world;
    world.floor(-1000);
    // The pool is 1000 deep and the player starts 300 down, so neither the surface nor the bottom
    // affects the first drift.
    world.add({-2000, -2000, -1000}, {2000, 2000, 0}, contents_water);
    Player p(world, {0, 0, -300});
    p.repeat(10, 0);
    EXPECT_EQ(p.last.waterlevel, 3);
    EXPECT_GE(p.velocity().z, -tuning::sink_speed);  // drifts down slowly, never falls
    EXPECT_LT(p.velocity().z, 0);
    float z = p.origin().z;
    p.repeat(5, 0, 0, 300);
    EXPECT_GT(p.origin().z, z + 50);
    // The extra 0.2 allows for velocity being stored in eighths.
    EXPECT_LE(p.velocity().z, tuning::max_speed * tuning::swim_speed_scale + 0.2f);
    z = p.origin().z;
    p.repeat(5, 400, 0, 0, 0, 60);  // forward while looking down dives
    EXPECT_LT(p.origin().z, z - 50);
    // At a pitch of 60 only cos 60 = 0.5 of the push goes forward, so the forward bound is lower
    // than the one for depth.
    EXPECT_GT(p.origin().x, 25);
}

TEST(PmoveWater, SwimmerClimbsOutOntoALedge) {
    BoxWorld world;
    world.floor(-200);
    world.add({-500, -500, -200}, {100, 500, 0}, contents_water);
    world.add({100, -500, -200}, {2000, 500, 20});  // bank 20 above the surface
    Player p(world, {0, 0, -100});
    // Being on the ground is not enough to stop, because the pool bottom at -200 counts too. The
    // height test admits only the bank.
    for (int i = 0; i < 60 && !(p.on_ground() && p.origin().z > 0); ++i) p.command(400, 0, 300);
    EXPECT_TRUE(p.on_ground());
    EXPECT_FLOAT_EQ(p.origin().z, 20 + stand_z);
    EXPECT_EQ(p.last.waterlevel, 0);
}

TEST(PmoveLadder, ClimbsOnUpMoveOrForwardAndDescendsLookingDown) {
    BoxWorld world;
    world.floor(0);
    world.add({40, -500, 0}, {80, 500, 400});                // wall
    world.add({30, -20, 0}, {40, 20, 300}, contents_ladder);  // ladder on its face, inside the box
    // The player box spans x 4 to 36, so it overlaps the ladder by 6 units and stays 4 short of
    // the wall.
    Player p(world, {20, 0, stand_z});
    p.repeat(5, 0, 0, 300);  // bots climb on the up move alone
    EXPECT_NEAR(p.origin().z, stand_z + 100, 1);  // 200 u/s for 0.5 s
    EXPECT_FALSE(p.state.pm_flags & host::moveflag_jump_held);  // no jump off the ladder foot
    float z = p.origin().z;
    p.repeat(3, 400);
    // Forward with a level view climbs at the same 200 u/s, which is 60 units in 0.3 s.
    EXPECT_NEAR(p.origin().z, z + 60, 1);
    z = p.origin().z;
    p.repeat(3, 400, 0, 0, 0, 45);
    // With the view 45 degrees down, the same forward move goes down the ladder at that speed.
    EXPECT_NEAR(p.origin().z, z - 60, 1);
    z = p.origin().z;
    p.repeat(3, 0);  // holds on without falling
    EXPECT_NEAR(p.origin().z, z, 0.2f);
    EXPECT_FALSE(p.on_ground());
}

TEST(PmoveLadder, LeavingTheLadderTopLandsOnTheLedge) {
    BoxWorld world;
    world.floor(0);
    world.add({40, -500, 0}, {2000, 500, 200});
    world.add({30, -20, 0}, {40, 20, 200}, contents_ladder);
    Player p(world, {20, 0, stand_z});
    // The player starts on the ground, so the height test keeps the loop running until it is on
    // the ledge. The climb takes about 1 s of the 4 s allowed.
    for (int i = 0; i < 40 && !(p.on_ground() && p.origin().z > 200); ++i) p.command(400);
    EXPECT_TRUE(p.on_ground());
    EXPECT_FLOAT_EQ(p.origin().z, 200 + stand_z);
}

TEST(PmovePause, TeleportPauseHoldsUntilTheTimerRunsOut) {
    BoxWorld world;
    world.floor(0);
    Player p(world, {0, 0, stand_z});
    // This assignment replaces all the movement flags, so the pause starts from a known state.
    p.state.pm_flags = moveflag_teleport_pause;
    p.state.pm_time = 14;
    p.command(400);
    EXPECT_EQ(p.origin().x, 0);
    // A command of 100 ms takes 13 off the timer, 14 to 1. The next one takes off what is left and
    // stops at 0.
    EXPECT_EQ(p.state.pm_time, 1);
    EXPECT_TRUE(p.state.pm_flags & moveflag_teleport_pause);
    EXPECT_TRUE(p.on_ground());  // results are still reported
    EXPECT_EQ(p.last.groundentity, world.ent(0));
    p.command(400);
    // The command that ends the pause does not move the player yet; movement starts with the one
    // after it.
    EXPECT_EQ(p.origin().x, 0);
    EXPECT_EQ(p.state.pm_time, 0);
    EXPECT_FALSE(p.state.pm_flags & moveflag_teleport_pause);
    p.command(400);
    EXPECT_GT(p.origin().x, 0);

    // Short commands still count down.
    p.state.pm_flags |= moveflag_teleport_pause;
    // Two commands of 4 ms must use up a timer of 2, so each has to take off at least 1. Rounding
    // short commands down to nothing would leave a player with a high command rate paused for
    // ever.
    p.state.pm_time = 2;
    p.command(400, 0, 0, 0, 0, 4);
    p.command(400, 0, 0, 0, 0, 4);
    EXPECT_FALSE(p.state.pm_flags & moveflag_teleport_pause);
}

TEST(PmoveKinds, FrozenDeadGibbedAndSpectator) {
    struct Case {
        int type;
        float mins_z, maxs_z, viewheight;
        bool moves_by_command;
        bool falls;
    } cases[] = {
        {move_normal, -24, 32, 22, true, true},
        {move_spectator, -24, 32, 22, true, false},
        {move_dead, -24, -8, 8, false, true},
        {move_gibbed, 0, 16, 8, false, true},
        {move_frozen, -24, 32, 22, false, false},
    };
    for (const Case& c : cases) {
        BoxWorld world;
        world.floor(0);
        // Starting well above the floor lets gravity show within a single command.
        Player p(world, {0, 0, 100});
        p.state.pm_type = c.type;
        p.state.velocity[2] = -8;  // falling at 1 u/s
        p.command(400);
        SCOPED_TRACE(testing::Message() << "pm_type " << c.type);
        EXPECT_FLOAT_EQ(p.last.mins.z, c.mins_z);
        EXPECT_FLOAT_EQ(p.last.maxs.z, c.maxs_z);
        EXPECT_FLOAT_EQ(p.last.viewheight, c.viewheight);
        EXPECT_EQ(p.origin().x > 0, c.moves_by_command);
        // Gravity turns -1 into about -81 in 0.1 s, and -50 tells that apart from the kinds that
        // do not fall.
        EXPECT_EQ(p.velocity().z < -50, c.falls);
        // A frozen player keeps its velocity but is not moved by it, so play can resume where it
        // left off.
        if (c.type == move_frozen) {
            EXPECT_FLOAT_EQ(p.velocity().z, -1);
            EXPECT_FLOAT_EQ(p.origin().z, 100);
        }
    }
}

TEST(PmoveKinds, DeadBodiesSlideToAStopAndSpectatorsPassWalls) {
    BoxWorld world;
    world.floor(0);
    // The wall belongs to entity 1, not the world, so a spectator that did collide with it would
    // have something to list as a touch.
    world.add({100, -500, 0}, {132, 500, 200}, contents_solid, 1);
    Player corpse(world, {0, 0, stand_z});
    corpse.state.pm_type = move_dead;
    // Velocity is stored in eighths, so this is 300 units per second.
    corpse.state.velocity[0] = 300 * 8;
    corpse.repeat(10, 400);
    EXPECT_EQ(corpse.horizontal_speed(), 0);
    EXPECT_TRUE(corpse.on_ground());
    // The box is taken from the last record because a dead body's top is at -8, not the standing
    // 32.
    EXPECT_FALSE(world.box_in_solid(corpse.origin(), corpse.last.mins, corpse.last.maxs));

    Player ghost(world, {0, 0, stand_z});
    ghost.state.pm_type = move_spectator;
    // A negative pitch looks up, so the spectator both rises and passes through the wall at x 100
    // to 132.
    ghost.repeat(10, 400, 0, 0, 0, -30);
    EXPECT_GT(ghost.origin().x, 200);
    EXPECT_GT(ghost.origin().z, stand_z + 50);  // flies where it looks
    EXPECT_EQ(ghost.last.numtouch, 0);
    EXPECT_EQ(ghost.last.groundentity, nullptr);
    EXPECT_FALSE(ghost.on_ground());
}

TEST(PmoveTouch, ListsEachHitEntityOnceAndTheGroundEntity) {
    BoxWorld world;
    // Entity numbers must stay below 8, the size of the world's entity array.
    world.floor(0, 3);                                        // standing on entity 3 (a plat)
    world.add({100, -500, 0}, {132, 500, 200}, contents_solid, 1);  // a door
    world.add({-500, 60, 0}, {500, 92, 200}, contents_solid, 2);    // a wall entity on the left
    world.add({-500, -92, 0}, {500, -60, 200});                 // world wall on the right
    Player p(world, {0, 0, stand_z});
    p.command(0);
    ASSERT_EQ(p.last.numtouch, 1);
    EXPECT_EQ(p.last.touchents[0], world.ent(3));
    EXPECT_EQ(p.last.groundentity, world.ent(3));

    p.repeat(4, 400, 0, 0, 20);  // run diagonally into the left wall and the door
    // The touch list belongs to one command, so after the run-up this last command has to press
    // against the wall, the door and the floor together.
    p.command(400, 0, 0, 20);
    std::vector<int> seen;
    for (int i = 0; i < p.last.numtouch; ++i)
        seen.push_back(reinterpret_cast<EdictShared*>(p.last.touchents[i])->number);
    // Sorting makes the order of contact irrelevant, while an entity listed twice would still
    // lengthen the list and fail the comparison.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

TEST(PmoveEighths, StoredOriginNeverLeavesThePlayerInSolid) {
    // Walls and floors at every 64th of a unit: rounding the contact
    // position to the nearest eighth would sink some of them into the face.
    for (int step = 0; step < 32; ++step) {
        // At step 1 the floor is at 1/64 and the player comes to rest 1/32 above it, at z 24.047.
        // The nearest eighth is 24.0, which is 1/64 inside the floor, so the stored origin has to
        // go up to 24.125.
        float offset = step / 64.0f;
        BoxWorld world;
        world.floor(offset);
        world.add({100 + offset, -500, -100}, {200, 500, 200});
        Player p(world, {0, 0, 40});
        for (int i = 0; i < 12; ++i) {
            p.command(400);
            // Checked after every command, since a bad rounding can show up while falling, landing
            // or running and be gone by the end.
            ASSERT_FALSE(world.box_in_solid(p.origin(), tuning::stand_mins, tuning::stand_maxs))
                << "offset " << offset << " command " << i;
        }
        EXPECT_TRUE(p.on_ground()) << "offset " << offset;
        // A gap of 1/32 plus at most one eighth of rounding is 0.156, just under the tolerance.
        EXPECT_NEAR(p.origin().x + 16, 100 + offset, 0.2f);
        EXPECT_NEAR(p.origin().z - 24, offset, 0.2f);
    }
}

TEST(PmoveTraces, CallsStayFew) {
    // The host runs this for every command of every player; a quiet walk
    // across a floor should cost only a handful of traces.
    BoxWorld world;
    world.floor(0);
    Player p(world, {0, 0, stand_z});
    // These commands bring the player up to speed on the ground, and the counter is reset
    // afterwards so that only a steady walking command is measured.
    p.repeat(3, 400);
    world.traces = 0;
    p.command(400);
    EXPECT_LE(world.traces, 4);
}

}  // namespace
