// The damage model: armor and power armor shares, protection, knockback,
// team rules and radius damage.
#include <cmath>

#include "combat_fixture.h"

using combattest::CombatTest;

namespace {

// Deals hits through T_Damage, T_RadiusDamage and T_RadiusDamage2, and asks CanDamage and
// findradius2 directly, then compares health, inventory, velocity and sent effects with worked
// figures. Most tests are tables: the host starts once, and each row places its players again in
// the same slots, sets what the row needs, deals one hit and reads the result. What a row leaves
// behind can reach the next, so counters, events and item counts are set before the hit. start()
// has to come first, as it loads the module and the room that hold the entities. The world, entity
// 0, serves as attacker where no player should be involved.
Edict* world() { return g_edicts; }

TEST_F(CombatTest, ArmorAbsorbsItsShareRoundedUpToWholePoints) {
    // absorbed is the one expected figure; the armor left, the health lost and both client
    // counters follow from it. With 3 jacket points and a hit of 50, absorbed is 3, so the armor
    // ends at 0, health at 100 - 47 = 53, damage_armor at 3 and damage_blood at 47.
    struct Case {
        const char* armor;
        int points, damage, dflags;
        int absorbed;
    } cases[] = {
        {"Body Armor", 100, 50, 0, 40},              // ceil(50 x 0.8)
        {"Body Armor", 100, 50, DAMAGE_ENERGY, 30},  // 0.6 exactly, not 31
        {"Body Armor", 100, 90, DAMAGE_ENERGY, 54},
        {"Combat Armor", 100, 50, DAMAGE_ENERGY, 15},
        {"Combat Armor", 100, 45, 0, 27},
        {"Jacket Armor", 50, 20, DAMAGE_BULLET, 6},  // an AK42 hit
        {"Jacket Armor", 50, 21, 0, 7},              // 6.3 rounds up
        {"Jacket Armor", 50, 30, DAMAGE_ENERGY, 0},  // no energy protection
        {"Jacket Armor", 3, 50, 0, 3},               // no more than what is left
        {"Body Armor", 100, 50, DAMAGE_NO_ARMOR, 0},
    };
    host::Server& s = start();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.armor) + " " + std::to_string(c.damage) + " flags " + std::to_string(c.dflags));
        Edict* victim = place_player(1, "Victim", {-100, -100, 24});
        Edict* attacker = place_player(2, "Shooter", {-200, -100, 24});
        // All three kinds are emptied first, so that the row's own armor is the only one worn; a
        // leftover of another kind could take the hit in its place.
        victim->client->pers.inventory[jacket_armor_index] = 0;
        victim->client->pers.inventory[combat_armor_index] = 0;
        victim->client->pers.inventory[body_armor_index] = 0;
        // count_of returns a reference into the inventory, so assigning to it sets the count.
        count_of(victim, c.armor) = c.points;
        victim->client->damage_armor = victim->client->damage_blood = 0;
        s.clear_events();

        hit(victim, attacker, c.damage, c.dflags);

        EXPECT_EQ(count_of(victim, c.armor), c.points - c.absorbed);
        EXPECT_EQ(victim->health, 100 - (c.damage - c.absorbed));
        EXPECT_EQ(victim->client->damage_armor, c.absorbed);
        EXPECT_EQ(victim->client->damage_blood, c.damage - c.absorbed);
        int spark = (c.dflags & DAMAGE_BULLET) ? fx_bullet_sparks : fx_sparks;
        // A hit the armor takes no part in must give no spark, which the DAMAGE_NO_ARMOR row and
        // the jacket's energy row check.
        EXPECT_EQ(effects_of(spark), c.absorbed > 0 ? 1 : 0);
        // Blood is due in every row because no armor here stops a whole hit: even 40 of 50 leaves
        // 10 for the body.
        EXPECT_EQ(effects_of(fx_blood), 1);
    }
}

