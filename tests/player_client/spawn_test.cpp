// Start inventory, spawn points, placing the player, respawning and the
// corpse queue.
#include <algorithm>
#include <set>

#include "items/items.h"
#include "player_client/client_fixture.h"

namespace clienttest {
namespace {

// Checks what a player carries when a life starts, which spot he is given, how he is placed there
// and what he leaves behind on respawning. Most tests connect a real client, then write health,
// origin or flags straight into his entity and call the module's functions on it, so no fight has
// to be played out. SpotTest adds a map with four known spots for the rules of choice. count_of
// gives -1 for an item that was not found, so a missing item cannot pass for one held zero times.
int count_of(Client* client, const ItemDef* item) { return item ? client->pers.inventory[item_index(item)] : -1; }

TEST_F(ClientTest, StartInventoryFollowsTheStartSettings) {
    // A weapon setting works as a switch while an item count is taken as a number: crossbow 2
    // grants one of each crossbow, and body armour 5 grants one, but quad damage 3 grants three.
    // Fractions are cut, so 2.7 turrets become 2.
    start("box", {{"start_rocketlauncher", "1"},
                  {"start_crossbow", "2"},
                  {"start_ammo_rockets", "25.9"},
                  {"start_ammo_lasergrenades", "7"},
                  {"start_defenceturret", "2.7"},
                  {"start_bodyarmor", "5"},
                  {"start_quaddamage", "3"},
                  {"start_ammo_shells", "-4"}});
    int n = server->connect("Joe");
    ASSERT_NE(n, 0);
    Client* client = client_of(n);

    ASSERT_NE(it_ak42, nullptr);
    // No setting asks for this weapon; it is granted anyway and is the current, the previous and
    // the selected one, so none of the three fields starts empty.
    EXPECT_EQ(client->pers.weapon, it_ak42);
    EXPECT_EQ(client->pers.lastweapon, it_ak42);
    EXPECT_EQ(client->pers.selected_item, item_index(it_ak42));
    EXPECT_EQ(count_of(client, it_ak42), 1);

    EXPECT_EQ(count_of(client, it_rocketlauncher), 1);
    EXPECT_EQ(count_of(client, it_hominglauncher), 1);
    EXPECT_EQ(count_of(client, it_crossbow), 1);
    EXPECT_EQ(count_of(client, it_poisoncrossbow), 1);
    EXPECT_EQ(count_of(client, it_explosivecrossbow), 1);
    EXPECT_EQ(count_of(client, it_rockets), 25);  // no carry limit applied, truncated
    EXPECT_EQ(count_of(client, it_lasermines), 7);
    EXPECT_EQ(count_of(client, FindItem("automatic defence turret")), 2);
    EXPECT_EQ(count_of(client, FindItemByClassname("item_armor_body")), 1);
    EXPECT_EQ(count_of(client, FindItemByClassname("item_quad")), 3);
    // Settings at 0 or below grant nothing.
    EXPECT_EQ(count_of(client, it_shells), 0);
    EXPECT_EQ(count_of(client, it_sword), 0);
    EXPECT_EQ(count_of(client, it_railgun), 0);

    // Indexed by ammo kind. The rest of a short initialiser is filled with zeros, so a newly added
    // kind fails here until its limit is entered.
    const int limits[num_ammo_kinds] = {200, 100, 50, 50, 200, 50, 100, 50, 50, 50, 50, 50, 50, 50, 50, 50, 1, 1, 1};
    for (int kind = 0; kind < num_ammo_kinds; ++kind) EXPECT_EQ(client->pers.max_ammo[kind], limits[kind]) << kind;

    Edict* ent = ent_of(n);
    EXPECT_EQ(ent->health, 100);
    EXPECT_EQ(ent->max_health, 100);
    EXPECT_EQ(client->gunindex, server->model_index_of(it_ak42->view_model));

    // Every life starts again from the start inventory.
    client->pers.inventory[item_index(it_rockets)] = 3;
    ent->health = 0;
    respawn(ent);
    EXPECT_EQ(count_of(client, it_rockets), 25);
}

TEST_F(ClientTest, PlacedPlayerStandsAboveTheSpotFacingItsYaw) {
    start("single_spawn");
    int n = server->connect("Joe");
    ASSERT_NE(n, 0);
    Edict* ent = ent_of(n);
    Client* client = client_of(n);
    EXPECT_STREQ(ent->classname, "player");
    EXPECT_EQ(ent->origin, (vec3{0, 0, 35}));
    EXPECT_EQ(ent->angles, (vec3{0, 90, 0}));
    EXPECT_EQ(client->viewangles, (vec3{0, 90, 0}));
    // The yaw as a 16-bit angle, where 65536 is a full turn: 90 * 65536 / 360 = 16384. The cast
    // matters from 180 degrees on, where the value no longer fits a signed 16-bit number.
    EXPECT_EQ(client->delta_angles[1], int16_t(90 * 65536 / 360));
    EXPECT_EQ(ent->modelindex, 255);
    EXPECT_EQ(ent->skinnum & 255, n - 1);  // the shown weapon rides in the upper bits
    EXPECT_EQ(ent->solid, SOLID_BBOX);
    EXPECT_EQ(ent->clipmask, mask_player_solid);
    EXPECT_EQ(ent->takedamage, DAMAGE_AIM);
    EXPECT_EQ(ent->viewheight, 22);
    EXPECT_EQ(ent->mins, (vec3{-16, -16, -24}));
    EXPECT_EQ(ent->maxs, (vec3{16, 16, 32}));
    EXPECT_NE(ent->area[0], nullptr);  // linked
    EXPECT_EQ(client->route_pos, -1);
    EXPECT_EQ(client->route[99], -1);
    EXPECT_EQ(client->grenades_on, 1);
}

TEST_F(ClientTest, SpawnProtectionLastsTenFramesPerSecondOfTheSetting) {
    struct Case {
        const char* seconds;
        int frames;
    };
    for (const Case& c : {Case{"3", 30}, Case{"0", 0}, Case{"-1", 0}}) {
        SCOPED_TRACE(c.seconds);
        start("box", {{"start_invulnerable_time", c.seconds}});
        // Running some frames first makes level.framenum differ from zero, so an end counted from
        // the present frame can be told from an absolute one. With "3" the end lies 3 * 10 = 30
        // frames ahead; without protection the field is plain 0, not the present frame.
        server->run_frames(5);
        int n = server->connect("Joe");
        ASSERT_NE(n, 0);
        float until = client_of(n)->invincible_framenum;
        if (c.frames)
            EXPECT_EQ(until - level.framenum, c.frames);
        else
            EXPECT_EQ(until, 0);
        stop();
    }
}

TEST_F(ClientTest, SecondPlayerAtASingleSpotTelefragsTheFirst) {
    start("single_spawn", {{"maxclients", "4"}, {"start_invulnerable_time", "3"}});
    int a = server->connect("A");
    ASSERT_NE(a, 0);
    // Three frames use up little of the 30 that the setting of 3 seconds grants, so A is still
    // protected when B arrives on the same spot.
    server->run_frames(3);
    int b = server->connect("B");
    ASSERT_NE(b, 0);
    EXPECT_LE(ent_of(a)->health, 0);  // spawn protection does not stop a telefrag
    EXPECT_GT(ent_of(b)->health, 0);
    EXPECT_EQ(ent_of(b)->origin, (vec3{0, 0, 35}));
}

TEST_F(ClientTest, RespawnLeavesABodyAndPausesPrediction) {
    start("box", {{"maxclients", "2"}});
    int n = server->connect("Joe");
    ASSERT_NE(n, 0);
    server->run_frames(4);
    Edict* ent = ent_of(n);
    // Joe is moved away from his spawn point and given an unusual frame, so the body can be
    // recognised as a copy of him made before he was placed again.
    ent->origin = {100, 50, 24};
    ent->frame = 7;
    ent->health = -10;
    ent->deadflag = DEAD_DEAD;
    ent->svflags |= SVF_DEADMONSTER;  // as a death leaves it
    respawn(ent);

    // The bodies follow the client entities directly: with two clients the first body is entity 3.
    Edict* body = ent_of(game.maxclients + 1);
    EXPECT_STREQ(body->classname, "bodyque");
    EXPECT_EQ(body->origin, (vec3{100, 50, 24}));
    EXPECT_EQ(body->frame, 7);
    EXPECT_EQ(body->modelindex, 255);
    EXPECT_EQ(body->number, game.maxclients + 1);
    // The body does not inherit the -10; it starts with health of its own and can be damaged
    // further. Its client pointer must be null, since it is no longer the player.
    EXPECT_EQ(body->health, 100);
    EXPECT_EQ(body->takedamage, DAMAGE_YES);
    EXPECT_NE(body->die, nullptr);
    EXPECT_EQ(body->client, nullptr);
    EXPECT_NE(body->area[0], nullptr);

    Client* client = client_of(n);
    EXPECT_EQ(ent->health, 100);
    EXPECT_EQ(ent->deadflag, DEAD_NO);
    EXPECT_EQ(ent->event, event_teleport);
    EXPECT_EQ(client->pm_flags, moveflag_teleport_pause);
    EXPECT_EQ(client->pm_time, 14);
    EXPECT_EQ(client->respawn_time, level.time);
    EXPECT_EQ(ent->origin, (vec3{0, 0, 35}));

    // The queue uses its eight bodies in turn.
    for (int i = 1; i < body_queue_size; ++i) respawn(ent);
    EXPECT_EQ(level.body_que, 0);
    respawn(ent);
    EXPECT_EQ(level.body_que, 1);
}

TEST_F(ClientTest, BodyGibsOnlyBelowMinusFifty) {
    start("box");
    int n = server->connect("Joe");
    ASSERT_NE(n, 0);
    Edict* ent = ent_of(n);
    ent->health = -10;
    ent->svflags |= SVF_DEADMONSTER;
    respawn(ent);
    Edict* body = ent_of(game.maxclients + 1);
    ASSERT_NE(body->die, nullptr);
    ASSERT_EQ(body->takedamage, DAMAGE_YES);

    // 150 points leave a body of 100 health at -50: still whole.
    body->health = 100 - 150;
    server->clear_events();
    body->die(body, g_edicts, g_edicts, 150, body->origin);
    EXPECT_EQ(body->takedamage, DAMAGE_YES);
    EXPECT_TRUE(server->find_events<host::SoundEvent>().empty());

    // One point more gives -51, the first value that gibs. The body then takes no more damage, so
    // it cannot be gibbed a second time.
    body->health = 100 - 151;
    vec3 before = body->origin;
    body->die(body, g_edicts, g_edicts, 151, body->origin);
    EXPECT_EQ(body->takedamage, DAMAGE_NO);
    auto sounds = server->find_events<host::SoundEvent>();
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0]->sound, "misc/udeath.wav");
    EXPECT_EQ(sounds[0]->channel, channel_body);
    EXPECT_EQ(body->modelindex, server->model_index_of("models/objects/gibs/skull/tris.md2"));
    EXPECT_EQ(body->origin.z, before.z - 48 + 32);  // lowered, then raised as a head
}

