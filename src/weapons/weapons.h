// Weapons: the weapon state machine and selection, and every weapon's fire
// logic and projectiles.
#pragma once

#include "core/records.h"

// Links the weapon code through plain function pointers and a few shared globals. The vortex shows
// the path: Weapon_Vortex hands a throw callback to Weapon_HandHeld, the callback
// weapon_vortex_fire works out the start point and speed, fire_vortex spawns the entity, and
// Vortex_Touch and Vortex_Think then carry it on as entity callbacks. The globals declared extern
// here need exactly one definition in some source. ItemDef is only named, which is enough for
// pointers; a source that reads its fields needs the full type.
struct ItemDef;

// ==== framework and selection ====

// Weapon states (weaponstate); the chainsaw adds its two cutting states.
enum WeaponState : int32_t {
    WEAPON_READY = 0,
    WEAPON_ACTIVATING = 1,
    WEAPON_DROPPING = 2,
    WEAPON_FIRING = 3,
    WEAPON_START_CUT = 4,
    WEAPON_STOP_CUT = 5,
};

// Kinds of noise a player makes, for the bots' hearing.
enum PlayerNoiseKind : int32_t { PNOISE_SELF = 0, PNOISE_WEAPON = 1, PNOISE_IMPACT = 2 };

// Set before every weapon routine runs: quad damage is running, and the
// muzzle-flash addition of a silencer (128 or 0).
extern bool is_quad;
// The value 128 is a single bit, so for a flash number below 128 adding it and or-ing it in give
// the same result: 5 becomes 133.
extern int is_silenced;

void Think_Weapon(Edict* ent);
// The shared state machine; pause and fire frame lists end with 0.
void Weapon_Generic(Edict* ent, int activate_last, int fire_last, int idle_last, int deactivate_last,
                    const int* pause_frames, const int* fire_frames, void (*fire)(Edict* ent));
void ChangeWeapon(Edict* ent);
// The vortex throw calls this after take_ammo, so that it works on the ammo left by the throw.
void NoAmmoWeaponChange(Edict* ent);
void Use_Weapon(Edict* ent, const ItemDef* item);
void Drop_Weapon(Edict* ent, const ItemDef* item);
bool Pickup_Weapon(Edict* ent, Edict* other);
bool Pickup_NoAmmoWeapon(Edict* ent, Edict* other);
void ShowGun(Edict* ent);
// Muzzle point: distance is the (forward, side, up) offset, mirrored by the hand.
void P_ProjectSource(Client* client, vec3 point, vec3 distance, vec3 forward, vec3 right, vec3& result);
// The type is a plain int, so the compiler also accepts numbers that are no PlayerNoiseKind; pass
// one of those constants.
void PlayerNoise(Edict* who, vec3 where, int type);

// Class keys.
void Use_Class2(Edict* ent);
void Use_Class3(Edict* ent);
void Use_Class4(Edict* ent);
void Use_Class5(Edict* ent);
void Use_Class6(Edict* ent);
void Use_Class7(Edict* ent);
void Use_Class8(Edict* ent);
void Use_Class9(Edict* ent);
void Use_Class0(Edict* ent);
void Use_Grenades(Edict* ent);

// Weapon routines of the catalogue rows.
void Weapon_AK42(Edict* ent);
void Weapon_Sword(Edict* ent);
void Weapon_Chainsaw(Edict* ent);
void Weapon_Crossbow(Edict* ent);
void Weapon_PoisonCrossbow(Edict* ent);
void Weapon_ExplosiveCrossbow(Edict* ent);
void Weapon_Shotgun(Edict* ent);
void Weapon_SuperShotgun(Edict* ent);
void Weapon_ExplosiveSuperShotgun(Edict* ent);
void Weapon_Machinegun(Edict* ent);
void Weapon_Chaingun(Edict* ent);
void Weapon_Airfist(Edict* ent);
void Weapon_Grenade(Edict* ent);
void Weapon_FlashGrenade(Edict* ent);
void Weapon_LaserGrenade(Edict* ent);
void Weapon_PoisonGrenade(Edict* ent);
void Weapon_GrenadeLauncher(Edict* ent);
void Weapon_FlashGrenadeLauncher(Edict* ent);
void Weapon_PoisonGrenadeLauncher(Edict* ent);
void Weapon_ProxyMineLauncher(Edict* ent);
void Weapon_RocketLauncher(Edict* ent);
void Weapon_HomingLauncher(Edict* ent);
void Weapon_HyperBlaster(Edict* ent);
void Weapon_Railgun(Edict* ent);
void Weapon_Buzzsaw(Edict* ent);
void Weapon_BFG(Edict* ent);
void Weapon_Vortex(Edict* ent);
void Weapon_LaserTurret(Edict* ent);
void Weapon_RocketTurret(Edict* ent);

