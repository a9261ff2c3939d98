// Grenades and mines that do more than blow up: flash grenades that blind,
// poison grenades that poison and stagger, laser mines that stick to walls
// and stretch a trip-wire beam, proximity mines that hop about and jump at
// enemies, and the target test the mines share with the gravity vortex.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "core/core.h"
#include "gadgets/gadgets.h"
#include "items/items.h"
#include "player/player.h"
#include "shared/shared.h"
#include "weapons/weapons.h"
#include "weapons/weapons_internal.h"
#include "world/world.h"

namespace {

// Code here spawns projectile edicts and steers them through their touch and think callbacks: a
// fire function sets both, and the landing or the timer decides what comes next. Flash and poison
// grenades share one spawn, touch and reach path and differ by a BurstKind row and their burst
// function. A laser mine turns its touch into a fixed mount plus a separate beam edict tied to it
// by owner and partner. A proximity mine moves from flight to a repeating search that asks
// Valid_Target about its surroundings. Timers are absolute level.time values, and an edict must
// not be used once its burst or explode function has run.
constexpr float burst_reach = 400;          // flash and poison clouds
constexpr float proxy_search_reach = 600;   // how far a proximity mine looks
constexpr float proxy_trigger_range = 60;   // a target this near sets it off
constexpr float proxy_blast_reach = 200;    // its own blast when shot
constexpr float lasermine_flight_life = 30;  // a mine that never sticks vanishes
constexpr float proxy_flight_life = 30;
constexpr float laser_arming_seconds = 2;

// Colour words of the beam, picked at random per mine.
constexpr uint32_t beam_colours[5] = {0xf2f2f0f0u, 0xd0d1d2d3u, 0xf3f3f1f1u, 0xdcdddedfu, 0xe0e1e2e3u};

// Accepts null, so the burst code can pass an owner that may be missing.
bool is_client(const Edict* ent) { return ent && ent->client; }

// A setting's value, or the fallback when it is not a finite number (a NaN
// would otherwise stop timers from ever running out).
float finite_setting(const ConsoleVar* cv, float fallback) {
    if (!cv || !std::isfinite(cv->value)) return fallback;
    return cv->value;
}

// Life of a mine or beam from "lasertime": positive values as given (bounded
// so level times stay meaningful), otherwise the fallback.
float life_from(const ConsoleVar* cv, float fallback) {
    // Zero stands in for a missing or non-finite setting, so those land in the same branch as zero
    // and negative values and get the fallback. With fallback 60, a setting of -3 gives 60, 25
    // gives 25, and 5000000 is cut to 1000000.
    float v = finite_setting(cv, 0);
    if (v <= 0) return fallback;
    return v > 1e6f ? 1e6f : v;
}


// Muzzle point of a throw or launch: (8, 8) out, 8 below the eyes.
vec3 muzzle_point(Edict* ent, vec3& forward) {
    // The forward vector is an output: the caller receives the view direction along with the
    // returned point. The entity must have a client, because its view angles are read unchecked.
    vec3 right, up, start;
    AngleVectors(ent->client->v_angle, &forward, &right, &up);
    vec3 offset = {8, 8, float(ent->viewheight - 8)};
    P_ProjectSource(ent->client, ent->origin, offset, forward, right, start);
    return start;
}

// One row per kind of burst grenade.
struct BurstKind {
    const char* classname;
    const char* thrown_model;
    const char* launched_model;
    // Touch decides between bouncing, vanishing and bursting; burst serves both as the timer's
    // think and as the direct call when a throw has no time left.
    void (*touch)(Edict*, Edict*, Plane*, Surface*);
    void (*burst)(Edict*);
};

const BurstKind flash_kind = {"flashgrenade", "models/objects/hgflash/tris.md2", "models/objects/gflash/tris.md2",
                              FlashGrenade_Touch, FlashGrenade_Explode};
const BurstKind poison_kind = {"poisongrenade", "models/objects/hgpoison/tris.md2",
                               "models/objects/gpoison/tris.md2", PoisonGrenade_Touch, PoisonGrenade_Explode};

// Sets up everything except linking, which is left to the caller so that throw_burst can set a
// grenade off before it has ever been linked.
Edict* burst_grenade(const BurstKind& kind, const char* model, Edict* self, vec3 start, vec3 aimdir, int damage,
                     int speed, float timer, float damage_radius) {
    Edict* grenade = launch_lobbed(self, start, aimdir, speed, kind.classname, MOVETYPE_BOUNCE, model);
    grenade->touch = kind.touch;
    grenade->think = kind.burst;
    grenade->nextthink = level.time + timer;
    grenade->dmg = damage;
    grenade->dmg_radius = damage_radius;
    return grenade;
}

void launch_burst(const BurstKind& kind, Edict* self, vec3 start, vec3 aimdir, int damage, int speed, float timer,
                  float damage_radius) {
    Edict* grenade = burst_grenade(kind, kind.launched_model, self, start, aimdir, damage, speed, timer, damage_radius);
    gi.linkentity(grenade);
}

void throw_burst(const BurstKind& kind, Edict* self, vec3 start, vec3 aimdir, int damage, int speed, float timer,
                 float damage_radius, bool held) {
    Edict* grenade = burst_grenade(kind, kind.thrown_model, self, start, aimdir, damage, speed, timer, damage_radius);
    // Both values contain bit 1, which marks a hand grenade and makes burst_touch choose the hand
    // grenade bounce sounds.
    grenade->spawnflags = held ? 3 : 1;
    grenade->sound = gi.soundindex("weapons/hgrenc1b.wav");
    // With no fuse left the grenade bursts at its start point, with no throw sound. The return is
    // essential, since the burst has already disposed of the edict that would be linked below.
    if (timer <= 0.0f) {
        kind.burst(grenade);
        return;
    }
    weapon_sound_at(self, channel_weapon, "weapons/hgrent1a.wav", falloff_normal);
    gi.linkentity(grenade);
}

// Owner contact is ignored first, so a grenade can't go off on the player who has just released
// it. Sky removes it silently, a surface that can't be hurt only makes it bounce while the fuse
// runs on, and anything damageable sets it off at once.
void burst_touch(Edict* ent, Edict* other, Surface* surf, void (*burst)(Edict*)) {
    if (other == ent->owner) return;
    if (is_sky(surf)) {
        G_FreeEdict(ent);
        return;
    }
    if (!other || !other->takedamage) {
        const char* bounce = "weapons/grenlb1b.wav";
        if (ent->spawnflags & 1) bounce = random_unit() <= 0.5f ? "weapons/hgrenb2a.wav" : "weapons/hgrenb1a.wav";
        weapon_sound_at(ent, channel_voice, bounce, falloff_normal);
        return;
    }
    burst(ent);
}

// How strongly a burst at distance d works, from the full strength at its
// heart to nine tenths at its edge.
float burst_strength(float full, float d) {
    // Past 40 units the curve falls slowly. At d = 400 the divisor is -400 * 0.00125 - 2 = -2.5,
    // so the factor is 1.5 * (1 - 0.4) = 0.9, and a full strength of 20 becomes 18. At d = 40 the
    // factor is about 0.99, so there is hardly a step where the two cases meet. The clamp turns a
    // negative setting into no effect.
    float amount = d < 40 ? full : full * 1.5f * (1 + 1 / ((d - 800) * 0.00125f - 2));
    return amount < 0 ? 0 : amount;
}

// Players a flash or poison cloud reaches: seen from the grenade, not a
// camera, not invulnerable, not in god mode.
bool cloud_reaches(Edict* grenade, Edict* ent) {
    // Must stay first, as the tests after it read through the client pointer.
    if (!ent->client) return false;
    if (ent->client->is_camera) return false;
    // The field holds the frame number at which protection ends, so a player is vulnerable again
    // from that very frame on.
    if (ent->client->invincible_framenum > float(level.framenum)) return false;
    if (ent->flags & FL_GODMODE) return false;
    return visible(grenade, ent);
}

// Falls back to the projectile itself, so damage still has an attacker to name when there is no
// owner.
Edict* damage_source(Edict* thing) { return thing->owner ? thing->owner : thing; }

// The hit is a fixed 20 points with a knockback of 1, whatever the distance; distance only scales
// the blindness or poison.
void cloud_damage(Edict* victim, Edict* grenade, int mod) {
    T_Damage(victim, grenade, damage_source(grenade), victim->velocity, victim->origin, victim->velocity, 20, 1,
             DAMAGE_ENERGY, mod);
}

// The launchers: the grenade launcher's shot with their own projectile.
using LaunchFn = void (*)(Edict* ent, vec3 start, vec3 forward, int damage);

// Start and direction are worked out once and handed to the projectile function, so the three
// launchers differ only in that function. The frame advance and the one round of ammo belong to
// the shot, so a projectile function must not do either again.
void launcher_shot(Edict* ent, LaunchFn projectile) {
    vec3 forward;
    vec3 start = muzzle_point(ent, forward);
    ent->client->weapon_kick_origin = forward * -2;
    ent->client->weapon_kick_angles.x = -1;
    projectile(ent, start, forward, quad_scaled(120));
    send_muzzle_flash(ent, flash_grenade | is_silenced);
    ent->client->gunframe++;
    PlayerNoise(ent, start, PNOISE_WEAPON);
    take_ammo(ent, 1);
}

// Compares with case, unlike class_in, which ignores it. Both answer false for an entity without a
// classname.
bool is_class(const Edict* ent, const char* classname) {
    return ent->classname && std::strcmp(ent->classname, classname) == 0;
}

bool class_in(const Edict* ent, const char* const* names, size_t count) {
    if (!ent->classname) return false;
    for (size_t i = 0; i < count; ++i)
        if (Q_stricmp(ent->classname, names[i]) == 0) return true;
    return false;
}

// A laser mine blows at once on these instead of sticking.
constexpr const char* no_stick_classes[] = {"info_player_deathmatch", "info_player_start", "func_door", "func_plat"};

// Consulted only for things that are neither clients nor items, since Valid_Target settles those
// two groups first.
constexpr const char* vortex_food[] = {
    "arrow",        "bolt",         "buzz",          "bfg blast",   "blackholestuff", "explosive_arrow", "flashgrenade",
    "grenade",      "gib",          "hgrenade",      "homing",      "lasermine",      "laser_turret",    "poisongrenade",
    "poison_arrow", "proxymine",    "rocket",        "rocket_turret", "turret_rocket", "turret_base"};

constexpr const char* flags_and_techs[] = {"item_flag_team1", "item_flag_team2", "item_tech1",
                                           "item_tech2",      "item_tech3",      "item_tech4"};

// Guards against null so that callers can pass an owner, or an owner's owner, without testing it.
bool team_mates(Edict* a, Edict* b) { return a && b && TeamMembers(a, b); }

}  // namespace