// Four spots in entity order at the corners of the "spawns" map.
class SpotTest : public ClientTest {
protected:
    // corners points into the entity array of this map. A test that starts another map has to
    // collect the spots again.
    void SetUp() override {
        ClientTest::SetUp();
        start("spawns", {{"maxclients", "4"}});
        corners = spots("info_player_deathmatch");
        ASSERT_EQ(corners.size(), 4u);
    }
    // Finds the set of spots that the random choice can reach. If two spots are open at even odds,
    // 400 tries all miss one of them with a chance of 2 in 2^400, so callers can compare whole
    // sets.
    std::set<Edict*> random_picks(int tries = 400) {
        std::set<Edict*> picked;
        for (int i = 0; i < tries; ++i) picked.insert(SelectRandomDeathmatchSpawnPoint());
        return picked;
    }
    std::vector<Edict*> corners;
};

TEST_F(SpotTest, RandomSpotSkipsTheTwoNearestLivingPlayers) {
    // Nobody alive: no spot is excluded, yet the count still drops by two.
    EXPECT_EQ(random_picks(), (std::set<Edict*>{corners[0], corners[1]}));

    int n = server->connect("Joe");
    ASSERT_NE(n, 0);
    Edict* ent = ent_of(n);
    // Standing on corner 0, Joe is nearest to that spot, at range 0, and next nearest to corner 1.
    // Those two are excluded, which leaves 2 and 3.
    ent->origin = corners[0]->origin;
    EXPECT_EQ(PlayersRangeFromSpot(corners[0]), 0);
    EXPECT_EQ(random_picks(), (std::set<Edict*>{corners[2], corners[3]}));

    // The dead do not count.
    ent->health = 0;
    // This large number is the range reported when no living player is found, so such a spot
    // counts as far from everyone.
    EXPECT_EQ(PlayersRangeFromSpot(corners[0]), 9999999);
    EXPECT_EQ(random_picks(), (std::set<Edict*>{corners[0], corners[1]}));
}