// ==== standard weapons and projectiles ====
void fire_lead(Edict* self, vec3 start, vec3 aimdir, int damage, int kick, int te_impact, int hspread, int vspread,
               int mod);
void fire_bullet(Edict* self, vec3 start, vec3 aimdir, int damage, int kick, int hspread, int vspread, int mod);
// Has the same parameter types as fire_lead, but the ints mean different things: the third is
// hspread here and te_impact there, the fifth count here and vspread there. Calling one with the
// other's arguments still compiles.
void fire_shotgun(Edict* self, vec3 start, vec3 aimdir, int damage, int kick, int hspread, int vspread, int count,
                  int mod);
// Here effect comes before hyper, while Blaster_Fire takes hyper first. Swapped arguments compile:
// an effect of 8 would turn into true and a hyper of true into effect 1.
void fire_blaster(Edict* self, vec3 start, vec3 dir, int damage, int speed, int effect, bool hyper);
void blaster_touch(Edict* self, Edict* other, Plane* plane, Surface* surf);
void fire_grenade(Edict* self, vec3 start, vec3 aimdir, int damage, int speed, float timer, float damage_radius);
// The timer and damage_radius are neighbouring floats, so a swapped pair goes unnoticed by the
// compiler.
void fire_grenade2(Edict* self, vec3 start, vec3 aimdir, int damage, int speed, float timer, float damage_radius,
                   bool held);
void Grenade_Touch(Edict* ent, Edict* other, Plane* plane, Surface* surf);
void Grenade_Explode(Edict* ent);
// Mind the last two: damage_radius is a distance and radius_damage an amount of damage. They
// convert into each other silently, so a swap compiles. fire_homing has the same order.
void fire_rocket(Edict* self, vec3 start, vec3 dir, int damage, int speed, float damage_radius, int radius_damage);
void rocket_touch(Edict* ent, Edict* other, Plane* plane, Surface* surf);
void fire_rail(Edict* self, vec3 start, vec3 aimdir, int damage, int kick);
void fire_bfg(Edict* self, vec3 start, vec3 dir, int damage, int speed, float damage_radius);
void bfg_think(Edict* self);
void bfg_touch(Edict* self, Edict* other, Plane* plane, Surface* surf);
void bfg_explode(Edict* self);
void bfgball_think(Edict* self);
void bfgball_touch(Edict* self, Edict* other, Plane* plane, Surface* surf);

void Weapon_AK42_Fire(Edict* ent);
// The extra parameters keep it from serving directly as the fire callback of Weapon_Generic; a
// small function or a lambda without captures has to supply them.
void Blaster_Fire(Edict* ent, vec3 g_offset, int damage, bool hyper, int effect);
void weapon_shotgun_fire(Edict* ent);
void weapon_supershotgun_fire(Edict* ent);
void Machinegun_Fire(Edict* ent);
void Chaingun_Fire(Edict* ent);
void Weapon_HyperBlaster_Fire(Edict* ent);
void weapon_railgun_fire(Edict* ent);
void Weapon_RocketLauncher_Fire(Edict* ent);
void weapon_grenadelauncher_fire(Edict* ent);
void weapon_bfg_fire(Edict* ent);
// Matches the throw callback type of the hand routines directly, held flag included.
void weapon_grenade_fire(Edict* ent, bool held);
// The hand-thrown weapon routine (pin, priming, hold, throw, wait) around a
// throw callback; hand grenades and the other throwables share it.
void Weapon_HandThrown(Edict* ent, void (*throw_fn)(Edict* ent, bool held));
// The callback is a plain function pointer, so a lambda passed here cannot capture anything.
// Weapon_Vortex passes false for primes and drops the held flag in its lambda.
void Weapon_HandHeld(Edict* ent, void (*throw_fn)(Edict* ent, bool held), bool primes);

