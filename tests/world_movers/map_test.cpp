// The bundled maps' door and plat, worked by a player walking through the host.
#include "movers_fixture.h"

namespace {

using movers::MoverTest;

constexpr int mover_channel = channel_voice | channel_everywhere;

TEST_F(MoverTest, PlayerWalkingUpOpensTheDoorPassesAndItClosesBehind) {
    start_map("door");
    Edict* door = find("func_door");
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->origin.z, 0);
    int alice = join();
    sv().clear_events();

    // East from the spot into the doorway; the door rises ahead of her.
    sv().set_move(alice, face(alice, 0, 300));
    ASSERT_GE(run_until([&] { return door->moveinfo.state == MOVER_UP; }, 60), 0) << ent(alice)->origin.x;
    EXPECT_LT(ent(alice)->origin.x, 0) << "the door opens before she reaches it";
    sv().run_frames(1);
    EXPECT_FLOAT_EQ(door->velocity.z, 200) << "speed 100 doubled";
    EXPECT_EQ(door->sound, sv().sound_index_of("doors/dr1_mid.wav")) << "loop while moving";

    ASSERT_GE(run_until([&] { return door->moveinfo.state == MOVER_TOP; }, 20), 0);
    EXPECT_FLOAT_EQ(door->origin.z, 88) << "96 high less the lip of 8";
    EXPECT_EQ(door->sound, 0);
    auto starts = sounds_on(door, "doors/dr1_strt.wav");
    auto ends = sounds_on(door, "doors/dr1_end.wav");
    ASSERT_EQ(starts.size(), 1u);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(starts[0]->channel, mover_channel);
    EXPECT_EQ(starts[0]->attenuation, falloff_static);
    EXPECT_EQ(starts[0]->volume, 1);

    ASSERT_GE(run_until([&] { return ent(alice)->origin.x > 150; }, 60), 0) << "through the doorway";
    stand(alice);
    // Out of the trigger's reach (60 beyond the door), the door closes 3 s after it last saw her.
    long frames = run_until([&] { return door->moveinfo.state == MOVER_BOTTOM; }, 60);
    ASSERT_GE(frames, 25);
    EXPECT_EQ(door->origin.z, 0);
    EXPECT_GT(ent(alice)->health, 99);
}

TEST_F(MoverTest, PlatRisesWithItsRiderStaysUpWhileStoodOnAndComesDownAfter) {
    start_map("door");
    Edict* plat = find("func_plat");
    ASSERT_NE(plat, nullptr);
    EXPECT_FLOAT_EQ(plat->origin.z, -120) << "starts lowered: top z 8";
    EXPECT_EQ(plat->moveinfo.state, MOVER_BOTTOM);
    int alice = join();
    place(alice, {200, 0, 24});  // east room, west of the plat
    sv().run_frames(2);
    sv().clear_events();

    sv().set_move(alice, face(alice, 0, 200));
    ASSERT_GE(run_until([&] { return plat->moveinfo.state == MOVER_UP; }, 40), 0) << ent(alice)->origin.x;
    stand(alice);
    EXPECT_EQ(sounds_on(plat, "plats/pt1_strt.wav").size(), 1u);

    ASSERT_GE(run_until([&] { return plat->moveinfo.state == MOVER_TOP; }, 100), 0) << plat->origin.z;
    EXPECT_FLOAT_EQ(plat->origin.z, 0) << "back where it was built: top z 128";
    sv().run_frames(2);
    EXPECT_NEAR(ent(alice)->origin.z, 152, 1) << "carried up: feet on the top";
    EXPECT_EQ(sounds_on(plat, "plats/pt1_end.wav").size(), 1u);

    // Standing on it keeps postponing the descent.
    sv().run_frames(60);
    EXPECT_EQ(plat->moveinfo.state, MOVER_TOP);
    EXPECT_NEAR(ent(alice)->origin.z, 152, 1);

    // Off onto the ledge: at most a second later it goes down.
    sv().set_move(alice, face(alice, 0, 200));
    ASSERT_GE(run_until([&] { return ent(alice)->origin.x > 440; }, 40), 0);
    stand(alice);
    long frames = run_until([&] { return plat->moveinfo.state == MOVER_DOWN; }, 40);
    ASSERT_GE(frames, 0);
    EXPECT_LE(frames, 11);
    ASSERT_GE(run_until([&] { return plat->moveinfo.state == MOVER_BOTTOM; }, 100), 0);
    EXPECT_FLOAT_EQ(plat->origin.z, -120);
    EXPECT_NEAR(ent(alice)->origin.z, 152, 1) << "still on the ledge";
}

}  // namespace
