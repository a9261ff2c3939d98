// Least bodies of the weapons operations whose own code is not written yet;
// each lets a level load and run. Every body ignores its arguments, except
// that a fire callback of a weapon on the shared frame machine steps its frame:
//
//   Weapon_Sword: nothing
//   Weapon_Chainsaw: nothing
//   Weapon_FlashGrenade: nothing
//   Weapon_LaserGrenade: nothing
//   Weapon_PoisonGrenade: nothing
//   Weapon_Vortex: nothing
//   Weapon_LaserTurret: nothing
//   Weapon_RocketTurret: nothing
//   weapon_sword_fire: nothing
//   weapon_chainsaw_fire: nothing
//   Weapon_Airfist_Fire: ent->client->gunframe++; (the weapon's fire frame passes)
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
//   Weapon_Crossbow_Fire: ent->client->gunframe++; (the weapon's fire frame passes)
//   Weapon_PoisonCrossbow_Fire: ent->client->gunframe++; (the weapon's fire frame passes)
//   Weapon_ExplosiveCrossbow_Fire: ent->client->gunframe++; (the weapon's fire frame passes)
//   weapon_esupershotgun_fire: ent->client->gunframe++; (the weapon's fire frame passes)
//   Weapon_Buzzsaw_Fire: ent->client->gunframe++; (the weapon's fire frame passes)
//   Weapon_HomingLauncher_Fire: ent->client->gunframe++; (the weapon's fire frame passes)
//   weapon_flashgrenade_fire: nothing
//   weapon_lasergrenade_fire: nothing
//   weapon_poisongrenade_fire: nothing
//   weapon_flashgrenadelauncher_fire: ent->client->gunframe++; (the weapon's fire frame passes)
//   weapon_poisongrenadelauncher_fire: ent->client->gunframe++; (the weapon's fire frame passes)
//   weapon_proxyminelauncher_fire: ent->client->gunframe++; (the weapon's fire frame passes)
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

void Weapon_Sword(Edict* ent) {}
void Weapon_Chainsaw(Edict* ent) {}
void Weapon_FlashGrenade(Edict* ent) {}
void Weapon_LaserGrenade(Edict* ent) {}
void Weapon_PoisonGrenade(Edict* ent) {}
void Weapon_Vortex(Edict* ent) {}
void Weapon_LaserTurret(Edict* ent) {}
void Weapon_RocketTurret(Edict* ent) {}
void weapon_sword_fire(Edict* ent) {}
void weapon_chainsaw_fire(Edict* ent) {}
void Weapon_Airfist_Fire(Edict* ent) { ent->client->gunframe++; }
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
void Weapon_Crossbow_Fire(Edict* ent) { ent->client->gunframe++; }
void Weapon_PoisonCrossbow_Fire(Edict* ent) { ent->client->gunframe++; }
void Weapon_ExplosiveCrossbow_Fire(Edict* ent) { ent->client->gunframe++; }
void weapon_esupershotgun_fire(Edict* ent) { ent->client->gunframe++; }
void Weapon_Buzzsaw_Fire(Edict* ent) { ent->client->gunframe++; }
void Weapon_HomingLauncher_Fire(Edict* ent) { ent->client->gunframe++; }
void weapon_flashgrenade_fire(Edict* ent, bool held) {}
void weapon_lasergrenade_fire(Edict* ent, bool held) {}
void weapon_poisongrenade_fire(Edict* ent, bool held) {}
void weapon_flashgrenadelauncher_fire(Edict* ent) { ent->client->gunframe++; }
void weapon_poisongrenadelauncher_fire(Edict* ent) { ent->client->gunframe++; }
void weapon_proxyminelauncher_fire(Edict* ent) { ent->client->gunframe++; }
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
