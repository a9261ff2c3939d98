// Movers that meet something they cannot push: players hurt and let go (or
// crushed), trains hurting at a limited rate, and objects blown apart.
#include "movers_fixture.h"

namespace {

using movers::MoverTest;

// A wall-wide door x 64..96 hanging open (start-open, opens upward), closed by its use.
std::string hanging_door(int spawnflags, int dmg) {
    // Angle -1 is the map convention for straight up, so the door travels along z. Its bottom is
    // at z 0 in the map, which makes origin.z the height of its lower edge.
    return "{\n\"classname\" \"func_door\"\n\"targetname\" \"gate\"\n\"angle\" \"-1\"\n\"spawnflags\" \"" +
           std::to_string(spawnflags) + "\"\n\"dmg\" \"" + std::to_string(dmg) +
           "\"\n\"_box\" \"64 -256 0 96 256 200\"\n}\n";
}

TEST_F(MoverTest, ClosingDoorHurtsThePlayerUnderItAndGoesBack) {
    start_room(hanging_door(1, 0));
    Edict* door = find("func_door", "gate");
    ASSERT_NE(door, nullptr);
    EXPECT_FLOAT_EQ(door->origin.z, 192) << "start-open hangs 200 - 8 up";
    int alice = join();
    sv().set_move(alice, face(alice, 0, 200));
    // Past x 70 she is well under the door, which spans x 64..96.
    ASSERT_GE(run_until([&] { return ent(alice)->origin.x > 70; }, 60), 0);
    stand(alice);
    sv().run_frames(3);

    door->use(door, door, door);  // closing is its "up"
    ASSERT_GE(run_until([&] { return ent(alice)->health < 100; }, 30), 0) << door->origin.z;
    EXPECT_EQ(ent(alice)->health, 98) << "default dmg 2, once";
    EXPECT_EQ(door->moveinfo.state, MOVER_DOWN) << "reversed towards open";
    // For a start-open door the bottom state is the open position, so this waits for it to be back
    // up at 192. The health check after it shows the retreat does no further harm.
    ASSERT_GE(run_until([&] { return door->moveinfo.state == MOVER_BOTTOM; }, 30), 0);
    EXPECT_FLOAT_EQ(door->origin.z, 192);
    EXPECT_EQ(ent(alice)->health, 98);
}

TEST_F(MoverTest, CrusherDoorKeepsPressingUntilThePlayerDies) {
    // 1 is start-open and 4 is crusher. At 30 a hit, 100 health goes 70, 40, 10, -20, so the door
    // has to press four times.
    start_room(hanging_door(1 | 4, 30));
    Edict* door = find("func_door", "gate");
    ASSERT_NE(door, nullptr);
    int alice = join();
    place(alice, {80, 0, 24});
    stand(alice);
    sv().run_frames(3);
    sv().clear_events();

    door->use(door, door, door);
    ASSERT_GE(run_until([&] { return ent(alice)->health <= 0; }, 60), 0);
    EXPECT_EQ(door->moveinfo.state, MOVER_UP) << "a crusher never reverses";
    // The friendly fire bit can be combined with the cause of death, so it is masked off before
    // comparing.
    EXPECT_EQ(meansOfDeath & ~MOD_FRIENDLY_FIRE, MOD_CRUSH);
}

// A train shuttling east on two corners towards the east wall, its box
// x -32..32, y -32..32, z 0..64 at the first corner.
std::string shuttle(int dmg) {
    // A train brings the low corner of its box to each path corner, so y -32 centres it on y 0, in
    // line with the player. At c2 its east face would reach 200 + 64 = 264, beyond the wall at
    // 256, which leaves no room for anyone in between.
    return "{\n\"classname\" \"func_train\"\n\"target\" \"c1\"\n\"speed\" \"100\"\n\"dmg\" \"" + std::to_string(dmg) +
           "\"\n\"_box\" \"-32 -32 0 32 32 64\"\n}\n"
           "{\n\"classname\" \"path_corner\"\n\"targetname\" \"c1\"\n\"target\" \"c2\"\n\"origin\" \"-100 -32 0\"\n}\n"
           "{\n\"classname\" \"path_corner\"\n\"targetname\" \"c2\"\n\"target\" \"c1\"\n\"origin\" \"200 -32 0\"\n}\n";
}

TEST_F(MoverTest, TrainAgainstAPinnedPlayerHurtsAtMostTwiceASecond) {
    start_room(shuttle(5));
    Edict* train = find("func_train");
    ASSERT_NE(train, nullptr);
    int alice = join();
    // Between the train's way and the east wall.
    place(alice, {236, 0, 24});
    stand(alice);
    sv().run_frames(2);
    ASSERT_GT(train->velocity.x, 0) << "started on by itself (no target name)";

    ASSERT_GE(run_until([&] { return ent(alice)->health < 100; }, 60), 0) << train->origin.x;
    int first = ent(alice)->health;
    // Twenty frames are 2 s, which holds three or four hits of 5 depending on where the
    // half-second falls. She starts this at about 95, so she survives the count.
    sv().run_frames(20);
    int hurt = first - ent(alice)->health;
    EXPECT_GE(hurt, 15) << "blocked every frame, hurt every 0.5 s";
    EXPECT_LE(hurt, 20);
    EXPECT_EQ(hurt % 5, 0);
}

TEST_F(MoverTest, BlockedByAnObjectDestroysIt) {
    start_room(shuttle(5));
    Edict* train = find("func_train");
    ASSERT_NE(train, nullptr);
    int alice = join();
    sv().run_frames(2);

    struct Case {
        const char* what;
        bool gib;
    };
    for (Case c : {Case{"gib", true}, Case{"marker", false}}) {
        SCOPED_TRACE(c.what);
        Edict* thing;
        if (c.gib) {
            ThrowGib(ent(alice), "models/objects/gibs/sm_meat/tris.md2", 50, 0);
            // ThrowGib hands nothing back, so the gib is found by its die function, searching down
            // from the highest edict and leaving out 0, the world. The pointer must be null first
            // because the loop stops once it is set.
            thing = nullptr;
            for (int i = sv().num_edicts() - 1; i > 0 && !thing; i--)
                if (ent(i)->inuse && ent(i)->die == gib_die) thing = ent(i);
            ASSERT_NE(thing, nullptr);
        } else {
            thing = G_Spawn();
            thing->classname = const_cast<char*>("marker");
            thing->origin = {-100, 100, 40};
        }
        // Saved now because the blocked call frees the thing, and the blast position is compared
        // afterwards.
        vec3 where = thing->origin;
        sv().clear_events();
        // Called directly, so neither object has to be in the train's path. The marker was given
        // no health and does not go with the damage, so it is removed by an explosion instead.
        train->blocked(train, thing);
        EXPECT_FALSE(thing->inuse);
        auto blasts = sv().find_events<host::TempEffectEvent>(
            [](const host::TempEffectEvent& e) { return e.code == fx_explosion; });
        if (c.gib) {
            EXPECT_TRUE(blasts.empty()) << "the gib went with the damage: nothing left to explode";
        } else {
            ASSERT_EQ(blasts.size(), 1u);
            EXPECT_FLOAT_EQ(blasts[0]->pos.y, where.y);
        }
    }
}

}  // namespace