TEST_F(CombatTest, PowerScreenGuardsTheFrontAndShieldEverySide) {
    // The same direction is passed to T_Damage in every row, so only point_offset tells front from
    // back. An effect of 0 means that neither the screen nor the shield may spark.
    struct Case {
        const char* item;
        int cells, damage;
        vec3 point_offset;  // from the victim's origin; the victim faces +x
        int absorbed, effect;
    } cases[] = {
        {"Power Screen", 100, 90, {20, 0, 0}, 30, fx_screen_sparks},  // take / 3
        {"Power Screen", 100, 90, {-20, 0, 0}, 0, 0},                 // from behind
        {"Power Screen", 100, 90, {0, 20, 0}, 0, 0},                  // from the side
        {"Power Shield", 20, 90, {-20, 0, 0}, 20, fx_shield_sparks},  // out of cells: min(20, 60)
        {"Power Shield", 100, 90, {-20, 0, 0}, 60, fx_shield_sparks},  // 2 x take / 3
        {"Power Shield", 0, 90, {20, 0, 0}, 0, 0},
    };
    host::Server& s = start();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.item) + " cells " + std::to_string(c.cells) + " offset x " +
                     std::to_string(c.point_offset.x));
        Edict* victim = place_player(1, "Victim", {-100, -100, 24});
        victim->health = 200;
        // place_player sets flags to 0, so the power armor flag has to be added after it, in every
        // row.
        victim->flags |= FL_POWER_ARMOR;
        count_of(victim, "Power Screen") = 0;
        count_of(victim, "Power Shield") = 0;
        count_of(victim, c.item) = 1;
        count_of(victim, "Cells") = c.cells;
        victim->client->damage_parmor = 0;
        s.clear_events();

        vec3 point = victim->origin + c.point_offset;
        // T_Damage is called directly because hit() always strikes 8 units to the +x side, which
        // would be the front in every row.
        T_Damage(victim, world(), world(), vec3{1, 0, 0}, point, vec3{}, c.damage, 0, 0, MOD_ROCKET);

        EXPECT_EQ(victim->health, 200 - (c.damage - c.absorbed));
        // One cell pays for one point stopped. With 20 cells and a hit of 90, the shield's share
        // of 60 is cut to 20, the cells end at 0 and health at 200 - 70 = 130.
        EXPECT_EQ(count_of(victim, "Cells"), c.cells - c.absorbed);
        EXPECT_EQ(victim->client->damage_parmor, c.absorbed);
        // The sum covers both codes, so together with the check below it also shows that the other
        // item's effect was not sent.
        EXPECT_EQ(effects_of(fx_screen_sparks) + effects_of(fx_shield_sparks), c.effect ? 1 : 0);
        if (c.effect) {
            EXPECT_EQ(effects_of(c.effect), 1);
        }
    }
}

// The figures tell the two orders apart. Were the body armor first, it would take 72 of the 90 and
// the shield 12 of the remaining 18, leaving 8 cells, 28 armor and 94 health, and all three checks
// would fail.
TEST_F(CombatTest, ShieldStopsItsShareBeforeArmorTakesTheRest) {
    start();
    Edict* victim = place_player(1, "Victim", {-100, -100, 24});
    victim->flags |= FL_POWER_ARMOR;
    count_of(victim, "Power Shield") = 1;
    count_of(victim, "Cells") = 20;
    count_of(victim, "Body Armor") = 100;
    T_Damage(victim, world(), world(), vec3{1, 0, 0}, victim->origin, vec3{}, 90, 0, 0, MOD_ROCKET);
    // 20 cells stop 20; the body armor takes ceil(70 x 0.8) = 56 of the rest.
    EXPECT_EQ(count_of(victim, "Cells"), 0);
    EXPECT_EQ(count_of(victim, "Body Armor"), 44);
    EXPECT_EQ(victim->health, 86);
}