// ---- hand throws and launchers ----

// The special hand grenades share the hand grenade's throw with their own
// damage, radius and projectile.
void weapon_flashgrenade_fire(Edict* ent, bool held) {
    throw_hand_grenade(ent, held, fire_flashgrenade2, quad_scaled(125), 165);
}
void weapon_lasergrenade_fire(Edict* ent, bool held) {
    throw_hand_grenade(ent, held, fire_lasermine2, quad_scaled(125), 165);
}
void weapon_poisongrenade_fire(Edict* ent, bool held) {
    throw_hand_grenade(ent, held, fire_poisongrenade2, quad_scaled(125), 165);
}

void Weapon_FlashGrenade(Edict* ent) { Weapon_HandThrown(ent, weapon_flashgrenade_fire); }
void Weapon_LaserGrenade(Edict* ent) { Weapon_HandThrown(ent, weapon_lasergrenade_fire); }
void Weapon_PoisonGrenade(Edict* ent) { Weapon_HandThrown(ent, weapon_poisongrenade_fire); }

void weapon_flashgrenadelauncher_fire(Edict* ent) {
    // The lambda captures nothing, which is what lets it convert to the plain function pointer
    // LaunchFn. The 600 is launch speed and 2.5 the fuse in seconds.
    launcher_shot(ent, [](Edict* e, vec3 start, vec3 forward, int damage) {
        fire_flashgrenade(e, start, forward, damage, 600, 2.5f, 160);
    });
}

