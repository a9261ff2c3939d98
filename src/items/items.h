// Items and damage: the item catalogue, item entities with their pickups,
// uses, drops and respawns, and the damage model with armor.
#pragma once

#include "core/records.h"

// ==== the catalogue ====

// Item flag bits.
constexpr int IT_WEAPON = 1;
constexpr int IT_AMMO = 2;
constexpr int IT_ARMOR = 4;
constexpr int IT_STAY_COOP = 8;
constexpr int IT_KEY = 16;
constexpr int IT_POWERUP = 32;
constexpr int IT_TECH = 64;

// Ammunition kinds: the kind of an ammunition row and the index of max_ammo.
enum AmmoKind : int32_t {
    ammo_bullets = 0,
    ammo_shells = 1,
    ammo_rockets = 2,
    ammo_grenades = 3,
    ammo_cells = 4,
    ammo_slugs = 5,
    ammo_explosive_shells = 6,
    ammo_arrows = 7,
    ammo_poison_arrows = 8,
    ammo_explosive_arrows = 9,
    ammo_flash_grenades = 10,
    ammo_laser_mines = 11,
    ammo_poison_grenades = 12,
    ammo_proximity_mines = 13,
    ammo_homing_missiles = 14,
    ammo_buzzes = 15,
    ammo_vortex = 16,
    ammo_laser_turret = 17,
    ammo_rocket_turret = 18,
};
constexpr int num_ammo_kinds = 19;

// Armor kinds: the kind of an armor row.
enum ArmorKind : int32_t { armor_none = 0, armor_jacket = 1, armor_combat = 2, armor_body = 3, armor_shard = 4 };
// Results of PowerArmorType.
enum PowerArmorKind : int32_t { power_armor_none = 0, power_armor_screen = 1, power_armor_shield = 2 };

struct ArmorInfo {
    int32_t base_count;       // points one pickup gives
    int32_t max_count;
    float normal_protection;  // share of ordinary damage absorbed
    float energy_protection;  // share of energy damage absorbed
    int32_t armor;            // ArmorKind
};

extern const ArmorInfo jacketarmor_info;
extern const ArmorInfo combatarmor_info;
extern const ArmorInfo bodyarmor_info;

struct ItemDef {
    const char* classname;  // map class that spawns the item; null for rows no map names
    bool (*pickup)(Edict* ent, Edict* other);
    void (*use)(Edict* ent, const ItemDef* item);
    void (*drop)(Edict* ent, const ItemDef* item);
    void (*weapon_think)(Edict* ent);
    const char* pickup_sound;
    const char* world_model;
    int32_t world_model_flags;
    const char* view_model;
    const char* icon;
    const char* pickup_name;  // display name, key of FindItem and of the item name strings
    int32_t count_digits;
    // Weapons: ammunition per shot; ammunition: one pickup's amount; powerups
    // and power armor: seconds until the item comes back.
    int32_t quantity;
    const char* ammo;  // weapons: pickup name of their ammunition
    int32_t flags;
    int32_t weapon_model_number;
    const ArmorInfo* armor_record;
    int32_t kind;  // AmmoKind of ammunition, ArmorKind of armor
    const char* precache_list;  // space-separated models, sounds and pictures
};

// Rows 0..76; row 0 and row 76 are empty, and row 76 ends the table.
constexpr int num_catalogue_rows = 77;
// Rows that lookups and item name strings cover (game.num_items).
constexpr int num_catalogue_items = 76;
extern const ItemDef itemlist[num_catalogue_rows];

// Inventory slot of a row.
inline int item_index(const ItemDef* item) { return int(item - itemlist); }

// Indices resolved by SetItemNames.
extern int jacket_armor_index;
extern int combat_armor_index;
extern int body_armor_index;
extern int power_screen_index;
extern int power_shield_index;