TEST_F(SpotTest, FarthestSpotIsTheOneFarthestFromEveryone) {
    EXPECT_EQ(SelectFarthestDeathmatchSpawnPoint(), corners[0]);  // all equal: the first
    int n = server->connect("Joe");
    ASSERT_NE(n, 0);
    ent_of(n)->origin = corners[0]->origin;
    // Corners 0 and 2 lie across the diagonal from each other, as do 3 and 1, so each position has
    // one clear answer.
    EXPECT_EQ(SelectFarthestDeathmatchSpawnPoint(), corners[2]);
    ent_of(n)->origin = corners[3]->origin;
    EXPECT_EQ(SelectFarthestDeathmatchSpawnPoint(), corners[1]);

    // With this dmflags value SelectSpawnPoint takes the farthest spot instead of a random one.
    // Joe still stands at corner 3, hence corner 1, and the origin handed back is 9 units above
    // the spot.
    server->force_cvar("dmflags", "512");
    vec3 origin, angles;
    SelectSpawnPoint(ent_of(n), origin, angles);
    EXPECT_EQ(origin, (corners[1]->origin + vec3{0, 0, 9}));
    EXPECT_EQ(angles, corners[1]->angles);
}

TEST_F(SpotTest, OneOrTwoSpotsMayAllBeChosen) {
    // With only two spots left, excluding the two nearest would leave none, so the exclusion is
    // dropped and even the spot Joe stands on may be picked.
    G_FreeEdict(corners[3]);
    G_FreeEdict(corners[2]);
    int n = server->connect("Joe");
    ASSERT_NE(n, 0);
    ent_of(n)->origin = corners[0]->origin;
    EXPECT_EQ(random_picks(), (std::set<Edict*>{corners[0], corners[1]}));
    G_FreeEdict(corners[1]);
    EXPECT_EQ(random_picks(20), (std::set<Edict*>{corners[0]}));
}

