// Weapon rules checked against what the host sees: a primed grenade leaving a
// dying hand, the launched grenade's hit and its four explosion forms, the
// chaingun's spin-down volley, the sword turning bolts away, pass-through
// traces that meet overlapping bodies, and the gun of a hidden player model.
#include "../weapons/weapon_fixture.h"

namespace weapontest {
namespace {

// Killed while the grenade is held primed, or in the frame between letting go
// and the throw: it leaves the hand at once with no fuse left, and the
// inventory emptied by the death is not driven below zero.
TEST_F(WeaponTest, DyingWithAPrimedGrenadeLetsItGo) {
    for (bool released : {false, true}) {
        start();
        Edict* shooter = place_player(1, "shooter", {-300, dry_lane, 24});
        arm(shooter, "Grenades");
        count_of(shooter, "Grenades") = 3;
        shooter->client->buttons = button_attack;
        while (shooter->client->gunframe != 11) server->run_frames(1);
        server->run_frames(1);  // primed: the fuse runs
        ASSERT_NE(shooter->client->grenade_time, 0) << released;
        if (released) {
            shooter->client->buttons = 0;
            server->run_frames(1);
            ASSERT_EQ(shooter->client->gunframe, 12);
        }
        server->clear_events();

        T_Damage(shooter, g_edicts, g_edicts, {0, 0, 1}, shooter->origin, vec3_origin, 500, 0, DAMAGE_NO_PROTECTION,
                 MOD_UNKNOWN);
        ASSERT_LE(shooter->health, 0);
        server->run_frames(1);
        EXPECT_EQ(effects(fx_rocket_explosion).size() + effects(fx_grenade_explosion).size(), 1u) << released;
        EXPECT_EQ(count_of(shooter, "Grenades"), 0) << released;
        EXPECT_EQ(shooter->client->grenade_time, 0) << released;
        server->run_frames(3);
        EXPECT_EQ(effects(fx_rocket_explosion).size() + effects(fx_grenade_explosion).size(), 1u) << released;
    }
}

TEST_F(WeaponTest, LaunchedGrenadeHitsAndExplodesInTheAir) {
    Edict* shooter = place_player(1, "shooter", {-300, dry_lane, 24});
    Edict* target = place_thing({0, dry_lane, 40}, 40);
    arm(shooter, "Grenade Launcher", "Grenades", 4);
    server->clear_events();
    ASSERT_TRUE(fire_once(shooter));
    EXPECT_EQ(flashes()[0]->flash, flash_grenade);
    EXPECT_EQ(count_of(shooter, "Grenades"), 3);
    for (int i = 0; i < 10 && find_class("grenade"); ++i) server->run_frames(1);
    EXPECT_EQ(shooter->health, 100);  // out of the blast
    EXPECT_EQ(find_class("grenade"), nullptr);
    // 160 less half the distance to the box centre; the blast spares the one hit.
    int taken = 5000 - target->health;
    EXPECT_GE(taken, 130);
    EXPECT_LE(taken, 160);
    EXPECT_EQ(meansOfDeath, MOD_GRENADE);
    EXPECT_EQ(effects(fx_rocket_explosion).size(), 1u);
}

TEST_F(WeaponTest, GrenadeExplosionFormFollowsLiquidAndGround) {
    // Aimed level at no speed, a grenade only hops up (about 25 units) and
    // falls back where it started.
    struct Case {
        const char* label;
        vec3 start;
        float fuse;
        int effect;
    };
    const Case cases[] = {
        {"air", {0, dry_lane, 150}, 0.2f, fx_rocket_explosion},
        {"ground", {0, dry_lane, 20}, 2.5f, fx_grenade_explosion},
        {"water", {90, water_lane, 40}, 0.2f, fx_water_explosion},
        {"water ground", {90, water_lane, 20}, 2.5f, fx_water_grenade_explosion},
    };
    for (const Case& c : cases) {
        start();
        Edict* shooter = place_player(1, "shooter", {-400, dry_lane, 24});
        server->clear_events();
        fire_grenade(shooter, c.start, {1, 0, 0}, 160, 0, c.fuse, 200);
        for (int i = 0; i < 40 && find_class("grenade"); ++i) server->run_frames(1);
        ASSERT_EQ(find_class("grenade"), nullptr) << c.label;
        auto blasts = server->find_events<host::TempEffectEvent>([](const host::TempEffectEvent& e) {
            return e.code == fx_rocket_explosion || e.code == fx_grenade_explosion || e.code == fx_water_explosion ||
                   e.code == fx_water_grenade_explosion;
        });
        ASSERT_EQ(blasts.size(), 1u) << c.label;
        EXPECT_EQ(blasts[0]->code, c.effect) << c.label;
        EXPECT_EQ(blasts[0]->delivery.destination, dest_hearable) << c.label;
    }
}

// Let go in the middle of the spin: the last frame still fires three bullets
// while the barrel winds down.
TEST_F(WeaponTest, ChaingunSpinDownFrameFiresThree) {
    Edict* shooter = place_player(1, "shooter", {-300, dry_lane, 24});
    arm(shooter, "Chaingun", "Bullets", 100);
    shooter->client->buttons = button_attack;
    for (int i = 0; i < 30 && !(shooter->client->weaponstate == WEAPON_FIRING && shooter->client->gunframe >= 15); ++i)
        server->run_frames(1);
    ASSERT_EQ(shooter->client->gunframe, 15);
    shooter->client->buttons = 0;
    server->clear_events();
    int spin_down_used = -1;
    for (int i = 0; i < 10 && spin_down_used < 0; ++i) {
        int before = count_of(shooter, "Bullets");
        size_t flashes_before = flashes().size();
        server->run_frames(1);
        if (sounds_named("weapons/chngnd1a.wav") == 1) {
            spin_down_used = before - count_of(shooter, "Bullets");
            ASSERT_EQ(flashes().size(), flashes_before + 1);
            EXPECT_EQ(flashes().back()->flash, flash_chaingun3);
        }
    }
    EXPECT_EQ(spin_down_used, 3);
    EXPECT_EQ(shooter->client->gunframe, 22);
    EXPECT_EQ(shooter->client->weapon_sound, 0);
}

// Bolts meeting a raised sword from the front are turned away about six times
// in ten and keep flying; from behind they always hurt.
TEST_F(WeaponTest, SwordTurnsAwayMostBoltsFromTheFront) {
    struct Case {
        const char* label;
        float bolt_x;
        int least, most;  // deflections out of 200
    };
    for (Case c : {Case{"front", -60, 90, 150}, Case{"behind", 60, 0, 0}}) {
        start();
        Edict* shooter = place_player(1, "shooter", {-300, dry_lane, 24});
        Edict* blocker = place_player(2, "blocker", {0, dry_lane, 24});
        blocker->angles.y = 180;  // facing the shooter
        blocker->client->pers.weapon = item("Bastard Sword");
        blocker->health = 100000;
        server->clear_events();
        int deflected = 0;
        for (int i = 0; i < 200; ++i) {
            Edict* bolt = G_Spawn();
            bolt->classname = const_cast<char*>("bolt");
            bolt->owner = shooter;
            bolt->origin = {c.bolt_x, dry_lane, 30};
            bolt->velocity = {c.bolt_x < 0 ? 1000.0f : -1000.0f, 0, 0};
            bolt->movetype = MOVETYPE_FLYMISSILE;
            bolt->dmg = 15;
            blaster_touch(bolt, blocker, nullptr, nullptr);
            if (bolt->inuse) {
                ++deflected;
                EXPECT_EQ(bolt->movetype, MOVETYPE_BOUNCE);
                G_FreeEdict(bolt);
            }
        }
        EXPECT_GE(deflected, c.least) << c.label;
        EXPECT_LE(deflected, c.most) << c.label;
        EXPECT_EQ(sounds_named("weapons/sword/bblock.wav"), deflected) << c.label;
        EXPECT_EQ(100000 - blocker->health, 15 * (200 - deflected)) << c.label;
    }
}

// Two bodies in one place would hand a pass-through trace back and forth for
// ever; the rail and the BFG lasers hurt each once and end.
TEST_F(WeaponTest, PassThroughTracesEndOnOverlappingBodies) {
    Edict* shooter = place_player(1, "shooter", {-300, dry_lane, 24});
    Edict* a = place_thing({100, dry_lane, 40}, 16, true);
    Edict* b = place_thing({100, dry_lane, 40}, 16, true);
    server->clear_events();
    fire_rail(shooter, {-280, dry_lane, 40}, {1, 0, 0}, 100, 0);
    EXPECT_EQ(5000 - a->health, 100);
    EXPECT_EQ(5000 - b->health, 100);
    EXPECT_EQ(effects(fx_rail_trail).size(), 1u);

    a->health = b->health = 5000;
    fire_bfg(shooter, {0, dry_lane, 40}, {1, 0, 0}, 200, 400, 1000);
    Edict* blast = find_class("bfg blast");
    ASSERT_NE(blast, nullptr);
    server->clear_events();
    bfg_think(blast);
    EXPECT_EQ(effects(fx_beam).size(), 2u);  // one laser per body in reach
    for (Edict* body : {a, b}) {
        EXPECT_GT(5000 - body->health, 0);
        EXPECT_LE(5000 - body->health, 10);
    }
}

// With the player model hidden the gun does nothing, unless the player is
// invisible: then it keeps thinking and firing.
TEST_F(WeaponTest, HiddenModelStopsTheGunUnlessInvisible) {
    struct Case {
        const char* label;
        int modelindex;
        int invisible;
        bool fires;
    };
    for (Case c : {Case{"shown", 255, 0, true}, Case{"hidden", 0, 0, false}, Case{"invisible", 0, 1, true}}) {
        start();
        Edict* shooter = place_player(1, "shooter", {-300, dry_lane, 24});
        arm(shooter, "Railgun", "Slugs", 5);
        shooter->modelindex = c.modelindex;
        shooter->client->invisible = c.invisible;
        server->clear_events();
        EXPECT_EQ(fire_once(shooter), c.fires) << c.label;
        EXPECT_EQ(count_of(shooter, "Slugs"), c.fires ? 4 : 5) << c.label;
    }
}

}  // namespace
}  // namespace weapontest
