// Choosing weapons: the fall-back when ammunition runs out, switching with and
// without ammunition, the class keys, pickups and drops of linked weapons,
// the weapon shown on the body, and a player faking death.
#include "weapon_fixture.h"

#include <vector>

namespace weapontest {
namespace {

// One inventory entry for a test row. The name goes through count_of to FindItem, so it has to
// match a pickup name exactly. An unknown name records a failure and lands on inventory slot 0.
struct Holding {
    const char* name;
    int count;
};

struct FallbackCase {
    const char* label;
    std::vector<Holding> inventory;
    const char* expected;
};

// Each row lists the whole inventory, because the test empties it first. Ammunition thresholds
// show up as pairs: the super shotgun is passed over with 1 shell and taken with 2. The rows that
// expect the pistol do not hold it, so it is the last resort even when it is not in the inventory.
const FallbackCase fallback_cases[] = {
    {"nothing", {}, "AK42 Assault Pistol"},
    {"one shell is not enough for the super shotgun", {{"Super Shotgun", 1}, {"Shells", 1}}, "AK42 Assault Pistol"},
    {"then the sword", {{"Super Shotgun", 1}, {"Shells", 1}, {"Bastard Sword", 1}}, "Bastard Sword"},
    {"two shells are", {{"Super Shotgun", 1}, {"Shells", 2}, {"Bastard Sword", 1}}, "Super Shotgun"},
    {"railgun before hyperblaster",
     {{"Railgun", 1}, {"Slugs", 1}, {"HyperBlaster", 1}, {"Cells", 10}},
     "Railgun"},
    {"buzzsaw first", {{"Buzzsaw", 1}, {"Buzzes", 1}, {"Railgun", 1}, {"Slugs", 1}}, "Buzzsaw"},
    {"a weapon without its ammunition is passed",
     {{"Buzzsaw", 1}, {"Crossbow", 1}, {"Arrows", 3}},
     "Crossbow"},
    {"airgun needs no ammunition", {{"Airgun", 1}, {"Crossbow", 1}, {"Arrows", 3}}, "Airgun"},
    {"explosive arrows before plain",
     {{"Crossbow", 1}, {"Arrows", 3}, {"Explosive Crossbow", 1}, {"Explosive Arrows", 1}},
     "Explosive Crossbow"},
};

TEST_F(WeaponTest, FallbackOrderWhenAmmunitionRunsOut) {
    Edict* player = place_player(1, "player", {-100, dry_lane, 24});
    for (const FallbackCase& c : fallback_cases) {
        // Wipes every slot, so that a weapon from the previous row cannot win this one.
        for (int& n : player->client->pers.inventory) n = 0;
        for (const Holding& h : c.inventory) count_of(player, h.name) = h.count;
        // Cleared so that the null check below catches a call that picks nothing. Otherwise the
        // previous row's choice would still be there.
        player->client->newweapon = nullptr;
        NoAmmoWeaponChange(player);
        ASSERT_NE(player->client->newweapon, nullptr) << c.label;
        EXPECT_STREQ(player->client->newweapon->pickup_name, c.expected) << c.label;
    }
}

TEST_F(WeaponTest, FiringEmptyClicksOnceAndLowersToTheFallback) {
    Edict* player = place_player(1, "player", {-100, dry_lane, 24});
    count_of(player, "AK42 Assault Pistol") = 1;
    // Arming goes through ChangeWeapon directly and not Use_Weapon, which is how a railgun with 0
    // slugs gets into the hand.
    arm(player, "Railgun", "Slugs", 0);
    server->clear_events();

    player->client->buttons = button_attack;
    // The first frame with attack held only picks the fall-back. The railgun stays in hand until
    // the frames below have lowered it.
    server->run_frames(1);
    EXPECT_EQ(player->client->newweapon, item("AK42 Assault Pistol"));
    server->run_frames(1);
    // The old weapon goes down through its lower animation first.
    EXPECT_EQ(player->client->weaponstate, WEAPON_DROPPING);
    EXPECT_EQ(player->client->gunframe, 57);
    // Attack stays down through these frames too, seven in all, so the single noammo sound
    // expected below shows that the click does not repeat while the weapons change.
    server->run_frames(5);
    player->client->buttons = 0;
    EXPECT_EQ(player->client->pers.weapon, item("AK42 Assault Pistol"));
    EXPECT_EQ(player->client->pers.lastweapon, item("Railgun"));
    EXPECT_EQ(player->client->weaponstate, WEAPON_ACTIVATING);
    EXPECT_EQ(sounds_named("weapons/noammo.wav"), 1);
    EXPECT_TRUE(flashes().empty());
    // The index must not keep pointing at the slugs once the pistol is in hand.
    EXPECT_EQ(player->client->ammo_index, 0);
    EXPECT_EQ(player->client->gunindex, server->model_index_of("models/weapons/v_ak42/tris.md2"));
}

TEST_F(WeaponTest, HyperblasterFromClassEightWithoutCellsClicksAndChanges) {
    Edict* player = place_player(1, "player", {-100, dry_lane, 24});
    count_of(player, "AK42 Assault Pistol") = 1;
    arm(player, "AK42 Assault Pistol");
    count_of(player, "HyperBlaster") = 1;
    // The class key selects the HyperBlaster although no cells are held, unlike Use_Weapon, which
    // refuses an empty weapon by default.
    Use_Class8(player);
    ASSERT_EQ(player->client->newweapon, item("HyperBlaster"));
    // Two waits are needed. The pistol is already WEAPON_READY here, so waiting for that state
    // alone would end at once with the old weapon still in hand. Each wait stops after 20 frames,
    // and the assertion below reports a change that never came.
    for (int i = 0; i < 20 && player->client->pers.weapon != item("HyperBlaster"); ++i) server->run_frames(1);
    for (int i = 0; i < 20 && player->client->weaponstate != WEAPON_READY; ++i) server->run_frames(1);
    ASSERT_EQ(player->client->pers.weapon, item("HyperBlaster"));
    server->clear_events();
    player->client->buttons = button_attack;
    server->run_frames(1);
    player->client->buttons = 0;
    EXPECT_EQ(sounds_named("weapons/noammo.wav"), 1);
    EXPECT_EQ(player->client->newweapon, item("AK42 Assault Pistol"));
}

TEST_F(WeaponTest, UseWeaponRefusesWithoutEnoughAmmunition) {
    Edict* player = place_player(1, "player", {-100, dry_lane, 24});
    count_of(player, "Railgun") = 1;
    count_of(player, "BFG10K") = 1;
    // One cell short of what the BFG10K needs, so the refusal is tested right at its limit; 50 is
    // accepted further down.
    count_of(player, "Cells") = 49;

    Use_Weapon(player, item("Railgun"));
    Use_Weapon(player, item("BFG10K"));
    EXPECT_EQ(player->client->newweapon, nullptr);
    // The two refusals read differently: with no ammunition at all the text says "No", and with
    // some but too little it says "Not enough".
    auto prints = server->prints_to(1);
    ASSERT_EQ(prints.size(), 2u);
    EXPECT_EQ(prints[0], "No Slugs for Railgun.\n");
    EXPECT_EQ(prints[1], "Not enough Cells for BFG10K.\n");

    count_of(player, "Cells") = 50;
    Use_Weapon(player, item("BFG10K"));
    EXPECT_EQ(player->client->newweapon, item("BFG10K"));

    // With this setting the railgun is selected even though there are still no slugs. It also
    // replaces the BFG10K that was already waiting in newweapon.
    server->force_cvar("g_select_empty", "1");
    Use_Weapon(player, item("Railgun"));
    EXPECT_EQ(player->client->newweapon, item("Railgun"));
}

struct ClassCase {
    const char* label;
    void (*key)(Edict*);
    // Written straight into pers.weapon, so it need not be in the inventory; the rows that start
    // from the pistol do not hold it.
    const char* current;
    std::vector<Holding> inventory;
    const char* expected;  // null: nothing selected
};

// The first two rows differ only in the explosive arrows. With 2 of them class4 steps from the
// poison crossbow to the explosive one; with none it skips that weapon and wraps round to the
// crossbow, which has 5 arrows. Rows expecting null cover a group with nothing usable and a group
// whose only member is already in hand.
const ClassCase class_cases[] = {
    {"class4 moves on to the explosive crossbow", Use_Class4, "Poison Crossbow",
     {{"Crossbow", 1}, {"Arrows", 5}, {"Poison Crossbow", 1}, {"Explosive Crossbow", 1}, {"Explosive Arrows", 2}},
     "Explosive Crossbow"},
    {"class4 wraps round to the crossbow", Use_Class4, "Poison Crossbow",
     {{"Crossbow", 1}, {"Arrows", 5}, {"Poison Crossbow", 1}, {"Explosive Crossbow", 1}},
     "Crossbow"},
    {"grenades wraps round past empty kinds", Use_Grenades, "Flash Grenades",
     {{"Flash Grenades", 2}, {"Grenades", 3}},
     "Grenades"},
    {"class3 wants more than one shell", Use_Class3, "AK42 Assault Pistol", {{"Super Shotgun", 1}, {"Shells", 1}},
     nullptr},
    {"class3 from outside the group starts at the first", Use_Class3, "AK42 Assault Pistol",
     {{"Super Shotgun", 1}, {"Shells", 2}, {"Explosive Super Shotgun", 1}, {"Explosive Shells", 2}},
     "Super Shotgun"},
    {"class9 with nothing does nothing", Use_Class9, "AK42 Assault Pistol", {}, nullptr},
    {"class0 takes a turret without a BFG", Use_Class0, "AK42 Assault Pistol",
     {{"BFG10K", 1}, {"Automatic Rocket Turret", 1}},
     "Automatic Rocket Turret"},
    {"class2 alone in the group stays", Use_Class2, "Bastard Sword", {{"Bastard Sword", 1}}, nullptr},
};

TEST_F(WeaponTest, ClassKeysCycleThroughTheirGroups) {
    Edict* player = place_player(1, "player", {-100, dry_lane, 24});
    for (const ClassCase& c : class_cases) {
        for (int& n : player->client->pers.inventory) n = 0;
        for (const Holding& h : c.inventory) count_of(player, h.name) = h.count;
        // Set without arm, and no frames are run, so the test sees only the choice left in
        // newweapon and not the change of weapon that would follow.
        player->client->pers.weapon = item(c.current);
        player->client->newweapon = nullptr;
        c.key(player);
        if (!c.expected) {
            EXPECT_EQ(player->client->newweapon, nullptr) << c.label;
        } else {
            ASSERT_NE(player->client->newweapon, nullptr) << c.label;
            EXPECT_STREQ(player->client->newweapon->pickup_name, c.expected) << c.label;
        }
    }
    // Events are not cleared between rows, so this covers the whole table: a class key that finds
    // nothing stays silent, where Use_Weapon would print a refusal.
    EXPECT_TRUE(server->prints_to(1).empty());
}

TEST_F(WeaponTest, PickingUpASecondRocketLauncherFeedsTheLinkedWeapon) {
    Edict* player = place_player(1, "player", {-100, dry_lane, 24});
    player->client->pers.max_ammo[ammo_rockets] = 50;
    count_of(player, "Rocket Launcher") = 1;
    count_of(player, "Homing Missile Launcher") = 1;
    // Holding something other than the pistol matters here: the pickup must then leave newweapon
    // null, while the second half shows the switch that happens from the pistol.
    arm(player, "Railgun", "Slugs", 5);

    Edict* pickup = G_Spawn();
    pickup->classname = const_cast<char*>("weapon_rocketlauncher");
    pickup->item = item("Rocket Launcher");
    EXPECT_TRUE(Pickup_Weapon(pickup, player));
    EXPECT_EQ(count_of(player, "Rocket Launcher"), 2);
    // One pickup raises both linked counts from 1 to 2, although only the rocket launcher was
    // touched.
    EXPECT_EQ(count_of(player, "Homing Missile Launcher"), 2);
    EXPECT_EQ(count_of(player, "Rockets"), item("Rockets")->quantity);
    EXPECT_EQ(player->client->newweapon, nullptr);
    EXPECT_GT(pickup->nextthink, level.time + 29);  // back in 30 s

    // The first railgun picked up while holding the pistol is taken into hand.
    count_of(player, "Railgun") = 0;
    player->client->pers.weapon = item("AK42 Assault Pistol");
    Edict* rail = G_Spawn();
    rail->classname = const_cast<char*>("weapon_railgun");
    rail->item = item("Railgun");
    EXPECT_TRUE(Pickup_Weapon(rail, player));
    EXPECT_EQ(player->client->newweapon, item("Railgun"));
}

TEST_F(WeaponTest, DroppingALinkedWeaponTakesTheWholeGroup) {
    Edict* player = place_player(1, "player", {-100, dry_lane, 24});
    count_of(player, "AK42 Assault Pistol") = 1;
    arm(player, "AK42 Assault Pistol");
    count_of(player, "Crossbow") = 1;
    count_of(player, "Poison Crossbow") = 1;
    count_of(player, "Explosive Crossbow") = 1;

    Drop_Weapon(player, item("Poison Crossbow"));
    EXPECT_EQ(count_of(player, "Crossbow"), 0);
    EXPECT_EQ(count_of(player, "Poison Crossbow"), 0);
    EXPECT_EQ(count_of(player, "Explosive Crossbow"), 0);
    // The drop was asked for by the poison crossbow's name, but what lies on the floor is the
    // plain crossbow, which stands for the whole group.
    Edict* dropped = find_class("weapon_crossbow");
    ASSERT_NE(dropped, nullptr);
    EXPECT_EQ(dropped->item, item("Crossbow"));
}

TEST_F(WeaponTest, TheLastCopyInHandCannotBeDroppedThroughALinkedMember) {
    Edict* player = place_player(1, "player", {-100, dry_lane, 24});
    count_of(player, "Explosive Super Shotgun") = 1;
    // The super shotgun is in hand with one copy, and its linked partner also has a count of one.
    // Dropping either name would take the weapon out of the hand, so both calls must be refused.
    arm(player, "Super Shotgun", "Shells", 10);

    Drop_Weapon(player, item("Explosive Super Shotgun"));
    Drop_Weapon(player, item("Super Shotgun"));
    EXPECT_EQ(count_of(player, "Super Shotgun"), 1);
    EXPECT_EQ(count_of(player, "Explosive Super Shotgun"), 1);
    // One identical line for each of the two refused drops, and nothing else printed.
    EXPECT_EQ(server->prints_to(1), std::vector<std::string>(2, "Can't drop current weapon\n"));
    EXPECT_EQ(find_class("weapon_supershotgun"), nullptr);

    // Weapons stay: nothing is dropped and nothing said.
    server->clear_events();
    // force_cvar replaces the whole value, so the fixture's own default flag is joined in again to
    // change nothing but the weapons-stay rule.
    server->force_cvar("dmflags", std::to_string(524288 | DF_WEAPONS_STAY));
    // The railgun is not the weapon in hand, so the refusal below can only come from the flag and
    // not from the current-weapon rule, which would also have printed a message.
    count_of(player, "Railgun") = 1;
    Drop_Weapon(player, item("Railgun"));
    EXPECT_EQ(count_of(player, "Railgun"), 1);
    EXPECT_TRUE(server->prints_to(1).empty());
}

TEST_F(WeaponTest, TheBodyShowsTheWeaponNumberInTheSkin) {
    struct Shown {
        const char* weapon;
        int number;
    };
    // Slot 3 gives a skin number of 2, a non-zero low part that shows whether ShowGun keeps it
    // when it adds the weapon.
    Edict* player = place_player(3, "player", {-100, dry_lane, 24});
    for (Shown s : {Shown{"AK42 Assault Pistol", 1}, Shown{"Explosive Super Shotgun", 4}, Shown{"Laser Mines", 7},
                    Shown{"Homing Missile Launcher", 10}, Shown{"Automatic Defence Turret", 16},
                    Shown{"Shotgun", 0}, Shown{"Chaingun", 0}}) {
        player->client->pers.weapon = item(s.weapon);
        ShowGun(player);
        EXPECT_EQ(player->modelindex2, 255) << s.weapon;
        // The low bits keep the player's skin and the weapon number sits from bit 8 up. For the
        // explosive super shotgun that is 2 | (4 << 8) = 1026. Weapons with number 0 leave plain 2
        // but still show a weapon model.
        EXPECT_EQ(player->skinnum, 2 | (s.number << 8)) << s.weapon;
    }
    player->client->pers.weapon = nullptr;
    ShowGun(player);
    EXPECT_EQ(player->modelindex2, 0);
}

TEST_F(WeaponTest, LeftAndCentreHandsMoveTheMuzzle) {
    Edict* player = place_player(1, "player", {0, 0, 0});
    // Facing +x, right is -y, so a muzzle 8 to the right comes out at y -8.
    vec3 forward{1, 0, 0}, right{0, -1, 0}, out;
    struct Hand {
        int hand;
        float y;
    };
    // Hand 0 keeps the sideways 8, hand 1 mirrors it and hand 2 drops it to 0. The value 7 is
    // outside that range and must act like hand 0. Forward and height stay at 8 and 14 throughout.
    for (Hand h : {Hand{0, -8}, Hand{1, 8}, Hand{2, 0}, Hand{7, -8}}) {
        player->client->pers.hand = h.hand;
        P_ProjectSource(player->client, {0, 0, 0}, {8, 8, 14}, forward, right, out);
        EXPECT_EQ(out.x, 8) << h.hand;
        EXPECT_EQ(out.y, h.y) << h.hand;
        EXPECT_EQ(out.z, 14) << h.hand;
    }
}

TEST_F(WeaponTest, AFakeDeadPlayerDoesNotFire) {
    Edict* player = place_player(1, "player", {-100, dry_lane, 24});
    arm(player, "Railgun", "Slugs", 5);
    player->client->fakedeath_on = 1;
    server->clear_events();
    player->client->buttons = button_attack;
    server->run_frames(3);
    player->client->buttons = 0;
    EXPECT_TRUE(flashes().empty());
    EXPECT_EQ(count_of(player, "Slugs"), 5);

    // Back on its feet it fires again.
    player->client->fakedeath_on = 0;
    // Firing with the same weapon and slugs shows that the silence above came from the flag and
    // not from the setup.
    EXPECT_TRUE(fire_once(player));
}

TEST_F(WeaponTest, NoiseMarkersAreAtMostTwoAndImpactsUseTheSecond) {
    Edict* player = place_player(1, "player", {-100, dry_lane, 24});
    // Taken before the first noise, so the check below can show that four calls add no more than
    // two entities.
    int before = globals.num_edicts;
    // All four calls fall in the same frame. The first weapon noise takes the first marker and the
    // second takes the other one; the self and impact noises at {7, 8, 9} must then move neither.
    PlayerNoise(player, {1, 2, 3}, PNOISE_WEAPON);
    PlayerNoise(player, {4, 5, 6}, PNOISE_WEAPON);
    PlayerNoise(player, {7, 8, 9}, PNOISE_SELF);
    PlayerNoise(player, {7, 8, 9}, PNOISE_IMPACT);
    ASSERT_NE(player->noise_entity, nullptr);
    ASSERT_NE(player->noise_entity2, nullptr);
    EXPECT_EQ(player->noise_entity->origin, (vec3{1, 2, 3}));
    EXPECT_EQ(player->noise_entity2->origin, (vec3{4, 5, 6}));
    EXPECT_EQ(player->noise_entity->svflags, SVF_NOCLIENT);
    EXPECT_LE(globals.num_edicts, before + 2);

    // Once a frame has passed the first marker is gone, and an impact noise must place the second
    // one without bringing the first back.
    server->run_frames(1);
    EXPECT_EQ(player->noise_entity, nullptr);
    PlayerNoise(player, {7, 8, 9}, PNOISE_IMPACT);
    EXPECT_EQ(player->noise_entity, nullptr);
    ASSERT_NE(player->noise_entity2, nullptr);
    EXPECT_EQ(player->noise_entity2->origin, (vec3{7, 8, 9}));
}

}  // namespace
}  // namespace weapontest