void weapon_poisongrenadelauncher_fire(Edict* ent) {
    launcher_shot(ent, [](Edict* e, vec3 start, vec3 forward, int damage) {
        fire_poisongrenade(e, start, forward, damage, 600, 2.5f, 160);
    });
}

void weapon_proxyminelauncher_fire(Edict* ent) {
    launcher_shot(ent, [](Edict* e, vec3 start, vec3 forward, int damage) {
        fire_proxymine(e, start, forward, damage, 600, 160);
    });
}

// ---- flash and poison grenades ----

void fire_flashgrenade(Edict* self, vec3 start, vec3 aimdir, int damage, int speed, float timer, float damage_radius) {
    launch_burst(flash_kind, self, start, aimdir, damage, speed, timer, damage_radius);
}

void fire_poisongrenade(Edict* self, vec3 start, vec3 aimdir, int damage, int speed, float timer,
                        float damage_radius) {
    launch_burst(poison_kind, self, start, aimdir, damage, speed, timer, damage_radius);
}

void fire_flashgrenade2(Edict* self, vec3 start, vec3 aimdir, int damage, int speed, float timer,
                        float damage_radius, bool held) {
    throw_burst(flash_kind, self, start, aimdir, damage, speed, timer, damage_radius, held);
}

void fire_poisongrenade2(Edict* self, vec3 start, vec3 aimdir, int damage, int speed, float timer,
                         float damage_radius, bool held) {
    throw_burst(poison_kind, self, start, aimdir, damage, speed, timer, damage_radius, held);
}

