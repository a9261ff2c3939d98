// A player meeting the world: items walked over, falls and deep water.
#include <cstring>
#include <set>

#include "items/items.h"
#include "match_fixture.h"
#include "support/support.h"

namespace {

using integ::MatchTest;

constexpr int event_fall_short = 3, event_fall = 4;

class WorldPlay : public MatchTest {
protected:
    // The inventory is indexed by an item's position in itemlist, hence the pointer difference. An
    // unknown name fails the test and returns before a null pointer gets into that subtraction.
    int count_of(int n, const char* pickup_name) {
        const ItemDef* it = FindItem(pickup_name);
        if (!it) {
            ADD_FAILURE() << "no item " << pickup_name;
            return 0;
        }
        return client(n)->pers.inventory[it - itemlist];
    }

    // Runs frames with the given command, collecting the player's one-frame
    // entity events.
    std::set<int> run_collecting_events(int n, const UserCmd& cmd, int frames) {
        std::set<int> events;
        sv().set_move(n, cmd);
        for (int i = 0; i < frames; ++i) {
            // One frame at a time, because an event lasts a single frame and a longer run would
            // show only the last one. The command set above stays in force for all the frames.
            sv().run_frames(1);
            if (ent(n)->event) events.insert(ent(n)->event);
        }
        return events;
    }

    // Moves a player by hand. The position is held twice, as floats in the entity and as eighths
    // of a unit in the movement state (152 becomes 1216), and both must agree or the next move
    // would start from the old spot. The int16_t limits coordinates to just under 4096 units. The
    // velocity is cleared so that earlier motion doesn't carry on, and the entity is linked again
    // because its origin changed.
    void place(int n, vec3 spot) {
        ent(n)->origin = spot;
        for (int i = 0; i < 3; ++i) client(n)->pm_origin[i] = int16_t(spot[i] * 8);
        for (int i = 0; i < 3; ++i) client(n)->pm_velocity[i] = 0;
        gi.linkentity(ent(n));
    }
};

TEST_F(WorldPlay, WalkingOverTheItemRowPicksEachUp) {
    start("items");
    int alice = sv().connect("alice");
    sv().run_frames(5);
    // North from the spot to the hyperblaster, then left along the row.
    sv().set_move(alice, face(alice, 90, 200));
    ASSERT_GE(run_until([&] { return ent(alice)->origin.y > 110; }, 60), 0) << ent(alice)->origin.y;
    // A command stays in force until it is replaced, so stopping takes one with zero moves.
    sv().set_move(alice, face(alice, 90, 0));
    sv().run_frames(3);
    EXPECT_EQ(count_of(alice, "HyperBlaster"), 1);
    EXPECT_GT(count_of(alice, "Cells"), 0);
    // Still facing north (yaw 90), a side move of -200 goes left, which is west, so x falls until
    // it passes -800.
    sv().set_move(alice, face(alice, 90, 0, -200));
    ASSERT_GE(run_until([&] { return ent(alice)->origin.x < -800; }, 200), 0) << ent(alice)->origin.x;
    sv().run_frames(3);

    EXPECT_EQ(count_of(alice, "Rocket Launcher"), 1);
    EXPECT_EQ(count_of(alice, "Super Shotgun"), 1);
    EXPECT_GT(count_of(alice, "Rockets"), 0);
    EXPECT_GT(count_of(alice, "Shells"), 0);
    // The sum asks only that some armor is held, whichever of the three kinds it ended up as.
    EXPECT_GT(count_of(alice, "Body Armor") + count_of(alice, "Combat Armor") + count_of(alice, "Jacket Armor"), 0);
    EXPECT_GT(count_of(alice, "Power Screen"), 0);
    EXPECT_GT(ent(alice)->health, 100) << "the mega health";

    // What was taken is gone from the world until it respawns; the two
    // health boxes met after the mega health were refused and stay.
    std::set<std::string> hidden, lying;
    // Slot 0 is the world and the next max_clients slots are players, so items can only start
    // after them. Slots below num_edicts may be free, hence the inuse test.
    for (int i = sv().max_clients() + 1; i < sv().num_edicts(); ++i) {
        Edict* e = ent(i);
        if (!e->inuse || !e->item || !e->classname) continue;
        (e->solid == 0 && (e->svflags & 1) ? hidden : lying).insert(e->classname);
    }
    // The sets hold class names, so this counts kinds of item taken, not entities.
    EXPECT_EQ(hidden.size(), 11u);
    EXPECT_TRUE(lying.count("item_health") && lying.count("item_health_large"));
    EXPECT_TRUE(hidden.count("item_health_small") && hidden.count("item_armor_body"));
    expect_clean_host();
}

TEST_F(WorldPlay, DroppingOffTheStairsLandingIsAShortFall) {
    start("stairs");
    int alice = sv().connect("alice");
    sv().run_frames(5);
    // A standing player's origin is 24 above the feet, so 152 puts him on a landing at 128. On the
    // floor he ends near 24, which the limit of 30 below allows for.
    place(alice, {128, -256, 152});
    sv().run_frames(5);
    ASSERT_NEAR(ent(alice)->origin.z, 152, 1) << "standing on the landing";
    std::set<int> events = run_collecting_events(alice, face(alice, 0, 300), 25);
    EXPECT_LT(ent(alice)->origin.z, 30) << "walked off onto the floor";
    EXPECT_TRUE(events.count(event_fall_short)) << "a drop of 128 is a short fall";
    EXPECT_FALSE(events.count(event_fall));
    EXPECT_EQ(ent(alice)->health, 100);
    expect_clean_host();
}

// A ledge 320 above the floor of a tall room.
constexpr const char* tall_drop = R"({
"classname" "worldspawn"
"message" "Tall Drop"
"_box" "-272 -272 -16 272 272 0"
"_box" "-272 -272 640 272 272 656"
"_box" "-272 -272 0 -256 272 640"
"_box" "256 -272 0 272 272 640"
"_box" "-256 -272 0 256 -256 640"
"_box" "-256 256 0 256 272 640"
"_box" "-256 -256 0 -128 256 320"
}
{
"classname" "info_player_deathmatch"
"origin" "-192 0 345"
}
)";

