// Physics through the real host: the module loaded by host::Server on a small
// room, with marker entities turned into projectiles and a brush turned into
// a lift by writing their records between frames.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/records.h"
#include "server.h"

namespace {

// The room of the bundled "box" map: inside x and y -256..256, z 0..256.
const std::string room = R"(
{
"classname" "worldspawn"
"message" "Physics Room"
"_box" "-272 -272 -16 272 272 0"
"_box" "-272 -272 256 272 272 272"
"_box" "-272 -272 0 -256 272 256"
"_box" "256 -272 0 272 272 256"
"_box" "-256 -272 0 256 -256 256"
"_box" "-256 256 0 256 272 256"
}
{
"classname" "info_player_deathmatch"
"origin" "0 0 25"
}
)";

struct HostRoom : ::testing::Test {
    host::Server server{[] {
        host::ServerOptions options;
        options.module_path = RAVOK_MODULE_PATH;
        options.basedir = RAVOK_DATA_DIR;
        return options;
    }()};

    void load(const std::string& extra) {
        server.set_cvar("dntg", "0");
        ASSERT_TRUE(server.load_level_text("physroom", room + extra)) << server.console_text();
        ASSERT_FALSE(server.error_happened()) << server.error_text();
    }

    Edict* find(const char* classname, const char* targetname) {
        for (int i = 0; i < server.num_edicts(); i++) {
            Edict* e = server.edict_pointer(i);
            if (e->inuse && e->classname && std::string(e->classname) == classname && e->targetname &&
                std::string(e->targetname) == targetname)
                return e;
        }
        return nullptr;
    }
};

TEST_F(HostRoom, GrenadeBouncesOnTheFloorThenRests) {
    load(R"({
"classname" "info_notnull"
"targetname" "nade"
"origin" "0 100 100"
})");
    Edict* nade = find("info_notnull", "nade");
    ASSERT_NE(nade, nullptr);
    nade->movetype = MOVETYPE_BOUNCE;
    nade->mins = {-4, -4, -4};
    nade->maxs = {4, 4, 4};
    nade->velocity = {50, 0, -400};
    nade->clipmask = mask_shot;

    bool bounced = false;
    int frames = 0;
    while (!nade->groundentity && frames < 100) {
        ASSERT_EQ(server.run_frames(1), 1) << server.error_text();
        frames++;
        if (nade->velocity.z > 0) bounced = true;
    }
    EXPECT_TRUE(bounced);
    ASSERT_EQ(nade->groundentity, server.edict_pointer(0)) << "after " << frames << " frames";
    EXPECT_NEAR(nade->origin.z, 4, 0.5);
    EXPECT_EQ(nade->velocity.x, 0);

    float x = nade->origin.x;
    server.run_frames(20);
    EXPECT_EQ(nade->origin.x, x);  // it stays put
    EXPECT_FALSE(server.error_happened()) << server.error_text();
}

TEST_F(HostRoom, RicochetBladeKeepsGoingOffTheWalls) {
    load(R"({
"classname" "info_notnull"
"targetname" "blade"
"origin" "0 0 64"
})");
    Edict* blade = find("info_notnull", "blade");
    ASSERT_NE(blade, nullptr);
    blade->movetype = MOVETYPE_RICOCHET;
    blade->mins = {-2, -2, -2};
    blade->maxs = {2, 2, 2};
    blade->velocity = {600, 0, 0};
    server.run_frames(6);  // reaches the east wall and comes back
    EXPECT_LT(blade->velocity.x, 0);
    EXPECT_EQ(blade->angles.y, 180);
    EXPECT_EQ(blade->groundentity, nullptr);
    EXPECT_LT(blade->origin.x, 256);
    EXPECT_GT(blade->origin.x, -256);
}

TEST_F(HostRoom, LiftCarriesWhatLiesOnItUntilTheCeilingStopsIt) {
    load(R"({
"classname" "func_wall"
"targetname" "lift"
"_box" "-64 -64 0 64 64 16"
}
{
"classname" "info_notnull"
"targetname" "crate"
"origin" "0 0 40"
})");
    Edict* lift = find("func_wall", "lift");
    Edict* crate = find("info_notnull", "crate");
    ASSERT_NE(lift, nullptr);
    ASSERT_NE(crate, nullptr);
    ASSERT_EQ(lift->movetype, MOVETYPE_PUSH);
    crate->movetype = MOVETYPE_TOSS;
    crate->solid = SOLID_BBOX;
    crate->mins = {-8, -8, -8};
    crate->maxs = {8, 8, 8};

    server.run_frames(10);  // the crate drops onto the lift
    ASSERT_EQ(crate->groundentity, lift) << "the crate rests at z " << crate->origin.z << " on entity "
                                         << (crate->groundentity ? crate->groundentity->number : -1);
    EXPECT_NEAR(crate->origin.z, 24, 0.5);

    lift->velocity = {0, 0, 100};
    server.run_frames(10);
    EXPECT_NEAR(lift->origin.z, 100, 0.01);
    EXPECT_NEAR(crate->origin.z, 124, 1);

    // Moving 10 a frame, the lift stops at the last step that leaves room for
    // the 16-high crate under the ceiling (z 256): its top at z 236.
    server.run_frames(40);
    EXPECT_LE(crate->origin.z + crate->maxs.z, 256.01f);
    EXPECT_NEAR(lift->origin.z + 16, 236, 0.01);
    server.run_frames(5);
    EXPECT_NEAR(lift->origin.z + 16, 236, 0.01);
    EXPECT_FALSE(server.error_happened()) << server.error_text();
}

}  // namespace