void FlashGrenade_Touch(Edict* ent, Edict* other, Plane*, Surface* surf) {
    burst_touch(ent, other, surf, FlashGrenade_Explode);
}

void PoisonGrenade_Touch(Edict* ent, Edict* other, Plane*, Surface* surf) {
    burst_touch(ent, other, surf, PoisonGrenade_Explode);
}

void FlashGrenade_Explode(Edict* ent) {
    // Lifted before the search, so that distance and line of sight are measured from a little
    // above the surface it may be lying on.
    ent->origin.z += 10;
    Edict* owner = ent->owner;
    if (is_client(owner)) PlayerNoise(owner, ent->origin, PNOISE_IMPACT);

    float full = finite_setting(blindtime, 20);
    for (Edict* e = nullptr; (e = findradius(e, ent->origin, burst_reach));) {
        if (!cloud_reaches(ent, e)) continue;
        float amount = burst_strength(full, VectorLength(ent->origin - e->origin));
        // A player facing away from the burst is blinded half as strongly.
        if (!infront(e, ent)) amount *= 0.5f;

        e->client->blind_total = full;
        if (e == owner) {
            // Owners get half the blindness others do and skip the damage and messages. With full
            // at 20 and a distance of 400, amount is 18: the owner gets 13.5, another player 27,
            // and one looking away 13.5.
            e->client->blind_amount = amount * 0.75f;
            continue;
        }
        e->client->blind_amount = amount * 1.5f;
        cloud_damage(e, ent, MOD_FLASHGRENADE);
        if (is_client(owner)) {
            cprintf2(e, print_high, "You are blinded by %s's flash grenade!\n", owner->client->pers.netname);
            cprintf2(owner, print_high, "%s has been blinded by your flash grenade!\n", e->client->pers.netname);
        } else {
            cprintf2(e, print_high, "You are blinded by a flash grenade!\n");
        }
    }

    effect_pos(fx_explosion_b, ent->origin, ent->origin, dest_visible);
    BecomeExplosion1(ent);
}

