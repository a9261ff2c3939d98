// The projectile weapons of the extended arsenal, run by the real host: what
// each fires and takes, arrows sticking, glancing and being parried, poison,
// exploding pellets, the ricocheting blade and the homing missile's choice.
#include "../weapons/weapon_fixture.h"

#include <cmath>
#include <functional>

namespace weapontest {
namespace {

// Fires the weapons in the range's dry lane and checks ammunition, projectiles, sounds, flashes
// and damage. Some tests arm a player and hold the attack button while frames run; others call the
// fire functions directly, then often the touch or think function by hand, so that the result does
// not depend on the flight. Projectiles are looked up by class name, so one that survives must be
// freed or renamed before the next is fired. Outcomes that hang on chance are repeated and held to
// a band, and tables of cases feed the parameterised tests.
struct ShotCase {
    const char* weapon;
    const char* ammo;
    int ammo_used;
    const char* projectile;  // null: hit-scan pellets
    int speed;
    int low, high;           // damage to the target box
    const char* release;     // release sound, null when a flash is sent
    int flash;               // -1: none
};

// A row has either a release sound with flash -1, or a null sound with a flash number, and the
// test takes its branch by the sound. Damage is a band, not one number.
const ShotCase shot_cases[] = {
    {"Crossbow", "Arrows", 1, "arrow", 1600, 40, 59, "weapons/crossbow/release1.wav", -1},
    {"Poison Crossbow", "Poison Arrows", 1, "poison_arrow", 1600, 20, 39, "weapons/crossbow/release1.wav", -1},
    // 80 over the blast, less half the distance from the impact to the box centre
    {"Explosive Crossbow", "Explosive Arrows", 1, "explosive_arrow", 1000, 60, 80, "weapons/crossbow/release1.wav",
     -1},
    {"Buzzsaw", "Buzzes", 1, "buzz", 1800, 90, 109, "weapons/buzz/buzzfire.wav", -1},
    {"Homing Missile Launcher", "Homing Missiles", 1, "homing", 650, 50, 69, nullptr, flash_rocket},
    // three pellets of 15, each bursting for 26.25 less half its distance
    {"Explosive Super Shotgun", "Explosive Shells", 2, nullptr, 0, 60, 80, nullptr, flash_super_shotgun},
};

class ShotTest : public WeaponTest, public ::testing::WithParamInterface<ShotCase> {};

TEST_P(ShotTest, ProjectileDamageAmmunitionAndSignal) {
    const ShotCase& c = GetParam();
    bool hitscan = c.projectile == nullptr;
    Edict* shooter = place_player(1, "shooter", {-100, dry_lane, 24});
    // Pellets get a box 80 units away and projectiles one 300 units away, far enough for the
    // missile to be examined in flight.
    Edict* target = hitscan ? place_thing({-20, dry_lane, 40}) : place_thing({200, dry_lane, 40}, 16);
    arm(shooter, c.weapon, c.ammo, 10);
    // Arming may have sent events of its own; clearing here leaves only those of the shot.
    server->clear_events();

    shooter->client->buttons = button_attack;
    Edict* missile = nullptr;
    // The button is held until the ammunition count moves, for at most six frames, then let go so
    // that no second shot follows.
    for (int i = 0; i < 6 && count_of(shooter, c.ammo) == 10; ++i) server->run_frames(1);
    shooter->client->buttons = 0;
    EXPECT_EQ(count_of(shooter, c.ammo), 10 - c.ammo_used) << c.weapon;
    if (!hitscan) {
        missile = find_class(c.projectile);
        ASSERT_NE(missile, nullptr) << c.weapon;
        EXPECT_EQ(missile->owner, shooter);
        EXPECT_EQ(missile->clipmask, mask_shot);
        // Taken before the missile reaches its target, so the length of the velocity is still the
        // launch speed.
        EXPECT_NEAR(VectorLength(missile->velocity), c.speed, 1) << c.weapon;
    }
    if (c.release) {
        EXPECT_EQ(sounds_named(c.release), 1) << c.weapon;
        EXPECT_TRUE(flashes().empty()) << c.weapon;
    } else {
        auto flash = flashes();
        // Exactly one flash is wanted, so a weapon that signalled twice would fail here.
        ASSERT_EQ(flash.size(), 1u) << c.weapon;
        EXPECT_EQ(flash[0]->flash, c.flash);
    }
    EXPECT_NE(shooter->noise_entity, nullptr);

    // 0.8 s is enough for the slowest: the homing missile covers 520 units at 650 a second, and
    // the box stands 300 from the shooter.
    server->run_frames(8);
    if (!hitscan) {
        EXPECT_EQ(find_class(c.projectile), nullptr) << c.weapon;
    }
    // The box starts with 5000 health, so it survives the hit and the loss is the full damage.
    int damage = 5000 - target->health;
    EXPECT_GE(damage, c.low) << c.weapon;
    EXPECT_LE(damage, c.high) << c.weapon;
}

INSTANTIATE_TEST_SUITE_P(Weapons, ShotTest, ::testing::ValuesIn(shot_cases), [](const auto& info) {
    std::string out;
    // GoogleTest allows no spaces in these names, so only letters and digits are kept: "Poison
    // Crossbow" becomes "PoisonCrossbow".
    for (const char* ch = info.param.weapon; *ch; ++ch)
        if (std::isalnum(static_cast<unsigned char>(*ch))) out += *ch;
    return out;
});

TEST_F(WeaponTest, SilencedCrossbowReleasesQuietly) {
    Edict* shooter = place_player(1, "shooter", {-100, dry_lane, 24});
    arm(shooter, "Crossbow", "Arrows", 5);
    shooter->client->silencer_shots = 3;
    server->clear_events();
    shooter->client->buttons = button_attack;
    for (int i = 0; i < 6 && count_of(shooter, "Arrows") == 5; ++i) server->run_frames(1);
    shooter->client->buttons = 0;
    ASSERT_EQ(count_of(shooter, "Arrows"), 4);
    // With silencer shots left, the release sound must not appear, while the arrow and the
    // ammunition behave as usual.
    EXPECT_EQ(sounds_named("weapons/crossbow/release1.wav"), 0);
    EXPECT_NE(find_class("arrow"), nullptr);
}

TEST_F(WeaponTest, ExplosiveArrowSettingThatIsNotANumberFallsBack) {
    Edict* shooter = place_player(1, "shooter", {-100, dry_lane, 24});
    arm(shooter, "Explosive Crossbow", "Explosive Arrows", 5);
    // Written straight into the cvar after arming and before the shot. Any ordered comparison with
    // NaN is false, so a simple range check could let it pass; the arrow must carry 80 damage and
    // a radius of 200 instead.
    ex_arrow_damage->value = std::nanf("");
    ex_arrow_radius->value = INFINITY;
    shooter->client->buttons = button_attack;
    for (int i = 0; i < 6 && count_of(shooter, "Explosive Arrows") == 5; ++i) server->run_frames(1);
    shooter->client->buttons = 0;
    Edict* arrow = find_class("explosive_arrow");
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(arrow->dmg, 80);
    EXPECT_EQ(arrow->dmg_radius, 200);
}

// ---- arrows meeting walls, doors, swords and players ----

enum class Landing { stuck, glanced, other };

// Reads the outcome from the arrow's state. A freed arrow is ruled out first, as its other fields
// mean nothing then; one still flying also counts as other.
Landing landing_of(const Edict* arrow) {
    if (!arrow->inuse) return Landing::other;
    if (arrow->movetype == MOVETYPE_NONE && arrow->solid == SOLID_NOT) return Landing::stuck;
    if (arrow->movetype == MOVETYPE_BOUNCE) return Landing::glanced;
    return Landing::other;
}

TEST_F(WeaponTest, ArrowsMostlyStickInWallsAndAlwaysGlanceOffDoors) {
    Edict* shooter = place_player(1, "shooter", {300, dry_lane, 24});
    Edict* door = place_thing({300, dry_lane + 150, 40}, 32);
    // The class name makes this box a door to the arrow. Taking no damage, it is met as a surface
    // and not as a victim.
    door->classname = const_cast<char*>("func_door");
    door->takedamage = DAMAGE_NO;

    auto shoot = [&](vec3 dir) {
        fire_arrow(shooter, {380, dry_lane, 40}, dir, 50, 1600);
        Edict* arrow = find_class("arrow");
        // The wall is 132 units away and an arrow covers 160 a frame, so three frames are ample.
        // The loop ends when the arrow leaves its flying movetype.
        for (int i = 0; i < 3 && arrow->movetype == MOVETYPE_FLYMISSILE; ++i) server->run_frames(1);
        return arrow;
    };

    int stuck = 0;
    constexpr int shots = 60;
    Edict* kept = nullptr;
    float kept_at = 0;
    for (int i = 0; i < shots; ++i) {
        Edict* arrow = shoot({1, 0, 0});
        Landing landing = landing_of(arrow);
        ASSERT_NE(landing, Landing::other);
        if (landing == Landing::stuck) {
            ++stuck;
            EXPECT_EQ(arrow->sound, 0);
            EXPECT_NEAR(arrow->origin.x, 512, 1);
            if (!kept) {
                // The first stuck arrow is kept for the lifetime check below. Its new name hides
                // it from find_class("arrow"), which could otherwise return it in place of the
                // next shot.
                kept = arrow;
                kept_at = level.time;
                kept->classname = const_cast<char*>("kept_arrow");
                continue;
            }
        }
        G_FreeEdict(arrow);
    }
    // Sticking is by chance: between 36 and 57 of the 60 arrows must stick.
    EXPECT_GE(stuck, int(shots * 0.6));
    EXPECT_LE(stuck, int(shots * 0.95));
    // A stuck arrow plays hit1 and a glancing one hit3, once per landing, so the two counts add up
    // to the number of shots.
    EXPECT_EQ(sounds_named("weapons/crossbow/hit1.wav"), stuck);
    EXPECT_EQ(sounds_named("weapons/crossbow/hit3.wav"), shots - stuck);

    server->clear_events();
    for (int i = 0; i < 20; ++i) {
        // The direction has length 1 (0.36 + 0.64) and slants back from x 380 towards the door at
        // 300. Twenty glances in a row rule out the chance that applies to walls.
        Edict* arrow = shoot({-0.6f, 0.8f, 0});
        EXPECT_EQ(landing_of(arrow), Landing::glanced);
        G_FreeEdict(arrow);
    }
    EXPECT_EQ(sounds_named("weapons/crossbow/hit1.wav"), 0);

    // A stuck arrow stays for 30 s.
    ASSERT_NE(kept, nullptr);
    while (level.time < kept_at + 29.5f) server->run_frames(1);
    EXPECT_TRUE(kept->inuse);
    // This takes the arrow to about 30.5 s. The slot may by then belong to another entity, so the
    // name is compared as well as inuse.
    server->run_frames(10);
    EXPECT_FALSE(kept->inuse && kept->classname && std::strcmp(kept->classname, "kept_arrow") == 0);
}

// One kind of missile, with the touch function called by hand and the sound heard when a sword
// turns it aside.
struct ParryCase {
    const char* name;
    std::function<void(Edict*, vec3, vec3)> launch;  // shooter, start, dir
    const char* classname;
    void (*touch)(Edict*, Edict*, Plane*, Surface*);
    const char* parry_sound;
};

class ParryTest : public WeaponTest, public ::testing::WithParamInterface<ParryCase> {};

TEST_P(ParryTest, SwordTurnsAsideMostMissilesFromTheFront) {
    const ParryCase& c = GetParam();
    Edict* shooter = place_player(1, "shooter", {-300, dry_lane, 24});
    Edict* guard = place_player(2, "guard", {0, dry_lane, 24});
    // The sword is put both in the inventory and in the hand. Yaw 180 turns the guard to face the
    // missiles, which come from -x.
    count_of(guard, "Bastard Sword") = 1;
    guard->client->pers.weapon = item("Bastard Sword");
    guard->angles.y = 180;
    server->clear_events();

    constexpr int trials = 300;
    int parried = 0;
    for (int i = 0; i < trials; ++i) {
        // Restored for every trial, so that unparried hits neither kill the guard nor blur the
        // health check.
        guard->health = 5000;
        c.launch(shooter, {-40, dry_lane, 30}, {1, 0, 0});
        Edict* missile = find_class(c.classname);
        ASSERT_NE(missile, nullptr);
        // Called right after the launch with no frame in between, so the contact happens once and
        // at a known place.
        c.touch(missile, guard, nullptr, nullptr);
        // There are two valid ends: a parried missile bounces and the guard is unhurt, or the
        // missile is gone and he has lost health. The bouncing one is freed so that find_class
        // meets only the next.
        if (missile->inuse && missile->movetype == MOVETYPE_BOUNCE) {
            ++parried;
            EXPECT_EQ(guard->health, 5000);
            G_FreeEdict(missile);
        } else {
            EXPECT_FALSE(missile->inuse);
            EXPECT_LT(guard->health, 5000);
        }
    }
    // Of 300 missiles, 150 to 210 must be turned aside.
    EXPECT_GE(parried, int(trials * 0.5)) << c.name;
    EXPECT_LE(parried, int(trials * 0.7)) << c.name;
    EXPECT_EQ(sounds_named(c.parry_sound), parried);

    // From behind nothing is turned.
    guard->angles.y = 0;
    // The guard now looks along +x, away from the missile. If he still parried half the time,
    // twenty misses in a row would come up about once in a million runs.
    for (int i = 0; i < 20; ++i) {
        c.launch(shooter, {-40, dry_lane, 30}, {1, 0, 0});
        Edict* missile = find_class(c.classname);
        c.touch(missile, guard, nullptr, nullptr);
        EXPECT_FALSE(missile->inuse);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Missiles, ParryTest,
    ::testing::Values(ParryCase{"Arrow", [](Edict* s, vec3 o, vec3 d) { fire_arrow(s, o, d, 50, 1600); }, "arrow",
                                arrow_touch, "weapons/crossbow/hit3.wav"},
                      ParryCase{"Blade", [](Edict* s, vec3 o, vec3 d) { fire_buzz(s, o, d, 100, 1800); }, "buzz",
                                buzz_touch, "weapons/sword/zblock.wav"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WeaponTest, ParriedBladeFallsAndGoesFiveSecondsLater) {
    Edict* shooter = place_player(1, "shooter", {-300, dry_lane, 24});
    Edict* guard = place_player(2, "guard", {0, dry_lane, 24});
    guard->client->pers.weapon = item("Bastard Sword");
    guard->angles.y = 180;
    for (int i = 0; i < 100; ++i) {
        fire_buzz(shooter, {-40, dry_lane, 30}, {1, 0, 0}, 100, 1800);
        Edict* blade = find_class("buzz");
        buzz_touch(blade, guard, nullptr, nullptr);
        // A blade that was not parried is already gone, so the loop goes on to the next until one
        // bounces.
        if (!blade->inuse) continue;
        EXPECT_EQ(blade->movetype, MOVETYPE_BOUNCE);
        // 4.9 s after the parry the blade still lies there; two more frames bring it to 5.1 s.
        server->run_frames(49);
        EXPECT_TRUE(blade->inuse);
        server->run_frames(2);
        EXPECT_FALSE(blade->inuse && blade->classname && std::strcmp(blade->classname, "buzz") == 0);
        return;
    }
    FAIL() << "no blade was parried in 100 tries";
}

struct PoisonCase {
    const char* name;
    // Prepares the victim before the arrow strikes; the empty one leaves him unprotected.
    std::function<void(Edict*)> protect;
    float poison;
};

class PoisonTest : public WeaponTest, public ::testing::WithParamInterface<PoisonCase> {};

TEST_P(PoisonTest, PoisonArrowPoisonsOnlyTheUnprotected) {
    const PoisonCase& c = GetParam();
    Edict* shooter = place_player(1, "shooter", {-300, dry_lane, 24});
    Edict* victim = place_player(2, "victim", {0, dry_lane, 24});
    // Plenty of health keeps the victim alive through the hit, so the poison amount is read from a
    // living player.
    victim->health = 1000;
    c.protect(victim);
    fire_poisonarrow(shooter, {-40, dry_lane, 30}, {1, 0, 0}, 30, 1600);
    Edict* arrow = find_class("poison_arrow");
    ASSERT_NE(arrow, nullptr);
    server->clear_events();
    parrow_touch(arrow, victim, nullptr, nullptr);
    EXPECT_FALSE(arrow->inuse);
    EXPECT_EQ(sounds_named("weapons/crossbow/catch.wav"), 1);
    // Read before any frame has run, so it is the amount set by the touch itself.
    EXPECT_EQ(victim->client->poison_amount, c.poison) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Arrows, PoisonTest,
    ::testing::Values(PoisonCase{"Plain", [](Edict*) {}, 10},
                      PoisonCase{"GodMode", [](Edict* v) { v->flags |= FL_GODMODE; }, 0},
                      PoisonCase{"Invulnerable",
                                 [](Edict* v) { v->client->invincible_framenum = float(level.framenum + 100); }, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- exploding pellets ----

TEST_F(WeaponTest, PelletIntoAWallStillBursts) {
    Edict* shooter = place_player(1, "shooter", {300, dry_lane, 24});
    Edict* bystander = place_thing({482, dry_lane + 30, 40}, 4);
    server->clear_events();
    fire_lead2(shooter, {400, dry_lane, 40}, {1, 0, 0}, 15, 12, fx_pellet_impact, 0, 0, MOD_ESSHOTGUN);

    auto bursts = effects(fx_rocket_explosion);
    // The burst takes the place of the usual pellet mark and sits on the wall at x 512.
    ASSERT_EQ(bursts.size(), 1u);
    EXPECT_NEAR(bursts[0]->pos.x, 512, 0.5);
    EXPECT_EQ(bursts[0]->delivery.destination, dest_hearable);
    EXPECT_TRUE(effects(fx_pellet_impact).empty());
    // 26.25 less half the distance from the impact
    float d = VectorLength(vec3{512, dry_lane, 40} - bystander->origin);
    // The bystander is 30 units off on two axes, so d is about 42.4, and 26.25 - 21.2 leaves 5
    // after the cut to a whole number.
    EXPECT_EQ(5000 - bystander->health, int(15 * 1.75f - 0.5f * d));
    ASSERT_NE(shooter->noise_entity2, nullptr);
    // A second noise entity marks the place of impact, apart from the shooter's own position.
    EXPECT_NEAR(shooter->noise_entity2->origin.x, 512, 0.5);
    // The shooter stands over 200 units from the burst, where 26.25 less half the distance is
    // below zero.
    EXPECT_EQ(shooter->health, 100);
}

// ---- buzzsaw ----

TEST_F(WeaponTest, BladeRicochetsThenDropsAndOnlySparksOnPlayers) {
    // Both players stand 100 units to the side of the lane, so the blade meets the wall and nobody
    // else.
    Edict* shooter = place_player(1, "shooter", {-400, dry_lane + 100, 24});
    Edict* bystander = place_player(2, "bystander", {-400, dry_lane - 100, 24});
    fire_buzz(shooter, {300, dry_lane, 40}, {1, 0, 0}, 100, 1800);
    Edict* blade = find_class("buzz");
    ASSERT_NE(blade, nullptr);
    EXPECT_EQ(blade->movetype, MOVETYPE_RICOCHET);
    server->clear_events();
    // The wall is 212 units away and the blade moves 180 a frame, so it hits in the second frame
    // and is on its way back after the third.
    server->run_frames(3);
    EXPECT_LT(blade->velocity.x, -1700);  // turned back by the wall, at full speed
    EXPECT_GE(effects(fx_sparks).size(), 1u);
    EXPECT_GE(sounds_named("weapons/buzz/buzzrico.wav"), 1);

    server->run_frames(15);  // 1.8 s after launch
    EXPECT_EQ(blade->movetype, MOVETYPE_BOUNCE);
    EXPECT_EQ(blade->sound, 0);
    server->clear_events();
    // Once it has dropped, the blade does no harm: touching a player gives one spark and leaves
    // both the blade and his health as they were.
    buzz_touch(blade, bystander, nullptr, nullptr);
    EXPECT_TRUE(blade->inuse);
    EXPECT_EQ(bystander->health, 100);
    EXPECT_EQ(effects(fx_sparks).size(), 1u);
    // 5.1 s after the drop was seen, the blade must be gone or its slot in other use.
    server->run_frames(51);
    EXPECT_FALSE(blade->inuse && blade->classname && std::strcmp(blade->classname, "buzz") == 0);
}

// ---- homing missiles ----

enum class Owner { none, shooter, mate, enemy };
// Read from the sideways part of the course: the player stands at +100 from the lane and the
// turret at -100.
enum class Steer { straight, to_player, to_turret };

struct HomingCase {
    const char* name;
    Owner turret_owner;  // none: no turret in play
    bool player_dead, player_camera, player_mate;
    Steer expected;
};

class HomingTest : public WeaponTest, public ::testing::WithParamInterface<HomingCase> {};

TEST_P(HomingTest, ChoosesItsTarget) {
    const HomingCase& c = GetParam();
    Edict* shooter = place_player(1, "shooter", {-400, dry_lane, 24});
    Edict* near_player = place_player(2, "near", {100, dry_lane + 100, 24});
    Edict* other = place_player(3, "other", {-400, dry_lane + 200, 24});
    // The list of players that the missile searches is filled by hand, so the candidates are
    // exactly these three.
    numplayers = 0;
    for (Edict* p : {shooter, near_player, other}) players[numplayers++] = p;
    other->health = 0;  // present, but never a target itself
    if (c.player_dead) near_player->health = 0;
    if (c.player_camera) near_player->client->is_camera = 1;
    if (c.player_mate) shooter->client->resp.team_number = near_player->client->resp.team_number = 2;
    // The turret's owner joins the shooter's team; in the enemy case the same owner is left
    // without a shared team.
    if (c.turret_owner == Owner::mate) shooter->client->resp.team_number = other->client->resp.team_number = 3;

    numturrets = 0;
    if (c.turret_owner != Owner::none) {
        // From the missile the turret is about 316 units away and the living player about 141, so
        // steering to the turret shows that it comes before a nearer player.
        Edict* turret = place_thing({300, dry_lane - 100, 24}, 8, false, 100);
        turret->classname = const_cast<char*>("turret");
        turret->owner = c.turret_owner == Owner::shooter ? shooter : other;
        turrets[numturrets++] = turret;
    }

    fire_homing(shooter, {0, dry_lane, 40}, {1, 0, 0}, 60, 650, 100, 50);
    Edict* missile = find_class("homing");
    ASSERT_NE(missile, nullptr);
    EXPECT_NE(missile->effects & effect_rocket_trail, 0u);
    EXPECT_EQ(missile->touch, rocket_touch);
    // One think by hand gives a single steering step from a course along +x, so any sideways part
    // of movedir comes from the choice of target.
    homing_think(missile);
    // The turret list is global, so it is emptied here to keep this test's turret from being a
    // target in a later one.
    numturrets = 0;

    // Steering may turn the missile but not change its speed, and movedir must stay a unit vector.
    EXPECT_NEAR(VectorLength(missile->velocity), 650, 0.5);
    EXPECT_NEAR(VectorLength(missile->movedir), 1, 1e-4);
    switch (c.expected) {
    case Steer::straight: EXPECT_NEAR(missile->movedir.y, 0, 1e-4) << c.name; break;
    case Steer::to_player: EXPECT_GT(missile->movedir.y, 0.1) << c.name; break;
    case Steer::to_turret: EXPECT_LT(missile->movedir.y, -0.1) << c.name; break;
    }
    // The next think is due one frame later, which keeps the missile steering.
    EXPECT_NEAR(missile->nextthink, level.time + 0.1, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(
    Missiles, HomingTest,
    ::testing::Values(HomingCase{"EnemyTurretOverNearerPlayer", Owner::enemy, false, false, false, Steer::to_turret},
                      HomingCase{"OwnTurretPassed", Owner::shooter, false, false, false, Steer::to_player},
                      HomingCase{"TeamMatesTurretPassed", Owner::mate, false, false, false, Steer::to_player},
                      HomingCase{"NoTeamsAnyLivingPlayer", Owner::none, false, false, false, Steer::to_player},
                      HomingCase{"DeadPlayerPassed", Owner::none, true, false, false, Steer::straight},
                      HomingCase{"CameraPassed", Owner::none, false, true, false, Steer::straight},
                      HomingCase{"TeamMatePassed", Owner::none, false, false, true, Steer::straight}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WeaponTest, HomingMissileGoesAfterTenSeconds) {
    Edict* shooter = place_player(1, "shooter", {-400, dry_lane, 24});
    // With no players listed the missile has nobody to chase, and speed 0 keeps it from hitting a
    // wall before its time is up.
    numplayers = 0;
    fire_homing(shooter, {-300, dry_lane, 200}, {0, 0, 1}, 60, 0, 100, 50);  // hovering still
    Edict* missile = find_class("homing");
    ASSERT_NE(missile, nullptr);
    EXPECT_NEAR(missile->delay, level.time + 10, 1e-3);
    // At 9.8 s the missile is still there; three more frames reach 10.1 s, past its delay.
    server->run_frames(98);
    EXPECT_TRUE(missile->inuse);
    server->run_frames(3);
    EXPECT_EQ(find_class("homing"), nullptr);
}

}  // namespace
}  // namespace weapontest