TEST_F(CombatTest, GodModeAndInvulnerabilityStopDamageUnlessItIgnoresProtection) {
    struct Case {
        bool god, invulnerable;
        int dflags;
        int expected_health;
    } cases[] = {
        {true, false, 0, 100},
        {false, true, 0, 100},
        {true, false, DAMAGE_NO_PROTECTION, 60},
        {false, true, DAMAGE_NO_PROTECTION, 60},
        {false, false, 0, 60},
    };
    host::Server& s = start();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "god " << c.god << " invulnerable " << c.invulnerable << " flags "
                                          << c.dflags);
        Edict* victim = place_player(1, "Victim", {-100, -100, 24});
        victim->flags = c.god ? FL_GODMODE : 0;
        // The power lasts until a frame number, not for a duration, so 50 frames are added to the
        // current one; 0 lies in the past and means no protection.
        victim->client->invincible_framenum = c.invulnerable ? float(level.framenum + 50) : 0;
        // No frames run between rows, so level.time stands still and a pain timer set by one row
        // would still be running in the next.
        victim->pain_debounce_time = 0;
        victim->client->damage_armor = 0;
        s.clear_events();

        hit(victim, world(), 40, c.dflags, MOD_FALLING);

        EXPECT_EQ(victim->health, c.expected_health);
        bool stopped = c.expected_health == 100;
        // A stopped hit is entered in full under damage_armor although the victim wears none, so
        // that counter covers more than worn armor.
        EXPECT_EQ(victim->client->damage_armor, stopped ? 40 : 0);
        auto protect = s.find_events<host::SoundEvent>(
            [](const host::SoundEvent& e) { return e.sound == "items/protect4.wav"; });
        // Only invulnerability has the sound: god mode stops the hit silently, and a hit that
        // ignores protection makes no sound either.
        EXPECT_EQ(protect.size(), c.invulnerable && stopped ? 1u : 0u);
    }
}

// The speed gained is scale x knockback / mass, with a scale of 500 for others and 1600 for
// oneself.
TEST_F(CombatTest, KnockbackScalesByMassAndIsStrongerOnOneself) {
    struct Case {
        int mass;
        bool self;
        int dflags, flags;
        float expected_speed;
    } cases[] = {
        {200, false, 0, 0, 250},   // 500 x 100 / 200
        {200, true, 0, 0, 800},    // 1600 x 100 / 200
        {10, false, 0, 0, 1000},   // mass below 50 counts as 50
        {200, false, DAMAGE_NO_KNOCKBACK, 0, 0},
        {200, false, 0, FL_NO_KNOCKBACK, 0},
    };
    start();
    Edict* other = place_player(2, "Shooter", {-200, -100, 24});
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mass " << c.mass << " self " << c.self);
        Edict* victim = place_player(1, "Victim", {-100, -100, 24});
        victim->health = 500;
        victim->mass = c.mass;
        victim->flags = c.flags;
        victim->velocity = {};
        // The direction has length 3 on purpose: T_Damage must bring it to length 1, or the first
        // row would give 750 and not 250. The inflictor is the victim in every row, so the
        // attacker alone decides whether the stronger scale applies.
        T_Damage(victim, victim, c.self ? victim : other, vec3{3, 0, 0}, victim->origin, vec3{}, 10, 100,
                 c.dflags, MOD_ROCKET);
        EXPECT_FLOAT_EQ(victim->velocity.x, c.expected_speed);
        EXPECT_FLOAT_EQ(victim->velocity.y, 0);
    }
}

// Flag 64 makes teams by skin and 128 by model, while 256 keeps team-mates from hurting each other
// and does nothing without one of the two. The same skins thus give health 70 and the
// friendly-fire mark under 64, but health 100 and no mark under 320.
TEST_F(CombatTest, SkinAndModelTeamsDecideFriendlyFire) {
    struct Case {
        const char* dmflags;
        const char* skin_a;
        const char* skin_b;
        bool hurt, friendly_fire;
    } cases[] = {
        {"320", "male/grunt", "female/grunt", false, false},  // 64 + 256, same skin
        {"320", "male/grunt", "male/cipher", true, false},    // 64 + 256, different skins
        {"320", "male/GRUNT", "female/grunt", false, false},  // compared without case
        {"64", "male/grunt", "female/grunt", true, true},     // counted as friendly fire
        {"64", "male/grunt", "male/cipher", true, false},
        {"384", "male/grunt", "male/cipher", false, false},   // 128 + 256: same model
        {"384", "male/grunt", "female/grunt", true, false},
        {"256", "male/grunt", "male/grunt", true, false},     // no teams at all
    };
    host::Server& s = start();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("dmflags ") + c.dmflags + " " + c.skin_a + " vs " + c.skin_b);
        // force_cvar replaces the whole value, so the flag that keeps techs off has to be added
        // again for each row.
        s.force_cvar("dmflags", std::to_string(std::stoi(c.dmflags) | DF_CTF_NO_TECH));
        Edict* victim = place_player(1, "Victim", {-100, -100, 24}, c.skin_a);
        Edict* attacker = place_player(2, "Shooter", {-200, -100, 24}, c.skin_b);
        // Cleared so that the checks below cannot pass on the value an earlier row left.
        meansOfDeath = 0;

        T_Damage(victim, attacker, attacker, vec3{1, 0, 0}, victim->origin, vec3{}, 30, 100, 0, MOD_ROCKET);

        EXPECT_EQ(victim->health, c.hurt ? 70 : 100);
        // The cause is recorded even when the hit does no harm; the friendly-fire bit is masked
        // off here and checked by itself next.
        EXPECT_EQ(meansOfDeath & ~MOD_FRIENDLY_FIRE, MOD_ROCKET);
        EXPECT_EQ((meansOfDeath & MOD_FRIENDLY_FIRE) != 0, c.friendly_fire);
        // Team-mates who cannot hurt each other still push each other.
        EXPECT_FLOAT_EQ(victim->velocity.x, 250);
    }
}

