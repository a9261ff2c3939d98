// What each standard weapon does when fired: damage on a target at a known
// range, quad damage, the ammunition taken, the flash and the effects the host
// decodes, and the projectiles' own rules.
#include "weapon_fixture.h"

#include <cmath>

namespace weapontest {
namespace {

struct HitscanCase {
    const char* weapon;
    const char* ammo;  // null: the weapon takes none
    int ammo_used;
    int damage;  // deathmatch figures
    int flash;
};

// Target 80 units ahead, a 64-unit box: every pellet of a close shot lands.
const HitscanCase hitscan_cases[] = {
    {"AK42 Assault Pistol", nullptr, 0, 20, flash_ak42},
    {"Shotgun", "Shells", 1, 12 * 4, flash_shotgun},
    {"Super Shotgun", "Shells", 2, 20 * 6, flash_super_shotgun},
    {"Machinegun", "Bullets", 1, 8, flash_machinegun},
    {"Chaingun", "Bullets", 1, 6, flash_chaingun1},  // the first frame fires one bullet
    {"Railgun", "Slugs", 1, 100, flash_railgun},
};

class HitscanTest : public WeaponTest, public ::testing::WithParamInterface<std::tuple<HitscanCase, bool>> {};

TEST_P(HitscanTest, DamageAmmunitionAndFlash) {
    const auto& [c, quad] = GetParam();
    Edict* shooter = place_player(1, "shooter", {-100, dry_lane, 24});
    Edict* target = place_thing({-20, dry_lane, 40});
    arm(shooter, c.weapon, c.ammo, 10);
    if (quad) shooter->client->quad_framenum = float(level.framenum + 1000);
    server->clear_events();

    ASSERT_TRUE(fire_once(shooter)) << c.weapon;
    EXPECT_EQ(5000 - target->health, quad ? 4 * c.damage : c.damage) << c.weapon;
    if (c.ammo) {
        EXPECT_EQ(count_of(shooter, c.ammo), 10 - c.ammo_used) << c.weapon;
    }

    auto flash = flashes();
    ASSERT_EQ(flash.size(), 1u) << c.weapon;
    EXPECT_EQ(flash[0]->entity, 1);
    EXPECT_EQ(flash[0]->flash, c.flash);
    EXPECT_EQ(flash[0]->delivery.destination, dest_visible);
    EXPECT_EQ(sounds_named("items/damage3.wav"), quad ? 1 : 0) << c.weapon;
    // The shot left a noise marker for the bots.
    EXPECT_NE(find_class("player_noise"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Weapons, HitscanTest,
                         ::testing::Combine(::testing::ValuesIn(hitscan_cases), ::testing::Bool()),
                         [](const auto& info) {
                             std::string name = std::get<0>(info.param).weapon;
                             std::string out;
                             for (char ch : name)
                                 if (std::isalnum(static_cast<unsigned char>(ch))) out += ch;
                             return out + (std::get<1>(info.param) ? "Quad" : "");
                         });

TEST_F(WeaponTest, SilencerHidesTheShotButNotTheImpact) {
    Edict* shooter = place_player(1, "shooter", {-100, dry_lane, 24});
    arm(shooter, "Railgun", "Slugs", 5);
    shooter->client->silencer_shots = 2;
    server->clear_events();
    ASSERT_TRUE(fire_once(shooter));
    EXPECT_EQ(flashes()[0]->flash, flash_railgun | flash_silenced);
    EXPECT_EQ(shooter->client->silencer_shots, 1);
    // The weapon noise was swallowed; the impact at the wall still marks.
    EXPECT_EQ(shooter->noise_entity, nullptr);
    ASSERT_NE(shooter->noise_entity2, nullptr);
    EXPECT_GT(shooter->noise_entity2->origin.x, 400);
    // Markers go after 0.1 s and clear the player's reference.
    server->run_frames(2);
    EXPECT_EQ(shooter->noise_entity2, nullptr);
    EXPECT_EQ(find_class("player_noise"), nullptr);
}

TEST_F(WeaponTest, RocketHitsDirectlyAndSplashesNeighbours) {
    Edict* shooter = place_player(1, "shooter", {-300, dry_lane, 24});
    Edict* struck = place_thing({200, dry_lane, 40}, 16);
    Edict* beside = place_thing({200, dry_lane + 48, 40}, 16);
    arm(shooter, "Rocket Launcher", "Rockets", 3);
    server->clear_events();
    ASSERT_TRUE(fire_once(shooter));
    EXPECT_EQ(flashes()[0]->flash, flash_rocket);
    EXPECT_EQ(count_of(shooter, "Rockets"), 2);

    Edict* rocket = find_class("rocket");
    ASSERT_NE(rocket, nullptr);
    EXPECT_EQ(rocket->owner, shooter);
    EXPECT_NE(rocket->effects & effect_rocket_trail, 0u);
    EXPECT_NEAR(rocket->nextthink, level.time + 10, 0.15);

    server->run_frames(10);
    EXPECT_EQ(find_class("rocket"), nullptr);
    int direct = 5000 - struck->health;
    EXPECT_GE(direct, 100);  // 100 + up to 19, never the blast as well
    EXPECT_LE(direct, 119);
    int splash = 5000 - beside->health;
    EXPECT_GT(splash, 60);
    EXPECT_LT(splash, 120);
    EXPECT_EQ(effects(fx_rocket_explosion).size(), 1u);
    EXPECT_EQ(shooter->health, 100);
}

TEST_F(WeaponTest, RailPiercesBodiesAndDrawsASecondTrailThroughSlime) {
    Edict* shooter = place_player(1, "shooter", {-200, slime_lane, 24});
    Edict* first = place_thing({0, slime_lane, 40}, 16, true);
    Edict* behind = place_thing({300, slime_lane, 40}, 16, true);
    Edict* wall = place_thing({400, slime_lane, 40}, 16, false);
    arm(shooter, "Railgun", "Slugs", 5);
    server->clear_events();
    ASSERT_TRUE(fire_once(shooter));

    EXPECT_EQ(5000 - first->health, 100);
    EXPECT_EQ(5000 - behind->health, 100);  // beyond the slime pool
    EXPECT_EQ(5000 - wall->health, 100);    // not a body: the rail ends here
    auto trails = effects(fx_rail_trail);
    ASSERT_EQ(trails.size(), 2u);
    EXPECT_NEAR(trails[0]->pos2.x, 400 - 16, 1);
    EXPECT_EQ(trails[1]->pos2, trails[0]->pos2);

    // The same shot along the dry lane draws one trail.
    shooter->origin.y = dry_lane;
    gi.linkentity(shooter);
    server->clear_events();
    server->run_frames(30);
    ASSERT_TRUE(fire_once(shooter));
    EXPECT_EQ(effects(fx_rail_trail).size(), 1u);
}

TEST_F(WeaponTest, BulletSplashesIntoWaterAndLeavesABubbleTrail) {
    Edict* shooter = place_player(1, "shooter", {-100, water_lane, 24});
    Edict* target = place_thing({200, water_lane, 40}, 16);
    arm(shooter, "AK42 Assault Pistol");
    server->clear_events();
    ASSERT_TRUE(fire_once(shooter));

    auto splash = effects(fx_splash);
    ASSERT_EQ(splash.size(), 1u);
    EXPECT_EQ(splash[0]->count, 8);
    EXPECT_EQ(splash[0]->color, splash_water);
    EXPECT_NEAR(splash[0]->pos.x, 60, 1);
    EXPECT_NEAR(splash[0]->dir.x, -1, 0.01);
    auto bubbles = effects(fx_bubble_trail);
    ASSERT_EQ(bubbles.size(), 1u);
    EXPECT_NEAR(bubbles[0]->pos.x, 60, 1);
    EXPECT_NEAR(bubbles[0]->pos2.x, 120, 2);
    // No spread: the bent shot still lands.
    EXPECT_EQ(5000 - target->health, 20);
    // The pistol throws out a shell casing.
    EXPECT_NE(find_class("shell"), nullptr);
}

TEST_F(WeaponTest, HandGrenadeHeldTooLongGoesOffInTheHand) {
    Edict* shooter = place_player(1, "shooter", {-100, dry_lane, 24});
    arm(shooter, "Grenades", nullptr, 0);
    count_of(shooter, "Grenades") = 5;
    EXPECT_EQ(shooter->client->gunframe, 16);  // no raise animation

    shooter->client->buttons = button_attack;
    int frames_to_prime = 0;
    while (shooter->client->gunframe != 11 && frames_to_prime < 20) {
        server->run_frames(1);
        ++frames_to_prime;
    }
    ASSERT_EQ(shooter->client->gunframe, 11);
    server->run_frames(1);  // the primed frame runs: the fuse starts
    ASSERT_EQ(shooter->client->gunframe, 11);
    float primed_at = level.time;
    EXPECT_NEAR(shooter->client->grenade_time, primed_at + 3.2f, 0.001);

    // Held: the frame stays at 11 until the fuse runs out.
    while (!shooter->client->grenade_blew_up && level.time < primed_at + 4) server->run_frames(1);
    ASSERT_EQ(shooter->client->grenade_blew_up, 1);
    EXPECT_NEAR(level.time, primed_at + 3.2f, 0.01);
    EXPECT_EQ(meansOfDeath, MOD_HELD_GRENADE);
    EXPECT_LT(shooter->health, 100);
    EXPECT_EQ(count_of(shooter, "Grenades"), 4);
    EXPECT_EQ(effects(fx_rocket_explosion).size(), 1u);
    EXPECT_EQ(find_class("hgrenade"), nullptr);

    // Still held: nothing more. Released: one more second before the next throw.
    server->run_frames(5);
    EXPECT_EQ(shooter->client->gunframe, 11);
    shooter->client->buttons = 0;
    float released_at = level.time;
    while (shooter->client->weaponstate != WEAPON_READY && level.time < released_at + 3) server->run_frames(1);
    EXPECT_EQ(shooter->client->gunframe, 16);
    EXPECT_GE(level.time + 0.001f, primed_at + 3.2f + 1);
    EXPECT_EQ(shooter->client->grenade_blew_up, 0);
}

TEST_F(WeaponTest, HandGrenadeSpeedFollowsTheFuseLeft) {
    struct Case {
        int held_frames;  // frames spent primed before release
        float speed;
    };
    // Released at once: the throw comes a frame later with 3.1 s left.
    for (Case c : {Case{0, 386}, Case{21, 666}}) {
        start();
        Edict* shooter = place_player(1, "shooter", {-300, dry_lane, 24});
        arm(shooter, "Grenades");
        count_of(shooter, "Grenades") = 2;
        shooter->client->buttons = button_attack;
        while (shooter->client->gunframe != 11) server->run_frames(1);
        server->run_frames(c.held_frames);
        shooter->client->buttons = 0;
        Edict* grenade = nullptr;
        for (int i = 0; i < 3 && !grenade; ++i) {
            server->run_frames(1);
            grenade = find_class("hgrenade");
        }
        ASSERT_NE(grenade, nullptr) << c.held_frames;
        EXPECT_FLOAT_EQ(grenade->velocity.x, c.speed) << c.held_frames;
        EXPECT_EQ(grenade->spawnflags, 1);
        EXPECT_EQ(count_of(shooter, "Grenades"), 1);
    }
}

TEST_F(WeaponTest, DyingRightAfterAThrowReleasesNoSecondGrenade) {
    Edict* shooter = place_player(1, "shooter", {-300, dry_lane, 24});
    arm(shooter, "Grenades");
    count_of(shooter, "Grenades") = 1;
    shooter->client->buttons = button_attack;
    while (shooter->client->gunframe != 11) server->run_frames(1);
    shooter->client->buttons = 0;
    while (shooter->client->gunframe < 13) server->run_frames(1);
    ASSERT_EQ(count_of(shooter, "Grenades"), 0);
    Edict* thrown = find_class("hgrenade");
    ASSERT_NE(thrown, nullptr);

    // The post-throw wait still runs on grenade_time; death must not read it as a primed grenade.
    shooter->health = 0;
    server->run_frames(1);
    int grenades = 0;
    for (int i = 0; i < globals.num_edicts; ++i)
        if (g_edicts[i].inuse && g_edicts[i].classname && std::strcmp(g_edicts[i].classname, "hgrenade") == 0)
            ++grenades;
    EXPECT_EQ(grenades, 1);
    EXPECT_EQ(count_of(shooter, "Grenades"), 0);
    EXPECT_EQ(shooter->client->pers.weapon, nullptr);
}

TEST_F(WeaponTest, HyperblasterBoltsFlyAndHurt) {
    Edict* shooter = place_player(1, "shooter", {-300, dry_lane, 24});
    Edict* target = place_thing({100, dry_lane, 40}, 24);
    arm(shooter, "HyperBlaster", "Cells", 50);
    server->clear_events();
    ASSERT_TRUE(fire_once(shooter));
    EXPECT_EQ(flashes()[0]->flash, flash_hyperblaster);
    Edict* bolt = find_class("bolt");
    ASSERT_NE(bolt, nullptr);
    EXPECT_EQ(bolt->spawnflags, 1);
    EXPECT_NEAR(VectorLength(bolt->velocity), 1000, 0.5);
    EXPECT_EQ(count_of(shooter, "Cells"), 49);
    server->run_frames(6);
    EXPECT_EQ(5000 - target->health, 15);
    EXPECT_EQ(meansOfDeath, MOD_HYPERBLASTER);
}

TEST_F(WeaponTest, BoltFiredIntoAWallHitsAtOnceTenUnitsBack) {
    Edict* shooter = place_player(1, "shooter", {490, dry_lane, 24});
    server->clear_events();
    vec3 start{520, dry_lane - 6, 38};  // muzzle already past the wall face at 512
    fire_blaster(shooter, start, {1, 0, 0}, 15, 1000, 0, false);
    auto impact = effects(fx_bolt_impact);
    ASSERT_EQ(impact.size(), 1u);
    EXPECT_NEAR(impact[0]->pos.x, 510, 0.01);
    EXPECT_EQ(find_class("bolt"), nullptr);
}

TEST_F(WeaponTest, BfgNeedsFiftyCellsAndBlastsOnImpact) {
    Edict* shooter = place_player(1, "shooter", {-300, dry_lane, 24});
    arm(shooter, "BFG10K", "Cells", 49);
    server->clear_events();
    shooter->client->buttons = button_attack;
    server->run_frames(3);
    shooter->client->buttons = 0;
    EXPECT_TRUE(flashes().empty());
    EXPECT_EQ(sounds_named("weapons/noammo.wav"), 1);
    EXPECT_EQ(count_of(shooter, "Cells"), 49);

    start();
    shooter = place_player(1, "shooter", {-300, dry_lane, 24});
    Edict* target = place_thing({300, dry_lane, 40}, 24);
    arm(shooter, "BFG10K", "Cells", 100);
    server->clear_events();
    shooter->client->buttons = button_attack;
    server->run_frames(12);  // charge (frame 9) to launch (frame 17)
    shooter->client->buttons = 0;
    EXPECT_EQ(count_of(shooter, "Cells"), 50);
    ASSERT_NE(find_class("bfg blast"), nullptr);
    ASSERT_NE(find_class("bfg ball"), nullptr);
    server->run_frames(25);
    EXPECT_GE(effects(fx_big_blast_large).size(), 1u);
    EXPECT_LT(target->health, 5000 - 200);  // impact plus the lasers and the explosion
    server->run_frames(10);
    EXPECT_EQ(find_class("bfg blast"), nullptr);
}

}  // namespace
}  // namespace weapontest

namespace weapontest {
namespace {

// Through the host's own client path: a connected player spawns with the
// pistol and fires it with the attack button of its movement commands.
TEST_F(WeaponTest, ConnectedPlayerFiresThePistolWithTheAttackButton) {
    int client = server->connect("gunner");
    ASSERT_NE(client, 0);
    server->run_frames(10);
    Edict* ent = g_edicts + client;
    ASSERT_NE(ent->client->pers.weapon, nullptr);
    EXPECT_STREQ(ent->client->pers.weapon->pickup_name, "AK42 Assault Pistol");
    EXPECT_EQ(ent->modelindex2, 255);
    EXPECT_EQ(ent->skinnum >> 8, 1);
    server->clear_events();

    server->set_move(client, host::make_move(0, 0, 0, button_attack));
    server->run_frames(10);
    server->set_move(client, host::make_move(0, 0, 0, 0));
    server->run_frames(1);
    auto flash = flashes();
    ASSERT_GE(flash.size(), 2u);  // a shot every few frames while held
    EXPECT_EQ(flash[0]->entity, client);
    EXPECT_EQ(flash[0]->flash, flash_ak42);
    EXPECT_GE(effects(fx_bullet_impact).size(), 1u);
    EXPECT_GE(sounds_named("weapons/ak42.wav"), 2);
}

}  // namespace
}  // namespace weapontest
