// The projectile weapons of the extended arsenal: crossbows with plain, poison
// and explosive arrows, the super shotgun whose pellets explode, the buzzsaw
// blade that ricochets, and missiles that home on turrets and players.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/core.h"
#include "items/items.h"
#include "player/player.h"
#include "shared/shared.h"
#include "weapons/weapons.h"
#include "weapons/weapons_internal.h"
#include "world/world.h"

namespace {



// A setting read as a whole number; a value that is not a finite number in
// range falls back rather than overflowing the conversion.
int setting_int(const ConsoleVar* var, int fallback, int lowest, int highest) {
    // A missing setting, a NaN or an infinity gives the fallback, while a finite value outside the
    // limits is moved to the nearer one: with limits 0 and 8192, 9000 reads as 8192 and -5 as 0.
    // The test must come before clamp, which would pass a NaN on to the conversion.
    if (!var || !std::isfinite(var->value)) return fallback;
    return int(std::clamp(var->value, float(lowest), float(highest)));
}

int explosive_arrow_damage() { return setting_int(ex_arrow_damage, 80, 0, 1000000); }
float explosive_arrow_radius() { return float(setting_int(ex_arrow_radius, 200, 0, 8192)); }

// Returns the missile unlinked, so a caller can still set its touch, think and damage before
// handing it to the engine. The direction is normalised first, which makes speed the true length
// of the velocity whatever length was passed in.
Edict* spawn_missile(Edict* owner, vec3 start, vec3 dir, int speed, const char* classname, int movetype,
                     const char* model, const char* flight_sound) {
    VectorNormalize(dir);
    Edict* ent = G_Spawn();
    ent->classname = const_cast<char*>(classname);
    ent->origin = start;
    ent->old_origin = start;
    ent->movedir = dir;
    vectoangles(dir, ent->angles);
    ent->velocity = dir * float(speed);
    ent->movetype = movetype;
    ent->clipmask = mask_shot;
    ent->solid = SOLID_BBOX;
    ent->mins = vec3_origin;
    ent->maxs = vec3_origin;
    ent->modelindex = gi.modelindex(model);
    ent->sound = gi.soundindex(flight_sound);
    ent->owner = owner;
    return ent;
}

// A player holding the sword turns most missiles coming from the front.
bool sword_parries(Edict* holder, Edict* missile) {
    // Without the test on it_sword, a holder with no weapon would match a sword item that was not
    // found, null against null. The dice are rolled last, so a number is drawn only when a block
    // is possible; about six in ten succeed.
    return holder->client && it_sword && holder->client->pers.weapon == it_sword && infront(holder, missile) &&
           random_unit() < 0.6f;
}

// The kick is added to the old velocity, so the missile keeps much of its course: a random_unit of
// 0.75 adds 150 sideways on an axis and 250 upward. Owner and touch stay as they were, and later
// contacts go through the same touch function.
void knock_aside(Edict* missile) {
    missile->movetype = MOVETYPE_BOUNCE;
    missile->velocity.x += (random_unit() - 0.5f) * 600;
    missile->velocity.y += (random_unit() - 0.5f) * 600;
    missile->velocity.z += (random_unit() - 0.5f) * 1000;
    vectoangles(missile->velocity, missile->angles);
}

bool is_mover(const Edict* ent) {
    return ent && ent->classname &&
           (Q_stricmp(ent->classname, "func_door") == 0 || Q_stricmp(ent->classname, "func_plat") == 0);
}

// Invulnerability ends on the frame it names: with invincible_framenum at 500 the poison fails on
// frame 499 and takes on frame 500. Things without a client have no poison_amount to raise.
bool poison_takes(const Edict* ent) {
    return ent->client && !(ent->client->invincible_framenum > float(level.framenum)) && !(ent->flags & FL_GODMODE);
}

// Plain and poison arrows differ in their means of death, the poison they
// leave and whether a glancing arrow turns to its new course.
void arrow_strikes(Edict* self, Edict* other, Plane* plane, Surface* surf, bool poison) {
    if (!projectile_hit_starts(self, other, surf)) return;

    if (other && other->takedamage) {
        self->sound = 0;
        if (sword_parries(other, self)) {
            weapon_sound_at(self, channel_weapon, "weapons/crossbow/hit3.wav", falloff_normal);
            knock_aside(self);
            return;
        }
        T_Damage(other, self, self->owner, self->velocity, self->origin, normal_of(plane), self->dmg, 1,
                 DAMAGE_BULLET, poison ? MOD_POISONARROW : MOD_ARROW);
        if (poison && poison_takes(other)) other->client->poison_amount += 10;
        weapon_sound_at(other, channel_weapon, "weapons/crossbow/catch.wav", falloff_normal);
        G_FreeEdict(self);
        return;
    }

    self->sound = 0;
    // A stuck arrow is not attached to what it hit, so on a door or platform it would hang in the
    // air once that moved; movers therefore throw arrows off every time. Elsewhere about one arrow
    // in five glances away.
    if (is_mover(other) || random_unit() <= 0.2f) {
        self->movetype = MOVETYPE_BOUNCE;
        weapon_sound_at(self, channel_weapon, "weapons/crossbow/hit3.wav", falloff_normal);
        if (!poison) vectoangles(self->velocity, self->angles);
        return;
    }
    // The stuck arrow stops blocking movement and shots, and its 5-second flight timer gives way
    // to 30 seconds on show. The engine reads solidity when an entity is linked, so the relink has
    // to follow the change.
    self->solid = SOLID_NOT;
    self->movetype = MOVETYPE_NONE;
    self->velocity = vec3_origin;
    weapon_sound_at(self, channel_weapon, "weapons/crossbow/hit1.wav", falloff_normal);
    self->think = G_FreeEdict;
    self->nextthink = level.time + 30;
    gi.linkentity(self);
}

Edict* launch_arrow(Edict* self, vec3 start, vec3 dir, int damage, int speed, const char* classname,
                    const char* model, void (*touch)(Edict*, Edict*, Plane*, Surface*)) {
    Edict* arrow = spawn_missile(self, start, dir, speed, classname, MOVETYPE_FLYMISSILE, model,
                                 "weapons/crossbow/fly.wav");
    arrow->touch = touch;
    // An arrow that hits nothing is removed after 5 seconds, by when one at 1600 units per second
    // could have covered 8000 units. The explosive arrow shares this end and goes without a blast.
    arrow->think = G_FreeEdict;
    arrow->nextthink = level.time + 5;
    arrow->dmg = damage;
    return arrow;
}

}  // namespace

