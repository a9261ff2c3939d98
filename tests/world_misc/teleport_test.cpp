// Teleporter pads, path corners and the point classes.
#include "misc_fixture.h"

#include "bots/bots.h"

namespace misctest {
namespace {

// A pad at (-128, 0, 24) (its box on the floor, its trigger 32..48 high) and
// a destination at (150, 100, 24) facing yaw 90.
const char* const pad_and_destination = R"({ "classname" "misc_teleporter" "target" "there" "origin" "-128 0 24" }
{ "classname" "misc_teleporter_dest" "targetname" "there" "origin" "150 100 24" "angles" "0 90 0" }
)";

// The trigger has no classname of its own, and other spawned entities may share "noclass", so the
// touch function identifies it. The first match is returned, or null if there is none.
Edict* teleport_trigger() {
    for (Edict* e = nullptr; (e = G_Find(e, FOFS(classname), "noclass"));)
        if (e->touch == teleporter_touch) return e;
    return nullptr;
}

TEST_F(MiscTest, PadAndItsTriggerAreBuilt) {
    start(pad_and_destination);
    Edict* pad = by_class("misc_teleporter");
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(server->model_name(pad->modelindex), "models/objects/dmspot/tris.md2");
    EXPECT_EQ(pad->skinnum, 1);
    EXPECT_EQ(pad->effects, effect_teleporter);
    EXPECT_EQ(server->sound_name(pad->sound), "world/amb10.wav");
    EXPECT_EQ(pad->solid, SOLID_BBOX);
    // With the origin at z 24 this box covers z 0 to 8, a low plate on the floor.
    EXPECT_EQ(pad->mins, (vec3{-32, -32, -24}));
    EXPECT_EQ(pad->maxs, (vec3{32, 32, -16}));
    Edict* trigger = teleport_trigger();
    ASSERT_NE(trigger, nullptr);
    EXPECT_EQ(trigger->owner, pad);
    EXPECT_EQ(trigger->solid, SOLID_TRIGGER);
    EXPECT_STREQ(trigger->target, "there");
    EXPECT_EQ(trigger->origin, pad->origin);
    // The trigger is far narrower than the pad, 16 units against 64, so a player has to come near
    // the middle to be taken.
    EXPECT_EQ(trigger->mins, (vec3{-8, -8, 8}));
    EXPECT_EQ(trigger->maxs, (vec3{8, 8, 24}));
    // A trigger that was never linked into the world could not be touched.
    EXPECT_GT(trigger->linkcount, 0);
    Edict* dest = by_class("misc_teleporter_dest");
    EXPECT_EQ(dest->skinnum, 0);
    EXPECT_EQ(dest->solid, SOLID_BBOX);
}

TEST_F(MiscTest, WalkingOntoThePadTeleportsThePlayer) {
    start(pad_and_destination);
    int client = server->connect("walker");
    // The client number is used as an index into g_edicts below, so the test stops here if the
    // slot is not the expected one.
    ASSERT_EQ(client, 1);
    server->run_frames(3);
    Edict* player = g_edicts + client;
    Edict* pad = by_class("misc_teleporter");
    Edict* dest = by_class("misc_teleporter_dest");
    // Straight onto the pad, then one command.
    gi.unlinkentity(player);
    // At z 40 the player's box starts at 16, above the pad's top at 8, and overlaps the trigger at
    // 32 to 48. The velocity is non-zero so that its clearing can be seen.
    player->origin = {-128, 0, 40};
    player->velocity = {50, 0, 0};
    gi.linkentity(player);
    // An empty move is enough, because running a command also touches the triggers the player
    // stands in.
    server->set_move(client, host::make_move(0, 0, 0));
    server->run_frames(1);

    EXPECT_FLOAT_EQ(player->origin.x, 150);
    EXPECT_FLOAT_EQ(player->origin.y, 100);
    EXPECT_FLOAT_EQ(player->origin.z, 34) << "destination raised by 10";
    EXPECT_EQ(player->velocity, vec3{});
    // The event is set on the player and on the pad left behind, but not on the destination.
    EXPECT_EQ(player->event, event_teleport);
    EXPECT_EQ(pad->event, event_teleport);
    EXPECT_EQ(dest->event, 0);
    PlayerState* ps = server->player_state(client);
    EXPECT_TRUE(ps->pm_flags & moveflag_teleport_pause);
    EXPECT_EQ(ps->pm_time, 20);
    // Angles are sent as 16-bit values with 65536 steps to the circle, which is 182.04445 per
    // degree. The delta is the wanted yaw less the yaw of the last command. The cast wraps large
    // differences: 260 degrees gives 47331, stored as -18205.
    EXPECT_EQ(ps->delta_angles[1], int16_t(int((90 - player->client->resp.cmd_angles.y) * 182.04445f)));

    // The next command turns the view to the destination's facing.
    server->run_frames(1);
    // The delta is added to the yaw of the player's command, so the view comes to 90 whichever way
    // the client was facing.
    EXPECT_NEAR(ps->viewangles.y, 90, 0.1);
}

TEST_F(MiscTest, FirstTeleportWhileBuildingNodesLinksThePadToItsDestination) {
    start(pad_and_destination);
    // The fixture turns node building off while the level loads, so it has to be turned on after
    // start and before the first touch.
    server->force_cvar("dntg", "1");
    server->force_cvar("node_debug", "1");
    Edict* traveller = place_player(1, "traveller", {-128, 0, 40});
    Edict* trigger = teleport_trigger();
    auto placed = [&] {
        return server->console_contains("Teleporter nodes placed and connected!\n");
    };
    // Clearing the console before each touch ties the message to that touch alone.
    server->clear_console();
    teleporter_touch(trigger, traveller, nullptr, nullptr);
    EXPECT_TRUE(placed());
    EXPECT_TRUE(Bot_FindNode(trigger, 3, 120));
    server->clear_console();
    gi.unlinkentity(traveller);
    // The first touch has moved the traveller to the destination, so he is put back on the pad,
    // unlinked during the move to keep the world's links in step with his origin.
    traveller->origin = {-128, 0, 40};
    gi.linkentity(traveller);
    teleporter_touch(trigger, traveller, nullptr, nullptr);
    EXPECT_FALSE(placed()) << "the pair is placed once";
    // The second touch places no nodes but still teleports.
    EXPECT_FLOAT_EQ(traveller->origin.x, 150);
}

TEST_F(MiscTest, TeleportTelefragsWhoeverStandsAtTheDestination) {
    start(pad_and_destination);
    Edict* traveller = place_player(1, "traveller", {-128, 0, 40});
    // The camper stands at z 34, exactly where the traveller arrives once the destination's 24 is
    // raised by 10, so their boxes coincide.
    Edict* camper = place_player(2, "camper", {150, 100, 34});
    Edict* trigger = teleport_trigger();
    // The command angles differ from the entity and view angles, so the deltas below can only come
    // from the command: pitch 0 - 10 = -10 and yaw 90 - 30 = 60. The other angles are non-zero to
    // make their reset visible.
    traveller->client->resp.cmd_angles = {10, 30, 0};
    traveller->angles = {0, 45, 0};
    traveller->client->viewangles = {5, 45, 0};
    teleporter_touch(trigger, traveller, nullptr, nullptr);
    EXPECT_LE(camper->health, 0);
    EXPECT_EQ(traveller->health, 100);
    EXPECT_EQ(traveller->angles, vec3{});
    EXPECT_EQ(traveller->client->viewangles, vec3{});
    EXPECT_EQ(traveller->client->v_angle, vec3{});
    EXPECT_EQ(traveller->client->delta_angles[0], int16_t(int(-10 * 182.04445f)));
    EXPECT_EQ(traveller->client->delta_angles[1], int16_t(int(60 * 182.04445f)));
    EXPECT_FLOAT_EQ(traveller->old_origin.z, 24) << "the old origin is the destination itself";
    // The tolerance of 1 is needed because linking widens an entity's bounds by one unit on each
    // side.
    EXPECT_NEAR(traveller->absmin.z, 34 - 24, 1.0) << "linked at the new place";
}

TEST_F(MiscTest, PadWithoutDestinationLeavesThePlayer) {
    start(R"({ "classname" "misc_teleporter" "target" "missing" "origin" "-128 0 24" }
{ "classname" "misc_teleporter" "origin" "64 0 24" }
)");
    EXPECT_TRUE(server->console_contains("teleporter without a target.\n"));
    ASSERT_NE(by_class("misc_teleporter"), nullptr);
    // The search goes on from the first pad and finds no other, so the pad without a target was
    // removed.
    EXPECT_EQ(G_Find(by_class("misc_teleporter"), FOFS(classname), "misc_teleporter"), nullptr);
    Edict* player = place_player(1, "stays", {-128, 0, 40});
    Edict* thing = place_thing({-128, 0, 8}, 10);
    server->clear_console();
    teleporter_touch(teleport_trigger(), thing, nullptr, nullptr);  // no client record: ignored
    EXPECT_FALSE(server->console_contains("Couldn't find destination"));
    teleporter_touch(teleport_trigger(), player, nullptr, nullptr);
    // The destination is looked up only for a player. When it is missing, the touch reports it and
    // returns before changing the player's origin or event.
    EXPECT_TRUE(server->console_contains("Couldn't find destination\n"));
    EXPECT_EQ(player->origin, (vec3{-128, 0, 40}));
    EXPECT_EQ(player->event, 0);
}

// ---- path corners and point classes ----

TEST_F(MiscTest, PathCornerHandsTheWalkerOnAndJumpsTeleportCorners) {
    start(R"({ "classname" "path_corner" "targetname" "c1" "target" "c2" "pathtarget" "fire" "origin" "0 0 64" }
{ "classname" "path_corner" "targetname" "c2" "target" "c3" "spawnflags" "1" "origin" "100 0 64" }
{ "classname" "path_corner" "targetname" "c3" "origin" "200 50 64" }
{ "classname" "func_wall" "targetname" "fire" "spawnflags" "3" "_box" "-32 100 0 32 164 64" }
{ "classname" "path_corner" "origin" "5 6 7" }
)");
    EXPECT_TRUE(server->console_contains("path_corner with no targetname at (5 6 7)\n"));
    Edict* c1 = by_name("c1");
    Edict* c3 = by_name("c3");
    Edict* w = by_name("fire");
    ASSERT_NE(c1, nullptr);
    EXPECT_EQ(c1->solid, SOLID_TRIGGER);
    EXPECT_TRUE(c1->svflags & SVF_NOCLIENT);
    EXPECT_EQ(c1->maxs, (vec3{8, 8, 8}));
    EXPECT_EQ(c1->mins, (vec3{-8, -8, -8}));

    Edict* walker = place_thing({0, 0, 48}, 10);
    // With feet 24 below the origin, the height on arrival shows that the walker's own box is
    // taken into account.
    walker->mins = {-16, -16, -24};
    // Not its corner: nothing happens.
    path_corner_touch(c1, walker, nullptr, nullptr);
    // The walker has no movetarget yet, so the corner ignores it and the wall stays out of the
    // world.
    EXPECT_EQ(w->solid, SOLID_NOT);

    walker->movetarget = c1;
    // One touch covers two corners. It fires c1's path target and hands the walker on to c2. As c2
    // is a teleport corner, the walker is moved there at once and sent on to c3.
    path_corner_touch(c1, walker, nullptr, nullptr);
    EXPECT_EQ(w->solid, SOLID_BSP) << "the path target fired";
    EXPECT_STREQ(c1->target, "c2") << "the corner's target is restored";
    EXPECT_FLOAT_EQ(walker->origin.x, 100) << "moved onto the teleport corner";
    // The walker's feet are set level with the bottom of the corner's box: 64 - 8 = 56, and the
    // origin is 24 above that, at 80.
    EXPECT_FLOAT_EQ(walker->origin.z, 64 - 8 + 24);
    EXPECT_EQ(walker->movetarget, c3);
    EXPECT_EQ(walker->goalentity, c3);
    // The yaw is taken from the new position. From (100, 0) to (200, 50) it is about 26.6 degrees,
    // while from the old place it would be about 14.
    EXPECT_NEAR(walker->ideal_yaw, vectoyaw(c3->origin - walker->origin), 0.01);

    // The last corner leaves no goal.
    path_corner_touch(c3, walker, nullptr, nullptr);
    EXPECT_EQ(walker->movetarget, nullptr);
    EXPECT_EQ(walker->goalentity, nullptr);
}

TEST_F(MiscTest, PointClassesStayOrGo) {
    start(R"({ "classname" "info_notnull" "targetname" "spot" "origin" "10 20 30" }
{ "classname" "info_null" "targetname" "n1" }
{ "classname" "func_group" "targetname" "n2" }
{ "classname" "point_combat" "targetname" "n3" }
{ "classname" "func_explosive" "targetname" "n4" "_box" "0 0 0 16 16 16" }
{ "classname" "misc_explobox" "targetname" "n5" "origin" "0 64 24" }
{ "classname" "misc_deadsoldier" "targetname" "n6" "origin" "0 -64 24" }
)");
    Edict* spot = by_name("spot");
    ASSERT_NE(spot, nullptr);
    // The point has no size, so its lower and upper bounds are both its origin, without the unit
    // of margin that linking adds.
    EXPECT_EQ(spot->absmin, (vec3{10, 20, 30}));
    EXPECT_EQ(spot->absmax, (vec3{10, 20, 30}));
    // These classes leave nothing behind: once the level has loaded, none of the six names can be
    // found.
    for (const char* gone : {"n1", "n2", "n3", "n4", "n5", "n6"}) EXPECT_EQ(by_name(gone), nullptr) << gone;
}

}  // namespace
}  // namespace misctest
