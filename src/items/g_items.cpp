// The item catalogue: one row per inventory slot, with the lookups by name,
// class and index, the armor queries and the precaching of a row's media.
#include <cstring>
#include <initializer_list>

#include "core/core.h"
#include "gadgets/gadgets.h"
#include "items/items.h"
#include "shared/shared.h"
#include "teams/teams.h"
#include "weapons/weapons.h"

// Holds the table of everything a player can carry or pick up, and finds rows in it by linear
// search. InitItems sets game.num_items, which bounds each search, so it has to run before
// SetItemNames. SetItemNames then publishes the display names and resolves the shared index and
// row globals through the same lookups. The armor queries read those indices to subscript a
// client's inventory, so they report nothing until the indices are set. PrecacheItem works from
// one row, follows its ammo name to a second row through FindItem, and registers the media of
// both.
const ArmorInfo jacketarmor_info = {25, 50, 0.3f, 0.0f, armor_jacket};
// Each of the first four values here is higher than in the jacket record, and the body record goes
// higher again. The last value has to agree with the kind column of the row that points at the
// record, here row 2.
const ArmorInfo combatarmor_info = {50, 100, 0.6f, 0.3f, armor_combat};
// Only the jacket, combat and body rows point at a record. The shard, row 4, is also picked up
// through Pickup_Armor but its armor_record is null, so code reading the record must check for
// that first.
const ArmorInfo bodyarmor_info = {100, 200, 0.8f, 0.6f, armor_body};

// Inventory subscripts for the three body armors. They start at zero, and zero also means that no
// row was found, which works because row 0 of the table is blank. With the present table the names
// sit in rows 3, 2 and 1 for jacket, combat and body.
int jacket_armor_index;
int combat_armor_index;
int body_armor_index;
// Power armor has its own pair of indices, because PowerArmorType answers separately from
// ArmorIndex: an entity can have a result from both at once.
int power_screen_index;
int power_shield_index;

// Shared pointers into itemlist, null at the start and filled by SetItemNames. They own nothing
// and stay valid for the whole run, since the table is static and constant. Not every row has one:
// Bullets, for example, has to be reached through FindItem.
const ItemDef* it_shells;
const ItemDef* it_eshells;
const ItemDef* it_cells;
const ItemDef* it_arrows;
const ItemDef* it_poisonarrows;
const ItemDef* it_explosivearrows;
const ItemDef* it_rockets;
const ItemDef* it_homings;
const ItemDef* it_slugs;
const ItemDef* it_buzzes;
// Grenades are weapon and ammunition in a single row: row 19 carries both IT_WEAPON and IT_AMMO,
// and its ammo name leads back to itself. The grenade launcher in row 24 names the same row as its
// ammunition.
const ItemDef* it_grenades;
const ItemDef* it_flashgrenades;
const ItemDef* it_lasermines;
const ItemDef* it_poisongrenades;
// Unlike the four thrown grenade and mine rows before it, this row is plain ammunition with no use
// or think function. Row 27, the launcher, names it as its ammo.
const ItemDef* it_proxymines;
// This row has neither a pickup nor a drop function and no world model, so code handling weapons
// in general must cope with those columns being null.
const ItemDef* it_ak42;
const ItemDef* it_sword;
const ItemDef* it_chainsaw;
const ItemDef* it_shotgun;
const ItemDef* it_supershotgun;
const ItemDef* it_esupershotgun;
const ItemDef* it_crossbow;
const ItemDef* it_poisoncrossbow;
const ItemDef* it_explosivecrossbow;
const ItemDef* it_airfist;
const ItemDef* it_grenadelauncher;
const ItemDef* it_flashgrenadelauncher;
const ItemDef* it_poisongrenadelauncher;
const ItemDef* it_proxyminelauncher;
const ItemDef* it_rocketlauncher;
const ItemDef* it_hominglauncher;
const ItemDef* it_railgun;
const ItemDef* it_buzzsaw;
const ItemDef* it_hyperblaster;
const ItemDef* it_bfg;
// The two turrets and the vortex are built like the grenades: one row each, flagged as weapon and
// ammo, with the row's own pickup name in the ammo column.
const ItemDef* it_lturret;
const ItemDef* it_rturret;
const ItemDef* it_vortex;
// The row behind this has a pickup function but no use or drop function, though it is flagged
// IT_POWERUP. The jetpack row can be used but likewise has no drop function.
const ItemDef* it_grapple;
const ItemDef* it_jetpack;
const ItemDef* it_health;
const ItemDef* it_health_large;
const ItemDef* it_health_mega;