// ---- arrows ----

void fire_arrow(Edict* self, vec3 start, vec3 dir, int damage, int speed) {
    gi.linkentity(launch_arrow(self, start, dir, damage, speed, "arrow", "models/objects/arrow/tris.md2", arrow_touch));
}

void fire_poisonarrow(Edict* self, vec3 start, vec3 dir, int damage, int speed) {
    gi.linkentity(launch_arrow(self, start, dir, damage, speed, "poison_arrow", "models/objects/parrow/tris.md2",
                               parrow_touch));
}

void fire_explosivearrow(Edict* self, vec3 start, vec3 dir, int damage, int speed) {
    Edict* arrow = launch_arrow(self, start, dir, damage, speed, "explosive_arrow", "models/objects/earrow/tris.md2",
                                earrow_touch);
    arrow->dmg_radius = explosive_arrow_radius();
    gi.linkentity(arrow);
}

void arrow_touch(Edict* self, Edict* other, Plane* plane, Surface* surf) {
    arrow_strikes(self, other, plane, surf, false);
}

void parrow_touch(Edict* self, Edict* other, Plane* plane, Surface* surf) {
    arrow_strikes(self, other, plane, surf, true);
}

void earrow_touch(Edict* self, Edict* other, Plane*, Surface* surf) {
    if (!projectile_hit_starts(self, other, surf)) return;
    // No direct hit: the whole arrow goes into the blast.
    self->enemy = nullptr;
    self->spawnflags &= ~3;
    Grenade_Explode(self);
}

// ---- explosive pellets ----

