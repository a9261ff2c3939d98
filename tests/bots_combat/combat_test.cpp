// Whom a bot fights, how it turns and fires, and which weapon it wants.
#include <cmath>

#include "bot_fixture.h"

namespace bottest {
namespace {

// A wall across the room at x 300..316 from y -100 to 100, floor to ceiling.
const char* const walled_room = R"({
"classname" "worldspawn"
"_box" "-528 -528 -16 528 528 0"
"_box" "-528 -528 256 528 528 272"
"_box" "-528 -528 0 -512 528 256"
"_box" "512 -528 0 528 528 256"
"_box" "-512 -528 0 512 -512 256"
"_box" "-512 512 0 512 528 256"
"_box" "300 -100 0 316 100 256"
}
{ "classname" "info_player_deathmatch" "origin" "0 -400 25" }
)";

// Gap between two headings in degrees, 0 to 180, taken the short way round, so 359 and 1 count as
// 2 apart. Either order of arguments gives the same answer.
float yaw_difference(float a, float b) {
    // The 540 is 180 to centre the result plus a full turn to keep the sum positive, since fmod
    // keeps the sign of its first operand. For 355 and 5: 350 + 540 = 890, less 720 leaves 170,
    // less 180 gives -10, so 10 is returned.
    float d = std::fmod(a - b + 540.0f, 360.0f) - 180.0f;
    return std::fabs(d);
}

using CombatTest = BotTest;

// ---- choosing an enemy ----

struct EnemyCase {
    const char* what;
    vec3 where;             // the other player; the bot stands at (0 0 25) facing +x
    // Changes the other player after its record is built; null when the row needs no change.
    void (*prepare)(Edict* other);
    // Value forced into the "lightsoff" variable before the choice.
    float lights;
    bool chosen;
};

// Rows come in pairs on either side of a limit: 199 against 200 behind the bot shows that the near
// range stops short of 200, and a protection frame equal to the current frame already counts as
// ended. In the angled rows 200/400 gives a dot of 0.5 and 346.4/400 gives 0.87; with lightsoff 2
// the first is refused and the second accepted.
TEST_F(CombatTest, EnemyChoiceBySightRangeHearingAndState) {
    const EnemyCase cases[] = {
        {"in front", {150, 0, 25}, nullptr, 0, true},
        {"behind at 199", {-199, 0, 25}, nullptr, 0, true},
        {"behind at 200, silent", {-200, 0, 25}, nullptr, 0, false},
        {"behind at 200, heard firing", {-200, 0, 25}, [](Edict* o) { o->noise_entity = g_edicts; }, 0, true},
        {"behind at 200, impact noise in hearing", {-200, 0, 25}, [](Edict* o) { o->noise_entity2 = g_edicts; }, 0,
         true},
        {"behind the wall", {400, 0, 25}, nullptr, 0, false},
        {"invulnerable and close", {50, 0, 25},
         [](Edict* o) { o->client->invincible_framenum = float(level.framenum + 50); }, 0, false},
        {"invulnerability ended", {50, 0, 25},
         [](Edict* o) { o->client->invincible_framenum = float(level.framenum); }, 0, true},
        {"spectating camera", {50, 0, 25}, [](Edict* o) { o->client->is_camera = 1; }, 0, false},
        {"dead", {50, 0, 25}, [](Edict* o) { o->health = 0; }, 0, false},
        {"same numbered team", {50, 0, 25}, [](Edict* o) { o->client->resp.team_number = 7; }, 0, false},
        // 400 away at 60 degrees off the bot's heading: dot 0.5.
        {"distant, 60 degrees off, lights on", {200, 346.4f, 25}, nullptr, 0, true},
        {"distant, 60 degrees off, lightsoff 1", {200, 346.4f, 25}, nullptr, 1, true},
        {"distant, 60 degrees off, lightsoff 2", {200, 346.4f, 25}, nullptr, 2, false},
        {"distant, 30 degrees off, lightsoff 2", {346.4f, 200, 25}, nullptr, 2, true},
    };
    start(walled_room);
    for (const EnemyCase& c : cases) {
        SCOPED_TRACE(c.what);
        server->force_cvar("lightsoff", std::to_string(c.lights));
        // make_client appends to `players`, so without this the same two slots would be listed
        // again for every row.
        numplayers = 0;
        Edict* bot = make_client(1, {0, 0, 25});
        // The other player's cleared record has team 0, so the two are on one team just in the row
        // that sets 7 there as well.
        bot->client->resp.team_number = 7;
        Edict* other = make_client(2, c.where, false);
        // Must follow make_client, which clears the client record and resets health and the noise
        // entities; that same reset keeps one row's changes out of the next.
        if (c.prepare) c.prepare(other);
        Bot_FindEnemy(bot);
        // make_client left the enemy null, so a null here means that nobody was picked.
        EXPECT_EQ(bot->enemy, c.chosen ? other : nullptr);
    }
    server->force_cvar("lightsoff", "0");
}

