// Least bodies of the item and damage operations whose own code is not written yet;
// each lets a level load and run. Every body ignores its arguments:
//
//   SpawnItem: nothing
//   SP_item_health: nothing
//   SP_item_health_small: nothing
//   SP_item_health_large: nothing
//   SP_item_health_mega: nothing
//   droptofloor: nothing
//   DoRespawn: nothing
//   SetRespawn: nothing
//   Touch_Item: nothing
//   drop_temp_touch: nothing
//   drop_make_touchable: nothing
//   Use_Item: nothing
//   MegaHealth_think: nothing
//   Drop_Item: return nullptr;
//   Add_Ammo: return false;
//   Pickup_Armor: return false;
//   Pickup_PowerArmor: return false;
//   Pickup_Ammo: return false;
//   Pickup_Powerup: return false;
//   Pickup_Adrenaline: return false;
//   Pickup_AncientHead: return false;
//   Pickup_Bandolier: return false;
//   Pickup_Pack: return false;
//   Pickup_Key: return false;
//   Pickup_Health: return false;
//   Use_Quad: nothing
//   Use_Breather: nothing
//   Use_Envirosuit: nothing
//   Use_Invulnerability: nothing
//   Use_Silencer: nothing
//   Use_PowerArmor: nothing
//   Drop_General: nothing
//   Drop_Ammo: nothing
//   Drop_PowerArmor: nothing
//   T_Damage: nothing
//   Killed: nothing
//   CanDamage: return false;
//   CheckTeamDamage: return false;
//   SpawnDamage: nothing
//   T_RadiusDamage: nothing
//   T_RadiusDamage2: nothing
//   findradius2: return nullptr;
#include "items/items.h"

#include "core/core.h"

int meansOfDeath;
int quad_drop_timeout_hack;

#pragma GCC diagnostic ignored "-Wunused-parameter"

void SpawnItem(Edict* ent, const ItemDef* item) {}
void SP_item_health(Edict* ent) {}
void SP_item_health_small(Edict* ent) {}
void SP_item_health_large(Edict* ent) {}
void SP_item_health_mega(Edict* ent) {}
void droptofloor(Edict* ent) {}
void DoRespawn(Edict* ent) {}
void SetRespawn(Edict* ent, float delay) {}
void Touch_Item(Edict* ent, Edict* other, Plane* plane, Surface* surf) {}
void drop_temp_touch(Edict* ent, Edict* other, Plane* plane, Surface* surf) {}
void drop_make_touchable(Edict* ent) {}
void Use_Item(Edict* ent, Edict* other, Edict* activator) {}
void MegaHealth_think(Edict* self) {}
Edict* Drop_Item(Edict* ent, const ItemDef* item) { return nullptr; }
bool Add_Ammo(Edict* ent, const ItemDef* item, int count) { return false; }
bool Pickup_Armor(Edict* ent, Edict* other) { return false; }
bool Pickup_PowerArmor(Edict* ent, Edict* other) { return false; }
bool Pickup_Ammo(Edict* ent, Edict* other) { return false; }
bool Pickup_Powerup(Edict* ent, Edict* other) { return false; }
bool Pickup_Adrenaline(Edict* ent, Edict* other) { return false; }
bool Pickup_AncientHead(Edict* ent, Edict* other) { return false; }
bool Pickup_Bandolier(Edict* ent, Edict* other) { return false; }
bool Pickup_Pack(Edict* ent, Edict* other) { return false; }
bool Pickup_Key(Edict* ent, Edict* other) { return false; }
bool Pickup_Health(Edict* ent, Edict* other) { return false; }
void Use_Quad(Edict* ent, const ItemDef* item) {}
void Use_Breather(Edict* ent, const ItemDef* item) {}
void Use_Envirosuit(Edict* ent, const ItemDef* item) {}
void Use_Invulnerability(Edict* ent, const ItemDef* item) {}
void Use_Silencer(Edict* ent, const ItemDef* item) {}
void Use_PowerArmor(Edict* ent, const ItemDef* item) {}
void Drop_General(Edict* ent, const ItemDef* item) {}
void Drop_Ammo(Edict* ent, const ItemDef* item) {}
void Drop_PowerArmor(Edict* ent, const ItemDef* item) {}
void T_Damage(Edict* targ, Edict* inflictor, Edict* attacker, vec3 dir, vec3 point, vec3 normal, int damage, int knockback, int dflags, int mod) {}
void Killed(Edict* targ, Edict* inflictor, Edict* attacker, int damage, vec3 point) {}
bool CanDamage(Edict* targ, Edict* inflictor) { return false; }
bool CheckTeamDamage(Edict* targ, Edict* attacker) { return false; }
void SpawnDamage(int type, vec3 origin, vec3 normal, int damage) {}
void T_RadiusDamage(Edict* inflictor, Edict* attacker, float damage, Edict* ignore, float radius, int mod) {}
void T_RadiusDamage2(Edict* attacker, vec3 origin, int mod, float damage, float radius) {}
Edict* findradius2(Edict* from, vec3 origin, float radius) { return nullptr; }
