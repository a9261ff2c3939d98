// Helpers shared by the weapon files of this folder.
#pragma once

#include "core/records.h"

struct ItemDef;

// Frame of a hand-thrown weapon at which it sits primed in the hand.
constexpr int hand_primed_frame = 11;
// Frame after the release, on which the throw happens.
constexpr int hand_released_frame = 12;
// Seconds from priming until a hand-thrown weapon goes off.
constexpr float hand_fuse_seconds = 3.2f;

// Count of an item in a player's inventory (0 for no item or no client).
int inventory_of(const Edict* ent, const ItemDef* item);
// Plays a sound on the entity at full volume.
void weapon_sound_at(Edict* ent, int channel, const char* name, float attenuation);
// "weapons/noammo.wav", at most once a second (pain_debounce_time).
void NoAmmoClick(Edict* ent);
// The body's attack animation: frame 159 crouched, 45 standing, to the given ends.
void body_attack_animation(Edict* ent, int crouched_end, int standing_end);
// The visible weapon number of a weapon row, 0 when it has none.
int visible_weapon_number(const ItemDef* weapon);
// Takes ammunition from the current weapon's kind unless ammunition is
// infinite; the count never goes below zero.
void take_ammo(Edict* ent, int count);
// Sends a muzzle flash of the entity to those who can see it.
void send_muzzle_flash(Edict* ent, int flash);

// The path of one bullet or pellet: from the shooter's origin to the muzzle,
// then the spread shot, with a splash and a bend where it enters a liquid.
struct LeadPath {
    TraceResult tr{};
    bool under_water = false;
    vec3 water_start;
};
LeadPath trace_lead(Edict* self, vec3 start, vec3 aimdir, int hspread, int vspread);
// The bubble trail of a shot that ran under water (nothing otherwise).
void lead_bubble_trail(const LeadPath& path);

// The idle frames of the hand-thrown weapons (grenades, vortex, turrets).
constexpr int hand_idle_first = 16;
constexpr int hand_idle_last = 48;
// The activate, ready and idle frames every hand-thrown weapon shares; false
// once a throw is under way, when the caller runs its own firing frames.
bool hand_weapon_idle(Edict* ent);

// A new projectile with the box, solidity and clip mask every projectile
// shares, at start, owned by owner.
Edict* spawn_projectile(Edict* owner, vec3 start, const char* classname, int movetype, const char* model);
// A projectile thrown in an arc (grenades, mines): a little up and to the
// side at random, spinning.
Edict* launch_lobbed(Edict* owner, vec3 start, vec3 aimdir, int speed, const char* classname, int movetype,
                    const char* model);

// A hand grenade of any kind leaves the hand: thrown harder the more of its
// fuse is left, with the throwing animation, one round and a second's pause.
using HandGrenadeFn = void (*)(Edict* self, vec3 start, vec3 aimdir, int damage, int speed, float timer,
                               float damage_radius, bool held);
void throw_hand_grenade(Edict* ent, bool held, HandGrenadeFn projectile, int damage, float damage_radius);

// The start every projectile's hit shares: its owner is passed through, the
// sky swallows it (freed), and a player's shot makes an impact noise. False
// when the hit ends there.
bool projectile_hit_starts(Edict* self, Edict* other, Surface* surf);

// Small facts about a hit, shared by the weapon files.
bool is_sky(const Surface* surf);
bool player_owned(const Edict* ent);
vec3 normal_of(const Plane* plane);
// A damage value, four times over under quad damage.
int quad_scaled(int value);
// Temporary effects multicast from `at` to destination `to`: a position and
// a direction, or a position alone.
void effect_pos_dir(int code, vec3 pos, vec3 dir, vec3 at, int to);
void effect_pos(int code, vec3 pos, vec3 at, int to);
