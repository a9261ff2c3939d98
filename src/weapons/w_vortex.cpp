// The gravity vortex: a thrown device that lands, floats up, opens into a
// black hole and for 15 seconds pulls in and destroys what comes near. Also
// the hand routine the vortex shares with the two turrets.
#include <cstdlib>
#include <cstring>

#include "core/core.h"
#include "items/items.h"
#include "shared/shared.h"
#include "weapons/weapons.h"
#include "weapons/weapons_internal.h"
#include "world/world.h"

// Runs one gravity vortex at a time through a state machine kept in globals, not in the entity. A
// throw goes from Weapon_Vortex to weapon_vortex_fire, which refuses while a vortex lives, and on
// to fire_vortex, which spawns and records it. Landing in Vortex_Touch hands the entity to
// Vortex_Think, which steps vortexstate every 0.1 seconds until run_active drags targets in and
// finally ends it. The black hole is a separate entity with its own timer, reached through black.
// Because the state is shared, two vortexes at once would advance each other.
int vortexstate;
Edict* vortex_pointer;
Edict* black;

namespace {

// At one frame per 0.1 second think a full loop takes 2 seconds; frame 19 wraps to 0.
constexpr int animation_frames = 20;
constexpr float rise_seconds = 3;
constexpr float active_seconds = 15;
// Limit for a throw that never lands; Vortex_Touch replaces this timer on landing.
constexpr float flight_seconds = 30;
constexpr float pull_radius = 600;
constexpr float kill_radius = 100;

void next_animation_frame(Edict* ent) { ent->frame = (ent->frame + 1) % animation_frames; }

// A global can outlive its entity: the slot may be free or hold something else by now. The inuse
// flag and the class name catch these two cases.
bool is_class(const Edict* ent, const char* classname) {
    return ent && ent->inuse && ent->classname && std::strcmp(ent->classname, classname) == 0;
}

// A vortex taken away by something other than its own end (a crushing mover)
// must not block the next throw for the rest of the level.
bool vortex_in_play() {
    if (vortexstate == VORTEX_NONE) return false;
    if (is_class(vortex_pointer, "vortex")) return true;
    vortexstate = VORTEX_NONE;
    vortex_pointer = nullptr;
    return false;
}

Edict* live_black_hole() { return is_class(black, "blackhole") ? black : nullptr; }

void spawn_black_hole(Edict* vortex) {
    Edict* hole = G_Spawn();
    hole->classname = const_cast<char*>("blackhole");
    hole->origin = vortex->origin;
    hole->movetype = MOVETYPE_NONE;
    hole->solid = SOLID_NOT;
    hole->modelindex = gi.modelindex("models/objects/avortex/tris.md2");
    hole->owner = vortex->owner;
    hole->think = BlackHole_Think;
    hole->nextthink = level.time + 0.1f;
    // Same tick and length as the active timer of the vortex, so both run out together although
    // neither frees the other.
    hole->delay = level.time + active_seconds;
    gi.linkentity(hole);
    black = hole;
}

void spawn_particles(Edict* vortex) {
    static constexpr unsigned particle_effects[] = {
        effect_red_flag, effect_red_flag, effect_blue_flag, effect_blue_flag,
        effect_teleporter, effect_rocket_trail, effect_vortex,
    };
    for (unsigned effect : particle_effects) {
        Edict* bit = G_Spawn();
        bit->classname = const_cast<char*>("blackholestuff");
        bit->origin = vortex->origin;
        bit->movetype = MOVETYPE_FLYMISSILE;
        bit->solid = SOLID_NOT;
        bit->modelindex = gi.modelindex("models/objects/dummy/tris.md2");
        bit->owner = vortex;
        bit->effects = effect;
        // Each axis is spread around zero: a random value of 0.75 gives (0.75 - 0.5) * 800 = 200
        // units per second.
        bit->velocity = {(random_unit() - 0.5f) * 800, (random_unit() - 0.5f) * 800, (random_unit() - 0.5f) * 800};
        bit->think = G_FreeEdict;
        bit->nextthink = level.time + active_seconds;
        gi.linkentity(bit);
    }
}

// One entity in reach of the active vortex: destroyed when close, pulled in.
void pull(Edict* vortex, Edict* target) {
    vec3 dir = target->origin - vortex->origin;
    float d = VectorLength(dir);
    VectorNormalize(dir);

    if (d < kill_radius) {
        if (target->takedamage)
            T_Damage(target, vortex, vortex->owner, target->velocity, target->origin, target->velocity, 1000, 1,
                     DAMAGE_ENERGY, MOD_VORTEX);
        // The damage may have freed the target, and a freed entity must not be pushed or
        // respawned.
        if (!target->inuse) return;
        if (target->item) {
            if (target->spawnflags & (DROPPED_ITEM | DROPPED_PLAYER_ITEM)) {
                G_FreeEdict(target);
                return;
            }
            SetRespawn(target, 10 + 30 * random_unit());
        }
    }

    // The direction points away from the vortex, so the negative factor pulls inward, harder when
    // closer: at 200 units it adds (600 - 200) * -1.4 = -560 along dir, at 600 nothing. This is
    // added on every think, so the speed builds up.
    target->velocity += dir * ((pull_radius - d) * -1.4f);
    target->velocity.x += (random_unit() - 0.5f) * 120;
    target->velocity.y += (random_unit() - 0.5f) * 120;
    target->velocity.z += 60 * random_unit();
}

void run_active(Edict* vortex) {
    next_animation_frame(vortex);
    Edict* hole = live_black_hole();
    if (hole) {
        hole->origin = vortex->origin;
        gi.linkentity(hole);
    }

    vortex->velocity.x += (random_unit() - 0.5f) * 40;
    vortex->velocity.y += (random_unit() - 0.5f) * 40;
    vortex->velocity.z += (random_unit() - 0.5f) * 40;
    // The random nudges only turn the drift; normalising and scaling bring its speed back to 50.
    VectorNormalize(vortex->velocity);
    vortex->velocity *= 50.0f;
    if (hole) hole->velocity = vortex->velocity;

    for (Edict* target = findradius2(nullptr, vortex->origin, pull_radius); target;
         target = findradius2(target, vortex->origin, pull_radius)) {
        // A map item already taken away waits hidden where it respawns.
        if (target->item && (target->svflags & SVF_NOCLIENT)) continue;
        if (!Valid_Target(vortex, target)) continue;
        pull(vortex, target);
    }

    // Checked last because Vortex_Free ends the entity and nothing may use it afterwards.
    if (level.time > vortex->delay) {
        effect_pos(fx_big_blast, vortex->origin, vortex->origin, dest_visible);
        effect_pos(fx_big_blast_large, vortex->origin, vortex->origin, dest_visible);
        Vortex_Free(vortex);
    }
}

}  // namespace

