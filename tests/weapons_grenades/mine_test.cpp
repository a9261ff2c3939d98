// Laser mines and proximity mines: sticking, arming, the trip-wire, their
// lives from "lasertime", being shot, hunting, dormancy and their targets.
#include <algorithm>
#include <vector>

#include "grenade_fixture.h"

namespace grenadetest {
namespace {

// Puts laser and proximity mines into the weapon range, runs server frames until they settle, then
// checks their fields, the effects sent and the harm done to boxes and players. The two helpers
// bring a mine to its working state and note level.time on the way, so lives and delays can be
// measured from attached_at or launched_at. Settings such as "lasertime" are forced before a mine
// is thrown, and looping tests call start() per case, so entity pointers must not be carried from
// one case to the next. Where flight would only add chance, LaserMine_Touch and Valid_Target are
// called by hand.
class MineTest : public GrenadeTest {
protected:
    // Throws a laser mine at the +x wall and runs until it sticks; returns it.
    Edict* stick_laser_mine(Edict* thrower) {
        thrower->origin = {380, -150, 25};
        // An origin written by hand counts for traces and touches only after linkentity, so both
        // moves of the thrower are followed by a relink.
        gi.linkentity(thrower);
        vec3 start = thrower->origin + vec3{8, 0, 14};
        fire_lasermine2(thrower, start, {1, 0, 0}, 125, 400, 0, 165, false);
        // Out of the beam's line once it is thrown.
        thrower->origin = {-400, 150, 25};
        gi.linkentity(thrower);
        Edict* mine = find_class("lasermine");
        EXPECT_NE(mine, nullptr);
        if (!mine) return nullptr;
        // Movetype NONE is the sign that the mine has stuck. A frame is 0.1 s, so it gets at most
        // 2 s to reach the wall.
        EXPECT_TRUE(run_until([&] { return mine->movetype == MOVETYPE_NONE; }, 20));
        // Read after the wait, so the laser mine's life is counted from the moment it stuck and
        // not from the throw.
        attached_at = level.time;
        return mine;
    }

    // Launches a proximity mine at the floor by the shooter and runs until it lands.
    Edict* land_proxy_mine(Edict* shooter, vec3 at) {
        fire_proxymine(shooter, at, {0, 0, -1}, 120, 600, 160);
        Edict* mine = nullptr;
        // The mine is known by its owner and die function, above the client slots. The scan runs
        // downwards and stops at the first match, so a shooter with several mines gets the one in
        // the highest slot, which need not be the newest.
        for (int i = globals.num_edicts - 1; i > game.maxclients && !mine; --i)
            if (g_edicts[i].inuse && g_edicts[i].owner == shooter && g_edicts[i].die == Proxy_Die) mine = g_edicts + i;
        EXPECT_NE(mine, nullptr);
        if (!mine) return nullptr;
        // Taken before the landing wait, because a proximity mine's life is measured from its
        // launch.
        launched_at = level.time;
        // Throwing the launch velocity away lets the mine settle from `at`, so tests can choose
        // its resting place through that point.
        mine->velocity = vec3_origin;
        // The switch to Proxy_Think marks the end of the landing phase. Tests that look for
        // hunting or ageing need the mine in this state.
        EXPECT_TRUE(run_until([&] { return mine->think == Proxy_Think; }, 30));
        return mine;
    }