// Fields in order: classname, pickup, use, drop, weapon_think,
// pickup_sound, world_model, world_model_flags, view_model, icon, pickup_name,
// count_digits, quantity, ammo, flags, weapon_model_number, armor_record, kind,
// precache_list.
const ItemDef itemlist[num_catalogue_rows] = {
    // 0
    {nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, 0, nullptr, nullptr, nullptr,
     0, 0, nullptr, 0, 0, nullptr, 0,
     nullptr},
    // 1
    {"item_armor_body", Pickup_Armor, nullptr, nullptr, nullptr,
     "misc/ar1_pkup.wav", "models/items/armor/body/tris.md2", 1, nullptr, "i_bodyarmor", "Body Armor",
     3, 0, nullptr, IT_ARMOR, 0, &bodyarmor_info, armor_body,
     nullptr},
    // 2
    {"item_armor_combat", Pickup_Armor, nullptr, nullptr, nullptr,
     "misc/ar1_pkup.wav", "models/items/armor/combat/tris.md2", 1, nullptr, "i_combatarmor", "Combat Armor",
     3, 0, nullptr, IT_ARMOR, 0, &combatarmor_info, armor_combat,
     nullptr},
    // 3
    {"item_armor_jacket", Pickup_Armor, nullptr, nullptr, nullptr,
     "misc/ar1_pkup.wav", "models/items/armor/jacket/tris.md2", 1, nullptr, "i_jacketarmor", "Jacket Armor",
     3, 0, nullptr, IT_ARMOR, 0, &jacketarmor_info, armor_jacket,
     nullptr},
    // 4
    {"item_armor_shard", Pickup_Armor, nullptr, nullptr, nullptr,
     "misc/ar2_pkup.wav", "models/items/armor/shard/tris.md2", 1, nullptr, "i_jacketarmor", "Armor Shard",
     3, 0, nullptr, IT_ARMOR, 0, nullptr, armor_shard,
     nullptr},
    // 5
    {"item_power_screen", Pickup_PowerArmor, Use_PowerArmor, Drop_PowerArmor, nullptr,
     "misc/ar3_pkup.wav", "models/items/armor/screen/tris.md2", 1, nullptr, "i_powerscreen", "Power Screen",
     0, 60, nullptr, IT_ARMOR, 0, nullptr, 0,
     nullptr},
    // 6
    {"item_power_shield", Pickup_PowerArmor, Use_PowerArmor, Drop_PowerArmor, nullptr,
     "misc/ar3_pkup.wav", "models/items/armor/shield/tris.md2", 1, nullptr, "i_powershield", "Power Shield",
     0, 60, nullptr, IT_ARMOR, 0, nullptr, 0,
     "misc/power2.wav misc/power1.wav"},
    // 7
    {"weapon_ak42", nullptr, Use_Weapon, nullptr, Weapon_AK42,
     "misc/w_pkup.wav", nullptr, 0, "models/weapons/v_ak42/tris.md2", "w_ak42", "AK42 Assault Pistol",
     0, 0, nullptr, IT_WEAPON | IT_STAY_COOP, 0, nullptr, 0,
     nullptr},
    // 8
    {"weapon_sword", Pickup_NoAmmoWeapon, Use_Weapon, Drop_Weapon, Weapon_Sword,
     "misc/w_pkup.wav", "models/weapons/g_sword/tris.md2", 1, "models/weapons/v_sword/tris.md2", "w_sword", "Bastard Sword",
     0, 0, nullptr, IT_WEAPON | IT_STAY_COOP, 0, nullptr, 0,
     nullptr},
    // 9
    {"weapon_chainsaw", Pickup_NoAmmoWeapon, Use_Weapon, Drop_Weapon, Weapon_Chainsaw,
     "misc/w_pkup.wav", "models/weapons/g_chsaw/tris.md2", 1, "models/weapons/v_chsaw/tris.md2", "w_chainsaw", "Chainsaw",
     0, 0, nullptr, IT_WEAPON | IT_STAY_COOP, 0, nullptr, 0,
     nullptr},
    // 10
    {"weapon_crossbow", Pickup_Weapon, Use_Weapon, Drop_Weapon, Weapon_Crossbow,
     "misc/w_pkup.wav", "models/weapons/g_bow/tris.md2", 1, "models/weapons/v_bow/tris.md2", "w_bow", "Crossbow",
     0, 1, "Arrows", IT_WEAPON | IT_STAY_COOP, 0, nullptr, 0,
     "crossbow/fly.wav crossbow/release1.wav crossbow/hit1.wav crossbow/hit3.wav crossbow/catch.wav"},
    // 11
    {"weapon_poisoncrossbow", Pickup_Weapon, Use_Weapon, Drop_Weapon, Weapon_PoisonCrossbow,
     "misc/w_pkup.wav", "models/weapons/g_pbow/tris.md2", 1, "models/weapons/v_pbow/tris.md2", "w_pbow", "Poison Crossbow",
     0, 1, "Poison Arrows", IT_WEAPON | IT_STAY_COOP, 0, nullptr, 0,
     "crossbow/fly.wav crossbow/release1.wav crossbow/hit1.wav crossbow/hit3.wav crossbow/catch.wav"},
    // 12
    {"weapon_explosivecrossbow", Pickup_Weapon, Use_Weapon, Drop_Weapon, Weapon_ExplosiveCrossbow,
     "misc/w_pkup.wav", "models/weapons/g_ebow/tris.md2", 1, "models/weapons/v_ebow/tris.md2", "w_ebow", "Explosive Crossbow",
     0, 1, "Explosive Arrows", IT_WEAPON | IT_STAY_COOP, 0, nullptr, 0,
     "crossbow/fly.wav crossbow/release1.wav crossbow/hit1.wav crossbow/hit3.wav crossbow/catch.wav"},
    // 13
    {"weapon_shotgun", Pickup_Weapon, Use_Weapon, Drop_Weapon, Weapon_Shotgun,
     "misc/w_pkup.wav", "models/weapons/g_shotg/tris.md2", 1, "models/weapons/v_shotg/tris.md2", "w_shotgun", "Shotgun",
     0, 1, "Shells", IT_WEAPON | IT_STAY_COOP, 0, nullptr, 0,
     "weapons/shotgf1b.wav weapons/shotgr1b.wav"},
    // 14
    {"weapon_supershotgun", Pickup_Weapon, Use_Weapon, Drop_Weapon, Weapon_SuperShotgun,
     "misc/w_pkup.wav", "models/weapons/g_shotg2/tris.md2", 1, "models/weapons/v_shotg2/tris.md2", "w_sshotgun", "Super Shotgun",
     0, 2, "Shells", IT_WEAPON | IT_STAY_COOP, 0, nullptr, 0,
     nullptr},
    // 15
    {"weapon_explosivesupershotgun", Pickup_Weapon, Use_Weapon, Drop_Weapon, Weapon_ExplosiveSuperShotgun,
     "misc/w_pkup.wav", "models/weapons/g_eshot2/tris.md2", 1, "models/weapons/v_eshot2/tris.md2", "w_esshotgun", "Explosive Super Shotgun",
     0, 2, "Explosive Shells", IT_WEAPON | IT_STAY_COOP, 0, nullptr, 0,
     nullptr},
    // 16
    {"weapon_machinegun", Pickup_Weapon, Use_Weapon, Drop_Weapon, Weapon_Machinegun,
     "misc/w_pkup.wav", "models/weapons/g_machn/tris.md2", 1, "models/weapons/v_machn/tris.md2", "w_machinegun", "Machinegun",
     0, 1, "Bullets", IT_WEAPON | IT_STAY_COOP, 0, nullptr, 0,
     "weapons/machgf1b.wav weapons/machgf2b.wav weapons/machgf3b.wav weapons/machgf4b.wav weapons/machgf5b.wav"},
    // 17
    {"weapon_chaingun", Pickup_Weapon, Use_Weapon, Drop_Weapon, Weapon_Chaingun,
     "misc/w_pkup.wav", "models/weapons/g_chain/tris.md2", 1, "models/weapons/v_chain/tris.md2", "w_chaingun", "Chaingun",
     0, 1, "Bullets", IT_WEAPON | IT_STAY_COOP, 0, nullptr, 0,
     "weapons/chngnu1a.wav weapons/chngnl1a.wav weapons/machgf3b.wav` weapons/chngnd1a.wav"},
    // 18
    {"weapon_airfist", Pickup_NoAmmoWeapon, Use_Weapon, Drop_Weapon, Weapon_Airfist,
     "misc/w_pkup.wav", "models/weapons/g_air/tris.md2", 1, "models/weapons/v_air/tris.md2", "w_airfist", "Airgun",
     0, 0, nullptr, IT_WEAPON | IT_STAY_COOP, 0, nullptr, 0,
     "air/agfail.wav air/agfire.wav air/agwater.wav air/fly.wav"},
    // 19
    {"ammo_grenades", Pickup_Ammo, Use_Weapon, Drop_Ammo, Weapon_Grenade,
     "misc/am_pkup.wav", "models/items/ammo/grenades/medium/tris.md2", 0, "models/weapons/v_handgr/tris.md2", "a_grenades1", "Grenades",
     3, 5, "grenades", IT_WEAPON | IT_AMMO, 0, nullptr, ammo_grenades,
     "weapons/hgrent1a.wav weapons/hgrena1b.wav weapons/hgrenc1b.wav weapons/hgrenb1a.wav weapons/hgrenb2a.wav "},
    // 20
    {"ammo_flashgrenades", Pickup_Ammo, Use_Weapon, Drop_Ammo, Weapon_FlashGrenade,
     "misc/am_pkup.wav", "models/items/ammo/grenades/flashg/tris.md2", 0, "models/weapons/v_flashg/tris.md2", "a_fgrenades", "Flash Grenades",
     3, 5, "flash grenades", IT_WEAPON | IT_AMMO, 0, nullptr, ammo_flash_grenades,
     "weapons/hgrent1a.wav weapons/hgrena1b.wav weapons/hgrenc1b.wav weapons/hgrenb1a.wav weapons/hgrenb2a.wav "},
    // 21
    {"ammo_lasermines", Pickup_Ammo, Use_Weapon, Drop_Ammo, Weapon_LaserGrenade,
     "misc/am_pkup.wav", "models/items/ammo/grenades/laserg/tris.md2", 0, "models/weapons/v_laserg/tris.md2", "a_lmines", "Laser Mines",
     3, 5, "laser mines", IT_WEAPON | IT_AMMO, 0, nullptr, ammo_laser_mines,
     "weapons/hgrent1a.wav weapons/hgrena1b.wav weapons/hgrenc1b.wav weapons/hgrenb1a.wav weapons/hgrenb2a.wav "},
    // 22
    {"ammo_poisongrenades", Pickup_Ammo, Use_Weapon, Drop_Ammo, Weapon_PoisonGrenade,
     "misc/am_pkup.wav", "models/items/ammo/grenades/poison/tris.md2", 0, "models/weapons/v_poison/tris.md2", "a_pgrenades", "Poison Grenades",
     3, 5, "poison grenades", IT_WEAPON | IT_AMMO, 0, nullptr, ammo_poison_grenades,
     "weapons/hgrent1a.wav weapons/hgrena1b.wav weapons/hgrenc1b.wav weapons/hgrenb1a.wav weapons/hgrenb2a.wav "},
    // 23
    {"ammo_proxymines", Pickup_Ammo, nullptr, Drop_Ammo, nullptr,
     "misc/am_pkup.wav", "models/items/ammo/grenades/proxy/tris.md2", 0, nullptr, "a_xgrenades", "Proximity Mines",
     3, 5, nullptr, IT_AMMO, 0, nullptr, ammo_proximity_mines,
     nullptr},
    // 24
    {"weapon_grenadelauncher", Pickup_Weapon, Use_Weapon, Drop_Weapon, Weapon_GrenadeLauncher,
     "misc/w_pkup.wav", "models/weapons/g_launch/tris.md2", 1, "models/weapons/v_launch/tris.md2", "w_glauncher1", "Grenade Launcher",
     0, 1, "Grenades", IT_WEAPON | IT_STAY_COOP, 0, nullptr, 0,
     "models/objects/grenade/tris.md2 weapons/grenlf1a.wav weapons/grenlr1b.wav weapons/grenlb1b.wav"},
    // 25
    {"weapon_flashgrenadelauncher", Pickup_Weapon, Use_Weapon, Drop_Weapon, Weapon_FlashGrenadeLauncher,
     "misc/w_pkup.wav", "models/weapons/g_flalau/tris.md2", 1, "models/weapons/v_flalau/tris.md2", "w_flauncher", "Flash Grenade Launcher",
     0, 1, "Flash Grenades", IT_WEAPON | IT_STAY_COOP, 0, nullptr, 0,
     "models/objects/grenade/tris.md2 weapons/grenlf1a.wav weapons/grenlr1b.wav weapons/grenlb1b.wav"},
    // 26
    {"weapon_poisongrenadelauncher", Pickup_Weapon, Use_Weapon, Drop_Weapon, Weapon_PoisonGrenadeLauncher,
     "misc/w_pkup.wav", "models/weapons/g_poilau/tris.md2", 1, "models/weapons/v_poilau/tris.md2", "w_plauncher", "Poison Grenade Launcher",
     0, 1, "Poison Grenades", IT_WEAPON | IT_STAY_COOP, 0, nullptr, 0,
     "models/objects/grenade/tris.md2 weapons/grenlf1a.wav weapons/grenlr1b.wav weapons/grenlb1b.wav"},
    // 27
    {"weapon_proxyminelauncher", Pickup_Weapon, Use_Weapon, Drop_Weapon, Weapon_ProxyMineLauncher,
     "misc/w_pkup.wav", "models/weapons/g_proxyl/tris.md2", 1, "models/weapons/v_proxyl/tris.md2", "w_xlauncher", "Proxy Mine Launcher",
     0, 1, "Proximity Mines", IT_WEAPON | IT_STAY_COOP, 0, nullptr, 0,
     "models/objects/grenade/tris.md2 weapons/grenlf1a.wav weapons/grenlr1b.wav weapons/grenlb1b.wav"},
    // 28
    {"weapon_rocketlauncher", Pickup_Weapon, Use_Weapon, Drop_Weapon, Weapon_RocketLauncher,
     "misc/w_pkup.wav", "models/weapons/g_rocket/tris.md2", 1, "models/weapons/v_rocket/tris.md2", "w_rlauncher", "Rocket Launcher",
     0, 1, "Rockets", IT_WEAPON | IT_STAY_COOP, 0, nullptr, 0,
     "models/objects/rocket/tris.md2 weapons/rockfly.wav weapons/rocklf1a.wav weapons/rocklr1b.wav models/objects/debris2/tris.md2"},
    // 29
    {"weapon_hominglauncher", Pickup_Weapon, Use_Weapon, Drop_Weapon, Weapon_HomingLauncher,
     "misc/w_pkup.wav", "models/weapons/g_guided/tris.md2", 1, "models/weapons/v_guided/tris.md2", "w_grlauncher", "Homing Missile Launcher",
     0, 1, "Homing Missiles", IT_WEAPON | IT_STAY_COOP, 0, nullptr, 0,
     "models/objects/rocket/tris.md2 weapons/rockfly.wav weapons/rocklf1a.wav weapons/rocklr1b.wav models/objects/debris2/tris.md2"},
    // 30
    {"weapon_hyperblaster", Pickup_Weapon, Use_Weapon, Drop_Weapon, Weapon_HyperBlaster,
     "misc/w_pkup.wav", "models/weapons/g_hyperb/tris.md2", 1, "models/weapons/v_hyperb/tris.md2", "w_hyperblaster", "HyperBlaster",
     0, 1, "Cells", IT_WEAPON | IT_STAY_COOP, 0, nullptr, 0,
     "weapons/hyprbu1a.wav weapons/hyprbl1a.wav weapons/hyprbf1a.wav weapons/hyprbd1a.wav misc/lasfly.wav"},
    // 31
    {"weapon_railgun", Pickup_Weapon, Use_Weapon, Drop_Weapon, Weapon_Railgun,
     "misc/w_pkup.wav", "models/weapons/g_rail/tris.md2", 1, "models/weapons/v_rail/tris.md2", "w_railgun", "Railgun",
     0, 1, "Slugs", IT_WEAPON | IT_STAY_COOP, 0, nullptr, 0,
     "weapons/rg_hum.wav"},
    // 32
    {"weapon_buzzsaw", Pickup_Weapon, Use_Weapon, Drop_Weapon, Weapon_Buzzsaw,
     "misc/w_pkup.wav", "models/weapons/g_buzzsw/tris.md2", 1, "models/weapons/v_buzzsw/tris.md2", "w_buzzsaw", "Buzzsaw",
     0, 1, "Buzzes", IT_WEAPON | IT_STAY_COOP, 0, nullptr, 0,
     nullptr},
    // 33
    {"weapon_bfg", Pickup_Weapon, Use_Weapon, Drop_Weapon, Weapon_BFG,
     "misc/w_pkup.wav", "models/weapons/g_bfg/tris.md2", 1, "models/weapons/v_bfg/tris.md2", "w_bfg", "BFG10K",
     0, 50, "Cells", IT_WEAPON | IT_STAY_COOP, 0, nullptr, 0,
     "sprites/s_bfg1.sp2 sprites/s_bfg2.sp2 sprites/s_bfg3.sp2 weapons/bfg__f1y.wav weapons/bfg__l1a.wav weapons/bfg__x1b.wav weapons/bfg_hum.wav"},
    // 34
    {"ammo_vortex", Pickup_Ammo, Use_Weapon, Drop_Ammo, Weapon_Vortex,
     "misc/am_pkup.wav", "models/objects/rings/tris.md2", 1, "models/weapons/v_vortx/tris.md2", "a_vortex", "Gravity Vortex",
     3, 1, "Gravity Vortex", IT_WEAPON | IT_AMMO, 0, nullptr, ammo_vortex,
     nullptr},
    // 35
    {"ammo_laserturret", Pickup_Ammo, Use_Weapon, Drop_Ammo, Weapon_LaserTurret,
     "misc/am_pkup.wav", "models/items/ammo/lturret/tris.md2", 0, "models/weapons/v_ltur/tris.md2", "a_lturret", "Automatic Defence Turret",
     3, 1, "Automatic Defence Turret", IT_WEAPON | IT_AMMO, 0, nullptr, ammo_laser_turret,
     nullptr},
    // 36
    {"ammo_rocketturret", Pickup_Ammo, Use_Weapon, Drop_Ammo, Weapon_RocketTurret,
     "misc/am_pkup.wav", "models/items/ammo/rturret/tris.md2", 0, "models/weapons/v_rtur/tris.md2", "a_rturret", "Automatic Rocket Turret",
     3, 1, "Automatic Rocket Turret", IT_WEAPON | IT_AMMO, 0, nullptr, ammo_rocket_turret,
     nullptr},
    // 37
    {"ammo_shells", Pickup_Ammo, nullptr, Drop_Ammo, nullptr,
     "misc/am_pkup.wav", "models/items/ammo/shells/medium/tris.md2", 0, nullptr, "a_shells", "Shells",
     3, 10, nullptr, IT_AMMO, 0, nullptr, ammo_shells,
     nullptr},
    // 38
    {"ammo_explosiveshells", Pickup_Ammo, nullptr, Drop_Ammo, nullptr,
     "misc/am_pkup.wav", "models/items/ammo/bullets/explo/tris.md2", 0, nullptr, "a_eshells", "Explosive Shells",
     3, 10, nullptr, IT_AMMO, 0, nullptr, ammo_explosive_shells,
     nullptr},
    // 39
    {"ammo_bullets", Pickup_Ammo, nullptr, Drop_Ammo, nullptr,
     "misc/am_pkup.wav", "models/items/ammo/bullets/medium/tris.md2", 0, nullptr, "a_bullets", "Bullets",
     3, 50, nullptr, IT_AMMO, 0, nullptr, ammo_bullets,
     nullptr},
    // 40
    {"ammo_arrows", Pickup_Ammo, nullptr, Drop_Ammo, nullptr,
     "misc/am_pkup.wav", "models/items/ammo/arrows/tris.md2", 0, nullptr, "a_arrows", "Arrows",
     3, 10, nullptr, IT_AMMO, 0, nullptr, ammo_arrows,
     nullptr},
    // 41
    {"ammo_poisonarrows", Pickup_Ammo, nullptr, Drop_Ammo, nullptr,
     "misc/am_pkup.wav", "models/items/ammo/parrows/tris.md2", 0, nullptr, "a_parrows", "Poison Arrows",
     3, 5, nullptr, IT_AMMO, 0, nullptr, ammo_poison_arrows,
     nullptr},
    // 42
    {"ammo_explosivearrows", Pickup_Ammo, nullptr, Drop_Ammo, nullptr,
     "misc/am_pkup.wav", "models/items/ammo/earrows/tris.md2", 0, nullptr, "a_earrows", "Explosive Arrows",
     3, 5, nullptr, IT_AMMO, 0, nullptr, ammo_explosive_arrows,
     nullptr},
    // 43
    {"ammo_cells", Pickup_Ammo, nullptr, Drop_Ammo, nullptr,
     "misc/am_pkup.wav", "models/items/ammo/cells/medium/tris.md2", 0, nullptr, "a_cells", "Cells",
     3, 50, nullptr, IT_AMMO, 0, nullptr, ammo_cells,
     nullptr},
    // 44
    {"ammo_rockets", Pickup_Ammo, nullptr, Drop_Ammo, nullptr,
     "misc/am_pkup.wav", "models/items/ammo/rockets/medium/tris.md2", 0, nullptr, "a_rockets", "Rockets",
     3, 5, nullptr, IT_AMMO, 0, nullptr, ammo_rockets,
     nullptr},
    // 45
    {"ammo_homing", Pickup_Ammo, nullptr, Drop_Ammo, nullptr,
     "misc/am_pkup.wav", "models/items/ammo/rockets/guided/tris.md2", 0, nullptr, "a_grockets", "Homing Missiles",
     3, 5, nullptr, IT_AMMO, 0, nullptr, ammo_homing_missiles,
     nullptr},
    // 46
    {"ammo_slugs", Pickup_Ammo, nullptr, Drop_Ammo, nullptr,
     "misc/am_pkup.wav", "models/items/ammo/slugs/medium/tris.md2", 0, nullptr, "a_slugs", "Slugs",
     3, 10, nullptr, IT_AMMO, 0, nullptr, ammo_slugs,
     nullptr},
    // 47
    {"ammo_buzzes", Pickup_Ammo, nullptr, Drop_Ammo, nullptr,
     "misc/am_pkup.wav", "models/items/ammo/buzz/tris.md2", 0, nullptr, "a_buzz", "Buzzes",
     3, 10, nullptr, IT_AMMO, 0, nullptr, ammo_buzzes,
     nullptr},
    // 48
    {"item_quad", Pickup_Powerup, Use_Quad, Drop_General, nullptr,
     "items/pkup.wav", "models/items/quaddama/tris.md2", 1, nullptr, "p_quad", "Quad Damage",
     2, 40, nullptr, IT_POWERUP, 0, nullptr, 0,
     "items/damage.wav items/damage2.wav items/damage3.wav"},
    // 49
    {"item_jet", Pickup_Powerup, Use_Jet, nullptr, nullptr,
     "items/pkup.wav", "models/items/jet/tris.md2", 1, nullptr, "p_jet", "Jetpack",
     2, 40, nullptr, IT_POWERUP, 0, nullptr, 0,
     "hover/hovidle1.wav items/damage.wav items/damage2.wav items/damage3.wav"},
    // 50
    {"item_grapple", Pickup_Powerup, nullptr, nullptr, nullptr,
     "items/pkup.wav", "models/items/grapple/tris.md2", 1, nullptr, "i_grapple", "Grappling Hook",
     2, 40, nullptr, IT_POWERUP, 0, nullptr, 0,
     nullptr},
    // 51
    {"item_invulnerability", Pickup_Powerup, Use_Invulnerability, Drop_General, nullptr,
     "items/pkup.wav", "models/items/invulner/tris.md2", 1, nullptr, "p_invulnerability", "Invulnerability",
     2, 300, nullptr, IT_POWERUP, 0, nullptr, 0,
     "items/protect.wav items/protect2.wav items/protect4.wav"},
    // 52
    {"item_silencer", Pickup_Powerup, Use_Silencer, Drop_General, nullptr,
     "items/pkup.wav", "models/items/silencer/tris.md2", 1, nullptr, "p_silencer", "Silencer",
     2, 60, nullptr, IT_POWERUP, 0, nullptr, 0,
     nullptr},
    // 53
    {"item_invisibility", Pickup_Powerup, Use_Invisibility, Drop_General, nullptr,
     "items/pkup.wav", "models/items/invis/tris.md2", 1, nullptr, "p_invis", "Invisibility",
     2, 40, nullptr, IT_POWERUP, 0, nullptr, 0,
     nullptr},
    // 54
    {"item_breather", Pickup_Powerup, Use_Breather, Drop_General, nullptr,
     "items/pkup.wav", "models/items/breather/tris.md2", 1, nullptr, "p_rebreather", "Rebreather",
     2, 60, nullptr, IT_STAY_COOP | IT_POWERUP, 0, nullptr, 0,
     "items/airout.wav"},
    // 55
    {"item_enviro", Pickup_Powerup, Use_Envirosuit, Drop_General, nullptr,
     "items/pkup.wav", "models/items/enviro/tris.md2", 1, nullptr, "p_envirosuit", "Environment Suit",
     2, 60, nullptr, IT_STAY_COOP | IT_POWERUP, 0, nullptr, 0,
     "items/airout.wav"},
    // 56
    {"item_ancient_head", Pickup_AncientHead, nullptr, nullptr, nullptr,
     "items/pkup.wav", "models/items/c_head/tris.md2", 1, nullptr, "i_fixme", "Ancient Head",
     2, 60, nullptr, 0, 0, nullptr, 0,
     nullptr},
    // 57
    {"item_adrenaline", Pickup_Adrenaline, nullptr, nullptr, nullptr,
     "items/pkup.wav", "models/items/adrenal/tris.md2", 1, nullptr, "p_adrenaline", "Adrenaline",
     2, 40, nullptr, 0, 0, nullptr, 0,
     nullptr},
    // 58
    {"item_bandolier", Pickup_Bandolier, nullptr, nullptr, nullptr,
     "items/pkup.wav", "models/items/band/tris.md2", 1, nullptr, "p_bandolier", "Bandolier",
     2, 60, nullptr, 0, 0, nullptr, 0,
     nullptr},
    // 59
    {"item_pack", Pickup_Pack, nullptr, nullptr, nullptr,
     "items/pkup.wav", "models/items/pack/tris.md2", 1, nullptr, "i_pack", "Ammo Pack",
     2, 180, nullptr, 0, 0, nullptr, 0,
     nullptr},
    // 60
    {"key_data_cd", Pickup_Key, nullptr, Drop_General, nullptr,
     "items/pkup.wav", "models/items/keys/data_cd/tris.md2", 1, nullptr, "k_datacd", "Data CD",
     2, 0, nullptr, IT_STAY_COOP | IT_KEY, 0, nullptr, 0,
     nullptr},
    // 61
    {"key_power_cube", Pickup_Key, nullptr, Drop_General, nullptr,
     "items/pkup.wav", "models/items/keys/power/tris.md2", 1, nullptr, "k_powercube", "Power Cube",
     2, 0, nullptr, IT_STAY_COOP | IT_KEY, 0, nullptr, 0,
     nullptr},
    // 62
    {"key_pyramid", Pickup_Key, nullptr, Drop_General, nullptr,
     "items/pkup.wav", "models/items/keys/pyramid/tris.md2", 1, nullptr, "k_pyramid", "Pyramid Key",
     2, 0, nullptr, IT_STAY_COOP | IT_KEY, 0, nullptr, 0,
     nullptr},
    // 63
    {"key_data_spinner", Pickup_Key, nullptr, Drop_General, nullptr,
     "items/pkup.wav", "models/items/keys/spinner/tris.md2", 1, nullptr, "k_dataspin", "Data Spinner",
     2, 0, nullptr, IT_STAY_COOP | IT_KEY, 0, nullptr, 0,
     nullptr},
    // 64
    {"key_pass", Pickup_Key, nullptr, Drop_General, nullptr,
     "items/pkup.wav", "models/items/keys/pass/tris.md2", 1, nullptr, "k_security", "Security Pass",
     2, 0, nullptr, IT_STAY_COOP | IT_KEY, 0, nullptr, 0,
     nullptr},
    // 65
    {"key_blue_key", Pickup_Key, nullptr, Drop_General, nullptr,
     "items/pkup.wav", "models/items/keys/key/tris.md2", 1, nullptr, "k_bluekey", "Blue Key",
     2, 0, nullptr, IT_STAY_COOP | IT_KEY, 0, nullptr, 0,
     nullptr},
    // 66
    {"key_red_key", Pickup_Key, nullptr, Drop_General, nullptr,
     "items/pkup.wav", "models/items/keys/red_key/tris.md2", 1, nullptr, "k_redkey", "Red Key",
     2, 0, nullptr, IT_STAY_COOP | IT_KEY, 0, nullptr, 0,
     nullptr},
    // 67
    {"key_commander_head", Pickup_Key, nullptr, Drop_General, nullptr,
     "items/pkup.wav", "models/monsters/commandr/head/tris.md2", 2, nullptr, "k_comhead", "Commander's Head",
     2, 0, nullptr, IT_STAY_COOP | IT_KEY, 0, nullptr, 0,
     nullptr},
    // 68
    {"key_airstrike_target", Pickup_Key, nullptr, Drop_General, nullptr,
     "items/pkup.wav", "models/items/keys/target/tris.md2", 1, nullptr, "i_airstrike", "Airstrike Marker",
     2, 0, nullptr, IT_STAY_COOP | IT_KEY, 0, nullptr, 0,
     nullptr},
    // 69
    {nullptr, Pickup_Health, nullptr, nullptr, nullptr,
     "items/pkup.wav", nullptr, 0, nullptr, "i_health", "Health",
     3, 0, nullptr, 0, 0, nullptr, 0,
     nullptr},
    // 70
    {"item_flag_team1", CTFPickup_Flag, nullptr, CTFDrop_Flag, nullptr,
     "ctf/flagtk.wav", "players/male/flag1.md2", 262144, nullptr, "i_ctf1", "Red Flag",
     2, 0, nullptr, 0, 0, nullptr, 0,
     "ctf/flagcap.wav"},
    // 71
    {"item_flag_team2", CTFPickup_Flag, nullptr, CTFDrop_Flag, nullptr,
     "ctf/flagtk.wav", "players/male/flag2.md2", 524288, nullptr, "i_ctf2", "Blue Flag",
     2, 0, nullptr, 0, 0, nullptr, 0,
     "ctf/flagcap.wav"},
    // 72
    {"item_tech1", CTFPickup_Tech, nullptr, CTFDrop_Tech, nullptr,
     "items/pkup.wav", "models/ctf/resistance/tris.md2", 1, nullptr, "tech1", "Disruptor Shield",
     2, 0, nullptr, IT_TECH, 0, nullptr, 0,
     "ctf/tech1.wav"},
    // 73
    {"item_tech2", CTFPickup_Tech, nullptr, CTFDrop_Tech, nullptr,
     "items/pkup.wav", "models/ctf/strength/tris.md2", 1, nullptr, "tech2", "Power Amplifier",
     2, 0, nullptr, IT_TECH, 0, nullptr, 0,
     "ctf/tech2.wav ctf/tech2x.wav"},
    // 74
    {"item_tech3", CTFPickup_Tech, nullptr, CTFDrop_Tech, nullptr,
     "items/pkup.wav", "models/ctf/haste/tris.md2", 1, nullptr, "tech3", "Time Accel",
     2, 0, nullptr, IT_TECH, 0, nullptr, 0,
     "ctf/tech3.wav"},
    // 75
    {"item_tech4", CTFPickup_Tech, nullptr, CTFDrop_Tech, nullptr,
     "items/pkup.wav", "models/ctf/regeneration/tris.md2", 1, nullptr, "tech4", "AutoDoc",
     2, 0, nullptr, IT_TECH, 0, nullptr, 0,
     "ctf/tech4.wav"},
    // 76
    {nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, 0, nullptr, nullptr, nullptr,
     0, 0, nullptr, 0, 0, nullptr, 0,
     nullptr},
};