// ---- the hand routine ----

void Weapon_Vortex(Edict* ent) {
    Weapon_HandHeld(ent, [](Edict* thrower, bool) { weapon_vortex_fire(thrower); }, false);
}

// ---- the vortex ----

void weapon_vortex_fire(Edict* ent) {
    Client* client = ent->client;
    // Tested before anything is spent, so a refused throw costs no ammo.
    if (vortex_in_play()) {
        cprintf2(ent, print_high, "Only one Gravity Vortex can be active at the same time...try later!");
        return;
    }
    vec3 forward, right, start;
    AngleVectors(client->v_angle, &forward, &right, nullptr);
    vec3 offset{8, 8, float(ent->viewheight - 8)};
    P_ProjectSource(client, ent->origin, offset, forward, right, start);

    weapon_sound_at(ent, channel_weapon, "weapons/vortex/throw.wav", falloff_idle);
    // The longer the hold, the harder the throw; the hold has no limit.
    double held = 3.0 - double(client->grenade_time - level.time);
    // With grenade_time 3 seconds ahead, held is 0 and the speed 1.5 * 400 = 600; once that time
    // is reached, held is 3 and the speed 1.5 * 800 = 1200.
    int speed = int(1.5 * (400.0 + held * (400.0 / 3.0)));
    fire_vortex(ent, start, forward, speed);

    take_ammo(ent, 1);
    client->grenade_time = level.time + 1;
    NoAmmoWeaponChange(ent);
}