void fire_lead2(Edict* self, vec3 start, vec3 aimdir, int damage, int kick, int, int hspread, int vspread, int mod) {
    LeadPath path = trace_lead(self, start, aimdir, hspread, vspread);
    const TraceResult& tr = path.tr;
    // A pellet that met nothing or reached the sky skips both the damage and the burst. Otherwise
    // a body first takes the direct hit under the given means of death, then the blast follows as
    // separate damage of 1.75 times as much: 26.25 for a pellet of 15, within 120 units.
    if (!is_sky(tr.surface) && tr.fraction < 1.0f) {
        if (tr.ent && tr.ent->takedamage) {
            T_Damage(tr.ent, self, self, aimdir, tr.endpos, tr.plane.normal, damage, kick, DAMAGE_BULLET, mod);
        } else if ((!tr.surface || std::strncmp(tr.surface->name, "sky", 3) != 0) && self->client) {
            PlayerNoise(self, tr.endpos, PNOISE_IMPACT);
        }
        // Every pellet bursts where it lands, wall or body.
        vec3 at = tr.endpos;
        gi.write_byte(msg_temp_effect);
        gi.write_byte(fx_rocket_explosion);
        gi.write_position(&at);
        gi.multicast(&at, dest_hearable);
        T_RadiusDamage2(self, at, MOD_ESHELL_SPLASH, float(damage) * 1.75f, 120);
    }
    lead_bubble_trail(path);
}

void fire_eshotgun(Edict* self, vec3 start, vec3 aimdir, int damage, int kick, int hspread, int vspread, int count,
                   int mod) {
    for (int i = 0; i < count; ++i)
        fire_lead2(self, start, aimdir, damage, kick, fx_pellet_impact, hspread, vspread, mod);
}

// ---- buzzsaw ----

void fire_buzz(Edict* self, vec3 start, vec3 dir, int damage, int speed) {
    Edict* blade = spawn_missile(self, start, dir, speed, "buzz", MOVETYPE_RICOCHET, "models/objects/buzz/tris.md2",
                                 "weapons/buzz/buzzwhrl.wav");
    blade->touch = buzz_touch;
    blade->think = buzz_think;
    // The blade has two phases: 1.8 seconds in which it ricochets and cuts, then 5 more in which
    // buzz_think has set it to plain bouncing and buzz_touch treats bodies like walls. It is gone
    // after 6.8 seconds at the latest.
    blade->nextthink = level.time + 1.8f;
    blade->dmg = damage;
    gi.linkentity(blade);
}

void buzz_think(Edict* self) {
    self->sound = 0;
    self->movetype = MOVETYPE_BOUNCE;
    self->think = G_FreeEdict;
    self->nextthink = level.time + 5;
}

void buzz_touch(Edict* self, Edict* other, Plane* plane, Surface* surf) {
    if (other == self->owner) return;
    if (is_sky(surf) || VectorLength(self->velocity) < 5) {
        G_FreeEdict(self);
        return;
    }
    if (player_owned(self)) PlayerNoise(self->owner, self->origin, PNOISE_IMPACT);

    // The movetype doubles as the blade's state: MOVETYPE_BOUNCE, set by buzz_think or by a parry,
    // means it no longer cuts. The plane may be null, in which case the sparks fly along the
    // velocity.
    if (!other || !other->takedamage || self->movetype == MOVETYPE_BOUNCE) {
        effect_pos_dir(fx_sparks, self->origin, plane ? plane->normal : self->velocity, self->origin, dest_visible);
        weapon_sound_at(self, channel_weapon, "weapons/buzz/buzzrico.wav", falloff_normal);
        return;
    }
    if (sword_parries(other, self)) {
        knock_aside(self);
        // The parry may come just before buzz_think is due, so the timer is replaced; the turned
        // blade gets 5 fresh seconds and, being in MOVETYPE_BOUNCE, cuts nobody.
        self->think = G_FreeEdict;
        self->nextthink = level.time + 5;
        weapon_sound_at(other, channel_voice, "weapons/sword/zblock.wav", falloff_normal);
        return;
    }
    T_Damage(other, self, self->owner, self->velocity, self->origin, normal_of(plane), self->dmg, 1, DAMAGE_BULLET,
             MOD_BUZZSAW);
    weapon_sound_at(other, channel_weapon, "weapons/buzz/buzzflsh.wav", falloff_normal);
    G_FreeEdict(self);
}