namespace {

// Pairs a global index with the name that locates its row, so that SetItemNames can fill all of
// them in one loop. Holding the address of the global lets the table itself stay constant.
struct IndexRef {
    int* index;
    // Must match a pickup_name in itemlist apart from case. A name that matches nothing leaves the
    // index at 0, and the armor queries then skip that armor without any message.
    const char* pickup_name;
};

// The order of entries has no effect, because each is resolved by itself. The preference among
// armors is set in ArmorIndex and PowerArmorType, not here.
const IndexRef index_refs[] = {
    {&jacket_armor_index, "Jacket Armor"}, {&combat_armor_index, "Combat Armor"},
    {&body_armor_index, "Body Armor"},     {&power_screen_index, "Power Screen"},
    {&power_shield_index, "Power Shield"},
};

// The counterpart of IndexRef for globals that keep a row pointer rather than a number. It serves
// two tables, and the loop that walks a table decides whether the string is a pickup name or a
// classname.
struct RowRef {
    // Address of the shared pointer to be filled. The pointer can be changed through it, but the
    // row it ends up pointing at is const.
    const ItemDef** row;
    const char* name;
};

// Looked up by pickup name, ignoring case.
const RowRef name_refs[] = {
    {&it_shells, "shells"},
    {&it_eshells, "explosive shells"},
    {&it_cells, "cells"},
    {&it_arrows, "arrows"},
    {&it_poisonarrows, "poison arrows"},
    {&it_explosivearrows, "explosive arrows"},
    {&it_rockets, "rockets"},
    {&it_homings, "homing missiles"},
    {&it_slugs, "slugs"},
    {&it_buzzes, "buzzes"},
    {&it_grenades, "grenades"},
    {&it_flashgrenades, "flash grenades"},
    {&it_lasermines, "Laser Mines"},
    {&it_poisongrenades, "poison grenades"},
    {&it_proxymines, "proximity mines"},
    {&it_ak42, "AK42 Assault Pistol"},
    {&it_sword, "bastard sword"},
    {&it_chainsaw, "chainsaw"},
    {&it_shotgun, "shotgun"},
    {&it_supershotgun, "super shotgun"},
    {&it_esupershotgun, "explosive super shotgun"},
    {&it_crossbow, "crossbow"},
    {&it_poisoncrossbow, "poison crossbow"},
    {&it_explosivecrossbow, "explosive crossbow"},
    {&it_airfist, "airgun"},
    {&it_grenadelauncher, "grenade launcher"},
    {&it_flashgrenadelauncher, "flash grenade launcher"},
    {&it_poisongrenadelauncher, "poison grenade launcher"},
    {&it_proxyminelauncher, "proxy mine launcher"},
    {&it_rocketlauncher, "rocket launcher"},
    {&it_hominglauncher, "homing missile launcher"},
    {&it_railgun, "railgun"},
    {&it_buzzsaw, "buzzsaw"},
    {&it_hyperblaster, "hyperblaster"},
    {&it_bfg, "bfg10k"},
    {&it_lturret, "automatic defence turret"},
    {&it_rturret, "automatic rocket turret"},
    {&it_vortex, "gravity vortex"},
    {&it_grapple, "grappling hook"},
    {&it_jetpack, "jetpack"},
};

// Looked up by classname. No row carries these classnames, so the references
// stay null; their users treat them as absent.
const RowRef class_refs[] = {
    {&it_health, "item_health"},
    {&it_health_large, "item_health_large"},
    {&it_health_mega, "item_health_mega"},
};

// Compares the last bytes of the text with the suffix, by length rather than by terminator. For
// "misc/power1.wav" with length 15 and the suffix "wav", it compares three bytes from offset 12.
// The match is case-sensitive and takes no account of the dot.
bool ends_with(const char* text, size_t length, const char* suffix) {
    size_t n = std::strlen(suffix);
    // The length test has to come first. Both values are unsigned, so for a text shorter than the
    // suffix the subtraction would wrap around and memcmp would read far outside the string.
    return length >= n && std::memcmp(text + length - n, suffix, n) == 0;
}

// Registers one token of a precache list by its extension.
void precache_token(const char* token, size_t length) {
    // Models and sprites go through the same registration call, so both endings share a branch.
    // The token must be zero-terminated, as the engine calls receive only the pointer. A token
    // with an ending not tested here registers nothing and raises no error.
    if (ends_with(token, length, "md2") || ends_with(token, length, "sp2"))
        gi.modelindex(token);
    else if (ends_with(token, length, "wav"))
        gi.soundindex(token);
    else if (ends_with(token, length, "pcx"))
        gi.imageindex(token);
}

}  // namespace