void fire_vortex(Edict* self, vec3 start, vec3 dir, int speed) {
    Edict* vortex = G_Spawn();
    vortex->classname = const_cast<char*>("vortex");
    vortex->origin = start;
    vortex->old_origin = start;
    vortex->movetype = MOVETYPE_STEP;
    vortex->solid = SOLID_BBOX;
    vortex->clipmask = mask_shot;
    vortex->mins = vec3_origin;
    vortex->maxs = vec3_origin;
    vortex->modelindex = gi.modelindex("models/objects/arngs/tris.md2");
    vortex->effects = effect_puff_trail;
    vortex->movedir = dir;
    vectoangles(dir, vortex->angles);
    vortex->velocity = dir * float(speed);
    vortex->owner = self;
    vortex->touch = Vortex_Touch;
    vortex->think = Vortex_Free;
    vortex->nextthink = level.time + flight_seconds;
    gi.linkentity(vortex);

    vortex_pointer = vortex;
    vortexstate = VORTEX_THROWN;
}

void Vortex_Touch(Edict* ent, Edict* other, Plane*, Surface* surf) {
    if (other == ent->owner) return;
    if (surf && (surf->flags & surface_sky)) {
        Vortex_Free(ent);
        return;
    }
    if (other && other->takedamage) return;

    // From here on it blocks nothing, and clearing touch makes the landing happen once. The state
    // stays VORTEX_THROWN until the first think stops the motion.
    ent->solid = SOLID_NOT;
    ent->movetype = MOVETYPE_FLYMISSILE;
    ent->touch = nullptr;
    ent->delay = level.time + rise_seconds;
    ent->think = Vortex_Think;
    ent->nextthink = level.time + 0.1f;
    gi.linkentity(ent);
}

void Vortex_Think(Edict* ent) {
    // Set before the switch, since the active state can free the entity, which must not be written
    // to after that.
    ent->nextthink = level.time + 0.1f;
    switch (vortexstate) {
        case VORTEX_THROWN:
            ent->velocity = vec3_origin;
            ent->avelocity = vec3_origin;
            vortexstate = VORTEX_RISING;
            return;
        case VORTEX_RISING:
            // After a landing at 10.0 the rise ends at the first think later than 13.0, and the
            // hole opens one think after that. At 15 units per second this lifts it about 45
            // units.
            if (level.time > ent->delay) {
                ent->velocity.x = 0;
                ent->velocity.y = 0;
                ent->avelocity = vec3_origin;
                ent->movetype = MOVETYPE_FLYMISSILE;
                vortexstate = VORTEX_OPENING;
            }
            next_animation_frame(ent);
            ent->velocity.z = 15;
            return;
        case VORTEX_OPENING:
            weapon_sound_at(ent, channel_weapon, "weapons/vortex/storm.wav", falloff_normal);
            spawn_black_hole(ent);
            spawn_particles(ent);
            vortexstate = VORTEX_ACTIVE;
            ent->delay = level.time + active_seconds;
            return;
        case VORTEX_ACTIVE:
            run_active(ent);
            return;
        default:
            return;
    }
}

void Vortex_Free(Edict* ent) {
    // Clears the globals only for the vortex they track, so freeing another one leaves the current
    // state alone.
    if (ent == vortex_pointer) {
        vortex_pointer = nullptr;
        vortexstate = VORTEX_NONE;
    }
    G_FreeEdict(ent);
}

void BlackHole_Think(Edict* ent) {
    if (level.time > ent->delay) {
        // A newer hole may already be in black, so a hole clears only a pointer to itself.
        if (black == ent) black = nullptr;
        G_FreeEdict(ent);
        return;
    }
    next_animation_frame(ent);
    ent->nextthink = level.time + 0.1f;
}