void PoisonGrenade_Explode(Edict* ent) {
    ent->origin.z += 10;
    Edict* owner = ent->owner;
    if (is_client(owner)) PlayerNoise(owner, ent->origin, PNOISE_IMPACT);

    float full = finite_setting(poisontime, 15);
    for (Edict* e = nullptr; (e = findradius(e, ent->origin, burst_reach));) {
        if (!cloud_reaches(ent, e)) continue;
        float amount = burst_strength(full, VectorLength(ent->origin - e->origin));
        // Assigned, not added, so a second grenade replaces the poison left from the first instead
        // of stacking on it. There is no reduced share for the owner here, unlike in the flash
        // burst.
        e->client->poison_amount = amount * 1.5f;
        // Staggers the victim by turning the entity to a random whole degree from 0 to 359.
        e->angles.y = float(std::rand() % 360);
        if (e->client->fakedeath_on) FakeDeath(e);
        cloud_damage(e, ent, MOD_POISONGRENADE);
        if (is_client(owner)) {
            cprintf2(e, print_high, "You are poisoned by %s's poison grenade!\n", owner->client->pers.netname);
            cprintf2(owner, print_high, "%s has been poisoned by your poison grenade!\n", e->client->pers.netname);
        } else {
            cprintf2(e, print_high, "You are poisoned by a poison grenade!\n");
        }
    }

    effect_pos(fx_big_blast, ent->origin, ent->origin, dest_visible);
    effect_pos(fx_big_blast_large, ent->origin, ent->origin, dest_visible);
    gi.sound(ent, channel_any, gi.soundindex("weapons/rocklx1a.wav"), 1, falloff_normal, 0);
    G_FreeEdict(ent);
}

// ---- laser mines ----

void fire_lasermine2(Edict* self, vec3 start, vec3 aimdir, int damage, int speed, float, float damage_radius, bool) {
    // The unnamed fuse and held arguments exist only to fit the signature throw_hand_grenade
    // expects. A laser mine has no fuse: its timer merely removes it if it finds no place to
    // stick.
    Edict* mine = launch_lobbed(self, start, aimdir, speed, "lasermine", MOVETYPE_BOUNCE, "models/objects/hglaser/tris.md2");
    mine->touch = LaserMine_Touch;
    mine->think = G_FreeEdict;
    mine->nextthink = level.time + lasermine_flight_life;
    mine->dmg = damage;
    mine->dmg_radius = damage_radius;
    mine->sound = gi.soundindex("weapons/hgrenc1b.wav");
    weapon_sound_at(self, channel_weapon, "weapons/hgrent1a.wav", falloff_normal);
    gi.linkentity(mine);
}