// ==== melee weapons and airgun ====
void weapon_sword_fire(Edict* ent);
void weapon_chainsaw_fire(Edict* ent);
void Weapon_Airfist_Fire(Edict* ent);
void fire_air(Edict* self, vec3 start, vec3 aimdir);
void airstuff_touch(Edict* self, Edict* other, Plane* plane, Surface* surf);

// ==== crossbows, explosive shotgun, buzzsaw and homing missiles ====
void fire_arrow(Edict* self, vec3 start, vec3 dir, int damage, int speed);
void fire_poisonarrow(Edict* self, vec3 start, vec3 dir, int damage, int speed);
void fire_explosivearrow(Edict* self, vec3 start, vec3 dir, int damage, int speed);
void arrow_touch(Edict* self, Edict* other, Plane* plane, Surface* surf);
void parrow_touch(Edict* self, Edict* other, Plane* plane, Surface* surf);
void earrow_touch(Edict* self, Edict* other, Plane* plane, Surface* surf);
void fire_lead2(Edict* self, vec3 start, vec3 aimdir, int damage, int kick, int te_impact, int hspread, int vspread,
                int mod);
void fire_eshotgun(Edict* self, vec3 start, vec3 aimdir, int damage, int kick, int hspread, int vspread, int count,
                   int mod);
void fire_buzz(Edict* self, vec3 start, vec3 dir, int damage, int speed);
void buzz_think(Edict* self);
void buzz_touch(Edict* self, Edict* other, Plane* plane, Surface* surf);
void fire_homing(Edict* self, vec3 start, vec3 dir, int damage, int speed, float damage_radius, int radius_damage);
void homing_think(Edict* self);
void Weapon_Crossbow_Fire(Edict* ent);
void Weapon_PoisonCrossbow_Fire(Edict* ent);
void Weapon_ExplosiveCrossbow_Fire(Edict* ent);
void weapon_esupershotgun_fire(Edict* ent);
void Weapon_Buzzsaw_Fire(Edict* ent);
void Weapon_HomingLauncher_Fire(Edict* ent);

// ==== special grenades and mines ====
void weapon_flashgrenade_fire(Edict* ent, bool held);
void weapon_lasergrenade_fire(Edict* ent, bool held);
void weapon_poisongrenade_fire(Edict* ent, bool held);
// The launcher routines have no held flag and so fit the fire callback of Weapon_Generic, not the
// throw callback of the hand routines.
void weapon_flashgrenadelauncher_fire(Edict* ent);
void weapon_poisongrenadelauncher_fire(Edict* ent);
void weapon_proxyminelauncher_fire(Edict* ent);
void fire_flashgrenade(Edict* self, vec3 start, vec3 aimdir, int damage, int speed, float timer, float damage_radius);
void fire_poisongrenade(Edict* self, vec3 start, vec3 aimdir, int damage, int speed, float timer,
                        float damage_radius);
void fire_flashgrenade2(Edict* self, vec3 start, vec3 aimdir, int damage, int speed, float timer,
                        float damage_radius, bool held);
void fire_poisongrenade2(Edict* self, vec3 start, vec3 aimdir, int damage, int speed, float timer,
                         float damage_radius, bool held);
void fire_lasermine2(Edict* self, vec3 start, vec3 aimdir, int damage, int speed, float timer, float damage_radius,
                     bool held);