// Sets the bound used by the searches, GetItemByIndex and the name loop. While the count is still
// zero, every lookup returns null, so this belongs before any of them.
void InitItems() { game.num_items = num_catalogue_items; }

// Publishes the names, then resolves the shared indices and pointers. It needs the count from
// InitItems: with a count of zero the loops below would set every index to 0 and every pointer to
// null. Running it again is harmless to the globals, since each is simply assigned anew.
void SetItemNames() {
    for (int i = 0; i < game.num_items; ++i) {
        // The string slot follows the row number, with no closing up of gaps, so a name can be
        // found from an inventory index alone. Blue Key in row 65 goes to slot_item_names + 65.
        // Rows without a name, such as row 0, are passed over and nothing is sent for their slot.
        if (itemlist[i].pickup_name) gi.configstring(slot_item_names + i, itemlist[i].pickup_name);
    }
    // Armor is kept as numbers because the queries use the values directly as inventory
    // subscripts, while most other users of the catalogue want the row itself.
    for (const IndexRef& ref : index_refs) {
        // The row can be null if a name was changed in itemlist but not in index_refs. The
        // fallback of 0 cannot be confused with a real result, because row 0 has no pickup name
        // and so is never returned by FindItem.
        const ItemDef* row = FindItem(ref.pickup_name);
        *ref.index = row ? item_index(row) : 0;
    }
    // The result is stored unchecked, so a name without a matching row leaves its pointer null
    // rather than stopping the game. Renaming an item therefore means updating its entry in
    // name_refs too.
    for (const RowRef& ref : name_refs) *ref.row = FindItem(ref.name);
    for (const RowRef& ref : class_refs) *ref.row = FindItemByClassname(ref.name);
}