void LaserMine_Touch(Edict* ent, Edict* other, Plane* plane, Surface* surf) {
    if (other == ent->owner) return;
    if (is_sky(surf)) {
        G_FreeEdict(ent);
        return;
    }
    // Tested before the takedamage check below, because a door that can be damaged would otherwise
    // count as something to bounce off.
    if (other && class_in(other, no_stick_classes, std::size(no_stick_classes))) {
        T_RadiusDamage(ent, ent, 60, nullptr, 60, MOD_TARGET_LASER);
        effect_pos(fx_explosion, ent->origin, ent->origin, dest_visible);
        G_FreeEdict(ent);
        return;
    }
    // Players and other damageable things don't hold a mine, so it flies on with its touch still
    // active. A plane is required because its normal gives the beam its direction.
    if ((other && other->takedamage) || !plane) return;

    // It sticks where it is.
    ent->sound = 0;
    ent->movetype = MOVETYPE_NONE;
    ent->velocity = vec3_origin;
    ent->avelocity = vec3_origin;
    // Cleared so that a later contact can't run the mounting again and spawn a second beam.
    ent->touch = nullptr;

    float health_setting = finite_setting(lasermine_health, 150);
    // Bounding the value first keeps the conversion to int in range; converting a float that
    // doesn't fit is undefined behaviour.
    if (health_setting > 1e6f) health_setting = 1e6f;
    if (health_setting < -1e6f) health_setting = -1e6f;
    int health = int(health_setting);
    // Zero means a mine that can't be shot. The test is on the truncated integer, so a setting of
    // 0.4 also gives an indestructible mine.
    bool destroyable = health != 0;
    if (destroyable) {
        ent->mins = {-5, -5, -5};
        ent->maxs = {5, 5, 5};
        ent->solid = SOLID_BBOX;
        ent->clipmask = mask_shot;
        ent->die = LaserMine_Die;
        ent->health = health;
        ent->takedamage = DAMAGE_YES;
    } else {
        ent->mins = vec3_origin;
        ent->maxs = vec3_origin;
        ent->solid = SOLID_NOT;
    }

    vec3 normal = plane->normal;
    vectoangles(normal, ent->angles);
    // The mine outlasts the beam's delay by the arming time. With the fallback of 60, beam->delay
    // is set 60 seconds after sticking and the mine is freed after 62.
    float life = life_from(lasertime, 60);
    ent->think = G_FreeEdict;
    ent->nextthink = level.time + laser_arming_seconds + life;

    Edict* beam = G_Spawn();
    beam->classname = const_cast<char*>("ravoklaser");
    beam->movetype = MOVETYPE_NONE;
    beam->solid = SOLID_NOT;
    beam->renderfx = 0xa0;
    beam->modelindex = 1;  // drawn as a beam, not a model
    beam->frame = 2;
    beam->sound = gi.soundindex("world/laser.wav");
    // Lets LaserMine_Explode confirm that the beam it is about to free still belongs to this mine.
    beam->owner = ent;
    // The remainder keeps the index from 0 to 4 even if the random value is exactly 1: 1000 % 5 is
    // 0. A value of 0.4375 gives 437 % 5, so index 2.
    beam->skinnum = int(beam_colours[int(random_unit() * 1000) % 5]);
    beam->dmg = 200;
    beam->delay = level.time + life;
    beam->origin = ent->origin;
    vectoangles(normal, beam->angles);
    G_SetMovedir(beam->angles, beam->movedir);
    beam->mins = {-8, -8, -8};
    beam->maxs = {8, 8, 8};
    gi.linkentity(beam);
    // Only a mine that can be shot reaches LaserMine_Explode through its die callback, and that is
    // where the link is needed.
    if (destroyable) ent->partner = beam;

    // Dark and harmless while the mine arms.
    target_laser_off(beam);
    // Set after target_laser_off, so the arming timer holds whatever that call does to the beam's
    // think fields.
    beam->think = pre_target_laser_think;
    beam->nextthink = level.time + laser_arming_seconds;
    // Links the mine again, because its bounds and solidity changed above and the world only takes
    // note of them on linking.
    gi.linkentity(ent);
}

// Runs once, when arming ends, and hands the beam to its regular think before switching it on.
void pre_target_laser_think(Edict* self) {
    self->think = target_laser_think;
    target_laser_on(self);
}

void LaserMine_Die(Edict* self, Edict*, Edict*, int, vec3) { LaserMine_Explode(self); }

void LaserMine_Explode(Edict* ent) {
    effect_pos(fx_rocket_explosion, ent->origin, ent->origin, dest_hearable);
    Edict* beam = ent->partner;
    // The beam may have been freed earlier and its slot given to another entity, so the pointer
    // alone proves nothing. In use, owner and classname must all match before it is freed.
    if (beam && beam->inuse && beam->owner == ent && is_class(beam, "ravoklaser")) G_FreeEdict(beam);
    ent->partner = nullptr;
    G_FreeEdict(ent);
}

// ---- proximity mines ----