// The nearer player is behind the bot but within the 200 range, and is listed last, so it can win
// neither by being in view nor by coming first in `players`.
TEST_F(CombatTest, NearestPlayerWinsAndInvisiblePlayersAreRarelyNoticed) {
    start(room_with(""));
    Edict* bot = make_client(1, {0, 0, 25});
    Edict* far = make_client(2, {180, 0, 25});
    Edict* near = make_client(3, {-120, 0, 25});
    Bot_FindEnemy(bot);
    EXPECT_EQ(bot->enemy, near);

    // No frames are run below, so the frame number stands still and the player stays invisible
    // through all 2000 calls.
    near->client->invisible_framenum = float(level.framenum + 100);
    int noticed = 0;
    for (int i = 0; i < 2000; ++i) {
        Bot_FindEnemy(bot);
        // The enemy is not cleared between calls, so each call has to choose afresh; when the
        // invisible player goes unnoticed the choice must fall to the other one, not to null.
        ASSERT_TRUE(bot->enemy == near || bot->enemy == far);
        noticed += bot->enemy == near;
    }
    // The expected spread is about 4.5 around 20, so a limit of 60 does not fail by chance.
    EXPECT_LT(noticed, 60);  // one in a hundred: about 20
}

// The turret stands at 120 and the player at 60, so distance alone would favour the player. The
// owner is 500 away behind the bot and silent, which keeps it out of the choice.
TEST_F(CombatTest, VisibleTurretIsTheEnemyFourTimesInFive) {
    start(room_with(""));
    Edict* bot = make_client(1, {0, 0, 25});
    Edict* owner = make_client(2, {-400, 300, 25}, false);
    Edict* player = make_client(3, {60, 0, 25}, false);
    Edict* turret = G_Spawn();
    turret->origin = {120, 0, 25};
    turret->health = 100;
    // The die callback is what marks an entity as a turret in these tests; the weapon choice cases
    // rely on it too.
    turret->die = Turret_Die;
    turret->owner = owner;
    // Registered by hand in the turret list; TearDown empties the list again.
    turrets[0] = turret;
    numturrets = 1;

    int on_turret = 0;
    for (int i = 0; i < 2000; ++i) {
        Bot_FindEnemy(bot);
        ASSERT_TRUE(bot->enemy == turret || bot->enemy == player);
        on_turret += bot->enemy == turret;
    }
    // Four in five of 2000 is 1600, with a spread of about 18, so the band of 150 either way
    // leaves chance no real part.
    EXPECT_GT(on_turret, 1450);
    EXPECT_LT(on_turret, 1750);

    // The bot's own turret, and one owned by a team mate, are never enemies.
    turret->owner = bot;
    Bot_FindEnemy(bot);
    EXPECT_EQ(bot->enemy, player);
    turret->owner = owner;
    // Only the owner and the bot get team 3; the player keeps team 0 and so remains an enemy to
    // fall back on.
    owner->client->resp.team_number = bot->client->resp.team_number = 3;
    Bot_FindEnemy(bot);
    EXPECT_EQ(bot->enemy, player);
}

TEST_F(CombatTest, HearingNeedsANoiseInRangeAndConnectedAreas) {
    start(walled_room);
    Edict* bot = make_client(1, {0, 0, 25});
    Edict* other = make_client(2, {-300, 0, 25}, false);
    // Nothing blocks the view here, yet without a noise there is nothing to hear.
    EXPECT_FALSE(Bot_CanHearClient(bot, other));
    // Any entity that is not null will do as the noise; the first slot is simply at hand.
    other->noise_entity = g_edicts;
    EXPECT_TRUE(Bot_CanHearClient(bot, other));
    // A shot of its own must be seen; behind the wall it is not.
    other->origin = {400, 0, 25};
    // The noise is still set, so the wall at x 300 to 316 is what makes the difference.
    EXPECT_FALSE(Bot_CanHearClient(bot, other));
}

// ---- aiming ----