// Returns the first row whose display name matches, so names should stay unique: a later duplicate
// could never be found. The display name doubles as a key, used by the ammo column and by the
// reference tables above. Changing one in itemlist breaks those links unless they are changed with
// it.
const ItemDef* FindItem(const char* pickup_name) {
    // A null name is answered with null, so a caller may pass an optional column without testing
    // it first.
    if (!pickup_name) return nullptr;
    for (int i = 0; i < game.num_items; ++i) {
        const ItemDef* row = &itemlist[i];
        // Rows 0 and 76 have no pickup name, so the pointer is tested before the comparison.
        // Ignoring case is what lets the ammo text "grenades" find the row named "Grenades".
        if (row->pickup_name && Q_stricmp(row->pickup_name, pickup_name) == 0) return row;
    }
    return nullptr;
}

// Works like FindItem but on the classname column, the two being different texts: "weapon_airfist"
// here is "Airgun" there. The first match wins.
const ItemDef* FindItemByClassname(const char* classname) {
    if (!classname) return nullptr;
    for (int i = 0; i < game.num_items; ++i) {
        const ItemDef* row = &itemlist[i];
        // Row 69 has a pickup name but no classname, so besides the blank rows this test also
        // passes over Health, which can be found only by its name or index.
        if (row->classname && Q_stricmp(row->classname, classname) == 0) return row;
    }
    return nullptr;
}

