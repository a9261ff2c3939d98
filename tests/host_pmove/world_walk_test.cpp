// The player movement over the host's real collision world, built from level
// text: the traces a match uses, with brush planes, ramps and liquids.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "box_world.h"
#include "world.h"

using namespace pmove_test;

namespace {

// A hall with a floor at z 0 and, in separate lanes: 16-unit stairs, a
// 24-unit wall, a gentle and a steep ramp, a pool whose water lies 8 under
// the floor, and a ladder up the face of a 160-unit ledge.
const char* const level_text = R"({
"classname" "worldspawn"
"_box" "-1000 -1000 -144 400 1000 0"
"_box" "700 -1000 -144 1000 1000 0"
"_box" "400 -1000 -144 700 -100 0"
"_box" "400 100 -144 700 1000 0"
"_box" "400 -100 -160 700 100 -128"
"_box" "400 -100 -128 700 100 -8 water"
"_box" "64 -600 0 1000 -400 16"
"_box" "96 -600 0 1000 -400 32"
"_box" "128 -600 0 1000 -400 48"
"_box" "160 -600 0 1000 -400 64"
"_box" "64 -300 0 96 -200 24"
"_ramp" "64 -150 0 264 -50 100 +x"
"_box" "264 -150 0 400 -50 100"
"_ramp" "64 600 0 114 800 100 +x"
"_box" "-600 300 0 -400 500 160"
"_box" "-404 370 0 -400 430 200 ladder"
}
{
"classname" "info_player_deathmatch"
"origin" "0 0 25"
}
)";

constexpr int entity_count = 4;

// Player is handed the two plain functions below, which carry no state, so they reach the shared
// world through this pointer. It is set only between SetUpTestSuite and TearDownTestSuite; a call
// outside that span would follow a null pointer.
host::World* real_world = nullptr;

TraceResult world_trace(const vec3* start, const vec3* mins, const vec3* maxs, const vec3* end) {
    return real_world->trace(*start, mins, maxs, *end, nullptr, mask_player_solid);
}
int32_t world_contents(const vec3* p) { return real_world->point_contents(*p); }

class PmoveRealWorld : public testing::Test {
protected:
    static void SetUpTestSuite() {
        host::Level level;
        std::string error;
        ASSERT_TRUE(host::parse_level(level_text, "pmove.lvl", level, error)) << error;
        // The vector starts zeroed, so fields the loop does not set are 0. Records are spaced by
        // edict_record_size, not by sizeof(EdictShared), which is why the loop works in byte
        // offsets.
        storage_ = std::make_unique<std::vector<unsigned char>>(size_t(edict_record_size) * entity_count);
        for (int i = 0; i < entity_count; ++i) {
            auto* shared = reinterpret_cast<EdictShared*>(storage_->data() + size_t(i) * edict_record_size);
            shared->number = i;
            shared->inuse = i == 0;
        }
        world_ = std::make_unique<host::World>();
        world_->load(level);
        world_->set_entities(reinterpret_cast<Edict*>(storage_->data()), edict_record_size, entity_count);
        world_->set_num_edicts(1);
        real_world = world_.get();
    }
    // The functions lose their pointer first, then the world goes, and last the bytes whose raw
    // address it was given.
    static void TearDownTestSuite() {
        real_world = nullptr;
        world_.reset();
        storage_.reset();
    }

    static Edict* world_entity() { return reinterpret_cast<Edict*>(storage_->data()); }

    // Runs commands and checks after each that the stored origin is clear.
    static void drive(Player& p, int count, int forward, int up = 0, float yaw = 0) {
        for (int i = 0; i < count; ++i) {
            p.command(forward, 0, up, yaw);
            vec3 o = p.origin();
            // A trace from o to o does not move, so startsolid alone tells whether the player's
            // last box overlaps something there. On failure ASSERT leaves only drive; the calling
            // test goes on.
            TraceResult tr = real_world->trace(o, &p.last.mins, &p.last.maxs, o, nullptr, mask_player_solid);
            ASSERT_FALSE(tr.startsolid) << "in solid at " << o.x << " " << o.y << " " << o.z;
        }
    }