TEST_F(CombatTest, AimTurnsAtMostNinetyDegreesACall) {
    start(room_with(""));
    Edict* bot = make_client(1, {0, 0, 25});
    struct Case {
        // Heading before the call; the bot stands at (0 0 25), so the point's x and y alone give
        // the wanted yaw.
        float from_yaw;
        vec3 point;
        float expected_yaw;
    } cases[] = {
        {0, {100, 100, 25}, 45},       // within reach: straight there
        {0, {-100, 0, 25}, 90},        // behind: the first of two turns
        {90, {-100, 0, 25}, 180},      // ... and the second
        {0, {0, -100, 25}, 270},       // the short way round, to the right
        {270, {100, 0, 25}, 0},        // across 360: reduced to 0..360
        {-90, {100, -100, 25}, 315},  // a negative heading is reduced first
    };
    for (const Case& c : cases) {
        // The client's view angles and the angles passed in start out equal, so the bot has one
        // clear starting heading.
        bot->client->v_angle = {0, c.from_yaw, 0};
        vec3 angles{0, c.from_yaw, 0};
        Bot_Aim(bot, c.point, angles);
        // Compared without wrapping on purpose: the turn from 270 to 0 has to come out as 0, not
        // 360, which the range checks below also demand.
        EXPECT_NEAR(angles.y, c.expected_yaw, 0.05f) << c.from_yaw;
        EXPECT_GE(angles.y, 0.0f);
        EXPECT_LT(angles.y, 360.0f);
    }
}

// The point is 100 ahead and 100 below the bot, a pitch of 45 degrees. Out of water the pitch must
// stay exactly 0; at water level 2 it must be the full 45.
TEST_F(CombatTest, AimLooksDownOnlyInWaterAndShakesWhenBlind) {
    start(room_with(""));
    Edict* bot = make_client(1, {0, 0, 25});
    vec3 below{100, 0, -75};
    vec3 angles{};
    Bot_Aim(bot, below, angles);
    EXPECT_EQ(angles.x, 0.0f);
    bot->waterlevel = 2;
    Bot_Aim(bot, below, angles);
    // yaw_difference serves for pitch here and accepts 45 whether it is written as 45, -45 or 315.
    EXPECT_NEAR(yaw_difference(angles.x, 0), 45.0f, 0.1f);

    bot->waterlevel = 0;
    bot->client->blind_amount = 1;
    float widest = 0;
    for (int i = 0; i < 200; ++i) {
        // Start again from heading 0 each time; the wanted 45 is then within the 90 degrees of a
        // single call, so whatever is off comes from the shake.
        bot->client->v_angle = {0, 0, 0};
        angles = {};
        Bot_Aim(bot, {100, 100, 25}, angles);
        float off = yaw_difference(angles.y, 45);
        // The shake reaches at most 8 degrees; the extra 0.01 absorbs float rounding.
        EXPECT_LE(off, 8.01f);
        widest = std::max(widest, off);
    }
    // The upper limit alone would also pass with no shake at all, so one clearly wide sample is
    // required.
    EXPECT_GT(widest, 4.0f);
}

// ---- firing ----

TEST_F(CombatTest, AttackFiresOnlyWhenReadyAndAtLiveEnemies) {
    start(room_with(""));
    Edict* bot = make_client(1, {0, 0, 25});
    Edict* enemy = make_client(2, {200, 0, 25}, false);
    bot->enemy = enemy;
    UserCmd cmd{};
    vec3 angles{};

    Bot_Attack(bot, &cmd, angles, enemy->origin);
    EXPECT_EQ(cmd.buttons, button_attack);
    EXPECT_FLOAT_EQ(bot->client->bot_weapon_time, level.time + 0.6f);  // AK42

    cmd = {};
    Bot_Attack(bot, &cmd, angles, enemy->origin);
    EXPECT_EQ(cmd.buttons, 0) << "fired again before the interval";

    // With the timer open again, the missing weapon is the one thing left to hold the shot back.
    bot->client->bot_weapon_time = 0;
    bot->client->pers.weapon = nullptr;
    Bot_Attack(bot, &cmd, angles, enemy->origin);
    EXPECT_EQ(cmd.buttons, 0) << "fired with no weapon";

    bot->client->pers.weapon = row("weapon_ak42");
    enemy->deadflag = DEAD_DEAD;
    Bot_Attack(bot, &cmd, angles, enemy->origin);
    EXPECT_EQ(cmd.buttons, 0);
    // A dead enemy is also dropped, leaving the bot free to choose another.
    EXPECT_EQ(bot->enemy, nullptr);
}

