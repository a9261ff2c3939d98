// Least bodies of the weapons operations whose own code is not written yet;
// each lets a level load and run. Every body ignores its arguments:
//
//   Think_Weapon: nothing
//   Weapon_Generic: nothing
//   ChangeWeapon: nothing
//   NoAmmoWeaponChange: nothing
//   Use_Weapon: nothing
//   Drop_Weapon: nothing
//   Pickup_Weapon: return false;
//   Pickup_NoAmmoWeapon: return false;
//   ShowGun: nothing
//   P_ProjectSource: nothing
//   PlayerNoise: nothing
//   Use_Class2: nothing
//   Use_Class3: nothing
//   Use_Class4: nothing
//   Use_Class5: nothing
//   Use_Class6: nothing
//   Use_Class7: nothing
//   Use_Class8: nothing
//   Use_Class9: nothing
//   Use_Class0: nothing
//   Use_Grenades: nothing
//   Weapon_AK42: nothing
//   Weapon_Sword: nothing
//   Weapon_Chainsaw: nothing
//   Weapon_Crossbow: nothing
//   Weapon_PoisonCrossbow: nothing
//   Weapon_ExplosiveCrossbow: nothing
//   Weapon_Shotgun: nothing
//   Weapon_SuperShotgun: nothing
//   Weapon_ExplosiveSuperShotgun: nothing
//   Weapon_Machinegun: nothing
//   Weapon_Chaingun: nothing
//   Weapon_Airfist: nothing
//   Weapon_Grenade: nothing
//   Weapon_FlashGrenade: nothing
//   Weapon_LaserGrenade: nothing
//   Weapon_PoisonGrenade: nothing
//   Weapon_GrenadeLauncher: nothing
//   Weapon_FlashGrenadeLauncher: nothing
//   Weapon_PoisonGrenadeLauncher: nothing
//   Weapon_ProxyMineLauncher: nothing
//   Weapon_RocketLauncher: nothing
//   Weapon_HomingLauncher: nothing
//   Weapon_HyperBlaster: nothing
//   Weapon_Railgun: nothing
//   Weapon_Buzzsaw: nothing
//   Weapon_BFG: nothing
//   Weapon_Vortex: nothing
//   Weapon_LaserTurret: nothing
//   Weapon_RocketTurret: nothing
//   fire_lead: nothing
//   fire_bullet: nothing
//   fire_shotgun: nothing
//   fire_blaster: nothing
//   blaster_touch: nothing
//   fire_grenade: nothing
//   fire_grenade2: nothing
//   Grenade_Touch: nothing
//   Grenade_Explode: nothing
//   fire_rocket: nothing
//   rocket_touch: nothing
//   fire_rail: nothing
//   fire_bfg: nothing
//   bfg_think: nothing
//   bfg_touch: nothing
//   bfg_explode: nothing
//   bfgball_think: nothing
//   bfgball_touch: nothing
//   Weapon_AK42_Fire: nothing
//   Blaster_Fire: nothing
//   weapon_shotgun_fire: nothing
//   weapon_supershotgun_fire: nothing
//   Machinegun_Fire: nothing
//   Chaingun_Fire: nothing
//   Weapon_HyperBlaster_Fire: nothing
//   weapon_railgun_fire: nothing
//   Weapon_RocketLauncher_Fire: nothing
//   weapon_grenadelauncher_fire: nothing
//   weapon_bfg_fire: nothing
//   weapon_grenade_fire: nothing
//   weapon_sword_fire: nothing
//   weapon_chainsaw_fire: nothing
//   Weapon_Airfist_Fire: nothing
//   fire_air: nothing
//   airstuff_touch: nothing
//   fire_arrow: nothing
//   fire_poisonarrow: nothing
//   fire_explosivearrow: nothing
//   arrow_touch: nothing
//   parrow_touch: nothing
//   earrow_touch: nothing
//   fire_lead2: nothing
//   fire_eshotgun: nothing
//   fire_buzz: nothing
//   buzz_think: nothing
//   buzz_touch: nothing
//   fire_homing: nothing
//   homing_think: nothing
//   Weapon_Crossbow_Fire: nothing
//   Weapon_PoisonCrossbow_Fire: nothing
//   Weapon_ExplosiveCrossbow_Fire: nothing
//   weapon_esupershotgun_fire: nothing
//   Weapon_Buzzsaw_Fire: nothing
//   Weapon_HomingLauncher_Fire: nothing
//   weapon_flashgrenade_fire: nothing
//   weapon_lasergrenade_fire: nothing
//   weapon_poisongrenade_fire: nothing
//   weapon_flashgrenadelauncher_fire: nothing
//   weapon_poisongrenadelauncher_fire: nothing
//   weapon_proxyminelauncher_fire: nothing
//   fire_flashgrenade: nothing
//   fire_poisongrenade: nothing
//   fire_flashgrenade2: nothing
//   fire_poisongrenade2: nothing
//   fire_lasermine2: nothing
//   fire_proxymine: nothing
//   FlashGrenade_Touch: nothing
//   FlashGrenade_Explode: nothing
//   PoisonGrenade_Touch: nothing
//   PoisonGrenade_Explode: nothing
//   LaserMine_Touch: nothing
//   LaserMine_Die: nothing
//   LaserMine_Explode: nothing
//   pre_target_laser_think: nothing
//   Proxy_Touch: nothing
//   Proxy_Think: nothing
//   Proxy_Die: nothing
//   Proxy_Explode: nothing
//   Valid_Target: return false;
//   weapon_vortex_fire: nothing
//   weapon_lturret_fire: nothing
//   weapon_rturret_fire: nothing
//   fire_vortex: nothing
//   Vortex_Touch: nothing
//   Vortex_Think: nothing
//   Vortex_Free: nothing
//   BlackHole_Think: nothing
//   fire_lturret: nothing
//   fire_rturret: nothing
//   Turret_Touch: nothing
//   LaserTurret_Think: nothing
//   RocketTurret_Think: nothing
//   Turret_Pain: nothing
//   Turret_Die: nothing
//   Turret_Explode: nothing
//   fire_lead3: nothing
//   fire_turretrocket: nothing
//   Turret_Rocket_Think: nothing
#include "weapons/weapons.h"

