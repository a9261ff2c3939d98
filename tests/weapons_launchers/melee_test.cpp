// The weapons without ammunition, run by the real host: the sword's reach,
// blocks and wall strikes, the chainsaw's cycle and its hold on a victim, and
// the airgun's blast, its failure under water and what it may move.
#include "../weapons/weapon_fixture.h"

namespace weapontest {
namespace {

// Runs frames until the weapon is ready again (at most `limit`).
void run_until_ready(host::Server& server, Edict* ent, int limit) {
    // An already ready weapon costs no frame. Running out of `limit` is silent, so callers check
    // weaponstate themselves afterwards.
    for (int i = 0; i < limit && ent->client->weaponstate != WEAPON_READY; ++i) server.run_frames(1);
}

// The two victims ahead stand 60 units forward and 30 to the side, about 67 units away and 27
// degrees off the line of sight. The one behind is nearer, at 60 units, so its full health shows
// that direction decides, not distance.
TEST_F(WeaponTest, SwordCutsEveryoneInReachInFrontOnly) {
    Edict* swinger = place_player(1, "swinger", {-100, dry_lane, 24});
    Edict* left = place_player(2, "left", {-40, dry_lane - 30, 24});
    Edict* right = place_player(3, "right", {-40, dry_lane + 30, 24});
    Edict* behind = place_player(4, "behind", {-160, dry_lane, 24});
    // High enough that a cut of up to 120 kills nobody and the damage can be read straight from
    // the health lost.
    for (Edict* victim : {left, right, behind}) victim->health = 1000;
    arm(swinger, "Bastard Sword");
    server->clear_events();

    // The button is down for a single frame. Held longer, it could start a second swing and spoil
    // the damage bounds below.
    swinger->client->buttons = button_attack;
    server->run_frames(1);
    swinger->client->buttons = 0;
    ASSERT_EQ(swinger->client->weaponstate, WEAPON_FIRING);
    // The module picks the side of the swing, so the test reads the choice back instead of
    // expecting a fixed sound.
    bool left_swing = swinger->client->sword_swing_left != 0;
    EXPECT_EQ(sounds_named(left_swing ? "weapons/sword/swingl.wav" : "weapons/sword/swingr.wav"), 1);
    run_until_ready(*server, swinger, 30);
    ASSERT_EQ(swinger->client->weaponstate, WEAPON_READY);
    EXPECT_EQ(swinger->client->gunframe, 6);

    for (Edict* victim : {left, right}) {
        // A single cut does 60 to 120. A victim struck twice by one swing would lose at least 120,
        // so the upper bound also catches nearly every double hit.
        EXPECT_GE(1000 - victim->health, 60) << victim->client->pers.netname;
        EXPECT_LE(1000 - victim->health, 120) << victim->client->pers.netname;
    }
    EXPECT_EQ(behind->health, 1000);
    // Open air ahead: no wall strike.
    EXPECT_EQ(sounds_named("weapons/sword/hitwall.wav"), 0);
}

// The fire function is called directly, without the weapon's frame cycle, so there is exactly one
// strike and one spark to count. The wall is 42 units ahead of the swinger's origin.
TEST_F(WeaponTest, SwordStruckIntoAWallSparksAndSounds) {
    Edict* swinger = place_player(1, "swinger", {470, dry_lane, 24});
    server->clear_events();
    weapon_sword_fire(swinger);
    EXPECT_EQ(sounds_named("weapons/sword/hitwall.wav"), 1);
    auto sparks = effects(fx_pellet_impact);
    ASSERT_EQ(sparks.size(), 1u);
    EXPECT_NEAR(sparks[0]->pos.x, 509, 1.5);  // the wall face at 512, less the 3-unit box
    EXPECT_EQ(sparks[0]->delivery.destination, dest_visible);
    EXPECT_NE(swinger->noise_entity, nullptr);
}

// One row of the block table. A row with low and high both 0 demands that not a single cut is
// blocked.
struct BlockCase {
    const char* name;
    bool holds_sword;
    bool faces_attacker;
    bool swinging;
    double low, high;  // share of cuts blocked
};

class SwordBlockTest : public WeaponTest, public ::testing::WithParamInterface<BlockCase> {};

// Cuts one victim repeatedly from 70 units away and compares the share that does no damage with
// the row's bounds. Blocking is random, so the test works with ranges rather than an exact count.
TEST_P(SwordBlockTest, ShareOfCutsBlocked) {
    const BlockCase& c = GetParam();
    Edict* attacker = place_player(1, "attacker", {-100, dry_lane, 24});
    Edict* victim = place_player(2, "victim", {-30, dry_lane, 24});
    if (c.holds_sword) {
        // The sword is put in the victim's hand directly, and the weapon state is then forced to
        // suit the row. No frame runs during the trials, so the victim's own weapon cycle cannot
        // move that state on.
        count_of(victim, "Bastard Sword") = 1;
        victim->client->pers.weapon = item("Bastard Sword");
    }
    // The attacker stands on the -x side, so yaw 180 turns the victim towards the cuts.
    if (c.faces_attacker) victim->angles.y = 180;
    victim->client->weaponstate = c.swinging ? WEAPON_FIRING : WEAPON_READY;
    // The fire function is called outside the normal weapon cycle, so this global is set by hand.
    // Quad damage would push cuts past the 120 limit.
    is_quad = false;

    // Enough cuts to keep chance from failing the test: at a true share of one half the standard
    // deviation is 10 cuts, so the bounds of 160 and 240 lie four deviations away.
    constexpr int trials = 400;
    int blocked = 0;
    server->clear_events();
    for (int i = 0; i < trials; ++i) {
        // Refilled before each cut, so that the loss belongs to this cut alone and the victim
        // outlives all 400.
        victim->health = 1000;
        weapon_sword_fire(attacker);
        int damage = 1000 - victim->health;
        // A miss would also land here, but it would make no blocked sound and so fail the
        // comparison with the sound count after the loop.
        if (damage == 0) {
            ++blocked;
        } else {
            EXPECT_GE(damage, 60);
            EXPECT_LE(damage, 120);
        }
    }
    // The shares become counts: the idle row's 0.82 and 0.96 of 400 cuts allow about 328 to 384
    // blocks.
    EXPECT_GE(blocked, int(c.low * trials)) << c.name;
    EXPECT_LE(blocked, int(c.high * trials)) << c.name;
    EXPECT_EQ(sounds_named("weapons/sword/blocked.wav"), blocked);
}

// The last argument turns each row's name into the test's suffix, so the names must be unique and
// made of characters GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(Sword, SwordBlockTest,
                         ::testing::Values(BlockCase{"Idle", true, true, false, 0.82, 0.96},
                                           BlockCase{"Swinging", true, true, true, 0.40, 0.60},
                                           BlockCase{"FromBehind", true, false, false, 0, 0},
                                           BlockCase{"NoSword", false, true, false, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- chainsaw ----

class ChainsawTest : public WeaponTest {
protected:
    // The base SetUp has to come first, because placing players needs the running server. Events
    // are cleared last, so that the tests do not count sounds made while the saw was being raised.
    void SetUp() override {
        WeaponTest::SetUp();
        sawyer = place_player(1, "sawyer", {-100, dry_lane, 24});
        victim = place_player(2, "victim", {-50, dry_lane, 24});
        // Ten cuts take at most 120, so the victim stays alive and can be measured throughout.
        victim->health = 5000;
        arm(sawyer, "Chainsaw");
        EXPECT_EQ(sawyer->client->weapon_sound, gi.soundindex("weapons/chainsw/chainidl.wav"));
        server->clear_events();
    }
    Edict* sawyer = nullptr;
    Edict* victim = nullptr;
};

// Follows one whole cycle: a run-up without damage, a cutting loop for as long as the button is
// held, then a run-down back to idle. The looping weapon_sound changes with each phase, while the
// start and stop noises are single events.
TEST_F(ChainsawTest, StartsCutsHoldingTheVictimStillAndStops) {
    sawyer->client->buttons = button_attack;
    server->run_frames(1);
    EXPECT_EQ(sawyer->client->weaponstate, WEAPON_START_CUT);
    EXPECT_EQ(sawyer->client->weapon_sound, 0);
    EXPECT_EQ(sounds_named("weapons/chainsw/chaincu1.wav"), 1);
    server->run_frames(8);  // frames 12 to 19
    ASSERT_EQ(sawyer->client->weaponstate, WEAPON_FIRING);
    EXPECT_EQ(sawyer->client->gunframe, 20);
    EXPECT_EQ(sawyer->client->weapon_sound, gi.soundindex("weapons/chainsw/chaincu2.wav"));
    // The run-up must not hurt a victim already within reach.
    EXPECT_EQ(victim->health, 5000);

    constexpr int cuts = 10;
    for (int i = 0; i < cuts; ++i) {
        // Pushed afresh before each cut, so a zero velocity afterwards proves that this very cut
        // held the victim, not an earlier one.
        victim->velocity = {50, 40, 0};
        server->run_frames(1);
        EXPECT_EQ(victim->velocity, vec3_origin) << "cut " << i;
    }
    int damage = 5000 - victim->health;
    EXPECT_GE(damage, cuts * 10);
    EXPECT_LE(damage, cuts * 12);
    // The saw's own blood sprays back towards the wielder (damage adds its own).
    size_t sprays = 0;
    // Each comparison adds 0 or 1. The victim is on the +x side, so a direction with x below -0.9
    // points almost straight back at the wielder.
    for (auto* blood : effects(fx_blood)) sprays += blood->dir.x < -0.9f;
    EXPECT_EQ(sprays, size_t(cuts));
    // The loop has eight frames, 20 to 27. Ten cuts go once round and two further: 20 + 10 % 8 =
    // 22.
    EXPECT_EQ(sawyer->client->gunframe, 20 + cuts % 8);  // 27 loops back to 20

    sawyer->client->buttons = 0;
    server->run_frames(1);
    EXPECT_EQ(sawyer->client->weaponstate, WEAPON_STOP_CUT);
    EXPECT_EQ(sounds_named("weapons/chainsw/chaincu3.wav"), 1);
    run_until_ready(*server, sawyer, 10);
    EXPECT_EQ(sawyer->client->weaponstate, WEAPON_READY);
    EXPECT_EQ(sawyer->client->gunframe, 37);
    EXPECT_EQ(sawyer->client->weapon_sound, gi.soundindex("weapons/chainsw/chainidl.wav"));
    // The health lost is the same as before the release, so the run-down does not cut.
    EXPECT_EQ(5000 - victim->health, damage);
}

TEST_F(ChainsawTest, ReleasedWhileStartingRunsUpThenStopsWithoutCutting) {
    sawyer->client->buttons = button_attack;
    server->run_frames(1);
    sawyer->client->buttons = 0;
    // Letting go does not break off the run-up: it still reaches frame 20, and only the next frame
    // goes to the stop sequence at 28 instead of cutting.
    server->run_frames(8);
    EXPECT_EQ(sawyer->client->gunframe, 20);
    server->run_frames(1);
    EXPECT_EQ(sawyer->client->weaponstate, WEAPON_STOP_CUT);
    EXPECT_EQ(sawyer->client->gunframe, 28);
    EXPECT_EQ(victim->health, 5000);
    EXPECT_TRUE(effects(fx_blood).empty());
}

TEST_F(ChainsawTest, NewWeaponLowersFromStartingButNotWhileCutting) {
    count_of(sawyer, "Airgun") = 1;
    sawyer->client->buttons = button_attack;
    server->run_frames(10);
    ASSERT_EQ(sawyer->client->weaponstate, WEAPON_FIRING);
    // The request is left pending while the button is held; the saw keeps cutting for the three
    // frames below.
    sawyer->client->newweapon = item("Airgun");
    server->run_frames(3);
    EXPECT_EQ(sawyer->client->weaponstate, WEAPON_FIRING);
    sawyer->client->buttons = 0;
    server->run_frames(12);  // stop, ready, then lower
    EXPECT_EQ(sounds_named("weapons/chainsw/chainend.wav"), 1);
    server->run_frames(8);
    EXPECT_EQ(sawyer->client->pers.weapon, item("Airgun"));
    // The idle hum must end with the saw, or it would go on playing with the airgun in hand.
    EXPECT_EQ(sawyer->client->weapon_sound, 0);
}

// ---- airgun ----

TEST_F(WeaponTest, AirgunUnderWaterOnlyBubbles) {
    Edict* shooter = place_player(1, "diver", {90, water_lane, 24});
    // Set by hand, since no frame runs here to work it out from the position. Level 3 is fully
    // submerged.
    shooter->waterlevel = 3;
    shooter->client->gunframe = 5;
    server->clear_events();
    Weapon_Airfist_Fire(shooter);
    EXPECT_EQ(sounds_named("weapons/air/agwater.wav"), 1);
    auto trails = effects(fx_bubble_trail);
    ASSERT_EQ(trails.size(), 10u);
    for (auto* trail : trails) {
        EXPECT_EQ(trail->pos, shooter->origin);
        EXPECT_NEAR(VectorLength(trail->pos2 - trail->pos), 100, 11);
    }
    EXPECT_EQ(find_class("airstuff"), nullptr);
    // No recoil under water, whereas a blast in air throws the shooter back at 500.
    EXPECT_EQ(shooter->velocity, vec3_origin);
    EXPECT_EQ(shooter->client->gunframe, 6);
    EXPECT_EQ(shooter->client->v_dmg_pitch, -20);
    EXPECT_NEAR(shooter->client->v_dmg_time, level.time + 0.5, 1e-3);
    EXPECT_TRUE(flashes().empty());
}

// Whether a shot fires or fails is random, so each of the 80 is sorted by its sound and then
// checked against what that outcome must leave behind.
TEST_F(WeaponTest, AirgunAboveWaterBlastsOrFails) {
    Edict* shooter = place_player(1, "wader", {90, water_lane, 24});
    shooter->waterlevel = 2;
    int blasts = 0, fails = 0;
    for (int i = 0; i < 80; ++i) {
        server->clear_events();
        // Cleared so that the recoil of -500 is measured for one shot and does not add up.
        shooter->velocity = vec3_origin;
        Weapon_Airfist_Fire(shooter);
        int puffs = 0;
        // Each pass finds the first puff left. Freeing it at the end of the pass is what lets the
        // loop finish, and it also starts the next shot's count from zero.
        for (Edict* puff = find_class("airstuff"); puff; puff = find_class("airstuff")) {
            EXPECT_EQ(puff->owner, shooter);
            EXPECT_NEAR(puff->nextthink, level.time + 0.3, 1e-3);
            EXPECT_NEAR(puff->velocity.x, 1800, 151);
            ++puffs;
            G_FreeEdict(puff);
        }
        if (sounds_named("weapons/air/agfire.wav")) {
            ++blasts;
            EXPECT_EQ(puffs, 4);
            EXPECT_NEAR(shooter->velocity.x, -500, 1e-3);
        } else {
            ++fails;
            EXPECT_EQ(sounds_named("weapons/air/agfail.wav"), 1);
            EXPECT_EQ(puffs, 0);
        }
        EXPECT_TRUE(effects(fx_bubble_trail).empty());
    }
    // At least 56 blasts and one failure out of 80 are needed, so both branches are known to have
    // run.
    EXPECT_GT(blasts, 55);
    EXPECT_GT(fails, 0);
}

// Near player and camera mirror each other across the line of fire, as do flag and shells.
// Distance is therefore equal within each pair, and the different results must come from what the
// entity is.
TEST_F(WeaponTest, AirBlastHurlsWhatMayMoveAndSparesFlags) {
    Edict* shooter = place_player(1, "shooter", {-300, dry_lane, 24});
    Edict* near_player = place_player(2, "near", {-100, dry_lane - 40, 24});
    Edict* camera = place_player(3, "camera", {-100, dry_lane + 40, 24});
    camera->client->is_camera = 1;
    Edict* far_player = place_player(4, "far", {150, dry_lane + 60, 24});
    Edict* owner = place_thing({-400, dry_lane + 200, 40}, 8);
    // Flies along +y at 650, so its x and z speeds start at zero and whatever they show later came
    // from the blast.
    fire_rocket(owner, {0, dry_lane, 40}, {0, 1, 0}, 100, 650, 120, 120);
    Edict* rocket = find_class("rocket");
    ASSERT_NE(rocket, nullptr);
    Edict* flag = G_Spawn();
    flag->classname = const_cast<char*>("item_flag_team1");
    // The flag carries the same item as the shells, which leaves the classname to tell them apart.
    flag->item = item("Shells");
    flag->origin = {-150, dry_lane + 80, 24};
    gi.linkentity(flag);
    Edict* shells = G_Spawn();
    shells->classname = const_cast<char*>("item_shells");
    shells->item = item("Shells");
    shells->origin = {-150, dry_lane - 80, 24};
    gi.linkentity(shells);
    for (Edict* ent : {near_player, camera, far_player}) ent->health = 1000;

    vec3 forward{1, 0, 0};
    fire_air(shooter, shooter->origin, forward);

    EXPECT_NEAR(shooter->velocity.x, -500, 1e-3);
    // The rocket 300 units ahead is turned away and lifted.
    EXPECT_GT(rocket->velocity.x, 530);
    EXPECT_NEAR(rocket->velocity.y, 650, 1);
    // The lift is 700 less the distance. The rocket is 300 ahead and 16 above the shooter, about
    // 300.4 away, which gives roughly 399.6. Its origin is also raised by 5, from 40 to 45.
    EXPECT_NEAR(rocket->velocity.z, 700 - VectorLength(vec3{300, 0, 16}), 0.5);
    EXPECT_NEAR(rocket->origin.z, 45, 1e-3);
    // Close enough to be hurt as well as hurled.
    EXPECT_EQ(1000 - near_player->health, 15);
    float d = VectorLength(vec3{200, -40, 0});
    EXPECT_NEAR(near_player->velocity.z, 700 - d, 0.5);
    // With d about 204 the push is (600 - 204) * 1.8, about 713, of which the x share 200 / 204
    // leaves close to 699.
    EXPECT_NEAR(near_player->velocity.x, (600 - d) * 1.8f * 200 / d, 1);
    // Beyond 400 units: hurled but not hurt.
    EXPECT_EQ(far_player->health, 1000);
    EXPECT_GT(far_player->velocity.z, 0);
    EXPECT_EQ(camera->health, 1000);
    EXPECT_EQ(camera->velocity, vec3_origin);
    EXPECT_EQ(flag->velocity, vec3_origin);
    EXPECT_EQ(flag->origin.z, 24);
    EXPECT_GT(shells->velocity.z, 0);
    EXPECT_EQ(shells->origin.z, 29);

    int puffs = 0;
    for (int i = 0; i < globals.num_edicts; ++i)
        if (g_edicts[i].inuse && g_edicts[i].classname && std::strcmp(g_edicts[i].classname, "airstuff") == 0) ++puffs;
    EXPECT_EQ(puffs, 4);
    // The visuals last 0.3 s.
    server->run_frames(4);
    // Four frames of 0.1 s pass the 0.3 s the puffs live.
    EXPECT_EQ(find_class("airstuff"), nullptr);
}

}  // namespace
}  // namespace weapontest