TEST_F(ClientTest, StartSpotsServeWhenThereIsNoDeathmatchSpot) {
    const char* world = R"({ "classname" "worldspawn" "message" "Bare"
"_box" "-256 -256 -16 256 256 0" })";
    // The first start spot has a targetname and is passed over for the second, although it comes
    // earlier. The player ends 10 units above the spot, 25 + 10 = 35.
    start_text(std::string(world) + R"(
{ "classname" "info_player_start" "origin" "64 0 25" "targetname" "named" }
{ "classname" "info_player_start" "origin" "-64 0 25" }
)");
    int n = server->connect("Joe");
    ASSERT_NE(n, 0);
    EXPECT_EQ(ent_of(n)->origin, (vec3{-64, 0, 35}));  // the first one without a targetname
    stop();

    start_text(world);
    // The result is not checked: with no spot of either kind the join ends in the host's error
    // state, which the next lines examine.
    server->connect("Joe");
    EXPECT_TRUE(server->error_happened());
    EXPECT_EQ(server->error_text(), "Couldn't find spawn point \n");
}

TEST_F(ClientTest, LevelChangeKeepsHealthAndPowerArmorInTheRecord) {
    start("box");
    int n = server->connect("Joe");
    ASSERT_NE(n, 0);
    Edict* ent = ent_of(n);
    ent->health = 57;
    ent->max_health = 120;
    // Two flags are set, but only power armor is expected in the record; god mode must not follow
    // the player to the next level.
    ent->flags |= FL_POWER_ARMOR | FL_GODMODE;
    SaveClientData();
    Client* client = client_of(n);
    EXPECT_EQ(client->pers.saved_health, 57);
    EXPECT_EQ(client->pers.saved_max_health, 120);
    EXPECT_EQ(client->pers.saved_flags, FL_POWER_ARMOR);

    // The entity is spoiled on purpose, so that the 57 and the flag can only come back from the
    // saved record.
    ent->health = 1;
    ent->flags = 0;
    FetchClientEntData(ent);
    EXPECT_EQ(ent->health, 57);
    EXPECT_EQ(ent->max_health, 120);
    EXPECT_EQ(ent->flags, FL_POWER_ARMOR);
}

}  // namespace
}  // namespace clienttest