// Turns an inventory index back into its row without searching. The result may still be a row with
// empty columns, since only the range is checked and not the content.
const ItemDef* GetItemByIndex(int index) {
    // Index 0 is refused along with negative values because it stands for no item, matching the 0
    // that the armor indices and ArmorIndex use. The upper bound is the item count, so it too
    // depends on InitItems.
    if (index <= 0 || index >= game.num_items) return nullptr;
    return &itemlist[index];
}

// Returns the inventory index of the body armor being carried, or 0 for none. With 0 jacket, 30
// combat and 0 body, the result is combat_armor_index. The caller can use it both to read the
// amount and to fetch the row through GetItemByIndex.
int ArmorIndex(Edict* ent) {
    // The inventory hangs off the client, so an entity without one has no counts to read and gets
    // the same answer as a player without armor.
    if (!ent || !ent->client) return 0;
    const int* inventory = ent->client->pers.inventory;
    // The order decides the answer if more than one count is positive: jacket is taken before
    // combat, and combat before body. Shards are not looked at here.
    for (int index : {jacket_armor_index, combat_armor_index, body_armor_index}) {
        // The index is tested before it is used as a subscript. An unresolved armor has index 0,
        // and without this test slot 0 of the inventory would be read in its place.
        if (index > 0 && inventory[index] > 0) return index;
    }
    return 0;
}

