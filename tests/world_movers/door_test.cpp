// Door speeds, teams, toggles, messages, portals, secret and rotating doors.
#include "movers_fixture.h"

namespace {

using movers::MoverTest;

// Spawns doors from short key/value blocks and drives them through opening, waiting and closing,
// by use, touch, a walking player or damage. Tests wait on moveinfo.state with run_until, which
// looks at the condition before each frame and so stops in the first frame where it holds; checks
// that follow see that same frame. Door positions are displacements from the map position, with 0
// being shut. Travel is the door's size along its direction less the lip, 8 by default, so a door
// 96 high rises 88.
std::string block(const std::string& pairs) { return "{\n" + pairs + "}\n"; }
std::string kv(const char* key, const std::string& value) { return std::string("\"") + key + "\" \"" + value + "\"\n"; }

TEST_F(MoverTest, DoorSpeedIsDoubledRotatingDoorSpeedIsNot) {
    start_room(block(kv("classname", "func_door") + kv("targetname", "slide") + kv("angle", "-1") +
                     kv("speed", "150") + kv("_box", "64 -32 0 80 32 96")) +
               block(kv("classname", "func_door_rotating") + kv("targetname", "swing") + kv("speed", "150") +
                     kv("distance", "90") + kv("origin", "-64 0 0") + kv("_box", "-64 0 0 -56 64 96")));
    Edict* slide = find("func_door", "slide");
    Edict* swing = find("func_door_rotating", "swing");
    ASSERT_NE(slide, nullptr);
    ASSERT_NE(swing, nullptr);
    sv().run_frames(2);
    slide->use(slide, slide, slide);
    swing->use(swing, swing, swing);
    // Few enough frames to catch the slide at full speed: 88 units at 300 per second last just
    // under three frames of 0.1 s.
    sv().run_frames(2);
    EXPECT_FLOAT_EQ(slide->velocity.z, 300);
    EXPECT_FLOAT_EQ(swing->avelocity.y, 150) << "about the vertical by default";
    EXPECT_EQ(swing->avelocity.x, 0);
    // 90 degrees at 150 per second take 0.6 s. The slide arrives sooner but is still up when
    // checked below, as it waits before closing.
    ASSERT_GE(run_until([&] { return swing->moveinfo.state == MOVER_TOP; }, 20), 0);
    EXPECT_FLOAT_EQ(swing->angles.y, 90);
    EXPECT_FLOAT_EQ(slide->origin.z, 88);
}

TEST_F(MoverTest, TeamDoorsWithDifferentTravelArriveTogether) {
    start_room(block(kv("classname", "func_door") + kv("team", "pair") + kv("angle", "-1") +
                     kv("_box", "0 -64 0 16 0 96")) +
               block(kv("classname", "func_door") + kv("team", "pair") + kv("angle", "-1") +
                     kv("_box", "0 0 0 16 64 48")));
    // find returns the first match in edict order, which here is the team master; the other door
    // hangs on its teamchain.
    Edict* tall = find("func_door");
    ASSERT_NE(tall, nullptr);
    Edict* low = tall->teamchain;
    ASSERT_NE(low, nullptr);
    EXPECT_EQ(low->teammaster, tall);
    int alice = join();
    sv().set_move(alice, face(alice, 0, 300));
    // With no target name the doors open when a player comes near, so she walks east until the
    // master starts to rise.
    ASSERT_GE(run_until([&] { return tall->moveinfo.state == MOVER_UP; }, 60), 0);
    stand(alice);
    long tall_frames = run_until([&] { return tall->moveinfo.state == MOVER_TOP; }, 30);
    // No frame runs between the two checks, so the low door must have covered its 48 - 8 = 40 in
    // the time the tall one took for 88. At equal speeds it would have arrived earlier.
    EXPECT_EQ(low->moveinfo.state, MOVER_TOP) << "same frame";
    EXPECT_GE(tall_frames, 1);
    EXPECT_FLOAT_EQ(tall->origin.z, 88);
    EXPECT_FLOAT_EQ(low->origin.z, 40);
    // The slave is silent; its master plays for both.
    EXPECT_TRUE(sounds_on(low, "doors/dr1_strt.wav").empty());
    EXPECT_FALSE(sounds_on(tall, "doors/dr1_strt.wav").empty());
}

TEST_F(MoverTest, DoorThatWouldNotMoveGetsNoBrokenSpeed) {
    // The lip equals the door's height: no travel, nothing to divide by.
    start_room(block(kv("classname", "func_door") + kv("targetname", "stuck") + kv("angle", "-1") +
                     kv("lip", "96") + kv("_box", "64 -32 0 80 32 96")));
    Edict* door = find("func_door", "stuck");
    ASSERT_NE(door, nullptr);
    sv().run_frames(2);
    // The default speed 100, doubled, is left as it was, since there is no travel to scale it by.
    EXPECT_FLOAT_EQ(door->moveinfo.speed, 200);
    door->use(door, door, door);
    // Even with no distance to cover, the door must go through its states and report the top.
    ASSERT_GE(run_until([&] { return door->moveinfo.state == MOVER_TOP; }, 10), 0);
    EXPECT_TRUE(std::isfinite(door->origin.z));
    EXPECT_EQ(door->origin.z, 0);
}

TEST_F(MoverTest, ToggleDoorUsedWhileOpeningClosesAtOnce) {
    start_room(block(kv("classname", "func_door") + kv("targetname", "t") + kv("angle", "-1") +
                     kv("spawnflags", "32") + kv("_box", "64 -32 0 80 32 96")));
    Edict* door = find("func_door", "t");
    ASSERT_NE(door, nullptr);
    sv().run_frames(2);
    door->use(door, door, door);
    // The full 88 takes about 0.44 s at speed 200, so after two frames the door is still on its
    // way up.
    sv().run_frames(2);
    ASSERT_EQ(door->moveinfo.state, MOVER_UP);
    float height = door->origin.z;
    ASSERT_GT(height, 0);
    door->use(door, door, door);
    EXPECT_EQ(door->moveinfo.state, MOVER_DOWN);
    // Checked before another frame runs: the use itself must clear the upward velocity, or the
    // door would rise a little more before turning.
    EXPECT_EQ(door->velocity.z, 0) << "stops rising at once";
    sv().run_frames(2);
    EXPECT_LT(door->origin.z, height);
    ASSERT_GE(run_until([&] { return door->moveinfo.state == MOVER_BOTTOM; }, 20), 0);
    EXPECT_EQ(door->origin.z, 0);
    // A toggle door at the top stays there until used again.
    door->use(door, door, door);
    ASSERT_GE(run_until([&] { return door->moveinfo.state == MOVER_TOP; }, 20), 0);
    // Five seconds, longer than the 3 s after which an ordinary door closes.
    sv().run_frames(50);
    EXPECT_EQ(door->moveinfo.state, MOVER_TOP);
}

TEST_F(MoverTest, MessageDoorPrintsToPeopleNotBotsAndAlwaysTalks) {
    start_room(block(kv("classname", "func_door") + kv("targetname", "locked") + kv("message", "Locked %s") +
                     kv("angle", "-1") + kv("_box", "0 -256 0 16 256 96")));
    Edict* door = find("func_door", "locked");
    ASSERT_NE(door, nullptr);
    int alice = join();
    sv().clear_events();
    sv().set_move(alice, face(alice, 0, 300));  // walks into it
    // The door spans the room from wall to wall, so walking east is bound to end in touching it.
    ASSERT_GE(run_until([&] { return !sv().find_events<host::CenterPrintEvent>().empty(); }, 40), 0);
    stand(alice);
    auto prints = sv().find_events<host::CenterPrintEvent>();
    EXPECT_EQ(prints[0]->client, alice);
    EXPECT_EQ(prints[0]->text, "Locked %s") << "the message is data, not a format";
    auto talk = sounds_on(ent(alice), "misc/talk1.wav");
    ASSERT_EQ(talk.size(), 1u);
    EXPECT_EQ(talk[0]->channel, channel_any);
    EXPECT_EQ(talk[0]->attenuation, falloff_normal);
    EXPECT_EQ(door->moveinfo.state, MOVER_BOTTOM) << "touching does not open it";

    // Once per 5 s; a bot touching it hears the sound but gets no print.
    sv().run_frames(55);
    sv().clear_events();
    char* classname = ent(alice)->classname;
    // The class name is what marks a bot here. It is swapped only around the direct touch call and
    // restored at once, so that the rest of the game keeps treating her as a person.
    ent(alice)->classname = const_cast<char*>("bot");
    door->touch(door, ent(alice), nullptr, nullptr);
    ent(alice)->classname = classname;
    EXPECT_TRUE(sv().find_events<host::CenterPrintEvent>().empty());
    EXPECT_EQ(sounds_on(ent(alice), "misc/talk1.wav").size(), 1u);

    // Opening it ends the message for good.
    door->use(door, door, door);
    // With its touch function gone, an opened door can no longer print or talk.
    EXPECT_EQ(door->touch, nullptr);
}

TEST_F(MoverTest, DoorOpensAndClosesItsAreaPortal) {
    start_room(block(kv("classname", "func_door") + kv("targetname", "d") + kv("target", "p") +
                     kv("angle", "-1") + kv("wait", "1") + kv("_box", "64 -32 0 80 32 96")) +
               block(kv("classname", "func_areaportal") + kv("targetname", "p") + kv("style", "3")));
    Edict* door = find("func_door", "d");
    ASSERT_NE(door, nullptr);
    sv().run_frames(2);
    EXPECT_FALSE(sv().world().area_portal_open(3));
    door->use(door, door, door);
    // No frame has run since the use: the portal must open as the door starts, or the room behind
    // would be missing from view through the first gap.
    EXPECT_TRUE(sv().world().area_portal_open(3));
    ASSERT_GE(run_until([&] { return door->moveinfo.state == MOVER_DOWN; }, 30), 0);
    // While the door is coming down there is still a gap to see through, so the portal may shut
    // only at the bottom.
    EXPECT_TRUE(sv().world().area_portal_open(3)) << "open until it is shut";
    ASSERT_GE(run_until([&] { return door->moveinfo.state == MOVER_BOTTOM; }, 30), 0);
    EXPECT_FALSE(sv().world().area_portal_open(3));
}

TEST_F(MoverTest, ShotDoorOpensForTheTeamAndHealsWhenItCloses) {
    start_room(block(kv("classname", "func_door") + kv("health", "10") + kv("angle", "-1") + kv("wait", "1") +
                     kv("_box", "64 -32 0 80 32 96")));
    Edict* door = find("func_door");
    ASSERT_NE(door, nullptr);
    int alice = join();
    sv().run_frames(2);
    // 20 damage against 10 health is enough in one shot. The player is named as attacker, and the
    // zero direction and knockback keep the call to damage alone.
    T_Damage(door, ent(alice), ent(alice), vec3_origin, door->origin, vec3_origin, 20, 0, 0, MOD_BLASTER);
    EXPECT_EQ(door->moveinfo.state, MOVER_UP);
    // No further shots count while it is open; health and damage come back as soon as it starts
    // down, not when it is shut.
    EXPECT_EQ(door->takedamage, DAMAGE_NO);
    ASSERT_GE(run_until([&] { return door->moveinfo.state == MOVER_DOWN; }, 40), 0);
    EXPECT_EQ(door->health, 10);
    EXPECT_EQ(door->takedamage, DAMAGE_YES);
}

TEST_F(MoverTest, ShootableSecretDoorWithATargetNameRunsItsWholeCycle) {
    // Forward is +x (angle 0): first aside to the right (-y) by its width, then back by its length.
    start_room(block(kv("classname", "func_door_secret") + kv("targetname", "s") + kv("health", "10") +
                     kv("wait", "1") + kv("_box", "64 -32 0 80 32 96")));
    Edict* door = find("func_door", "s");
    ASSERT_NE(door, nullptr) << "a secret door goes by the door class name";
    int alice = join();
    T_Damage(door, ent(alice), ent(alice), vec3_origin, door->origin, vec3_origin, 20, 0, 0, MOD_BLASTER);
    EXPECT_EQ(door->takedamage, DAMAGE_NO);
    // The box is 64 wide in y and 16 long in x, so the first leg ends at y -64 and the second at x
    // 16, with y unchanged.
    ASSERT_GE(run_until([&] { return door->origin.y <= -64; }, 40), 0) << door->origin.y;
    ASSERT_GE(run_until([&] { return door->origin.x >= 16; }, 40), 0) << door->origin.x;
    EXPECT_FLOAT_EQ(door->origin.y, -64);
    // Both conditions are needed: the door is home only when it is at its map position and has
    // stopped. By now it has been to (16, -64), so this cannot match its starting state.
    ASSERT_GE(run_until([&] { return door->origin == vec3_origin && door->velocity == vec3_origin; }, 120), 0);
    EXPECT_EQ(door->health, 10);
    EXPECT_EQ(door->takedamage, DAMAGE_YES);
    // Used now, it goes round again.
    door->use(door, door, door);
    // A few frames are enough to see it slide aside again, which shows the finished cycle left it
    // ready for another use.
    sv().run_frames(3);
    EXPECT_LT(door->origin.y, 0);
}

}  // namespace