void fire_proxymine(Edict* self, vec3 start, vec3 aimdir, int damage, int speed, float damage_radius) {
    Edict* mine = launch_lobbed(self, start, aimdir, speed, "proxymine", MOVETYPE_STEP, "models/objects/hgproxy/tris.md2");
    mine->mins = {-2, -2, -2};
    mine->maxs = {2, 2, 2};
    mine->viewheight = 40;
    mine->flags |= FL_NO_KNOCKBACK;
    mine->mass = 10;
    mine->health = 120;
    mine->takedamage = DAMAGE_YES;
    mine->die = Proxy_Die;
    mine->dmg = damage;
    mine->dmg_radius = damage_radius;
    // Life counts from launch, not from landing, and falls back to 100 seconds. Proxy_Think
    // compares it with the clock, while nextthink covers only a mine that never touches down.
    mine->delay = level.time + life_from(proxytime, 100);
    mine->touch = Proxy_Touch;
    mine->think = Grenade_Explode;
    mine->nextthink = level.time + proxy_flight_life;
    gi.linkentity(mine);
}

void Proxy_Touch(Edict* ent, Edict* other, Plane*, Surface* surf) {
    if (other == ent->owner) return;
    if (is_sky(surf)) {
        G_FreeEdict(ent);
        return;
    }
    ent->effects = effect_mine_armed;
    if (other && other->takedamage) {
        ent->enemy = nullptr;  // a blast only, no direct hit
        Grenade_Explode(ent);
        return;
    }
    // From the first landing on, contact no longer sets the mine off; only the search in
    // Proxy_Think, its age or being shot does. The first search comes a second later.
    ent->touch = nullptr;
    ent->think = Proxy_Think;
    ent->nextthink = level.time + 1;
}

void Proxy_Think(Edict* ent) {
    ent->nextthink = level.time + 0.2f;

    Edict* owner = ent->owner;
    // The added 0.2 equals the think interval, so a mine with 40 seconds left still has 40 when
    // its owner switches it on again. Coming before the age test, this also keeps a dormant mine
    // from expiring. A mine without a client owner is never dormant.
    if (is_client(owner) && !owner->client->grenades_on) {
        // Dormant: the clock of its life stops too.
        ent->delay += 0.2f;
        return;
    }
    if (level.time > ent->delay) {
        ent->enemy = nullptr;
        Grenade_Explode(ent);
        return;
    }

    Edict* target = nullptr;
    // Any start value beyond the search reach would do; it only has to lose to the first valid
    // target.
    float best = 9999;
    for (Edict* e = nullptr; (e = findradius2(e, ent->origin, proxy_search_reach));) {
        if (!Valid_Target(ent, e)) continue;
        float d = VectorLength(e->origin - ent->origin);
        // One target this close ends the search at once, even if a farther one was already chosen.
        // The return matters, as the mine has exploded and the loop must not go on from its
        // origin.
        if (d < proxy_trigger_range) {
            ent->enemy = nullptr;
            Grenade_Explode(ent);
            return;
        }
        if (d < best) {
            best = d;
            target = e;
        }
    }

    // Jumps only start from the ground, so a mine in mid-air keeps its course until it lands.
    if (target && ent->groundentity) {
        vec3 d = target->origin - ent->origin;
        float yaw = vectoyaw(d);
        ent->angles.y = yaw - 90;
        M_walkmove(ent, yaw, 30);
        // The step can touch other things, and their reactions may free this mine, so it is
        // checked before its velocity is written.
        if (!ent->inuse) return;
        float length = VectorLength(d);
        // Farther targets get a faster jump, within limits: 100 units counts as 150 and gives 240,
        // 300 gives 480, and the cap of 700 gives 1120.
        float speed = (length < 150 ? 150 : length > 700 ? 700 : length) * 1.6f;
        vec3 dir = d;
        VectorNormalize(dir);
        // Direction is normalised in three dimensions, so a target well above or below gets less
        // sideways speed. The upward part is set separately, from 300 to 500.
        ent->velocity.x = dir.x * speed;
        ent->velocity.y = dir.y * speed;
        ent->velocity.z = 300 + 200 * random_unit();
        return;
    }

    // With five thinks a second, an idle mine on the ground hops about once every two seconds, at
    // up to 400 either way on each horizontal axis. One hop in five comes with a sound.
    if (random_unit() < 0.1f && ent->groundentity) {
        ent->velocity.x = (random_unit() - 0.5f) * 800;
        ent->velocity.y = (random_unit() - 0.5f) * 800;
        ent->velocity.z = 200 + 300 * random_unit();
        ent->angles.y = vectoyaw(ent->velocity) - 90;
        if (random_unit() < 0.2f) {
            int n = int(random_unit() * 10);
            // Catches a random value of exactly 1, which would otherwise ask for an eleventh
            // sound.
            if (n > 9) n = 9;
            char name[32];
            std::snprintf(name, sizeof name, "misc/giggle%d.wav", n + 1);
            gi.sound(ent, channel_any, gi.soundindex(name), 1, falloff_normal, 0);
        }
    }
}