TEST_F(CombatTest, CaptureTheFlagSidesNeverHurtEachOther) {
    start("524288", {{"ctf", "1"}});
    Edict* victim = place_player(1, "Victim", {-100, -100, 24});
    Edict* attacker = place_player(2, "Shooter", {-200, -100, 24});
    // Both wear the same default skin in all three hits, so the side number alone makes the
    // difference.
    victim->client->resp.ctf_team = attacker->client->resp.ctf_team = 1;
    hit(victim, attacker, 30);
    EXPECT_EQ(victim->health, 100);
    EXPECT_EQ(victim->client->damage_blood, 0);
    hit(victim, attacker, 30, DAMAGE_NO_PROTECTION);
    EXPECT_EQ(victim->health, 70);
    attacker->client->resp.ctf_team = 2;
    hit(victim, attacker, 30);
    // Health is not reset between the hits, so their order matters: 100 stays 100, then falls to
    // 70 and to 40.
    EXPECT_EQ(victim->health, 40);
}

TEST_F(CombatTest, ThingsSparkRunTheirPainAndMayLackADeath) {
    host::Server& s = start();
    // The counter is static because a lambda that captures nothing can serve as a plain function
    // pointer, and it can still reach a static. It is set to 0 separately since a static keeps its
    // value if the test is run again in the same process.
    static int pains;
    pains = 0;
    Edict* thing = place_thing({-100, -100, 24}, 50);
    thing->pain = [](Edict*, Edict*, float, int) { ++pains; };
    hit(thing, world(), 20, DAMAGE_BULLET);
    EXPECT_EQ(thing->health, 30);
    EXPECT_EQ(pains, 1);
    EXPECT_EQ(effects_of(fx_bullet_sparks), 1);
    EXPECT_EQ(effects_of(fx_blood), 0);

    // No die callback: the thing just stays at its (clamped) health.
    Edict* killer = place_player(2, "Shooter", {-200, -100, 24});
    hit(thing, killer, 5000);
    // 30 - 5000 would be -4970; the health stored stops at -999.
    EXPECT_EQ(thing->health, -999);
    EXPECT_EQ(thing->enemy, killer);
    // Still 1, because the killing hit does not call pain.
    EXPECT_EQ(pains, 1);
    EXPECT_TRUE(thing->inuse);
    EXPECT_FALSE(s.error_happened());

    thing->takedamage = DAMAGE_NO;
    thing->health = 10;
    hit(thing, killer, 50);
    EXPECT_EQ(thing->health, 10);
}

TEST_F(CombatTest, RadiusDamageNeedsALineOfFireAndHalvesTheShooter) {
    start();
    Edict* blast = place_point({-60, 100, 24});
    // Distances are to box centres (origin z + 4).
    Edict* shooter = place_player(1, "Shooter", {-100, 100, 20});  // 40 away
    Edict* open = place_player(2, "Open", {-60, 0, 20});           // 100 away
    Edict* hidden = place_player(3, "Hidden", {60, 100, 20});      // 120 away, behind the wall
    Edict* ignored = place_player(4, "Ignored", {-60, 140, 20});

    // The radius of 400 reaches all four players, so distance spares nobody. Without the wall,
    // Hidden would lose 120 - 120 / 2 = 60, and Ignored, 40 away, would lose 100.
    T_RadiusDamage(blast, shooter, 120, ignored, 400, MOD_R_SPLASH);

    EXPECT_EQ(shooter->health, 100 - 50);  // (120 - 40 / 2) / 2
    // Thrown by its own blast with the stronger scale: 1600 x 50 / 200 along (-40, 0, -4).
    EXPECT_NEAR(shooter->velocity.x, -400.0f * 40 / std::sqrt(40.0f * 40 + 4 * 4), 0.01);
    EXPECT_EQ(open->health, 100 - 70);  // 120 - 100 / 2
    // The push uses the 70 points dealt as its knockback. Distance is taken to the box centre but
    // the push runs toward the origin, 4 units lower, hence the 4 in the length: about 174.9 along
    // y rather than 175.
    EXPECT_NEAR(open->velocity.y, -500.0f * 70 / 200 * 100 / std::sqrt(100.0f * 100 + 4 * 4), 0.01);
    EXPECT_EQ(hidden->health, 100);
    EXPECT_EQ(ignored->health, 100);
    EXPECT_EQ(meansOfDeath, MOD_R_SPLASH);
}

