// Laser and rocket turrets, run by the real host with the module in-process:
// throws and refusals, set-up on a base, ammunition settings, targeting, the
// list of turrets in play and how turrets end.
#include <cmath>

#include "../weapons/weapon_fixture.h"

namespace weapontest {
namespace {

using FireTurret = void (*)(Edict* self, vec3 start, vec3 dir, int speed);

// The counters read the host's recorded events and the module's entity table, while the two
// drivers bring a turret into play: stand_turret through the fire function, press_and_release
// through the player's hand.
class TurretTest : public WeaponTest {
protected:
    // The text must match exactly, including a final newline where the message has one. Counting
    // starts from the last clear_events().
    int prints_to(const Edict* ent, const std::string& text) const {
        int n = 0;
        for (auto* e : server->find_events<host::ClientPrintEvent>())
            if (e->client == edict_index(ent) && e->text == text) ++n;
        return n;
    }
    int count_class(const char* classname) const {
        int n = 0;
        // Freed slots stay in the table and a live entity may have no classname, so both are ruled
        // out before strcmp, which must not be given null.
        for (int i = 0; i < globals.num_edicts; ++i)
            if (g_edicts[i].inuse && g_edicts[i].classname && std::strcmp(g_edicts[i].classname, classname) == 0) ++n;
        return n;
    }
    int flashes_of(const Edict* ent) const {
        int n = 0;
        for (auto* f : flashes())
            if (f->entity == edict_index(ent)) ++n;
        return n;
    }

    // A turret dropped onto the floor at (x, y) facing +x, run until it stands on its base.
    Edict* stand_turret(Edict* owner, FireTurret fire, float x, float y) {
        // Kept to prove that the call added exactly one turret, since the newest is then taken
        // from the end of the list.
        int before = numturrets;
        // Speed 0 makes it drop from height 40 instead of flying, so it comes to rest at the x and
        // y asked for.
        fire(owner, {x, y, 40}, {1, 0, 0}, 0);
        EXPECT_EQ(numturrets, before + 1);
        Edict* turret = turrets[numturrets - 1];
        // The partner is the base, so a null partner means the turret does not stand yet. After 30
        // frames the helper records a failure but still returns the turret; an ASSERT is not
        // possible in a function that returns a value.
        for (int i = 0; i < 30 && !turret->partner; ++i) server->run_frames(1);
        EXPECT_NE(turret->partner, nullptr);
        return turret;
    }