    float attached_at = 0;
    float launched_at = 0;
};

TEST_F(MineTest, LaserMineSticksArmsInTwoSecondsAndTripsOnce) {
    Edict* owner = place_player(1, "Owner", {});
    Edict* mine = stick_laser_mine(owner);
    ASSERT_NE(mine, nullptr);
    Edict* beam = mine->partner;
    ASSERT_NE(beam, nullptr);
    EXPECT_STREQ(beam->classname, "ravoklaser");
    // The pair is linked both ways: partner leads from the mine to its beam, owner from the beam
    // back to the mine.
    EXPECT_EQ(beam->owner, mine);
    // The mine sits on the +x wall, so the beam must run along -x, back into the room.
    EXPECT_NEAR(beam->movedir.x, -1, 1e-3);
    EXPECT_NEAR(beam->movedir.y, 0, 1e-3);
    EXPECT_NEAR(beam->movedir.z, 0, 1e-3);
    EXPECT_EQ(mine->health, 150);
    EXPECT_EQ(mine->solid, SOLID_BBOX);
    EXPECT_EQ(mine->sound, 0);
    EXPECT_EQ(beam->sound, gi.soundindex("world/laser.wav"));
    // One of five packed colours is accepted, so the result does not hang on which one was picked.
    // They all have the top bit set, hence the unsigned cast before comparing.
    const uint32_t colours[] = {0xf2f2f0f0u, 0xd0d1d2d3u, 0xf3f3f1f1u, 0xdcdddedfu, 0xe0e1e2e3u};
    EXPECT_NE(std::find(std::begin(colours), std::end(colours), uint32_t(beam->skinnum)), std::end(colours));

    // Arming: dark and harmless, even with something in the way.
    Edict* thing = place_thing({200, beam->origin.y, beam->origin.z}, 16);
    // 18 frames are 1.8 s, just short of the two seconds of arming; the wait below allows up to
    // 2.3 s in all.
    server->run_frames(18);
    EXPECT_TRUE(beam->svflags & SVF_NOCLIENT);
    EXPECT_EQ(thing->health, 5000);
    EXPECT_TRUE(effects(fx_laser_sparks).empty());

    // Armed: the first thing across it takes 200 and the beam blows.
    ASSERT_TRUE(run_until([&] { return !beam->inuse; }, 5));
    EXPECT_EQ(thing->health, 4800);
    EXPECT_EQ(effects(fx_explosion).size(), 1u);
    EXPECT_TRUE(mine->inuse);
    // The mine outlives its beam for a moment: it is still there when the beam blows and must be
    // gone two frames later.
    server->run_frames(2);
    EXPECT_FALSE(mine->inuse);
}

TEST_F(MineTest, ArmedBeamReachesTheFarWallAndSparksThere) {
    Edict* owner = place_player(1, "Owner", {});
    Edict* mine = stick_laser_mine(owner);
    ASSERT_NE(mine, nullptr);
    Edict* beam = mine->partner;
    // 2.2 s after sticking the beam is armed, and nothing stands in its line, since the thrower
    // was moved to y 150 while the beam runs at y -150.
    server->run_frames(22);
    ASSERT_TRUE(beam->inuse);
    EXPECT_FALSE(beam->svflags & SVF_NOCLIENT);
    // old_origin holds the far end of the beam, here the opposite wall at x -512.
    EXPECT_NEAR(beam->old_origin.x, -512, 1);
    auto sparks = effects(fx_laser_sparks);
    ASSERT_FALSE(sparks.empty());
    // Only the lowest byte of the packed colour goes to the sparks: 0xf2f2f0f0 gives 0xf0,
    // 0xd0d1d2d3 gives 0xd3.
    EXPECT_EQ(uint8_t(sparks.back()->color), uint8_t(beam->skinnum));
}

// A laser mine is given two seconds more than its beam. Zero, negative and NaN settings fall back
// to 60 s for the beam, so 62 for its mine, and to 100 s for a proximity mine.
TEST_F(MineTest, LivesFollowLasertime) {
    struct Case {
        const char* lasertime;
        float beam_life, laser_mine_life, proxy_life;
    } cases[] = {
        {"5", 5, 7, 5},
        {"0", 60, 62, 100},
        {"-3", 60, 62, 100},
        {"nan", 60, 62, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lasertime);
        start();
        server->force_cvar("lasertime", c.lasertime);
        Edict* owner = place_player(1, "Owner", {});
        Edict* mine = stick_laser_mine(owner);
        ASSERT_NE(mine, nullptr);
        ASSERT_NE(mine->partner, nullptr);
        // delay and nextthink are absolute level times, so the start is subtracted. EXPECT_NEAR
        // fails on a NaN difference, so the "nan" row would show a setting that leaked through.
        EXPECT_NEAR(mine->partner->delay - attached_at, c.beam_life, 0.01);
        EXPECT_NEAR(mine->nextthink - attached_at, c.laser_mine_life, 0.01);
        Edict* proxy = land_proxy_mine(owner, {-300, 100, 20});
        ASSERT_NE(proxy, nullptr);
        EXPECT_NEAR(proxy->delay - launched_at, c.proxy_life, 0.01);
    }
    // With the short life the beam really blows when its time is up.
    start();
    server->force_cvar("lasertime", "3");
    Edict* owner = place_player(1, "Owner", {});
    Edict* mine = stick_laser_mine(owner);
    ASSERT_NE(mine, nullptr);
    Edict* beam = mine->partner;
    // At 2.8 s the beam must still be there; the next four frames take it past its 3 s.
    server->run_frames(28);
    EXPECT_TRUE(beam->inuse);
    ASSERT_TRUE(run_until([&] { return !beam->inuse; }, 4));
    EXPECT_EQ(effects(fx_explosion).size(), 1u);
}

TEST_F(MineTest, LaserMineHealthDecidesWhetherItCanBeShot) {
    for (const char* setting : {"150", "0"}) {
        SCOPED_TRACE(setting);
        start();
        server->force_cvar("lasermine_health", setting);
        Edict* owner = place_player(1, "Owner", {});
        Edict* mine = stick_laser_mine(owner);
        ASSERT_NE(mine, nullptr);
        // Found by class and not through partner, which is null in the "0" case although the beam
        // exists.
        Edict* beam = find_class("ravoklaser");
        ASSERT_NE(beam, nullptr);
        if (std::string(setting) == "0") {
            EXPECT_EQ(mine->solid, SOLID_NOT);
            EXPECT_EQ(mine->takedamage, DAMAGE_NO);
            EXPECT_EQ(mine->partner, nullptr);
            continue;
        }
        Edict* shooter = place_thing({0, 100, 40}, 8);
        // Stands 40 units from the mine, close enough that a blast would show in its health.
        Edict* neighbour = place_thing(mine->origin + vec3{-40, 0, 0}, 8);
        // 149 of 150 leaves one point, and the next hit takes it. The mine and its beam then go
        // inside T_Damage itself, as no frame is run before the checks.
        T_Damage(mine, shooter, shooter, {1, 0, 0}, mine->origin, vec3_origin, 149, 0, DAMAGE_NO_ARMOR, MOD_HIT);
        EXPECT_TRUE(mine->inuse);
        T_Damage(mine, shooter, shooter, {1, 0, 0}, mine->origin, vec3_origin, 1, 0, DAMAGE_NO_ARMOR, MOD_HIT);
        EXPECT_FALSE(mine->inuse);
        EXPECT_FALSE(beam->inuse);
        EXPECT_EQ(effects(fx_rocket_explosion).size(), 1u);
        EXPECT_EQ(neighbour->health, 5000);  // a destroyed mine does no damage
    }
}

TEST_F(MineTest, LaserMineBlowsOnSpawnPointsDoorsAndPlatsAndBouncesOffBodies) {
    // The upper-case FUNC_PLAT row shows that class names are compared without regard to case. The
    // player row bounces although it has a plane, and func_wall is passed without one.
    struct Case {
        const char* classname;
        bool takes_damage;
        bool with_plane;
        bool blows;
    } cases[] = {
        {"info_player_deathmatch", false, true, true},
        {"info_player_start", false, true, true},
        {"func_door", false, true, true},
        {"FUNC_PLAT", false, true, true},
        {"player", true, true, false},
        {"func_wall", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.classname);
        start();
        Edict* owner = place_player(1, "Owner", {-400, -150, 25});
        // The mine is touched where it was thrown, in the middle of the room, before a frame has
        // moved it.
        fire_lasermine2(owner, {0, -150, 40}, {1, 0, 0}, 125, 400, 0, 165, false);
        Edict* mine = find_class("lasermine");
        ASSERT_NE(mine, nullptr);
        Edict* other = G_Spawn();
        other->classname = const_cast<char*>(c.classname);
        other->takedamage = c.takes_damage ? DAMAGE_AIM : DAMAGE_NO;
        // A box 30 units ahead tells a real blast from a mine that merely vanished.
        Edict* near_thing = place_thing({30, -150, 40}, 8);
        Plane plane{};
        plane.normal = {-1, 0, 0};
        LaserMine_Touch(mine, other, c.with_plane ? &plane : nullptr, nullptr);
        EXPECT_EQ(!mine->inuse, c.blows);
        EXPECT_EQ(effects(fx_explosion).size(), c.blows ? 1u : 0u);
        EXPECT_EQ(near_thing->health < 5000, c.blows);
        if (!c.blows) {
            EXPECT_EQ(mine->movetype, MOVETYPE_BOUNCE);
            EXPECT_EQ(find_class("ravoklaser"), nullptr);
        }
    }
}

TEST_F(MineTest, ProximityMineHuntsAnEnemyAndBlowsNearHim) {
    // The owner stays beyond the mine's search, so its rare turns cannot matter.
    Edict* owner = place_player(1, "Owner", {450, 200, 25});
    // The owner's grenades_on switch keeps his proximity mines awake; at 0 they lie dormant.
    owner->client->grenades_on = 1;
    Edict* enemy = place_player(2, "Enemy", {-100, -150, 25});
    Edict* mine = land_proxy_mine(owner, {-350, -150, 20});
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->effects, effect_mine_armed);
    EXPECT_TRUE(run_until([&] { return !mine->inuse; }, 100));
    // The enemy starts 250 units from the mine and the owner some 870, so the enemy is hurt and
    // the owner keeps his full health.
    EXPECT_LT(enemy->health, 100);
    EXPECT_EQ(owner->health, 100);
}

TEST_F(MineTest, DormantProximityMineNeitherHuntsNorAges) {
    server->force_cvar("lasertime", "3");
    Edict* owner = place_player(1, "Owner", {450, 200, 25});
    owner->client->grenades_on = 1;
    Edict* mine = land_proxy_mine(owner, {-350, -150, 20});
    ASSERT_NE(mine, nullptr);
    owner->client->grenades_on = 0;
    Edict* enemy = place_player(2, "Enemy", {-300, -150, 25});
    // 8 s is far beyond the 3 s life, with an enemy just 50 units away, so a mine that hunted or
    // aged while dormant would be gone.
    server->run_frames(80);
    EXPECT_TRUE(mine->inuse);
    EXPECT_EQ(enemy->health, 100);

    // Switched on again it has the rest of its life, not none.
    enemy->origin = {450, 150, 25};
    // The enemy is now over 800 units away, so the end of the mine below comes from its age and
    // not from a hunt.
    gi.linkentity(enemy);
    owner->client->grenades_on = 1;
    // If dormant time had counted, the mine would go within these 0.8 s. The 3 s allowed after
    // that cover the rest of its life.
    server->run_frames(8);
    EXPECT_TRUE(mine->inuse);
    EXPECT_TRUE(run_until([&] { return !mine->inuse; }, 30));
}

TEST_F(MineTest, EachPlayerKeepsAtMostTwentyLiveProximityMinesTheOldestGoing) {
    Edict* owner = place_player(1, "Owner", {450, 200, 25});
    Edict* other = place_player(2, "Other", {450, -200, 25});
    owner->client->grenades_on = 0;  // dormant: they would never go by themselves
    auto mines_of = [](const Edict* who) {
        std::vector<Edict*> found;
        for (int i = 0; i < globals.num_edicts; ++i)
            if (g_edicts[i].inuse && g_edicts[i].owner == who && g_edicts[i].die == Proxy_Die)
                found.push_back(g_edicts + i);
        return found;
    };
    // Fired before all of the owner's mines, so it would be the first to go if the limit were
    // shared between players.
    fire_proxymine(other, {0, -100, 40}, {0, 0, -1}, 100, 0, 160);
    std::vector<Edict*> fired;
    for (int i = 0; i < 25; ++i) {
        // The new mine is found by comparing the owner's mines before and after the shot. The
        // places run from x -400 to 320, 30 units apart.
        std::vector<Edict*> before = mines_of(owner);
        fire_proxymine(owner, {float(-400 + 30 * i), 0, 40}, {0, 0, -1}, 100, 0, 160);
        for (Edict* m : mines_of(owner))
            if (std::find(before.begin(), before.end(), m) == before.end()) fired.push_back(m);
        ASSERT_EQ(fired.size(), size_t(i + 1));
        server->run_frames(1);
    }
    EXPECT_EQ(mines_of(owner).size(), 20u);
    std::vector<Edict*> live = mines_of(owner);
    for (int i = 0; i < 25; ++i) {
        bool kept = std::find(live.begin(), live.end(), fired[size_t(i)]) != live.end();
        // With 25 fired and 20 kept, mines 0 to 4 must be gone. They are compared by pointer, so
        // this holds only while no later mine takes a freed slot.
        EXPECT_EQ(kept, i >= 5) << "mine " << i;
    }
    // Another player's mine is not his to lose.
    EXPECT_EQ(mines_of(other).size(), 1u);
}

TEST_F(MineTest, ShotProximityMineBlowsLaterSparingMinesAndHalvingItsOwner) {
    Edict* owner = place_player(1, "Owner", {-400, -150, 25});
    owner->client->grenades_on = 1;
    Edict* stranger = place_thing({-420, 100, 40}, 8);
    Edict* mine = land_proxy_mine(owner, {0, -150, 10});
    Edict* other_mine = land_proxy_mine(stranger, {0, -120, 10});
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(other_mine, nullptr);
    owner->origin = mine->origin + vec3{60, 0, 20};
    gi.linkentity(owner);
    Edict* thing = place_thing(mine->origin + vec3{-50, 0, 8}, 8);

    // Copied now, because the mine is gone by the time the blast is worked out.
    vec3 at = mine->origin;
    // 120 is the mine's whole health. Death only marks it and stops further damage; the blast
    // follows in the next frame.
    T_Damage(mine, stranger, stranger, {1, 0, 0}, at, vec3_origin, 120, 0, DAMAGE_NO_ARMOR, MOD_HIT);
    EXPECT_TRUE(mine->inuse);
    EXPECT_EQ(mine->takedamage, DAMAGE_NO);
    server->run_frames(1);
    EXPECT_FALSE(mine->inuse);

    // Expected damage is 100 less half the distance from the mine to the middle of the target's
    // box. At 60 units that is 70, of which the owner takes half, 35.
    auto blast = [&](Edict* e) {
        vec3 centre = e->origin + (e->mins + e->maxs) * 0.5f;
        return 100 - 0.5f * VectorLength(at - centre);
    };
    EXPECT_EQ(thing->health, 5000 - int(blast(thing)));
    EXPECT_EQ(owner->health, 100 - int(blast(owner) * 0.5f));
    // The other mine lies about 30 units off, well inside the blast, and still keeps its full 120.
    EXPECT_EQ(other_mine->health, 120);
    EXPECT_EQ(effects(fx_water_explosion).size(), 1u);
}

TEST_F(MineTest, ValidTargetForMinesAndTheVortex) {
    Edict* owner = place_player(1, "Owner", {-400, -150, 25});
    Edict* enemy = place_player(2, "Enemy", {-200, -150, 25});
    Edict* mate = place_player(3, "Mate", {-200, 0, 25});
    owner->client->resp.team_number = 1;
    mate->client->resp.team_number = 1;
    Edict* mine = land_proxy_mine(owner, {-300, -150, 20});
    ASSERT_NE(mine, nullptr);
    auto made = [&](const char* classname, Edict* by) {
        Edict* e = place_thing({0, 0, 40}, 8);
        e->classname = const_cast<char*>(classname);
        e->owner = by;
        return e;
    };
    Edict* own_turret = made("laser_turret", owner);
    Edict* enemy_turret = made("rocket_turret", enemy);
    Edict* enemy_mine = made("proxymine", enemy);
    Edict* own_mine = made("proxymine", owner);
    Edict* crate = made("thing", nullptr);

    // Valid_Target draws by chance for the mine's own side, so one call proves little; 400 calls
    // are counted.
    auto trues = [&](Edict* searcher, Edict* candidate) {
        int n = 0;
        for (int i = 0; i < 400; ++i) n += Valid_Target(searcher, candidate);
        return n;
    };
    // Always, never, or now and then (5 %).
    enum Expect { always, never, rarely };
    struct Case {
        const char* what;
        Edict* candidate;
        Expect expect;
    } cases[] = {
        {"enemy", enemy, always},
        {"enemy turret", enemy_turret, always},
        {"enemy mine", enemy_mine, always},
        {"itself", mine, never},
        {"own other mine", own_mine, never},
        {"crate", crate, never},
        {"owner", owner, rarely},
        {"team-mate", mate, rarely},
        {"own turret", own_turret, rarely},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int n = trues(mine, c.candidate);
        if (c.expect == always) {
            EXPECT_EQ(n, 400);
        }
        if (c.expect == never) {
            EXPECT_EQ(n, 0);
        }
        // At 5 % about 20 of 400 calls are expected. A run with none at all has a chance of about
        // one in a billion, and 60 leaves wide room above.
        if (c.expect == rarely) {
            EXPECT_GT(n, 0);
            EXPECT_LT(n, 60);
        }
    }

    // Never invisible players, nothing without health, nothing that takes no damage.
    enemy->client->invisible = 1;
    // Each refusal is tested alone: the field is put back before the next one is changed.
    EXPECT_EQ(trues(mine, enemy), 0);
    enemy->client->invisible = 0;
    enemy->health = 0;
    EXPECT_EQ(trues(mine, enemy), 0);
    enemy->health = 100;
    enemy->takedamage = DAMAGE_NO;
    EXPECT_EQ(trues(mine, enemy), 0);
    enemy->takedamage = DAMAGE_AIM;

    // A bot's mine never turns on its side.
    owner->classname = const_cast<char*>("bot");
    EXPECT_EQ(trues(mine, owner), 0);
    EXPECT_EQ(trues(mine, own_turret), 0);
    owner->classname = const_cast<char*>("player");

    // The vortex takes what it sees from its list, players and most items.
    Edict* vortex = made("vortex", owner);
    vortex->origin = {0, 100, 40};
    gi.linkentity(vortex);
    Edict* rocket = made("ROCKET", enemy);
    Edict* health = made("item_health", nullptr);
    health->item = FindItem("Health");
    Edict* flag = made("item_flag_team1", nullptr);
    // The flag carries the same item as the health pack, so its refusal can come only from its
    // class name.
    flag->item = health->item;
    Edict* outside = made("rocket", enemy);
    // x 700 lies beyond the wall at 512, so the vortex cannot see this rocket, though its class is
    // on the list.
    outside->origin = {700, 100, 40};
    gi.linkentity(outside);
    EXPECT_TRUE(Valid_Target(vortex, enemy));
    EXPECT_TRUE(Valid_Target(vortex, rocket));
    EXPECT_TRUE(Valid_Target(vortex, health));
    EXPECT_FALSE(Valid_Target(vortex, flag));
    EXPECT_FALSE(Valid_Target(vortex, crate));
    EXPECT_FALSE(Valid_Target(vortex, vortex));
    EXPECT_FALSE(Valid_Target(vortex, outside));
}

}  // namespace
}  // namespace grenadetest