// The blast waits a tenth of a second instead of running inside the damage call that killed the
// mine, so the edict isn't freed under its caller. Turning off damage keeps further hits from
// killing it again meanwhile.
void Proxy_Die(Edict* self, Edict*, Edict*, int, vec3) {
    self->takedamage = DAMAGE_NO;
    self->think = Proxy_Explode;
    self->nextthink = level.time + 0.1f;
}

void Proxy_Explode(Edict* ent) {
    Edict* owner = ent->owner;
    for (Edict* e = nullptr; (e = findradius(e, ent->origin, proxy_blast_reach));) {
        // Other proximity mines are recognised by their die callback and left out, so one shot
        // mine doesn't set off its neighbours.
        if (!e->takedamage || e->die == Proxy_Die) continue;
        vec3 centre = e->origin + (e->mins + e->maxs) * 0.5f;
        // Damage falls by half a point per unit, measured to the middle of the target's box: 50 at
        // 100 units and nothing at 200. The owner takes half, so 25 at 100 units.
        float points = 100 - 0.5f * VectorLength(ent->origin - centre);
        if (e == owner) points *= 0.5f;
        if (points <= 0 || !CanDamage(e, ent)) continue;
        T_Damage(e, ent, damage_source(ent), e->origin - ent->origin, ent->origin, vec3_origin, int(points),
                 int(points), DAMAGE_RADIUS, MOD_PROXYMINE);
    }
    effect_pos(fx_water_explosion, ent->origin, ent->origin, dest_hearable);
    G_FreeEdict(ent);
}

// ---- targets of mines and the vortex ----

bool Valid_Target(Edict* searcher, Edict* candidate) {
    // The searcher's classname picks the rules, and any class other than the vortex and the
    // proximity mine finds no targets.
    if (!searcher || !candidate || candidate == searcher) return false;

    if (is_class(searcher, "vortex")) {
        if (!visible(searcher, candidate)) return false;
        if (candidate->client) return true;
        // Items are drawn in, except flags and techs, which stay in play.
        if (candidate->item) return !class_in(candidate, flags_and_techs, std::size(flags_and_techs));
        return class_in(candidate, vortex_food, std::size(vortex_food));
    }

    if (!is_class(searcher, "proxymine")) return false;
    if (candidate->health <= 0 || !candidate->takedamage) return false;
    if (candidate->client && candidate->client->invisible) return false;

    Edict* owner = searcher->owner;
    if (is_class(candidate, "rocket_turret") || is_class(candidate, "laser_turret")) {
        // Something of the mine's own side doesn't return here but falls through to the random
        // test at the end.
        if (candidate->owner != owner) return true;
    } else if (is_class(candidate, "player") || is_class(candidate, "bot")) {
        if (candidate != owner && !team_mates(owner, candidate)) return true;
    } else if (is_class(candidate, "proxymine")) {
        // Returns either way, so mines of the same owner never reach that random test and never
        // hunt each other.
        return candidate->owner != owner;
    }

    // Now and then a human player's mine turns on its own side.
    if (!owner || is_class(owner, "bot") || random_unit() >= 0.05f) return false;
    // Reached in one call out of twenty. The roll is made for each candidate at each search, so at
    // five searches a second a player lingering near their own mine is picked after about four
    // seconds on average. Things that belong to neither the owner nor a team mate still give
    // false.
    return candidate == owner || candidate->owner == owner || team_mates(owner, candidate) ||
           team_mates(candidate->owner, owner);
}