// Rows resolved by SetItemNames (null when absent).
extern const ItemDef* it_shells;
extern const ItemDef* it_eshells;
extern const ItemDef* it_cells;
extern const ItemDef* it_arrows;
extern const ItemDef* it_poisonarrows;
extern const ItemDef* it_explosivearrows;
extern const ItemDef* it_rockets;
extern const ItemDef* it_homings;
extern const ItemDef* it_slugs;
extern const ItemDef* it_buzzes;
extern const ItemDef* it_grenades;
extern const ItemDef* it_flashgrenades;
extern const ItemDef* it_lasermines;
extern const ItemDef* it_poisongrenades;
extern const ItemDef* it_proxymines;
extern const ItemDef* it_ak42;
extern const ItemDef* it_sword;
extern const ItemDef* it_chainsaw;
extern const ItemDef* it_shotgun;
extern const ItemDef* it_supershotgun;
extern const ItemDef* it_esupershotgun;
extern const ItemDef* it_crossbow;
extern const ItemDef* it_poisoncrossbow;
extern const ItemDef* it_explosivecrossbow;
extern const ItemDef* it_airfist;
extern const ItemDef* it_grenadelauncher;
extern const ItemDef* it_flashgrenadelauncher;
extern const ItemDef* it_poisongrenadelauncher;
extern const ItemDef* it_proxyminelauncher;
extern const ItemDef* it_rocketlauncher;
extern const ItemDef* it_hominglauncher;
extern const ItemDef* it_railgun;
extern const ItemDef* it_buzzsaw;
extern const ItemDef* it_hyperblaster;
extern const ItemDef* it_bfg;
extern const ItemDef* it_lturret;
extern const ItemDef* it_rturret;
extern const ItemDef* it_vortex;
extern const ItemDef* it_grapple;
extern const ItemDef* it_jetpack;
extern const ItemDef* it_health;
extern const ItemDef* it_health_large;
extern const ItemDef* it_health_mega;

void InitItems();
void SetItemNames();
const ItemDef* FindItem(const char* pickup_name);
const ItemDef* FindItemByClassname(const char* classname);
const ItemDef* GetItemByIndex(int index);
int ArmorIndex(Edict* ent);
int PowerArmorType(Edict* ent);
void PrecacheItem(const ItemDef* item);

// ==== item entities: pickup, use, drop and respawn ====

// Item spawnflags beyond the shared ones.
constexpr int ITEM_TRIGGER_SPAWN = 1;
constexpr int ITEM_NO_TOUCH = 2;

// Remaining quad frames carried by a dropped quad from its pickup to its use.
extern int quad_drop_timeout_hack;

void SpawnItem(Edict* ent, const ItemDef* item);
void SP_item_health(Edict* ent);
void SP_item_health_small(Edict* ent);
void SP_item_health_large(Edict* ent);
void SP_item_health_mega(Edict* ent);
void droptofloor(Edict* ent);
void DoRespawn(Edict* ent);
void SetRespawn(Edict* ent, float delay);
void Touch_Item(Edict* ent, Edict* other, Plane* plane, Surface* surf);
void drop_temp_touch(Edict* ent, Edict* other, Plane* plane, Surface* surf);
void drop_make_touchable(Edict* ent);
void Use_Item(Edict* ent, Edict* other, Edict* activator);
void MegaHealth_think(Edict* self);
Edict* Drop_Item(Edict* ent, const ItemDef* item);
bool Add_Ammo(Edict* ent, const ItemDef* item, int count);

bool Pickup_Armor(Edict* ent, Edict* other);
bool Pickup_PowerArmor(Edict* ent, Edict* other);
bool Pickup_Ammo(Edict* ent, Edict* other);
bool Pickup_Powerup(Edict* ent, Edict* other);
bool Pickup_Adrenaline(Edict* ent, Edict* other);
bool Pickup_AncientHead(Edict* ent, Edict* other);
bool Pickup_Bandolier(Edict* ent, Edict* other);
bool Pickup_Pack(Edict* ent, Edict* other);
bool Pickup_Key(Edict* ent, Edict* other);
bool Pickup_Health(Edict* ent, Edict* other);