    // Primes the item in hand and lets go at once.
    void press_and_release(Edict* ent) {
        ent->client->buttons = button_attack;
        // Gun frame 11 is where the hand holds the primed item. The button must stay down until
        // then, and the three frames after the release give the throw, or its refusal, time to
        // happen.
        for (int i = 0; i < 30 && ent->client->gunframe != 11; ++i) server->run_frames(1);
        ent->client->buttons = 0;
        server->run_frames(3);
    }
};

// Goes through the player's hand, unlike most tests here, so it also covers the item being used up
// and the throw sound. Turret and base must point at each other and share the thrower as owner.
TEST_F(TurretTest, ThrownTurretLandsAndStandsOnItsBase) {
    Edict* thrower = place_player(1, "Vic", {-400, dry_lane, 25});
    arm(thrower, "Automatic Defence Turret");
    press_and_release(thrower);
    // Stops the test here if nothing was thrown, because turrets[0] is used next.
    ASSERT_EQ(numturrets, 1);
    Edict* turret = turrets[0];
    EXPECT_STREQ(turret->classname, "laser_turret");
    EXPECT_EQ(turret->owner, thrower);
    EXPECT_EQ(count_of(thrower, "Automatic Defence Turret"), 0);
    EXPECT_EQ(sounds_named("weapons/turret/throw.wav"), 1);

    for (int i = 0; i < 40 && !turret->partner; ++i) server->run_frames(1);
    Edict* base = turret->partner;
    ASSERT_NE(base, nullptr);
    EXPECT_STREQ(base->classname, "turret_base");
    EXPECT_EQ(base->partner, turret);
    EXPECT_EQ(base->owner, thrower);
    EXPECT_FLOAT_EQ(base->origin.z, turret->origin.z - 22);
    EXPECT_EQ(base->health, 600);
    // The ammunition given when the setting is not changed; the next test gets the same 1000 for
    // settings that make no sense.
    EXPECT_EQ(turret->count, 1000);
    EXPECT_EQ(turret->maxs, (vec3{16, 16, 15}));
    EXPECT_EQ(turret->sound, gi.soundindex("weapons/turret/online.wav"));
    EXPECT_GT(turret->origin.x, thrower->origin.x + 30);
}

// Zero, negative and non-numeric settings fall back to the default, 1000 for the laser and 90 for
// the rocket turret. A huge value is held at 1000000, so it cannot overflow the integer count.
TEST_F(TurretTest, AmmunitionComesFromTheSettings) {
    struct Case {
        FireTurret fire;
        const char* setting;
        const char* value;
        int count;
    } cases[] = {
        {fire_lturret, "defence_turret_ammo", "50", 50},   {fire_lturret, "defence_turret_ammo", "0", 1000},
        {fire_lturret, "defence_turret_ammo", "-5", 1000}, {fire_lturret, "defence_turret_ammo", "nan", 1000},
        {fire_lturret, "defence_turret_ammo", "1e30", 1000000},
        {fire_rturret, "rocket_turret_ammo", "30", 30},    {fire_rturret, "rocket_turret_ammo", "0", 90},
    };
    for (const Case& c : cases) {
        // A fresh start for each row keeps turrets and settings of the previous row out of this
        // one. It has to come before the setting is forced.
        start();
        server->force_cvar(c.setting, c.value);
        Edict* owner = place_player(1, "Vic", {-400, dry_lane, 25});
        Edict* turret = stand_turret(owner, c.fire, 0, 0);
        EXPECT_EQ(turret->count, c.count) << c.setting << " " << c.value;
    }
}

TEST_F(TurretTest, ThrowRefusedNearAWallOrWithThreeInPlay) {
    const std::string wall = "To close to a wall!\n";
    const std::string full = "Only 3 Turrets can be active at the same time...try later!\n";

    // The wall face is at 512, just 32 units ahead.
    Edict* thrower = place_player(1, "Vic", {480, dry_lane, 25});
    arm(thrower, "Automatic Rocket Turret");
    press_and_release(thrower);
    EXPECT_EQ(prints_to(thrower, wall), 1);
    EXPECT_EQ(numturrets, 0);
    // A refused throw must leave the item with the player.
    EXPECT_EQ(count_of(thrower, "Automatic Rocket Turret"), 1);

    // Moved by hand, so the entity has to be linked again before the world knows its new place.
    thrower->origin = {-400, dry_lane, 25};
    gi.linkentity(thrower);
    Edict* other = place_player(2, "Ann", {-400, slime_lane, 25});
    // Team-mates, so the sweeping turrets leave the thrower alone.
    thrower->client->resp.team_number = other->client->resp.team_number = 3;
    // All three belong to the other player. The thrower owns none, so his refusal shows that the
    // limit is shared by everyone and not counted per player.
    Edict* first = stand_turret(other, fire_lturret, -200, 0);
    Edict* second = stand_turret(other, fire_rturret, 0, 0);
    Edict* third = stand_turret(other, fire_lturret, 200, 0);
    for (int i = 0; i < 40 && thrower->client->weaponstate != WEAPON_READY; ++i) server->run_frames(1);
    // Drops a pending weapon change, which would otherwise take the turret out of his hand before
    // the throw.
    thrower->client->newweapon = nullptr;
    press_and_release(thrower);
    EXPECT_EQ(prints_to(thrower, full), 1);
    EXPECT_EQ(numturrets, 3);
    EXPECT_EQ(count_of(thrower, "Automatic Rocket Turret"), 1);
    // The second turret is the one rocket turret in play, so the refused throw added none.
    EXPECT_EQ(count_class("rocket_turret"), 1);

    // Destroying either part ends both and frees a slot for everyone; the
    // list stays in throw order.
    server->clear_events();
    // The blow goes to the base, not the turret. Its 1000 damage exceeds the base's 600 health,
    // and the turret has to go with it.
    T_Damage(second->partner, thrower, thrower, {0, 0, 1}, second->origin, {0, 0, 1}, 1000, 0, 0, MOD_ROCKET);
    EXPECT_FALSE(second->inuse);
    EXPECT_EQ(count_class("turret_base"), 2);
    ASSERT_EQ(numturrets, 2);
    EXPECT_EQ(turrets[0], first);
    EXPECT_EQ(turrets[1], third);
    // The list closes the gap: first, second, third becomes first, third, null. Code that takes
    // the newest turret from index numturrets - 1 depends on this.
    EXPECT_EQ(turrets[2], nullptr);
    EXPECT_EQ(thrower->client->resp.score, 1);
    EXPECT_EQ(prints_to(thrower, "Vic receives an extra frag for killing Ann's turret.\n"), 1);
    EXPECT_EQ(effects(fx_rocket_explosion).size(), 1u);

    // This time the turret itself is hit, and by its owner, who gets a message but no frag.
    T_Damage(first, other, other, {0, 0, 1}, first->origin, {0, 0, 1}, 1000, 0, 0, MOD_ROCKET);
    EXPECT_EQ(prints_to(other, "Ann killed his own turret!\n"), 1);
    EXPECT_EQ(other->client->resp.score, 0);
    EXPECT_EQ(numturrets, 1);
    EXPECT_EQ(turrets[0], third);

    server->run_frames(40);
    thrower->client->newweapon = nullptr;
    for (int i = 0; i < 40 && thrower->client->weaponstate != WEAPON_READY; ++i) server->run_frames(1);
    press_and_release(thrower);
    // One turret was left, so the throw that was refused before now succeeds and makes two.
    EXPECT_EQ(numturrets, 2);
    EXPECT_EQ(count_of(thrower, "Automatic Rocket Turret"), 0);
}

// Who a laser turret facing +x fires at, and who it leaves alone.
TEST_F(TurretTest, LaserTurretTargets) {
    // Each value names who stands 300 units in front of the turret, apart from `behind`, where Ann
    // is moved to its back.
    enum Who { enemy, owner, mate_of_owner, invisible, behind };
    struct Case {
        Who who;
        bool fires;
    } cases[] = {{enemy, true}, {owner, false}, {mate_of_owner, false}, {invisible, false}, {behind, false}};
    for (const Case& c : cases) {
        start();
        Edict* vic = place_player(1, "Vic", {-450, slime_lane, 25});
        Edict* ann = place_player(2, "Ann", {300, dry_lane, 25});
        Edict* turret = stand_turret(vic, fire_lturret, 0, dry_lane);
        // The two change places only after the turret stands, so Vic is still its owner but is now
        // the one in front.
        if (c.who == owner) {
            ann->origin = {-450, -220, 25};
            vic->origin = {300, dry_lane, 25};
        }
        if (c.who == mate_of_owner) vic->client->resp.team_number = ann->client->resp.team_number = 3;
        // Lasts 100 frames from now, well beyond the ten that are run.
        if (c.who == invisible) ann->client->invisible_framenum = float(level.framenum + 100);
        if (c.who == behind) ann->origin = {-300, dry_lane, 25};
        gi.linkentity(vic);
        gi.linkentity(ann);
        server->clear_events();
        int health = (c.who == owner ? vic : ann)->health;
        // Ten frames settle either outcome. A firing turret spends two rounds a frame, 1000 down
        // to 980. An idle one turns 10 * 8 = 80 degrees, still short of the 180 at which Ann
        // stands in the `behind` case.
        server->run_frames(10);
        if (c.fires) {
            EXPECT_EQ(flashes_of(turret), 10);
            EXPECT_EQ(turret->count, 1000 - 20);
            EXPECT_EQ(turret->enemy, ann);
            EXPECT_LT(ann->health, health);
        } else {
            EXPECT_EQ(flashes_of(turret), 0) << c.who;
            EXPECT_EQ(turret->count, 1000) << c.who;
            EXPECT_EQ(turret->enemy, nullptr) << c.who;
            // Sweeping round at 8 degrees a run.
            EXPECT_NEAR(std::fmod(turret->angles.y + 720.0f, 360.0f), 80, 0.5) << c.who;
        }
    }
}

// Death alone does not release the target. The turret holds on while health is -40 or higher and
// lets go below that, which the test checks with -41, the first value past the limit.
TEST_F(TurretTest, KeepsFiringAtAPlayerItKilledUntilTheBodyIsGibbed) {
    Edict* vic = place_player(1, "Vic", {-450, slime_lane, 25});
    Edict* ann = place_player(2, "Ann", {300, dry_lane, 25});
    Edict* turret = stand_turret(vic, fire_lturret, 0, dry_lane);
    ann->health = 1;
    for (int i = 0; i < 10 && ann->health > 0; ++i) server->run_frames(1);
    ASSERT_LE(ann->health, 0);
    // The kill must leave a whole body, or the frames that follow would test the wrong case.
    ASSERT_GE(ann->health, -40);

    server->clear_events();
    server->run_frames(1);
    EXPECT_EQ(turret->enemy, ann);
    EXPECT_EQ(flashes_of(turret), 1);
    server->run_frames(9);
    EXPECT_EQ(turret->enemy, ann);
    EXPECT_EQ(flashes_of(turret), 10);
    // Gibbed: the turret lets go and sweeps again.
    ann->health = -41;
    server->clear_events();
    server->run_frames(1);
    EXPECT_EQ(flashes_of(turret), 0);
    EXPECT_EQ(turret->enemy, nullptr);
}

// Far is 400 units away and Near about 160, but Far has the lower entity number and is chosen.
// Near's sideways offset of 60 keeps him out of the line of fire.
TEST_F(TurretTest, TakesTheFirstInEntityOrderAndHitsItsOwnerInTheWay) {
    Edict* vic = place_player(1, "Vic", {-450, slime_lane, 25});
    Edict* far = place_player(2, "Far", {400, dry_lane, 25});
    Edict* near = place_player(3, "Near", {150, dry_lane + 60, 25});
    Edict* turret = stand_turret(vic, fire_lturret, 0, dry_lane);
    server->run_frames(1);
    EXPECT_EQ(turret->enemy, far);
    (void)near;

    // The owner steps into the line of fire: stray bullets are his own.
    vic->origin = {100, dry_lane, 25};
    gi.linkentity(vic);
    int health = vic->health;
    // Vic stands at x 100, between the turret at 0 and its target at 400. He is never picked as a
    // target, yet the bullets do not pass through him.
    server->run_frames(10);
    EXPECT_LT(vic->health, health);
}

TEST_F(TurretTest, LaserTurretBlowsUpWhenItsAmmunitionIsGone) {
    // Forced before the turret is made, because its count is filled from the setting.
    server->force_cvar("defence_turret_ammo", "10");
    Edict* vic = place_player(1, "Vic", {-450, slime_lane, 25});
    place_player(2, "Ann", {300, dry_lane, 25});
    Edict* turret = stand_turret(vic, fire_lturret, 0, dry_lane);
    server->clear_events();
    // Two rounds a frame empty a count of 10 in exactly five frames. The turret survives the last
    // burst and blows up on the following run, taking its base along.
    server->run_frames(5);
    EXPECT_EQ(flashes_of(turret), 5);
    EXPECT_TRUE(turret->inuse);
    server->run_frames(1);
    EXPECT_FALSE(turret->inuse);
    EXPECT_EQ(count_class("turret_base"), 0);
    EXPECT_EQ(count_class("debris"), 2);
    EXPECT_EQ(numturrets, 0);
}

// A volley is three rockets, so six rounds make two volleys. The first comes within 2 frames, none
// follows up to frame 7, and the second has come by frame 14, after which the empty turret is
// gone.
TEST_F(TurretTest, RocketTurretFiresOneVolleyASecond) {
    server->force_cvar("rocket_turret_ammo", "6");
    Edict* vic = place_player(1, "Vic", {-450, slime_lane, 25});
    Edict* ann = place_player(2, "Ann", {400, dry_lane, 25});
    Edict* turret = stand_turret(vic, fire_rturret, 0, dry_lane);
    server->clear_events();
    server->run_frames(2);
    EXPECT_EQ(count_class("turret_rocket"), 3);
    EXPECT_EQ(sounds_named("weapons/turret/rockshot.wav"), 1);
    EXPECT_EQ(turret->count, 3);
    server->run_frames(5);
    EXPECT_EQ(sounds_named("weapons/turret/rockshot.wav"), 1);
    server->run_frames(7);
    EXPECT_EQ(sounds_named("weapons/turret/rockshot.wav"), 2);
    EXPECT_FALSE(turret->inuse);
    EXPECT_EQ(numturrets, 0);
    // Rockets still flying no longer name the freed turret.
    for (int i = 0; i < globals.num_edicts; ++i) {
        if (g_edicts[i].inuse && g_edicts[i].classname && std::strcmp(g_edicts[i].classname, "turret_rocket") == 0) {
            // The freed slot may be given to another entity, so a pointer left here would credit
            // the rocket to a stranger.
            EXPECT_EQ(g_edicts[i].owner, nullptr);
        }
    }
    // and still hit and kill without one.
    ann->health = 1;
    // Long enough for the remaining rockets to reach Ann at x 400. Her death has to be handled
    // with no owner to credit.
    server->run_frames(10);
    EXPECT_EQ(count_class("turret_rocket"), 0);
    EXPECT_LE(ann->health, 0);
}

TEST_F(TurretTest, TurnsOnWhoeverShootsItButNotItsOwner) {
    Edict* vic = place_player(1, "Vic", {-300, dry_lane, 25});
    // At x -300 she is at the turret's back, so it has no view of her to start with.
    Edict* ann = place_player(2, "Ann", {-300, slime_lane, 25});
    Edict* turret = stand_turret(vic, fire_lturret, 0, dry_lane);
    T_Damage(turret, vic, vic, {1, 0, 0}, turret->origin, {0, 0, 1}, 5, 0, 0, MOD_ROCKET);
    EXPECT_EQ(turret->enemy, nullptr);
    // No frame runs between the hit and the check, so the damage call itself must set the enemy.
    // The same hit from the owner just before left it null.
    T_Damage(turret, ann, ann, {1, 0, 0}, turret->origin, {0, 0, 1}, 5, 0, 0, MOD_ROCKET);
    EXPECT_EQ(turret->enemy, ann);
}

TEST_F(TurretTest, TurretWithoutGroundBlowsUp) {
    Edict* vic = place_player(1, "Vic", {-400, dry_lane, 25});
    // Starts 150 units up and 42 short of the wall face at 512, flying towards it. The pointer is
    // taken before any frame runs, because the list is empty once the turret is gone.
    fire_lturret(vic, {470, dry_lane, 150}, {1, 0, 0}, 300);
    Edict* turret = turrets[0];
    server->run_frames(20);
    // A freed slot can be reused by another entity, so `inuse` alone would prove nothing; the
    // class count below settles it.
    EXPECT_FALSE(turret->inuse && turret->partner);
    EXPECT_EQ(count_class("laser_turret"), 0);
    EXPECT_EQ(numturrets, 0);
}

// A new level clears every entity; the list must not keep their slots.
TEST_F(TurretTest, ANewLevelFreesTheTurretSlots) {
    Edict* vic = place_player(1, "Vic", {-400, dry_lane, 25});
    // Called directly and without running a frame, which fills the list to its limit of three
    // while the turrets are still in the air.
    for (float x : {-200.0f, 0.0f, 200.0f}) fire_lturret(vic, {x, 0, 40}, {1, 0, 0}, 0);
    ASSERT_EQ(numturrets, 3);
    ASSERT_TRUE(server->load_level_text("range", room_level));
    // The old player pointer belongs to the level that was cleared, so Vic is placed again.
    vic = place_player(1, "Vic", {-400, dry_lane, 25});
    arm(vic, "Automatic Defence Turret");
    // A count of three left over from the old level would have this throw refused.
    press_and_release(vic);
    EXPECT_EQ(numturrets, 1);
    EXPECT_EQ(count_class("laser_turret"), 1);
}

}  // namespace
}  // namespace weapontest