// ---- homing missiles ----

void fire_homing(Edict* self, vec3 start, vec3 dir, int damage, int speed, float damage_radius, int radius_damage) {
    Edict* missile = spawn_missile(self, start, dir, speed, "homing", MOVETYPE_FLYMISSILE,
                                   "models/objects/homing/tris.md2", "weapons/rockfly.wav");
    missile->effects |= effect_rocket_trail;
    missile->touch = rocket_touch;
    missile->dmg = damage;
    missile->radius_dmg = radius_damage;
    missile->dmg_radius = damage_radius;
    // delay holds the end of the missile's life, 10 seconds on, because nextthink is taken up by
    // the steering every tenth of a second.
    missile->delay = level.time + 10;
    missile->think = homing_think;
    missile->nextthink = level.time + 0.1f;
    gi.linkentity(missile);
}

namespace {

bool allied_with_owner(Edict* missile, Edict* other) {
    return missile->owner && other && TeamMembers(other, missile->owner);
}

// Keeps the nearest candidate offered so far. The distance starts at 0 and means nothing until ent
// is set, which is why consider tests ent first. On a tie the earlier one stays: offered 500, 300
// and 300, it ends with the second.
struct HomingTarget {
    Edict* ent = nullptr;
    vec3 aim_point;
    float distance = 0;

    void consider(Edict* missile, Edict* candidate, float aim_height) {
        vec3 point = candidate->origin;
        point.z += aim_height;
        float d = VectorLength(point - missile->origin);
        if (ent && !(d < distance)) return;
        ent = candidate;
        aim_point = point;
        distance = d;
    }
};

}  // namespace

void homing_think(Edict* self) {
    if (level.time + 0.001f >= self->delay) {
        G_FreeEdict(self);
        return;
    }

    HomingTarget target;
    for (int i = 0; i < numturrets && i < max_turrets; ++i) {
        Edict* turret = turrets[i];
        if (!turret || !turret->inuse || turret->health <= 0) continue;
        if (self->owner && turret->owner == self->owner) continue;
        if (allied_with_owner(self, turret->owner) || !visible(self, turret)) continue;
        target.consider(self, turret, 10);
    }
    // Players are looked at only if no turret qualified, so a visible turret 900 units off draws
    // the missile away from a player at 100.
    if (!target.ent) {
        for (int i = 0; i < numplayers && i < max_player_list; ++i) {
            Edict* player = players[i];
            if (!player || !player->inuse || !player->client || player == self->owner || player->health <= 0) continue;
            if (player->client->is_camera || allied_with_owner(self, player) || !visible(self, player)) continue;
            target.consider(self, player, 16);
        }
    }

    if (target.ent) {
        vec3 toward = target.aim_point - self->origin;
        VectorNormalize(toward);
        // Half weight on the target makes the turn gradual. Flying along x with the target square
        // to the side, the sum (1, 0.5) turns the course by about 27 degrees, and the next think
        // brings it to about 47 if the bearing holds. The speed is measured from the old velocity
        // and put back, so turning costs none.
        vec3 dir = toward * 0.5f + self->movedir;
        VectorNormalize(dir);
        float speed = VectorLength(self->velocity);
        self->movedir = dir;
        vectoangles(dir, self->angles);
        self->velocity = dir * speed;
    }
    self->nextthink = level.time + 0.1f;
}

// ---- fire callbacks ----