void Use_Quad(Edict* ent, const ItemDef* item);
void Use_Breather(Edict* ent, const ItemDef* item);
void Use_Envirosuit(Edict* ent, const ItemDef* item);
void Use_Invulnerability(Edict* ent, const ItemDef* item);
void Use_Silencer(Edict* ent, const ItemDef* item);
void Use_PowerArmor(Edict* ent, const ItemDef* item);

void Drop_General(Edict* ent, const ItemDef* item);
void Drop_Ammo(Edict* ent, const ItemDef* item);
void Drop_PowerArmor(Edict* ent, const ItemDef* item);

// ==== damage ====

// Means of death: the code of the damage being dealt.
extern int meansOfDeath;

enum MeansOfDeath : int32_t {
    MOD_UNKNOWN = 0,
    MOD_BLASTER = 1,
    MOD_SHOTGUN = 2,
    MOD_SSHOTGUN = 3,
    MOD_MACHINEGUN = 4,
    MOD_CHAINGUN = 5,
    MOD_GRENADE = 6,
    MOD_G_SPLASH = 7,
    MOD_ROCKET = 8,
    MOD_R_SPLASH = 9,
    MOD_HYPERBLASTER = 10,
    MOD_RAILGUN = 11,
    MOD_BFG_LASER = 12,
    MOD_BFG_BLAST = 13,
    MOD_BFG_EFFECT = 14,
    MOD_HANDGRENADE = 15,
    MOD_HG_SPLASH = 16,
    MOD_WATER = 17,
    MOD_SLIME = 18,
    MOD_LAVA = 19,
    MOD_CRUSH = 20,
    MOD_TELEFRAG = 21,
    MOD_FALLING = 22,
    MOD_SUICIDE = 23,
    MOD_HELD_GRENADE = 24,
    MOD_EXPLOSIVE = 25,
    MOD_BARREL = 26,
    MOD_BOMB = 27,
    MOD_EXIT = 28,
    MOD_SPLASH = 29,
    MOD_TARGET_LASER = 30,
    MOD_TRIGGER_HURT = 31,
    MOD_HIT = 32,
    MOD_TARGET_BLASTER = 33,
    MOD_GRAPPLE = 34,
    MOD_ARROW = 35,
    MOD_ESSHOTGUN = 36,
    MOD_AIRFIST = 37,
    MOD_PROXYMINE = 38,
    MOD_HOMING = 39,
    MOD_BUZZSAW = 41,
    MOD_VORTEX = 42,
    MOD_KAMIKAZE = 43,
    MOD_SWORD = 45,
    MOD_LASERTURRET = 46,
    MOD_CHAINSAW = 47,
    MOD_POISONGRENADE = 48,
    MOD_FLASHGRENADE = 49,
    MOD_POISONARROW = 50,
    MOD_AK42 = 51,
    MOD_ESHELL_SPLASH = 52,
};
// Added to the code when the damage is friendly fire.
constexpr int MOD_FRIENDLY_FIRE = 0x8000000;

// Damage flag bits.
constexpr int DAMAGE_RADIUS = 1;
constexpr int DAMAGE_NO_ARMOR = 2;
constexpr int DAMAGE_ENERGY = 4;
constexpr int DAMAGE_NO_KNOCKBACK = 8;
constexpr int DAMAGE_BULLET = 16;
constexpr int DAMAGE_NO_PROTECTION = 32;

void T_Damage(Edict* targ, Edict* inflictor, Edict* attacker, vec3 dir, vec3 point, vec3 normal, int damage,
              int knockback, int dflags, int mod);
void Killed(Edict* targ, Edict* inflictor, Edict* attacker, int damage, vec3 point);
bool CanDamage(Edict* targ, Edict* inflictor);
bool CheckTeamDamage(Edict* targ, Edict* attacker);
void SpawnDamage(int type, vec3 origin, vec3 normal, int damage);
void T_RadiusDamage(Edict* inflictor, Edict* attacker, float damage, Edict* ignore, float radius, int mod);
void T_RadiusDamage2(Edict* attacker, vec3 origin, int mod, float damage, float radius);
Edict* findradius2(Edict* from, vec3 origin, float radius);