#include "core/core.h"

bool is_quad;
int is_silenced;
int vortexstate;
Edict* vortex_pointer;
Edict* black;
Edict* turrets[max_turrets];
int numturrets;

// The turret list stays packed at the front in the order thrown.
void RemoveTurret(Edict* turret) {
    for (int i = 0; i < numturrets; ++i) {
        if (turrets[i] != turret) continue;
        for (int j = i; j + 1 < numturrets; ++j) turrets[j] = turrets[j + 1];
        --numturrets;
        turrets[numturrets] = nullptr;
        return;
    }
}

#pragma GCC diagnostic ignored "-Wunused-parameter"

void Think_Weapon(Edict* ent) {}
void Weapon_Generic(Edict* ent, int activate_last, int fire_last, int idle_last, int deactivate_last, const int* pause_frames, const int* fire_frames, void (*fire)(Edict* ent)) {}
void ChangeWeapon(Edict* ent) {}
void NoAmmoWeaponChange(Edict* ent) {}
void Use_Weapon(Edict* ent, const ItemDef* item) {}
void Drop_Weapon(Edict* ent, const ItemDef* item) {}
bool Pickup_Weapon(Edict* ent, Edict* other) { return false; }
bool Pickup_NoAmmoWeapon(Edict* ent, Edict* other) { return false; }
void ShowGun(Edict* ent) {}
void P_ProjectSource(Client* client, vec3 point, vec3 distance, vec3 forward, vec3 right, vec3& result) {}
void PlayerNoise(Edict* who, vec3 where, int type) {}
void Use_Class2(Edict* ent) {}
void Use_Class3(Edict* ent) {}
void Use_Class4(Edict* ent) {}
void Use_Class5(Edict* ent) {}
void Use_Class6(Edict* ent) {}
void Use_Class7(Edict* ent) {}
void Use_Class8(Edict* ent) {}
void Use_Class9(Edict* ent) {}
void Use_Class0(Edict* ent) {}
void Use_Grenades(Edict* ent) {}
void Weapon_AK42(Edict* ent) {}
void Weapon_Sword(Edict* ent) {}
void Weapon_Chainsaw(Edict* ent) {}
void Weapon_Crossbow(Edict* ent) {}
void Weapon_PoisonCrossbow(Edict* ent) {}
void Weapon_ExplosiveCrossbow(Edict* ent) {}
void Weapon_Shotgun(Edict* ent) {}
void Weapon_SuperShotgun(Edict* ent) {}
void Weapon_ExplosiveSuperShotgun(Edict* ent) {}
void Weapon_Machinegun(Edict* ent) {}
void Weapon_Chaingun(Edict* ent) {}
void Weapon_Airfist(Edict* ent) {}
void Weapon_Grenade(Edict* ent) {}
void Weapon_FlashGrenade(Edict* ent) {}
void Weapon_LaserGrenade(Edict* ent) {}
void Weapon_PoisonGrenade(Edict* ent) {}
void Weapon_GrenadeLauncher(Edict* ent) {}
void Weapon_FlashGrenadeLauncher(Edict* ent) {}
void Weapon_PoisonGrenadeLauncher(Edict* ent) {}
void Weapon_ProxyMineLauncher(Edict* ent) {}
void Weapon_RocketLauncher(Edict* ent) {}
void Weapon_HomingLauncher(Edict* ent) {}
void Weapon_HyperBlaster(Edict* ent) {}
void Weapon_Railgun(Edict* ent) {}
void Weapon_Buzzsaw(Edict* ent) {}
void Weapon_BFG(Edict* ent) {}
void Weapon_Vortex(Edict* ent) {}
void Weapon_LaserTurret(Edict* ent) {}
void Weapon_RocketTurret(Edict* ent) {}
void fire_lead(Edict* self, vec3 start, vec3 aimdir, int damage, int kick, int te_impact, int hspread, int vspread, int mod) {}
void fire_bullet(Edict* self, vec3 start, vec3 aimdir, int damage, int kick, int hspread, int vspread, int mod) {}
void fire_shotgun(Edict* self, vec3 start, vec3 aimdir, int damage, int kick, int hspread, int vspread, int count, int mod) {}
void fire_blaster(Edict* self, vec3 start, vec3 dir, int damage, int speed, int effect, bool hyper) {}
void blaster_touch(Edict* self, Edict* other, Plane* plane, Surface* surf) {}
void fire_grenade(Edict* self, vec3 start, vec3 aimdir, int damage, int speed, float timer, float damage_radius) {}
void fire_grenade2(Edict* self, vec3 start, vec3 aimdir, int damage, int speed, float timer, float damage_radius, bool held) {}
void Grenade_Touch(Edict* ent, Edict* other, Plane* plane, Surface* surf) {}
void Grenade_Explode(Edict* ent) {}
void fire_rocket(Edict* self, vec3 start, vec3 dir, int damage, int speed, float damage_radius, int radius_damage) {}
void rocket_touch(Edict* ent, Edict* other, Plane* plane, Surface* surf) {}
void fire_rail(Edict* self, vec3 start, vec3 aimdir, int damage, int kick) {}
void fire_bfg(Edict* self, vec3 start, vec3 dir, int damage, int speed, float damage_radius) {}
void bfg_think(Edict* self) {}
void bfg_touch(Edict* self, Edict* other, Plane* plane, Surface* surf) {}
void bfg_explode(Edict* self) {}
void bfgball_think(Edict* self) {}
void bfgball_touch(Edict* self, Edict* other, Plane* plane, Surface* surf) {}
void Weapon_AK42_Fire(Edict* ent) {}
void Blaster_Fire(Edict* ent, vec3 g_offset, int damage, bool hyper, int effect) {}
void weapon_shotgun_fire(Edict* ent) {}
void weapon_supershotgun_fire(Edict* ent) {}
void Machinegun_Fire(Edict* ent) {}
void Chaingun_Fire(Edict* ent) {}
void Weapon_HyperBlaster_Fire(Edict* ent) {}
void weapon_railgun_fire(Edict* ent) {}
void Weapon_RocketLauncher_Fire(Edict* ent) {}
void weapon_grenadelauncher_fire(Edict* ent) {}
void weapon_bfg_fire(Edict* ent) {}
void weapon_grenade_fire(Edict* ent, bool held) {}
void weapon_sword_fire(Edict* ent) {}
void weapon_chainsaw_fire(Edict* ent) {}
void Weapon_Airfist_Fire(Edict* ent) {}
void fire_air(Edict* self, vec3 start, vec3 aimdir) {}
void airstuff_touch(Edict* self, Edict* other, Plane* plane, Surface* surf) {}
void fire_arrow(Edict* self, vec3 start, vec3 dir, int damage, int speed) {}
void fire_poisonarrow(Edict* self, vec3 start, vec3 dir, int damage, int speed) {}
void fire_explosivearrow(Edict* self, vec3 start, vec3 dir, int damage, int speed) {}
void arrow_touch(Edict* self, Edict* other, Plane* plane, Surface* surf) {}
void parrow_touch(Edict* self, Edict* other, Plane* plane, Surface* surf) {}
void earrow_touch(Edict* self, Edict* other, Plane* plane, Surface* surf) {}
void fire_lead2(Edict* self, vec3 start, vec3 aimdir, int damage, int kick, int te_impact, int hspread, int vspread, int mod) {}
void fire_eshotgun(Edict* self, vec3 start, vec3 aimdir, int damage, int kick, int hspread, int vspread, int count, int mod) {}
void fire_buzz(Edict* self, vec3 start, vec3 dir, int damage, int speed) {}
void buzz_think(Edict* self) {}
void buzz_touch(Edict* self, Edict* other, Plane* plane, Surface* surf) {}
void fire_homing(Edict* self, vec3 start, vec3 dir, int damage, int speed, float damage_radius, int radius_damage) {}
void homing_think(Edict* self) {}
void Weapon_Crossbow_Fire(Edict* ent) {}
void Weapon_PoisonCrossbow_Fire(Edict* ent) {}
void Weapon_ExplosiveCrossbow_Fire(Edict* ent) {}
void weapon_esupershotgun_fire(Edict* ent) {}
void Weapon_Buzzsaw_Fire(Edict* ent) {}
void Weapon_HomingLauncher_Fire(Edict* ent) {}
void weapon_flashgrenade_fire(Edict* ent, bool held) {}
void weapon_lasergrenade_fire(Edict* ent, bool held) {}
void weapon_poisongrenade_fire(Edict* ent, bool held) {}
void weapon_flashgrenadelauncher_fire(Edict* ent) {}
void weapon_poisongrenadelauncher_fire(Edict* ent) {}
void weapon_proxyminelauncher_fire(Edict* ent) {}
void fire_flashgrenade(Edict* self, vec3 start, vec3 aimdir, int damage, int speed, float timer, float damage_radius) {}
void fire_poisongrenade(Edict* self, vec3 start, vec3 aimdir, int damage, int speed, float timer, float damage_radius) {}
void fire_flashgrenade2(Edict* self, vec3 start, vec3 aimdir, int damage, int speed, float timer, float damage_radius, bool held) {}
void fire_poisongrenade2(Edict* self, vec3 start, vec3 aimdir, int damage, int speed, float timer, float damage_radius, bool held) {}
void fire_lasermine2(Edict* self, vec3 start, vec3 aimdir, int damage, int speed, float timer, float damage_radius, bool held) {}
void fire_proxymine(Edict* self, vec3 start, vec3 aimdir, int damage, int speed, float damage_radius) {}
void FlashGrenade_Touch(Edict* ent, Edict* other, Plane* plane, Surface* surf) {}
void FlashGrenade_Explode(Edict* ent) {}
void PoisonGrenade_Touch(Edict* ent, Edict* other, Plane* plane, Surface* surf) {}
void PoisonGrenade_Explode(Edict* ent) {}
void LaserMine_Touch(Edict* ent, Edict* other, Plane* plane, Surface* surf) {}
void LaserMine_Die(Edict* self, Edict* inflictor, Edict* attacker, int damage, vec3 point) {}
void LaserMine_Explode(Edict* ent) {}
void pre_target_laser_think(Edict* self) {}
void Proxy_Touch(Edict* ent, Edict* other, Plane* plane, Surface* surf) {}
void Proxy_Think(Edict* ent) {}
void Proxy_Die(Edict* self, Edict* inflictor, Edict* attacker, int damage, vec3 point) {}
void Proxy_Explode(Edict* ent) {}
bool Valid_Target(Edict* searcher, Edict* candidate) { return false; }
void weapon_vortex_fire(Edict* ent) {}
void weapon_lturret_fire(Edict* ent) {}
void weapon_rturret_fire(Edict* ent) {}
void fire_vortex(Edict* self, vec3 start, vec3 dir, int speed) {}
void Vortex_Touch(Edict* ent, Edict* other, Plane* plane, Surface* surf) {}
void Vortex_Think(Edict* ent) {}
void Vortex_Free(Edict* ent) {}
void BlackHole_Think(Edict* ent) {}
void fire_lturret(Edict* self, vec3 start, vec3 dir, int speed) {}
void fire_rturret(Edict* self, vec3 start, vec3 dir, int speed) {}
void Turret_Touch(Edict* ent, Edict* other, Plane* plane, Surface* surf) {}
void LaserTurret_Think(Edict* ent) {}
void RocketTurret_Think(Edict* ent) {}
void Turret_Pain(Edict* self, Edict* other, float kick, int damage) {}
void Turret_Die(Edict* self, Edict* inflictor, Edict* attacker, int damage, vec3 point) {}
void Turret_Explode(Edict* ent) {}
void fire_lead3(Edict* self, vec3 start, vec3 aimdir, int damage, int kick, int te_impact, int hspread, int vspread, int mod) {}
void fire_turretrocket(Edict* self, vec3 start, vec3 dir, float speed) {}
void Turret_Rocket_Think(Edict* ent) {}
