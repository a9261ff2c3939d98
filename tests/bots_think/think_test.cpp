// A bot's think run frame by frame through the real frame loop: what it
// decides shows in how it moves, turns and fires.
#include <cstring>

#include "bot_fixture.h"
#include "weapons/weapons.h"

namespace {

using botthink::BotTest;
using botthink::yaw_index;

// The lane room of the probe tests: floor up to x 0, then a 64-wide gap
// (y -208..-48) and a bottomless drop (y 48..208); a pillar stands at
// x -200..-160, y -40..40.
const char* const lanes_level = R"(
{
"classname" "worldspawn"
"message" "Lanes"
"_box" "-512 -512 -16 0 512 0"
"_box" "0 -400 -16 512 -240 0"
"_box" "0 -208 -316 64 -48 -300"
"_box" "64 -208 -16 512 -48 0"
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

// Each comparison adds 1 for a flash of this entity and 0 for one of another, so shots by the
// human player are not credited to the bot.
int flashes_from(const host::Server& s, int entity) {
    int n = 0;
    for (const auto* f : s.find_events<host::MuzzleFlashEvent>()) n += f->entity == entity;
    return n;
}

// Puts the weapon in the bot's hands at once, without waiting for a frame to switch. The weapon
// must be in `newweapon` before ChangeWeapon runs, as that is where the change takes it from.
// `ammo` may be null for a weapon that uses none, and then `rounds` is ignored.
void give_weapon(Edict* bot, const ItemDef* weapon, const ItemDef* ammo, int rounds) {
    Client* cl = bot->client;
    cl->pers.inventory[item_index(weapon)] = 1;
    if (ammo) cl->pers.inventory[item_index(ammo)] = rounds;
    cl->newweapon = weapon;
    ChangeWeapon(bot);
}

TEST_F(BotTest, RoamingBotRunsAndTurnsAwayFromTheWall) {
    start_level("box");
    Edict* bot = add_bot({100, 0, 24}, 0);  // facing the east wall at x 256
    // The bot starts at yaw 0, so any other yaw is its first turn. A negative result means the 20
    // frames passed without one, which is why the check below asks for 0 or more.
    long frames = run_until([&] { return bot->client->v_angle[yaw_index] != 0; }, 20);
    ASSERT_GE(frames, 0) << "it turned at last";
    EXPECT_GT(bot->origin.x, 180) << "only once it came near the wall";
    // A player's box reaches 16 units out from its origin, so against the wall at 256 the origin
    // can get to 240 at most; 241 adds a unit of slack.
    EXPECT_LT(bot->origin.x, 241) << "never pressing into it";
    // The wall faces west (180): the new heading is that +-90, give or take 20.
    float off_normal = std::fabs(std::remainder(bot->client->v_angle[yaw_index] - 180, 360.0f));
    // The remainder folds the difference into -180..180 before the sign is dropped. A heading of
    // 90 gives -90 and so 90; a heading of 290 gives 110, the far end of the allowed 20. The extra
    // half degree is slack for rounding.
    EXPECT_NEAR(off_normal, 90, 20.5f);
    vec3 at_turn = bot->origin;
    sv().run_frames(5);
    // Five frames are half a second, so 60 units asks for an average above 120 units a second,
    // which a bot merely turning on the spot would not reach.
    EXPECT_GT(horizontal_distance(bot->origin, at_turn), 60) << "and ran on along the wall";
    expect_clean_host();
}

TEST_F(BotTest, GestureHoldsTheBotStillThenItFightsAnEnemyInSight) {
    start_level("box");
    int human = sv().connect("target");
    sv().run_frames(2);
    place(ent(human), {200, 0, 24}, 180);
    Edict* bot = add_bot({-100, 0, 24}, 0);
    // One second is ten frames. The eight run below end while the gesture still lasts, and the
    // enemy is set from the start, so only the gesture can be holding the bot back.
    bot->client->bot_gesture_time = level.time + 1.0f;
    bot->enemy = ent(human);
    sv().clear_events();
    vec3 start = bot->origin;
    sv().run_frames(8);
    EXPECT_LT(horizontal_distance(bot->origin, start), 1) << "a gesturing bot stands still";
    EXPECT_EQ(flashes_from(sv(), edict_index(bot)), 0) << "and holds its fire";

    long frames = run_until([&] { return flashes_from(sv(), edict_index(bot)) > 0; }, 60);
    EXPECT_GE(frames, 0) << "after the gesture it fires at the enemy in front of it";
    EXPECT_EQ(bot->enemy, ent(human));
    expect_clean_host();
}

TEST_F(BotTest, FlashlightFollowsHealthWhenTheLightsAreOff) {
    start_level("box", false, {{"lightsoff", "1"}});
    Edict* bot = add_bot({-200, 0, 24}, 0);
    // 31 and, further down, 30 are the two sides of the health limit: the light goes on at 31 and
    // off at 30.
    bot->health = 31;
    sv().run_frames(1);
    Client* cl = bot->client;
    ASSERT_EQ(cl->flashlight_on, 1);
    ASSERT_TRUE(cl->flashlight && cl->flashlight->inuse);
    EXPECT_STREQ(cl->flashlight->classname, "flashlight");
    // The entity is remembered here because the client's own pointer is expected to be null once
    // the light is off.
    Edict* spot = cl->flashlight;
    sv().run_frames(3);
    EXPECT_EQ(cl->flashlight_on, 1) << "kept on while healthy";

    bot->health = 30;
    vec3 before = bot->origin;
    // Without this the speed left from roaming would carry the bot on and hide that the command
    // was empty.
    bot->velocity = {};
    sv().run_frames(1);
    EXPECT_EQ(cl->flashlight_on, 0);
    EXPECT_EQ(cl->flashlight, nullptr);
    // The slot may be free or already taken by some other entity; either is fine as long as no
    // live flashlight is left in it.
    EXPECT_FALSE(spot->inuse && spot->classname && std::strcmp(spot->classname, "flashlight") == 0);
    EXPECT_LT(horizontal_distance(bot->origin, before), 0.5f) << "the switching run sends an empty command";
    sv().run_frames(2);
    EXPECT_GT(horizontal_distance(bot->origin, before), 5) << "then it roams again";
    EXPECT_EQ(cl->flashlight_on, 0) << "and stays dark at 30 health";
}

TEST_F(BotTest, DeadBotPressesAttackOnlyOnceItsRespawnTimeComes) {
    start_level("box");
    Edict* bot = add_bot({0, 0, 24}, 0);
    sv().run_frames(1);
    // The death is written straight into the fields instead of being played out, so that the times
    // set below are the ones the bot goes by.
    bot->deadflag = DEAD_DEAD;
    bot->health = 0;
    bot->client->respawn_time = 0;
    // The odd 0.55 falls between two frames. Three frames reach 0.3, when attack must still be up;
    // four more reach 0.7, past the time, and leave a frame for the respawn.
    bot->client->bot_respawn_time = level.time + 0.55f;
    sv().run_frames(3);
    EXPECT_EQ(bot->client->buttons & button_attack, 0);
    EXPECT_EQ(bot->deadflag, DEAD_DEAD);
    sv().run_frames(4);
    // The press is latched and the next frame's player code respawns it.
    EXPECT_TRUE((bot->client->buttons & button_attack) || bot->deadflag == DEAD_NO);
    expect_clean_host();
}

TEST_F(BotTest, NearEnemyWithRocketsBacksOffOrJumpsWhenCornered) {
    struct Case {
        const char* what;
        float bot_x;
        bool cornered;
    };
    const Case cases[] = {{"room behind", -60, false}, {"back to the west wall", -226, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start_level("box");
        int human = sv().connect("target");
        sv().run_frames(2);
        // The enemy stands 150 units in front of the bot in both cases, at x 90 and x -76, so only
        // the room behind the bot differs.
        place(ent(human), {c.bot_x + 150, 0, 24}, 180);
        Edict* bot = add_bot({c.bot_x, 0, 24}, 0);
        give_weapon(bot, it_rocketlauncher, it_rockets, 10);
        bot->client->bot_weapon_ready_time = level.time + 100;  // keep the rocket launcher
        bot->client->bot_weapon_time = level.time + 100;        // and hold fire
        bot->enemy = ent(human);
        vec3 start = bot->origin;
        float highest = start.z;
        for (int f = 0; f < 4; ++f) {
            // Set again before each frame, so that the bot has its enemy in every think even if
            // the one before let go of it.
            bot->enemy = ent(human);
            sv().run_frames(1);
            // The peak is kept over all four frames because the height after the last one alone
            // could miss the top of a jump.
            highest = std::max(highest, bot->origin.z);
        }
        if (c.cornered) {
            EXPECT_GT(highest, start.z + 10) << "jumps";
            EXPECT_GT(bot->origin.x, start.x + 10) << "forward, toward the enemy";
        } else {
            EXPECT_LT(bot->origin.x, start.x - 20) << "backs away";
            EXPECT_LT(highest, start.z + 1) << "on foot";
        }
        expect_clean_host();
    }
}

TEST_F(BotTest, TurretsArePlacedLaserFirstWhileFewerThanThree) {
    for (int existing : {0, 3}) {
        SCOPED_TRACE(existing);
        start_level("box");
        const ItemDef* laser_turret = FindItem("automatic defence turret");
        ASSERT_TRUE(laser_turret && it_rturret) << "the turret rows are resolved at level load";
        Edict* bot = add_bot({0, 0, 24}, 0);
        sv().run_frames(2);
        Client* cl = bot->client;
        const ItemDef* held = cl->pers.weapon;
        cl->pers.inventory[item_index(laser_turret)] = 1;
        cl->pers.inventory[item_index(it_rturret)] = 1;
        // `numturrets` is a global, so the pretended count is put back at the end of the case and
        // does not leak into later levels.
        int saved = numturrets;
        numturrets = existing;
        sv().run_frames(1);
        // A weapon change may still be pending in `newweapon` or already be done, so the pending
        // one is looked at first and the held one otherwise.
        const ItemDef* wanted = cl->newweapon ? cl->newweapon : cl->pers.weapon;
        if (existing < 3)
            EXPECT_TRUE(wanted == laser_turret || cl->pers.weapon == laser_turret);
        else
            EXPECT_EQ(wanted, held) << "with three turrets in play it keeps them";
        numturrets = saved;
    }
}

TEST_F(BotTest, LostEnemyLeavesOneMarkThatTheBotWalksToAndForgets) {
    start_level(lanes_level, true);
    int human = sv().connect("target");
    sv().run_frames(2);
    place(ent(human), {-100, 0, 24}, 180);  // behind the pillar as seen from the bot
    // The pillar ends at y 40 and the bot's box is 16 to each side, so a walk along y 70 passes it
    // with 14 units to spare.
    set_nodes({{{-110, 70, 24}, NODE_NORMAL}, {{-290, 70, 24}, NODE_NORMAL}});
    // `numnodes` is the index of the last node, not a count, hence the `<=`. Clearing each link
    // first leaves the pair set below, one link each way with the 180 units between the nodes, as
    // the only connection.
    for (int a = 0; a <= numnodes; ++a)
        for (int b = 0; b < max_nodes; ++b) nodes[a].links[b] = no_link;
    nodes[0].links[1] = nodes[1].links[0] = 180;
    Edict* bot = add_bot({-300, 0, 24}, 0);

    // Counts over every entity slot, so a second mark left behind would show even if the bot no
    // longer pointed to it. The `inuse` test keeps freed slots out.
    auto marks = [&] {
        int n = 0;
        for (int i = 0; i < sv().num_edicts(); ++i)
            n += ent(i)->inuse && ent(i)->classname && std::strcmp(ent(i)->classname, "enemy_mark") == 0;
        return n;
    };
    // Hands the bot the hidden player as its enemy and runs a frame or two for the think to find
    // it out of sight and drop it.
    auto lose_sight = [&] {
        bot->enemy = ent(human);
        return run_until([&] { return bot->enemy == nullptr; }, 1) >= 0 || (sv().run_frames(1), true);
    };
    lose_sight();
    ASSERT_EQ(marks(), 1) << "a route to the enemy's node exists";
    Edict* mark = bot->client->bot_goal;
    ASSERT_TRUE(mark && mark->classname && std::strcmp(mark->classname, "enemy_mark") == 0);
    EXPECT_EQ(mark->owner, bot);
    // The mark lies where the player stands, not at the nearest node, which is about 70 units
    // away.
    EXPECT_LT(horizontal_distance(mark->origin, ent(human)->origin), 1);
    EXPECT_GE(bot->client->route_pos, 0);

    lose_sight();
    EXPECT_EQ(marks(), 1) << "losing sight again moves the same mark";

    // With the player gone, the bot cannot meet it again behind the pillar and take it as an enemy
    // instead of finishing the walk.
    sv().disconnect(human);
    long frames = run_until([&] { return bot->client->bot_goal == nullptr; }, 80);
    ASSERT_GE(frames, 0) << "reached the mark";
    EXPECT_LT(horizontal_distance(bot->origin, mark->origin), 60);
    EXPECT_EQ(bot->client->route_pos, -1);
    expect_clean_host();
}

TEST_F(BotTest, AnEnemyLostFromSightIsMarkedEvenWhenDeadButAFreedOneIsNot) {
    start_level(lanes_level, true);
    int human = sv().connect("target");
    sv().run_frames(2);
    place(ent(human), {-100, 0, 24}, 180);  // behind the pillar as seen from the bot
    set_nodes({{{-110, 70, 24}, NODE_NORMAL}, {{-290, 70, 24}, NODE_NORMAL}});
    for (int a = 0; a <= numnodes; ++a)
        for (int b = 0; b < max_nodes; ++b) nodes[a].links[b] = no_link;
    nodes[0].links[1] = nodes[1].links[0] = 180;
    Edict* bot = add_bot({-300, 0, 24}, 0);
    auto mark_goal = [&] {
        Edict* goal = bot->client->bot_goal;
        return goal && goal->classname && std::strcmp(goal->classname, "enemy_mark") == 0;
    };

    // Out of sight, the last place it was seen is worth a look, dead or not.
    ent(human)->health = 0;
    // Zero health alone makes the player count as dead here; it stays connected and in its place
    // behind the pillar.
    bot->enemy = ent(human);
    sv().run_frames(1);
    EXPECT_EQ(bot->enemy, nullptr);
    EXPECT_TRUE(mark_goal());

    // A freed entity has no place left to look at.
    bot->client->bot_goal = nullptr;
    // The goal was cleared just above, so a mark found at the end could only come from this second
    // loss.
    Edict* gone = G_Spawn();
    // It gets the hidden player's place before it is freed, so being freed is what sets it apart
    // from the first half.
    gone->origin = ent(human)->origin;
    G_FreeEdict(gone);
    bot->enemy = gone;
    sv().run_frames(1);
    EXPECT_EQ(bot->enemy, nullptr);
    EXPECT_FALSE(mark_goal());
}

TEST_F(BotTest, AGoalWhoseSlotWasTakenByAnotherEntityIsDropped) {
    start_level("box");
    Edict* bot = add_bot({0, 0, 24}, 0);
    sv().run_frames(2);
    Edict* goal = G_Spawn();
    goal->solid = SOLID_TRIGGER;
    goal->origin = {200, 0, 24};
    bot->client->bot_goal = goal;
    bot->client->bot_seen_item = goal;
    bot->client->bot_close_item = goal;
    G_FreeEdict(goal);
    Edict* stranger = G_Spawn();
    ASSERT_EQ(stranger, goal) << "the fixture needs the slot reused";
    stranger->solid = SOLID_TRIGGER;  // would pass for an item still lying there
    stranger->classname = const_cast<char*>("stranger");
    // No frame has run since the goal was freed, so the three fields must already read null by
    // themselves, without the bot's think tidying them up.
    EXPECT_EQ(bot->client->bot_goal, nullptr);
    EXPECT_EQ(bot->client->bot_seen_item, nullptr);
    EXPECT_EQ(bot->client->bot_close_item, nullptr);
    sv().run_frames(1);
    EXPECT_NE(bot->client->bot_goal, stranger);
}

TEST_F(BotTest, RouteEndingInMidAirRunsOffTheLedge) {
    start_level(lanes_level, true);
    // The floor ends at x 0, so the only node hangs 80 units out over the bottomless lane and the
    // bot has to leave the ground to get to it.
    set_nodes({{{80, 128, 24}, NODE_INAIR}});
    Edict* bot = add_bot({-60, 128, 24}, 0);
    give_route(bot, goal_at({400, 128, 24}), {0});
    // Standing on the floor puts the origin at z 24, so below -100 the bot can only be falling.
    long frames = run_until([&] { return bot->origin.z < -100; }, 40);
    EXPECT_GE(frames, 0) << "over the edge it goes; x " << bot->origin.x << " z " << bot->origin.z;
}

TEST_F(BotTest, JumpsTheGapToANodeAboveTheFarSide) {
    start_level(lanes_level, true);
    // The mid-air node over the gap stands higher than the bot can walk to,
    // so near the edge (ground no longer halfway) it jumps.
    set_nodes({{{200, -128, 24}, NODE_NORMAL}, {{40, -128, 60}, NODE_INAIR}});
    for (int a = 0; a <= numnodes; ++a)
        for (int b = 0; b < max_nodes; ++b) nodes[a].links[b] = no_link;
    Edict* bot = add_bot({-200, -128, 24}, 0);
    // The route is walked from its last entry: first node 1 over the gap at x 40, 36 units above
    // the bot's origin, then node 0 on the far floor at x 200.
    give_route(bot, goal_at({400, -128, 24}), {0, 1});
    // The gap ends at x 64, so 120 is well past it, and asking for a ground entity keeps a bot
    // still in flight from counting as across.
    long frames = run_until([&] { return bot->origin.x > 120 && bot->groundentity; }, 80);
    ASSERT_GE(frames, 0) << "x " << bot->origin.x << " z " << bot->origin.z;
    // On the far floor the origin is at about 24; on the bottom of the gap, whose top is at -300,
    // it would be at about -276.
    EXPECT_GT(bot->origin.z, 0) << "landed on the far floor, not in the gap";
}

TEST_F(BotTest, ClimbsTheLadderToTheLedge) {
    start_level("ladder");
    // The ladder volume is x 112..128 against the ledge (x 128..256, top z 192).
    set_nodes({{{190, 0, 216}, NODE_NORMAL}, {{112, 0, 215}, NODE_LADDER}});
    for (int a = 0; a <= numnodes; ++a)
        for (int b = 0; b < max_nodes; ++b) nodes[a].links[b] = no_link;
    Edict* bot = add_bot({40, 0, 24}, 0);
    // Entry 1, the ladder node, comes first and the node on the ledge last. That one is at z 216,
    // the ledge's 192 plus the 24 a standing origin is above the floor.
    give_route(bot, goal_at({230, 0, 216}), {0, 1});
    // Both limits are needed: the height alone is also reached on the ladder, while x 140 lies
    // beyond the ledge's edge at 128.
    long frames = run_until([&] { return bot->origin.x > 140 && bot->origin.z > 200; }, 150);
    EXPECT_GE(frames, 0) << "x " << bot->origin.x << " z " << bot->origin.z << " route_pos "
                         << bot->client->route_pos;
    expect_clean_host();
}

TEST_F(BotTest, WaitsTurningForThePlatUntilItIsDown) {
    struct Case {
        int plat_state;
        bool moves;
    };
    for (Case c : {Case{1, true}, Case{0, false}, Case{2, false}}) {
        SCOPED_TRACE(c.plat_state);
        start_level("door");
        Edict* plat = G_Find(nullptr, FOFS(classname), "func_plat");
        ASSERT_TRUE(plat);
        set_nodes({{{250, 0, 24}, NODE_PLAT}});
        Edict* bot = add_bot({170, 0, 24}, 0);
        give_route(bot, goal_at({460, 0, 152}), {0});
        // Just the recorded state is written and the plat is not moved by the test, so the three
        // cases differ in this number alone.
        plat->moveinfo.state = c.plat_state;
        vec3 start = bot->origin;
        float yaw = bot->client->v_angle[yaw_index];
        sv().run_frames(2);
        if (c.moves) {
            EXPECT_GT(bot->origin.x, start.x + 5) << "walks onto the lowered plat";
        } else {
            EXPECT_LT(horizontal_distance(bot->origin, start), 1) << "waits";
            // The remainder keeps a turn across 0 or 360 small, and the sign is dropped because
            // either direction will do. Two runs of 20 degrees make the 40.
            float turned = std::remainder(bot->client->v_angle[yaw_index] - yaw, 360.0f);
            EXPECT_NEAR(std::fabs(turned), 40, 1) << "turning 20 degrees a run";
        }
        // Waiting must not cost the bot its goal, or it would not go on once the plat is down.
        EXPECT_NE(bot->client->bot_goal, nullptr);
    }
}

TEST_F(BotTest, BotMatchOnArenaRunsClean) {
    start_level("arena");
    ASSERT_TRUE(sv().server_command("addbots 4"));
    sv().run_frames(1);
    int bots = 0;
    // Client slots start at entity 1, as entity 0 is the world.
    for (int n = 1; n <= sv().max_clients(); ++n)
        bots += ent(n)->inuse && ent(n)->classname && std::strcmp(ent(n)->classname, "bot") == 0;
    ASSERT_EQ(bots, 4) << sv().console_text();
    // `run_frames` returns how many frames it ran, so a match that breaks off early gives less
    // than 3000, which is five minutes of play.
    EXPECT_EQ(sv().run_frames(3000), 3000);
    expect_clean_host();
}

}  // namespace