    static inline std::unique_ptr<std::vector<unsigned char>> storage_;
    static inline std::unique_ptr<host::World> world_;
};

// The steps' tops are 16, 32, 48 and 64, and the origin rides 24 above the feet, hence 88 at the
// top. At 40 units a command, eight commands cover at most 320, so 14 times 30, or 420, is enough
// to get back down to the floor.
TEST_F(PmoveRealWorld, StairsUpAndDownAndTheTallWall) {
    Player stairs(world_trace, world_contents, {0, -500, 24});
    drive(stairs, 8, 400);
    ASSERT_LT(stairs.origin().x, 400);
    EXPECT_FLOAT_EQ(stairs.origin().z, 64 + 24);
    EXPECT_TRUE(stairs.on_ground());
    EXPECT_EQ(stairs.last.groundentity, world_entity());
    for (int i = 0; i < 14; ++i) {
        drive(stairs, 1, 300, 0, 180);  // 30 units a command never skips a 32-deep step
        EXPECT_TRUE(stairs.on_ground()) << "down, command " << i;
    }
    EXPECT_FLOAT_EQ(stairs.origin().z, 24);

    Player wall(world_trace, world_contents, {0, -250, 24});
    drive(wall, 10, 400);
    EXPECT_FLOAT_EQ(wall.origin().z, 24);
    // The wall's face is at x 64 and the box reaches 16 ahead of the origin, so contact is at 48;
    // the tolerance leaves room for a small gap.
    EXPECT_NEAR(wall.origin().x, 48, 0.2f);
}

// The gentle ramp rises 100 over 200 units, the steep one 100 over 50. Past x 264 the first meets
// a flat top, so a height of 124 means the whole slope was walked. The steep limits allow a short
// way up: feet under 40 of the 100.
TEST_F(PmoveRealWorld, GentleRampIsWalkedSteepRampIsNot) {
    Player gentle(world_trace, world_contents, {0, -100, 24});
    drive(gentle, 10, 400);
    EXPECT_GT(gentle.origin().x, 270);
    EXPECT_FLOAT_EQ(gentle.origin().z, 100 + 24);
    EXPECT_TRUE(gentle.on_ground());

    Player steep(world_trace, world_contents, {0, 700, 24});
    drive(steep, 10, 400);
    EXPECT_LT(steep.origin().z, 24 + 40);
    EXPECT_LT(steep.origin().x, 90);
}

TEST_F(PmoveRealWorld, SwimAcrossThePoolAndClimbOut) {
    Player swimmer(world_trace, world_contents, {550, 0, -60});
    swimmer.command(0);
    EXPECT_EQ(swimmer.last.waterlevel, 3);
    EXPECT_EQ(swimmer.last.watertype, contents_water);
    // Sixty commands is only a cap: the loop ends once the swimmer stands past the pool's edge at
    // x 700. It also has to clear the 8 units between the water's top and the floor.
    for (int i = 0; i < 60 && !(swimmer.on_ground() && swimmer.origin().x > 700); ++i) drive(swimmer, 1, 400, 300);
    EXPECT_TRUE(swimmer.on_ground());
    EXPECT_FLOAT_EQ(swimmer.origin().z, 24);
    EXPECT_EQ(swimmer.last.waterlevel, 0);
}

TEST_F(PmoveRealWorld, LadderUpOntoTheLedge) {
    Player climber(world_trace, world_contents, {-300, 400, 24});
    // Climbing comes from forward movement alone, as up stays 0. The height test is needed because
    // the climber starts out on the floor, where on_ground can already hold.
    for (int i = 0; i < 60 && !(climber.on_ground() && climber.origin().z > 100); ++i) {
        drive(climber, 1, 400, 0, 180);
    }
    EXPECT_TRUE(climber.on_ground());
    EXPECT_FLOAT_EQ(climber.origin().z, 160 + 24);
    EXPECT_LT(climber.origin().x, -400);
}

}  // namespace