// This gun's interval is 0, so 100 calls at the same level time must all fire. The bot has no
// enemy set, and firing does not depend on one.
TEST_F(CombatTest, HyperblasterFiresEveryFrameWithWideSweep) {
    start(room_with(""));
    Edict* bot = make_client(1, {0, 0, 25});
    bot->client->pers.weapon = row("weapon_hyperblaster");
    bot->client->bot_skill = 5;
    float widest = 0;
    for (int i = 0; i < 100; ++i) {
        // A fresh command for each shot, so that a button left from the previous one cannot pass
        // the check.
        UserCmd cmd{};
        vec3 angles{0, 0, 0};
        Bot_Attack(bot, &cmd, angles, {200, 0, 25});
        ASSERT_EQ(cmd.buttons, button_attack) << "shot " << i;
        EXPECT_LE(yaw_difference(angles.y, 0), 2.5f);
        widest = std::max(widest, yaw_difference(angles.y, 0));
    }
    // The 0.5 limit lies above the 0.2 of other guns, so passing it proves the wide sweep is in
    // use.
    EXPECT_GT(widest, 0.5f);  // skill 5 sweeps +-2.5 with this gun, +-0.2 with others
}

TEST_F(CombatTest, RocketsAimAtTheFeetWithNarrowSpread) {
    start(room_with(""));
    Edict* bot = make_client(1, {0, 0, 25});
    bot->client->bot_skill = 5;
    vec3 target{100, 0, 25};
    for (const char* weapon : {"weapon_ak42", "weapon_rocketlauncher"}) {
        SCOPED_TRACE(weapon);
        bot->client->pers.weapon = row(weapon);
        // The first weapon's shot set the timer and no time passes between the two, so the second
        // would be refused without this.
        bot->client->bot_weapon_time = 0;
        UserCmd cmd{};
        vec3 angles{};
        Bot_Attack(bot, &cmd, angles, target);
        vec3 toward;
        vec3 aimed = target;
        // Ten units lower at a distance of 100 is about 5.7 degrees of pitch, far more than the
        // 0.21 allowed, so aiming at the wrong height cannot pass.
        if (std::strcmp(weapon, "weapon_rocketlauncher") == 0) aimed.z -= 10;
        vectoangles(aimed - bot->origin, toward);
        EXPECT_LE(yaw_difference(angles.x, toward.x), 0.21f);
        EXPECT_LE(yaw_difference(angles.y, 0), 0.21f);
    }
}

TEST_F(CombatTest, FireIntervalsByWeapon) {
    start(room_with(""));
    Edict* bot = make_client(1, {0, 0, 25});
    struct Case {
        const char* weapon;
        float seconds;
    } cases[] = {
        {"weapon_ak42", 0.6f},          {"weapon_supershotgun", 1.0f},   {"ammo_flashgrenades", 0.5f},
        {"weapon_proxyminelauncher", 0.9f}, {"weapon_hominglauncher", 0.8f}, {"weapon_hyperblaster", 0},
        {"weapon_railgun", 1.5f},       {"weapon_bfg", 2.8f},            {"weapon_chainsaw", 0},
        {"ammo_rocketturret", 3.0f},    {"weapon_shotgun", 1.0f},
    };
    for (const Case& c : cases) {
        // The interval depends on the weapon in hand; no ammunition is given for these rows.
        bot->client->pers.weapon = row(c.weapon);
        EXPECT_FLOAT_EQ(Bot_Fire_Freq(bot), c.seconds) << c.weapon;
    }
    bot->client->pers.weapon = nullptr;
    // With no weapon the answer is one second rather than a read through null.
    EXPECT_FLOAT_EQ(Bot_Fire_Freq(bot), 1.0f);
}

// ---- weapon choice ----

enum Range { close_range, mid_range, far_range };

struct WeaponCase {
    const char* what;
    Range range;
    // Classname and count, added to the AK42 that make_client already gives.
    std::vector<std::pair<const char*, int>> inventory;
    // Put in hand directly; it is not added to the inventory.
    const char* holding;
    bool against_turret;
    const char* wanted;  // null: no change asked
};