TEST_F(CombatTest, SecondRadiusDamageIgnoresWallsAndMeasuresToTheOrigin) {
    start();
    Edict* shooter = place_player(1, "Shooter", {-40, 60, 24});
    Edict* hidden = place_player(2, "Hidden", {60, 60, 24});  // 100 away, behind the wall
    T_RadiusDamage2(shooter, vec3{-40, 60, 24}, MOD_ESHELL_SPLASH, 80, 200);
    EXPECT_EQ(hidden->health, 100 - 30);  // 80 - 100 / 2
    // The shooter stands exactly on the blast point, so the distance is 0 and all 80 points land.
    // Measured to the box centre, 4 units higher, the loss would be 78.
    EXPECT_EQ(shooter->health, 100 - 80);  // no halving for the shooter
}

TEST_F(CombatTest, LineOfFireTriesTheCornersAndMoverCentres) {
    start();
    Edict* blast = place_point({-100, -40, 24});
    EXPECT_TRUE(CanDamage(place_thing({-100, 100, 24}), blast));  // same side of the wall
    // Just past the wall's end at y 0: the origin is hidden, the corner at
    // (-15, -15) is not.
    Edict* from_left = place_point({-40, 3, 24});
    // The line from (-40, 3) to the corner (25, -12) passes y 0 at x -27, before the wall begins
    // at x -8, so it runs clear of the wall's end.
    EXPECT_TRUE(CanDamage(place_thing({40, 3, 24}), from_left));
    // All the corners here lie at y 85 or more, so each line meets the wall well inside its closed
    // half.
    EXPECT_FALSE(CanDamage(place_thing({100, 100, 24}), from_left));
    // A mover is aimed at by the centre of its box, not by its origin.
    Edict* mover = place_thing({100, 100, 24});
    mover->movetype = MOVETYPE_PUSH;
    // The box is written by hand and the entity is not linked again, since linking would work it
    // out anew from the origin.
    mover->absmin = {-120, -200, 10};
    mover->absmax = {-80, -180, 40};
    EXPECT_TRUE(CanDamage(mover, blast));
    // Now the two are swapped: the origin is in plain view and the box centre behind the wall.
    // Each of the two checks would therefore fail if the origin were used.
    mover->origin = {-100, -190, 24};
    mover->absmin = {80, 180, 10};
    mover->absmax = {120, 200, 40};
    EXPECT_FALSE(CanDamage(mover, blast));
}

TEST_F(CombatTest, SecondRadiusSearchFindsNonSolidEntitiesInSlotOrder) {
    start();
    Edict* a = place_point({10, 0, 0});
    Edict* b = place_thing({0, 30, 0});
    Edict* far = place_point({0, 0, 500});
    // The calls below rely on neighbouring slots: a search begins after the entity it is given, so
    // a - 1 makes a the first one looked at.
    ASSERT_EQ(b, a + 1);
    ASSERT_EQ(far, b + 1);
    Edict* first = findradius2(a - 1, vec3{}, 40);
    EXPECT_EQ(first, a);  // not solid, still found
    // Passing the last result back continues the search, and nullptr marks its end.
    EXPECT_EQ(findradius2(first, vec3{}, 40), b);
    EXPECT_EQ(findradius2(b, vec3{}, 499.5f), nullptr);
    EXPECT_EQ(findradius2(b, vec3{}, 500), far);  // exactly on the radius counts
}

}  // namespace
