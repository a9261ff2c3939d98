// The floor probes and the straight-walk test, on a room whose floor ends at
// x 0 in four lanes: more floor, a 300-deep gap, a bottomless drop (the
// bottom is 1000 down) and a lava pool.
#include "bot_fixture.h"

namespace {

using botthink::BotTest;

const char* const lanes_level = R"(
{
"classname" "worldspawn"
"message" "Lanes"
"_box" "-512 -512 -16 0 512 0"
"_box" "0 -400 -16 512 -240 0"
"_box" "0 -208 -316 64 -48 -300"
"_box" "64 -208 -16 512 -48 0"
"_box" "0 240 -80 512 400 -64"
"_box" "0 240 -64 512 400 -8 lava"
"_box" "-200 -40 0 -160 40 128"
"_box" "-512 -512 -1032 512 512 -1016"
"_box" "-528 -512 -1016 -512 512 272"
"_box" "512 -512 -1016 528 512 272"
"_box" "-528 -528 -1016 528 -512 272"
"_box" "-528 512 -1016 528 528 272"
"_box" "-528 -528 256 528 528 272"
}
{ "classname" "info_player_deathmatch" "origin" "-400 -400 25" "angle" "0" }
)";

constexpr float lane_floor = -320, lane_gap = -128, lane_drop = 128, lane_lava = 320;

class Probes : public BotTest {
protected:
    void SetUp() override {
        BotTest::SetUp();
        start_level(lanes_level, true);
        bot = add_bot({-400, 0, 24}, 0);
    }
    // The bot 10 units short of the lane's edge, facing east and sliding.
    void at_edge(float lane_y) {
        place(bot, {-10, lane_y, 24}, 0);
        bot->velocity = {100, 50, -5};
    }
    bool stopped() const { return bot->velocity.x == 0 && bot->velocity.y == 0 && bot->velocity.z == -5; }

    Edict* bot = nullptr;
    const vec3 east{0, 0, 0};
};

TEST_F(Probes, FloorAheadIsJudgedByDepthAndLiquid) {
    struct Case {
        const char* lane;
        float y;
        bool save, check_fall, fall_move, lava_move;
    };
    const Case cases[] = {
        {"more floor", lane_floor, true, true, false, false},
        {"300-unit gap", lane_gap, true, false, false, false},
        {"bottomless drop", lane_drop, false, false, true, false},
        {"lava", lane_lava, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lane);
        at_edge(c.y);
        EXPECT_EQ(SaveMoveDir(bot, 300, 0, east), c.save);
        EXPECT_EQ(stopped(), !c.save) << "an unsafe move stops the bot's horizontal slide";
        at_edge(c.y);
        EXPECT_EQ(CheckFall(bot, 300, 0, east), c.check_fall);
        EXPECT_EQ(stopped(), !c.check_fall);
        at_edge(c.y);
        EXPECT_EQ(Node_FallMove(bot, 300, 0, east), c.fall_move);
        EXPECT_EQ(Node_LavaMove(bot, 300, 0, east), c.lava_move);
        EXPECT_FALSE(stopped()) << "the node probes change nothing";
    }
}

TEST_F(Probes, ShortMovesAndStandingStillStayOnTheFloor) {
    at_edge(lane_drop);
    // A standing bot is always safe and never falls.
    EXPECT_TRUE(SaveMoveDir(bot, 0, 0, east));
    EXPECT_TRUE(CheckFall(bot, 0, 0, east));
    EXPECT_FALSE(Node_FallMove(bot, 0, 0, east));
    EXPECT_FALSE(Node_LavaMove(bot, 0, 0, east));
    // One frame at 50 covers 5 units: still on the floor.
    EXPECT_TRUE(SaveMoveDir(bot, 50, 0, east));
    // Facing the other way, backing off the ledge is seen by the full probe,
    // while the fall check judges backward moves by the ground underfoot.
    place(bot, {-10, lane_drop, 24}, 180);
    vec3 west{0, 180, 0};
    EXPECT_FALSE(SaveMoveDir(bot, -300, 0, west));
    EXPECT_TRUE(CheckFall(bot, -300, 0, west));
    // Sideways: facing north the right hand points east, over the drop.
    vec3 north{0, 90, 0};
    EXPECT_FALSE(SaveMoveDir(bot, 0, 300, north));
    EXPECT_TRUE(SaveMoveDir(bot, 0, -300, north));
    EXPECT_FALSE(CheckFall(bot, 0, 300, north));
}

TEST_F(Probes, StrafeTakesTheSafeSide) {
    struct Case {
        const char* what;
        float x;
        int side;
        short expected_sidemove;
        int expected_dir;
    };
    // Facing north at the drop's edge the right side (side 0) is unsafe.
    const Case cases[] = {
        {"right unsafe: goes left and remembers it", -10, 0, -200, 1},
        {"left asked and safe", -10, 1, -200, 0},
        {"open floor, right asked", -300, 0, 200, 0},
        {"open floor, left asked", -300, 1, -200, 0},
        {"unknown side does nothing", -10, 2, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        place(bot, {c.x, lane_drop, 24}, 90);
        bot->client->bot_strafe_dir = 0;
        UserCmd cmd{};
        Bot_Strafe(bot, &cmd, c.side, 200, vec3{0, 90, 0});
        EXPECT_EQ(cmd.sidemove, c.expected_sidemove);
        EXPECT_EQ(bot->client->bot_strafe_dir, c.expected_dir);
    }
}

TEST_F(Probes, ReachingASpotNeedsALineAndGroundHalfway) {
    place(bot, {-100, 0, 24}, 0);
    EXPECT_TRUE(Bot_CanReachSpotDirectly(bot, vec3{-100, -200, 24})) << "open floor";
    EXPECT_FALSE(Bot_CanReachSpotDirectly(bot, vec3{-300, 0, 24})) << "the pillar is in the way";
    place(bot, {-100, lane_drop, 24}, 0);
    EXPECT_FALSE(Bot_CanReachSpotDirectly(bot, vec3{300, lane_drop, 24})) << "no ground halfway, over the drop";
    EXPECT_TRUE(Bot_CanReachSpotDirectly(bot, vec3{60, lane_drop, 24})) << "halfway is still over the floor";
}

TEST_F(Probes, NoPlatMeansNeitherRidingNorUnder) {
    place(bot, {-100, 0, 24}, 0);
    EXPECT_FALSE(Riding_Plat(bot));
    EXPECT_FALSE(Bot_StandingUnderPlat(bot));
}

}  // namespace