TEST_F(CombatTest, WeaponChoiceWalksThePriorityListOfTheRange) {
    // Ammunition limits are tested on both sides. The BFG is passed over at 49 cells and taken at
    // 50. At close range 11 cells choose the hyperblaster and 10 choose the vortex, or the next
    // weapon down the list when there is no vortex.
    const WeaponCase cases[] = {
        {"close: the sword first", close_range, {{"weapon_sword", 1}, {"weapon_railgun", 1}, {"ammo_slugs", 5}},
         "weapon_ak42", false, "weapon_sword"},
        {"far: railgun without slugs is passed", far_range,
         {{"weapon_railgun", 1}, {"weapon_buzzsaw", 1}, {"ammo_buzzes", 3}}, "weapon_ak42", false, "weapon_buzzsaw"},
        {"far: BFG needs 50 cells", far_range, {{"weapon_bfg", 1}, {"ammo_cells", 49}, {"weapon_crossbow", 1},
                                                {"ammo_arrows", 5}}, "weapon_ak42", false, "weapon_crossbow"},
        {"far: BFG with 50 cells", far_range, {{"weapon_bfg", 1}, {"ammo_cells", 50}}, "weapon_ak42", false,
         "weapon_bfg"},
        {"close: cell rule takes the hyperblaster over 10 cells", close_range,
         {{"weapon_hyperblaster", 1}, {"ammo_cells", 11}, {"ammo_vortex", 1}}, "weapon_ak42", false,
         "weapon_hyperblaster"},
        {"close: cell rule takes the vortex at 10 cells", close_range,
         {{"weapon_hyperblaster", 1}, {"ammo_cells", 10}, {"ammo_vortex", 1}}, "weapon_ak42", false, "ammo_vortex"},
        {"close: no vortex and 10 cells goes on down the list", close_range,
         {{"weapon_hyperblaster", 1}, {"ammo_cells", 10}, {"weapon_crossbow", 1}, {"ammo_arrows", 2}}, "weapon_ak42",
         false, "weapon_crossbow"},
        {"mid: the poison crossbow held is kept", mid_range, {{"weapon_poisoncrossbow", 1}, {"ammo_poisonarrows", 9}},
         "weapon_poisoncrossbow", false, nullptr},
        {"mid: turret first", mid_range, {{"ammo_rocketturret", 1}, {"weapon_railgun", 1}, {"ammo_slugs", 5}},
         "weapon_ak42", false, "ammo_rocketturret"},
        {"mid: against a turret, AK42 over airgun and grenades", mid_range,
         {{"weapon_airfist", 1}, {"ammo_flashgrenades", 3}, {"weapon_flashgrenadelauncher", 1},
          {"ammo_poisongrenades", 3}, {"weapon_poisongrenadelauncher", 1}},
         "weapon_airfist", true, "weapon_ak42"},
        {"mid: the airgun when the enemy is a player", mid_range, {{"weapon_airfist", 1}, {"ammo_flashgrenades", 3}},
         "weapon_ak42", false, "weapon_airfist"},
        {"close: against a turret with grenades only", close_range,
         {{"ammo_flashgrenades", 3}, {"weapon_flashgrenadelauncher", 1}}, "ammo_flashgrenades", true, "weapon_ak42"},
        {"close tail: flash launcher", close_range, {{"ammo_flashgrenades", 3}, {"weapon_flashgrenadelauncher", 1}},
         "weapon_ak42", false, "weapon_flashgrenadelauncher"},
        {"close tail: poison launcher beside flash grenades", close_range,
         {{"ammo_flashgrenades", 3}, {"ammo_poisongrenades", 3}, {"weapon_poisongrenadelauncher", 1}}, "weapon_ak42",
         false, "weapon_poisongrenadelauncher"},
        {"close tail: hand flash grenades", close_range, {{"ammo_flashgrenades", 3}}, "weapon_ak42", false,
         "ammo_flashgrenades"},
        {"close tail: hand poison grenades", close_range, {{"ammo_poisongrenades", 3}}, "weapon_ak42", false,
         "ammo_poisongrenades"},
        {"common tail: hand flash grenades", far_range, {{"ammo_flashgrenades", 3}}, "weapon_ak42", false,
         "ammo_flashgrenades"},
        {"common tail: hand poison grenades, not at a turret", far_range, {{"ammo_poisongrenades", 3}},
         "ammo_poisongrenades", true, "weapon_ak42"},
        {"nothing better than the AK42 held", far_range, {}, "weapon_ak42", false, nullptr},
    };
    start(room_with(""));
    for (const WeaponCase& c : cases) {
        SCOPED_TRACE(c.what);
        numplayers = 0;
        Edict* bot = make_client(1, {0, 0, 25});
        for (const auto& [classname, count] : c.inventory) give(bot, classname, count);
        bot->client->pers.weapon = row(c.holding);
        Edict* enemy = G_Spawn();
        enemy->health = 100;
        // The same spot for every row: the range under test is set by which function is called
        // below, not by this distance.
        enemy->origin = {300, 0, 25};
        if (c.against_turret) enemy->die = Turret_Die;
        bot->enemy = enemy;
        switch (c.range) {
            case close_range: Bot_BestCloseWeapon(bot); break;
            case mid_range: Bot_BestMidWeapon(bot); break;
            case far_range: Bot_BestFarWeapon(bot); break;
        }
        // The cleared client record starts with no new weapon, so null means that the call asked
        // for no change.
        EXPECT_EQ(bot->client->newweapon, c.wanted ? row(c.wanted) : nullptr);
        // Return the slot, as every row spawns its own enemy; make_client clears the bot's pointer
        // to it before the next row uses it.
        G_FreeEdict(enemy);
    }
}