// Unlike the grenades above it takes no timer: the one float after speed is damage_radius.
void fire_proxymine(Edict* self, vec3 start, vec3 aimdir, int damage, int speed, float damage_radius);
void FlashGrenade_Touch(Edict* ent, Edict* other, Plane* plane, Surface* surf);
void FlashGrenade_Explode(Edict* ent);
void PoisonGrenade_Touch(Edict* ent, Edict* other, Plane* plane, Surface* surf);
void PoisonGrenade_Explode(Edict* ent);
void LaserMine_Touch(Edict* ent, Edict* other, Plane* plane, Surface* surf);
// LaserMine_Die, Proxy_Die and Turret_Die share one parameter list, so each fits the same function
// pointer type.
void LaserMine_Die(Edict* self, Edict* inflictor, Edict* attacker, int damage, vec3 point);
void LaserMine_Explode(Edict* ent);
void pre_target_laser_think(Edict* self);
void Proxy_Touch(Edict* ent, Edict* other, Plane* plane, Surface* surf);
void Proxy_Think(Edict* ent);
void Proxy_Die(Edict* self, Edict* inflictor, Edict* attacker, int damage, vec3 point);
void Proxy_Explode(Edict* ent);
// Whether a proximity mine or the gravity vortex may act on the candidate.
bool Valid_Target(Edict* searcher, Edict* candidate);

// ==== gravity vortex and turrets ====
enum VortexState : int32_t { VORTEX_NONE = 0, VORTEX_THROWN = 1, VORTEX_RISING = 2, VORTEX_OPENING = 3, VORTEX_ACTIVE = 4 };
// A plain int that holds a VortexState. fire_vortex sets VORTEX_THROWN and Vortex_Think moves it
// on one step at a time. It returns to VORTEX_NONE in Vortex_Free, or when a new throw finds that
// the recorded vortex is gone.
extern int vortexstate;
// Not proof of a live vortex: when other code removes the entity, the pointer stays until the next
// throw checks it.
extern Edict* vortex_pointer;
extern Edict* black;  // the black-hole display of the active vortex
// Sizes the turrets array, so its valid indexes run from 0 to 3.
constexpr int max_turrets = 4;
extern Edict* turrets[max_turrets];
extern int numturrets;

// The entity must have a client, which is read without a null test.
void weapon_vortex_fire(Edict* ent);
void weapon_lturret_fire(Edict* ent);
void weapon_rturret_fire(Edict* ent);
// Overwrites vortexstate and vortex_pointer without checking for a vortex in play, so the caller
// must do that first. The direction should have unit length, since the velocity is dir * speed: at
// speed 600 a direction of length 2 would give 1200.
void fire_vortex(Edict* self, vec3 start, vec3 dir, int speed);
// Ignores the owner and whatever takes damage, ends the vortex on sky and treats other contacts as
// the landing. It accepts null for other and surf.
void Vortex_Touch(Edict* ent, Edict* other, Plane* plane, Surface* surf);
void Vortex_Think(Edict* ent);
// Doubles as the think function during flight. End a vortex through this rather than G_FreeEdict,
// so that the globals are cleared at once.
void Vortex_Free(Edict* ent);
void BlackHole_Think(Edict* ent);
void fire_lturret(Edict* self, vec3 start, vec3 dir, int speed);
void fire_rturret(Edict* self, vec3 start, vec3 dir, int speed);
void Turret_Touch(Edict* ent, Edict* other, Plane* plane, Surface* surf);
void LaserTurret_Think(Edict* ent);
void RocketTurret_Think(Edict* ent);
// The kick comes before the damage here, the reverse of the fire_ functions that take both.
void Turret_Pain(Edict* self, Edict* other, float kick, int damage);
void Turret_Die(Edict* self, Edict* inflictor, Edict* attacker, int damage, vec3 point);
void Turret_Explode(Edict* ent);
void fire_lead3(Edict* self, vec3 start, vec3 aimdir, int damage, int kick, int te_impact, int hspread, int vspread,
                int mod);
// The speed is a float, while the other fire_ functions with a speed take an int and lose the
// fraction: 650.5 passed to fire_rocket arrives as 650.
void fire_turretrocket(Edict* self, vec3 start, vec3 dir, float speed);
void Turret_Rocket_Think(Edict* ent);
// Takes a turret off the list of turrets in play (no-op when it is not on it).
void RemoveTurret(Edict* turret);