TEST_F(WorldPlay, FallingFarHurtsUnlessFallingDamageIsOff) {
    struct Case {
        const char* dmflags;
        bool hurt;
    };
    // The server is built here and not through start(), which loads a map by name and forces its
    // own dmflags. The stop() at the top of each pass shuts down the previous host before a new
    // one is made.
    for (Case c : {Case{"0", true}, Case{"8", false}}) {
        SCOPED_TRACE(c.dmflags);
        stop();
        host::ServerOptions options;
        options.basedir = scratch.path();
        options.entry_point = GetGameAPI;
        server = std::make_unique<host::Server>(options);
        server->force_cvar("dmflags", c.dmflags);
        ASSERT_TRUE(server->load_level_text("talldrop", tall_drop)) << server->console_text();
        int alice = sv().connect("alice");
        sv().run_frames(35);  // past the spawn protection
        ASSERT_NEAR(ent(alice)->origin.z, 353, 1);
        // The spawn is at x -192 and the ledge ends at x -128, so walking east at yaw 0 soon leads
        // over the edge.
        std::set<int> events = run_collecting_events(alice, face(alice, 0, 300), 30);
        EXPECT_LT(ent(alice)->origin.z, 30);
        // Expected in both cases: the flag takes away the damage, not the event.
        EXPECT_TRUE(events.count(event_fall)) << "a drop of 320";
        if (c.hurt) {
            EXPECT_LT(ent(alice)->health, 100);
            EXPECT_GT(ent(alice)->health, 80);
        } else {
            EXPECT_EQ(ent(alice)->health, 100);
        }
        expect_clean_host();
    }
}

TEST_F(WorldPlay, StayingUnderWaterDrowns) {
    start("water");
    int alice = sv().connect("alice");
    sv().run_frames(5);
    // West into the deep part of the pool, then stay at the bottom.
    sv().set_move(alice, face(alice, 180, 200));
    ASSERT_GE(run_until([&] { return ent(alice)->origin.x < -180; }, 60), 0);
    sv().set_move(alice, face(alice, 180, 0));
    // Level 3 means the head is under water, so the count of frames starts when the air supply
    // stops being renewed.
    ASSERT_GE(run_until([&] { return ent(alice)->waterlevel == 3; }, 60), 0);
    long under = level.framenum;
    ASSERT_GE(run_until([&] { return ent(alice)->health < 100; }, 200), 0);
    long hurt_after = level.framenum - under;
    // Ten frames make a second, so 12 s are 120 frames; the window of 110 to 135 leaves room for
    // the exact frame on which the damage falls.
    EXPECT_GE(hurt_after, 110) << "air lasts 12 s";
    EXPECT_LE(hurt_after, 135);
    // Nobody else is in the game, so the health keeps falling from drowning alone until he dies.
    ASSERT_GE(run_until([&] { return ent(alice)->health <= 0; }, 200), 0);
    sv().run_frames(1);
    EXPECT_TRUE(printed_to(alice, "alice sank like a rock.\n"));
    EXPECT_EQ(client(alice)->resp.score, -1) << "a death by the world costs a frag";
    expect_clean_host();
}

}  // namespace