// Reports which power armor is active, as one of the power_armor constants and not as an inventory
// index, which is where it differs from ArmorIndex.
int PowerArmorType(Edict* ent) {
    // Carrying the item is not enough: the FL_POWER_ARMOR flag must be set as well. A player who
    // has a shield in the inventory but not the flag gets power_armor_none.
    if (!ent || !ent->client || !(ent->flags & FL_POWER_ARMOR)) return power_armor_none;
    const int* inventory = ent->client->pers.inventory;
    // The shield is tested first, so a player who holds both gets power_armor_shield and the
    // screen is not considered. Swapping these two lines would change which one counts.
    if (power_shield_index > 0 && inventory[power_shield_index] > 0) return power_armor_shield;
    if (power_screen_index > 0 && inventory[power_screen_index] > 0) return power_armor_screen;
    // Reached when the flag is set but neither item is held, so a flag left over after the item is
    // gone does not yield a power armor type.
    return power_armor_none;
}

// Registers the row's own sounds, models and icon, then those of its ammunition, then the extra
// files in its list. It keeps no record of rows already handled, so calling it twice for one row
// repeats the same registrations.
void PrecacheItem(const ItemDef* item) {
    // Null is accepted, so the result of a lookup can be handed over directly even when nothing
    // was found.
    if (!item) return;

    if (item->pickup_sound) gi.soundindex(item->pickup_sound);
    // Each column is tested because many rows leave some empty: armor has no view model, and the
    // AK42 has no world model.
    if (item->world_model) gi.modelindex(item->world_model);
    if (item->view_model) gi.modelindex(item->view_model);
    if (item->icon) gi.imageindex(item->icon);

    // A weapon brings its ammunition; thrown weapons are their own.
    if (item->ammo && item->ammo[0]) {
        // The ammo column holds a pickup name and not a classname. For the shotgun it is "Shells",
        // which leads to row 37, so the ammo's model, icon and pickup sound are registered
        // together with the weapon.
        const ItemDef* ammo = FindItem(item->ammo);
        // Comparing pointers is enough, as there is one instance of each row. Without it, row 19
        // would find itself through "grenades" and recurse without end. Only a row naming itself
        // is caught, so two rows must not name each other as ammo. In the present table an ammo
        // row has either no ammo name or its own, so the recursion goes one level deep.
        if (ammo && ammo != item) PrecacheItem(ammo);
    }

    // Read last, after the ammunition, so the early return for a row without a list skips nothing
    // else.
    const char* cursor = item->precache_list;
    if (!cursor) return;
    // One token per pass. For "misc/power2.wav misc/power1.wav" the first pass stops at the space
    // at offset 15, the second starts at offset 16 and ends on the terminator, which also ends the
    // loop.
    while (*cursor) {
        const char* start = cursor;
        while (*cursor && *cursor != ' ') ++cursor;
        // Counts the characters without the separator or terminator. Two spaces in a row, or a
        // space at the front, would give a length of 0 and run into the check below.
        size_t length = size_t(cursor - start);
        // Accepts 5 to 63 characters. Five is the shortest name with a dot and a three-letter
        // extension, as in "a.wav", and 63 is the most that fits the buffer with its terminator.
        // The classname is replaced by an empty text when null, because a null pointer must not be
        // formatted with %s.
        if (length < 5 || length >= 64)
            game_error("PrecacheItem: %s has bad precache string", item->classname ? item->classname : "");
        // The token is copied because the list is a constant string with spaces between the names,
        // while the engine calls need each name as a string of its own. The size is tied to the
        // limit of 64 in the check above, so the two must change together.
        char token[64];
        std::memcpy(token, start, length);
        // memcpy copies only the characters of the name, so the terminator is added by hand. At
        // the longest accepted length, 63, it lands in the last byte of the buffer.
        token[length] = '\0';
        precache_token(token, length);
        // The test keeps the cursor from moving past the terminator after the last token. A list
        // that ends in a space, as in the grenade rows, is fine: the step lands on the terminator
        // and the loop ends without producing an empty token.
        if (*cursor) ++cursor;  // the single space between tokens
    }
}