// The railgun with slugs is there as the better choice, so keeping the held weapon shows the
// exception at work. It holds only while there is something left to place or fire: at a count of 0
// the railgun is asked for.
TEST_F(CombatTest, WithoutAnEnemyTurretsAndMinesStayInHand) {
    start(room_with(""));
    Edict* bot = make_client(1, {0, 0, 25});
    give(bot, "weapon_railgun", 1);
    give(bot, "ammo_slugs", 10);
    struct Case {
        const char* holding;
        std::vector<std::pair<const char*, int>> extra;
        bool kept;
    } cases[] = {
        {"ammo_rocketturret", {{"ammo_rocketturret", 1}}, true},
        {"ammo_laserturret", {{"ammo_laserturret", 1}}, true},
        {"weapon_proxyminelauncher", {{"weapon_proxyminelauncher", 1}, {"ammo_proxymines", 4}}, true},
        {"weapon_proxyminelauncher", {{"weapon_proxyminelauncher", 1}, {"ammo_proxymines", 0}}, false},
        {"ammo_rocketturret", {{"ammo_rocketturret", 0}}, false},
    };
    for (const Case& c : cases) {
        // The bot is not rebuilt between rows, so the last request must be cleared by hand.
        bot->client->newweapon = nullptr;
        // Counts are overwritten, not added, and carry over from row to row. The later rows with 0
        // thus undo the 4 mines and the rocket turret given earlier, so their order matters.
        for (const auto& [classname, count] : c.extra) give(bot, classname, count);
        bot->client->pers.weapon = row(c.holding);
        Bot_BestFarWeapon(bot);
        EXPECT_EQ(bot->client->newweapon, c.kept ? nullptr : row("weapon_railgun")) << c.holding;
    }
}

// ---- pain ----

TEST_F(CombatTest, PainTurnsTheBotOnItsAttacker) {
    start(room_with(""));
    Edict* bot = make_client(1, {0, 0, 25});
    // Behind the bot, beyond 200 and silent: Bot_FindEnemy would not pick it, so the turn has to
    // come from the pain itself.
    Edict* attacker = make_client(2, {-300, 0, 25}, false);
    // A gesture still running for three seconds, which the pain must cut short.
    bot->client->bot_gesture_time = level.time + 3;
    bot_pain(bot, attacker, 0, 10);
    EXPECT_EQ(bot->enemy, attacker);
    EXPECT_EQ(bot->client->bot_gesture_time, 0.0f);

    bot->enemy = nullptr;
    // Neither the bot's own damage nor the world's may become an enemy; the check after the two
    // calls covers both.
    bot_pain(bot, bot, 0, 10);
    bot_pain(bot, g_edicts, 0, 10);  // the world
    EXPECT_EQ(bot->enemy, nullptr);

    attacker->client->invisible_framenum = float(level.framenum + 100);
    int turned = 0;
    for (int i = 0; i < 1000; ++i) {
        // Cleared each time so that one turn is not counted again in later calls.
        bot->enemy = nullptr;
        bot_pain(bot, attacker, 0, 10);
        turned += bot->enemy == attacker;
    }
    // The band is centred on 300 in 1000: pain from an invisible attacker turns the bot about
    // three times in ten, much more often than the one in a hundred by sight.
    EXPECT_GT(turned, 230);
    EXPECT_LT(turned, 370);
}

}  // namespace
}  // namespace bottest