namespace {

struct Muzzle {
    vec3 forward, right, up;
    vec3 start;
};

Muzzle aim_and_kick(Edict* ent, vec3 angles, vec3 offset, float kick_pitch) {
    Muzzle m;
    AngleVectors(angles, &m.forward, &m.right, &m.up);
    ent->client->weapon_kick_origin = m.forward * -2.0f;
    ent->client->weapon_kick_angles.x = kick_pitch;
    // The muzzle height is counted from 8 units below the eyes: a viewheight of 22 with an offset
    // of 0 puts it 14 above the origin.
    offset.z += float(ent->viewheight - 8);
    P_ProjectSource(ent->client, ent->origin, offset, m.forward, m.right, m.start);
    return m;
}

void finish_shot(Edict* ent, vec3 muzzle, int ammo) {
    ent->client->gunframe++;
    PlayerNoise(ent, muzzle, PNOISE_WEAPON);
    take_ammo(ent, ammo);
}

struct ReleaseShot {
    int base_damage, damage_spread;  // damage = base + trunc(random * spread)
    int speed;
    void (*launch)(Edict* self, vec3 start, vec3 dir, int damage, int speed);
    const char* release_sound;
};

const ReleaseShot crossbow_shot{40, 20, 1600, fire_arrow, "weapons/crossbow/release1.wav"};
const ReleaseShot poison_crossbow_shot{20, 20, 1600, fire_poisonarrow, "weapons/crossbow/release1.wav"};
const ReleaseShot buzzsaw_shot{90, 20, 1800, fire_buzz, "weapons/buzz/buzzfire.wav"};

// The crossbows and the buzzsaw send no flash; a silencer swallows the release.
void release(Edict* ent, const ReleaseShot& shot, int damage) {
    if (!ent->client) return;
    Muzzle m = aim_and_kick(ent, ent->client->v_angle, {8, 8, 0}, -1);
    shot.launch(ent, m.start, m.forward, quad_scaled(damage), shot.speed);
    if (!is_silenced) weapon_sound_at(ent, channel_weapon, shot.release_sound, falloff_normal);
    finish_shot(ent, m.start, 1);
}

// The fraction is cut off before the sum: with base 40, spread 20 and a random_unit of 0.99, the
// 19.8 counts as 19 and the damage is 59.
int rolled_damage(const ReleaseShot& shot) { return shot.base_damage + int(random_unit() * float(shot.damage_spread)); }

}  // namespace

void Weapon_Crossbow_Fire(Edict* ent) { release(ent, crossbow_shot, rolled_damage(crossbow_shot)); }
void Weapon_PoisonCrossbow_Fire(Edict* ent) { release(ent, poison_crossbow_shot, rolled_damage(poison_crossbow_shot)); }
void Weapon_Buzzsaw_Fire(Edict* ent) { release(ent, buzzsaw_shot, rolled_damage(buzzsaw_shot)); }

void Weapon_ExplosiveCrossbow_Fire(Edict* ent) {
    const ReleaseShot shot{0, 0, 1000, fire_explosivearrow, "weapons/crossbow/release1.wav"};
    release(ent, shot, explosive_arrow_damage());
}

void weapon_esupershotgun_fire(Edict* ent) {
    Client* client = ent->client;
    if (!client) return;
    Muzzle m = aim_and_kick(ent, client->v_angle, {0, 8, 0}, -2);
    int damage = quad_scaled(15);
    int kick = quad_scaled(12);
    // Three pellets leave one muzzle, straight ahead and 3 degrees to either side. The angles are
    // copied afresh from the view on each pass, so the turns do not add up.
    for (float turn : {-3.0f, 0.0f, 3.0f}) {
        vec3 angles = client->v_angle;
        angles.y += turn;
        vec3 forward;
        AngleVectors(angles, &forward, nullptr, nullptr);
        fire_eshotgun(ent, m.start, forward, damage, kick, 300, 300, 1, MOD_ESSHOTGUN);
    }
    send_muzzle_flash(ent, flash_super_shotgun | is_silenced);
    finish_shot(ent, m.start, 2);
}

void Weapon_HomingLauncher_Fire(Edict* ent) {
    Client* client = ent->client;
    if (!client) return;
    Muzzle m = aim_and_kick(ent, client->v_angle, {8, 8, 0}, -1);
    int damage = quad_scaled(50 + int(random_unit() * 20));
    int blast = quad_scaled(50);
    fire_homing(ent, m.start, m.forward, damage, 650, 100, blast);
    send_muzzle_flash(ent, flash_rocket | is_silenced);
    finish_shot(ent, m.start, 1);
}
