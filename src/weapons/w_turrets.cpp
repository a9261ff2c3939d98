// Laser and rocket turrets: thrown onto a floor, they unfold on a base and
// shoot at enemies in reach until their ammunition runs out. At most three
// are in play in the whole game.
#include <cmath>
#include <cstring>

#include "core/core.h"
#include "items/items.h"
#include "shared/shared.h"
#include "weapons/weapons.h"
#include "weapons/weapons_internal.h"
#include "world/world.h"

// Other code, such as homing_think, walks this list directly by numturrets. The used slots sit
// together at the front, so removals have to close the gap.
Edict* turrets[max_turrets];
int numturrets;

namespace {

constexpr int turrets_allowed = 3;
constexpr float flight_seconds = 30;
constexpr float search_radius = 1000;
constexpr int turret_health = 500;
constexpr int base_health = 600;
// Settings above this would only overflow the count; nobody needs more.
constexpr float most_ammo = 1000000;

// What differs between the two kinds; the think routine is shared.
struct TurretKind {
    const char* classname;
    const char* thrown_model;
    const char* standing_model;
    int clipmask;
    // The address of the setting's pointer is kept, not the pointer itself, so the tables below
    // can be built before the setting exists; ammo_for reads through it at set-up.
    ConsoleVar** ammo_setting;
    int default_ammo;
    float aim_drop;           // targets are judged at a point this far below their origin
    float keep_down_limit;    // pitch (−360, this) still counts as in range after an attack
    bool keep_level;          // a level pitch (0) still counts after an attack
    void (*think)(Edict* ent);
    // Fires at the enemy; false when it is not yet time to fire.
    bool (*attack)(Edict* turret);
};

bool laser_attack(Edict* turret);
bool rocket_attack(Edict* turret);

const TurretKind laser_kind = {
    "laser_turret", "models/objects/ltrthrow/tris.md2", "models/objects/lturret/tris.md2", mask_player_solid,
    &defence_turret_ammo, 1000, 8, -310, true, LaserTurret_Think, laser_attack,
};
const TurretKind rocket_kind = {
    "rocket_turret", "models/objects/rtrthrow/tris.md2", "models/objects/rturret/tris.md2", mask_shot,
    &rocket_turret_ammo, 90, 10, -332, false, RocketTurret_Think, rocket_attack,
};

bool is_class(const Edict* ent, const char* classname) {
    return ent && ent->classname && std::strcmp(ent->classname, classname) == 0;
}

const TurretKind* kind_of(const Edict* ent) {
    if (is_class(ent, laser_kind.classname)) return &laser_kind;
    if (is_class(ent, rocket_kind.classname)) return &rocket_kind;
    return nullptr;
}

bool is_live_turret(const Edict* ent) { return ent && ent->inuse && kind_of(ent); }

// Entries whose entity went away without passing through the list removal
// (a new level cleared every entity) must not hold slots.
void drop_stale_turrets() {
    // A slot of the entity array may have been reused by something else, so an entry stays only if
    // it is in use and still has a turret's classname. The survivors close up in order: A, a gone
    // one and C become A, C and null, with a count of 2. Packing in place works because kept
    // cannot overtake i.
    if (numturrets < 0) numturrets = 0;
    if (numturrets > max_turrets) numturrets = max_turrets;
    int kept = 0;
    for (int i = 0; i < numturrets; ++i)
        if (is_live_turret(turrets[i])) turrets[kept++] = turrets[i];
    for (int i = kept; i < max_turrets; ++i) turrets[i] = nullptr;
    numturrets = kept;
}

void append_turret(Edict* turret) {
    drop_stale_turrets();
    if (numturrets < max_turrets) turrets[numturrets++] = turret;
}

// The result is at least 1. That matters because turret_think reads a count of -1 as not yet set
// up, and 0 or less after a shot as spent. Unset, zero, negative and NaN settings give the
// default; so does 0.5, which passes the first test but is cut to 0.
int ammo_for(const TurretKind& kind) {
    const ConsoleVar* setting = *kind.ammo_setting;
    float value = setting ? setting->value : 0;
    if (!std::isfinite(value) || value <= 0) return kind.default_ammo;
    if (value > most_ammo) value = most_ammo;
    int count = int(value);
    return count > 0 ? count : kind.default_ammo;
}

// vectoangles gives pitch from 0 down to just above -360: a point 30 degrees higher reads -30, one
// 30 degrees lower reads -330. The range tests below therefore need two pieces, one for looking up
// and one for looking down.
float pitch_towards(const Edict* from, vec3 point) {
    vec3 angles;
    vectoangles(point - from->origin, angles);
    return angles.x;
}

// At most 70 degrees up or less than 50 degrees down.
bool in_search_range(float pitch) { return (pitch > -70 && pitch <= 0) || (pitch > -360 && pitch < -310); }

// Applied after the attack, on the enemy's own origin. A rocket turret whose enemy stands 30
// degrees lower reads -330, which the search accepts but the limit of -332 does not, so the enemy
// is forgotten and has to be found again by the next search.
bool in_keep_range(const TurretKind& kind, float pitch) {
    bool level_ok = kind.keep_level ? pitch <= 0 : pitch < 0;
    return (pitch > -70 && level_ok) || (pitch > -360 && pitch < kind.keep_down_limit);
}

// Who a turret may shoot at all: players, bots, mines and other turrets that
// are alive and belong neither to its owner nor to the owner's side.
bool fair_target(const Edict* turret, Edict* other) {
    if (!other || !other->inuse || other == turret) return false;
    if (!other->client && !is_class(other, "proxymine") && !kind_of(other)) return false;
    if (other->health <= 0) return false;
    Edict* owner = turret->owner;
    // A turret without an owner has no friends, so these tests are skipped. For mines and turrets
    // the side is that of their owner, hence the second team test on other->owner.
    if (owner) {
        if (other == owner || other->owner == owner) return false;
        if (TeamMembers(other, owner) || TeamMembers(other->owner, owner)) return false;
    }
    if (other->client && other->client->invisible_framenum > float(level.framenum)) return false;
    return true;
}

// Returns the first match in the order findradius delivers, not the nearest. infront limits the
// search to the turret's facing, so it finds targets behind it only as idle turns it round.
Edict* find_target(Edict* turret, const TurretKind& kind) {
    for (Edict* e = findradius(nullptr, turret->origin, search_radius); e;
         e = findradius(e, turret->origin, search_radius)) {
        if (!fair_target(turret, e)) continue;
        if (!visible(turret, e) || !infront(turret, e)) continue;
        vec3 aim_point = e->origin;
        aim_point.z -= kind.aim_drop;
        if (!in_search_range(pitch_towards(turret, aim_point))) continue;
        return e;
    }
    return nullptr;
}

// The explosion is put off because turret_think goes on using the turret after this call, and
// Turret_Explode frees it. The call has to come after nextthink was set for the usual tenth of a
// second, or that would undo it.
void blow_up_next_frame(Edict* turret) {
    turret->think = Turret_Explode;
    turret->nextthink = level.time;
}

void take_off_list_and_free(Edict* turret) {
    RemoveTurret(turret);
    G_FreeEdict(turret);
}

void face(Edict* turret, vec3 point) {
    vec3 angles;
    vectoangles(point - turret->origin, angles);
    turret->angles.x = angles.x;
    turret->angles.y = angles.y;
}

// Needs an enemy, which turret_think has checked. Two bullets leave from 9 units to either side of
// the centre: the first aim is shaken by up to 20 units sideways and 10 in height, the second goes
// for the enemy's origin. start and aim are worked out again, since the first hit can move or
// remove the enemy.
bool laser_attack(Edict* turret) {
    Edict* enemy = turret->enemy;
    face(turret, enemy->origin);
    vec3 right;
    AngleVectors(turret->angles, nullptr, &right, nullptr);
    bool bot = is_class(enemy, "bot");
    int damage = bot ? 3 : 2;
    int kick = bot ? 3 : 0;

    vec3 start = turret->origin + right * 9;
    start.z += 7;
    vec3 aim = enemy->origin - start;
    aim.x += (random_unit() - 0.5f) * 40;
    aim.y += (random_unit() - 0.5f) * 40;
    aim.z += (random_unit() - 0.5f) * 20;
    VectorNormalize(aim);
    fire_lead3(turret, start, aim, damage, kick, fx_bullet_impact, 300, 500, MOD_LASERTURRET);
    // The first shot may have ended the turret (its own base in the way) or the enemy.
    if (!turret->inuse) return true;
    if (turret->enemy && turret->enemy->inuse) {
        start = turret->origin - right * 9;
        start.z += 7;
        aim = turret->enemy->origin - start;
        VectorNormalize(aim);
        fire_lead3(turret, start, aim, damage, kick, fx_bullet_impact, 300, 500, MOD_LASERTURRET);
        if (!turret->inuse) return true;
    }

    send_muzzle_flash(turret, flash_chaingun1);
    // Two rounds go per call even if the second bullet was held back. The default of 1000 lasts
    // for 500 calls, which at ten thinks a second is 50 seconds of steady fire.
    turret->count -= 2;
    return true;
}

bool rocket_attack(Edict* turret) {
    // The shared think runs ten times a second, and delay holds the rockets to about one salvo a
    // second. A false result tells turret_think that no ammunition went, so it skips the test for
    // an empty turret.
    if (!(level.time > turret->delay)) return false;
    turret->delay = level.time + 1;
    face(turret, turret->enemy->origin);
    vec3 forward, right;
    AngleVectors(turret->angles, &forward, &right, nullptr);

    vec3 start = turret->origin;
    start.z += 11;
    fire_turretrocket(turret, start, forward, 1100);
    start = turret->origin - right * 2;
    start.z += 9;
    fire_turretrocket(turret, start, forward, 1000);
    start = turret->origin + right * 2;
    start.z += 9;
    fire_turretrocket(turret, start, forward, 900);

    weapon_sound_at(turret, channel_weapon, "weapons/turret/rockshot.wav", falloff_normal);
    turret->count -= 3;
    return true;
}

// Runs once, on the first think after landing. It replaces the count of -1 with real ammunition,
// which is what keeps it from running again.
void set_up(Edict* turret, const TurretKind& kind) {
    turret->velocity = vec3_origin;
    turret->avelocity = vec3_origin;

    Edict* base = G_Spawn();
    base->classname = const_cast<char*>("turret_base");
    base->origin = turret->origin;
    base->origin.z -= 22;
    // Only for display: the landing angles read as a direction.
    vec3 facing{turret->angles.x, turret->angles.y, 0};
    vectoangles(facing, base->angles);
    base->movetype = MOVETYPE_NONE;
    base->modelindex = gi.modelindex("models/objects/t_base/tris.md2");
    base->mins = {-2, -2, 0};
    base->maxs = {2, 2, 22};
    base->solid = SOLID_BBOX;
    base->clipmask = mask_shot;
    base->health = base_health;
    base->owner = turret->owner;
    base->flags |= FL_NO_KNOCKBACK;
    base->mass = 1;
    base->takedamage = DAMAGE_YES;
    // Base and turret share one die function and name each other as partner, so destroying either
    // brings down both. Both links must be set: Turret_Explode ignores a partner that does not
    // point back.
    base->die = Turret_Die;
    base->partner = turret;
    gi.linkentity(base);

    turret->partner = base;
    turret->modelindex = gi.modelindex(kind.standing_model);
    turret->mins = {-16, -16, -22};
    turret->maxs = {16, 16, 15};
    turret->delay = level.time;
    turret->count = ammo_for(kind);
    turret->sound = gi.soundindex("weapons/turret/online.wav");
    gi.linkentity(turret);
}

void idle(Edict* turret) {
    turret->angles.x = 0;
    // Eight degrees per think makes a full turn in 45 thinks, or 4.5 seconds.
    turret->angles.y += 8;
    turret->enemy = nullptr;
}

void turret_think(Edict* turret, const TurretKind& kind) {
    turret->touch = nullptr;
    turret->nextthink = level.time + 0.1f;
    if (!turret->groundentity) blow_up_next_frame(turret);

    if (turret->count == -1) {
        set_up(turret, kind);
        return;
    }

    // A newly found target replaces the old one; if the search finds nothing, the earlier enemy
    // stays, which can be one that Turret_Pain set from outside the facing. Whoever stays is
    // checked again by fair_target, as he may have died or turned invisible since.
    if (Edict* found = find_target(turret, kind)) turret->enemy = found;
    if (turret->enemy && !fair_target(turret, turret->enemy)) turret->enemy = nullptr;
    Edict* enemy = turret->enemy;
    if (!enemy || enemy->health < -40 || !visible(turret, enemy)) {
        idle(turret);
        gi.linkentity(turret);
        return;
    }

    bool fired = kind.attack(turret);
    if (!turret->inuse) return;
    if (fired && turret->count <= 0) blow_up_next_frame(turret);
    if (turret->enemy && !turret->enemy->inuse) turret->enemy = nullptr;
    if (turret->enemy && !in_keep_range(kind, pitch_towards(turret, turret->enemy->origin))) turret->enemy = nullptr;
    gi.linkentity(turret);
}

Edict* spawn_turret(Edict* self, vec3 start, vec3 dir, int speed, const TurretKind& kind) {
    Edict* turret = G_Spawn();
    turret->classname = const_cast<char*>(kind.classname);
    turret->origin = start;
    turret->old_origin = start;
    turret->movedir = dir;
    vectoangles(dir, turret->angles);
    turret->velocity = dir * float(speed);
    turret->movetype = MOVETYPE_STEP;
    turret->modelindex = gi.modelindex(kind.thrown_model);
    turret->mins = {-19, -19, -22};
    turret->maxs = {19, 19, 15};
    turret->solid = SOLID_BBOX;
    turret->clipmask = kind.clipmask;
    turret->owner = self;
    turret->flags |= FL_NO_KNOCKBACK;
    turret->mass = 1;
    turret->health = turret_health;
    turret->takedamage = DAMAGE_YES;
    turret->pain = Turret_Pain;
    turret->die = Turret_Die;
    turret->touch = Turret_Touch;
    // Until it lands, think is just a time limit: a turret still in flight after 30 seconds is
    // taken away without exploding. Turret_Touch replaces it.
    turret->think = take_off_list_and_free;
    turret->nextthink = level.time + flight_seconds;
    gi.linkentity(turret);
    append_turret(turret);
    return turret;
}

void throw_turret(Edict* ent, void (*fire)(Edict* self, vec3 start, vec3 dir, int speed)) {
    Client* client = ent->client;
    vec3 forward, right, start;
    AngleVectors(client->v_angle, &forward, &right, nullptr);
    vec3 offset{8, 8, float(ent->viewheight - 8)};
    P_ProjectSource(client, ent->origin, offset, forward, right, start);

    vec3 room_end = start + forward * 40;
    // The trace starts at the thrower, not at the muzzle, so a muzzle that sticks through a wall
    // is noticed as well. Both refusals return before any ammunition is spent.
    TraceResult tr = gi.trace(&ent->origin, nullptr, nullptr, &room_end, ent, mask_solid);
    if (tr.startsolid || tr.fraction < 1.0f) {
        cprintf2(ent, print_high, "To close to a wall!\n");
        return;
    }
    drop_stale_turrets();
    if (numturrets >= turrets_allowed) {
        cprintf2(ent, print_high, "Only 3 Turrets can be active at the same time...try later!\n");
        return;
    }

    weapon_sound_at(ent, channel_weapon, "weapons/turret/throw.wav", falloff_idle);
    fire(ent, start, forward, 300);
    take_ammo(ent, 1);
    NoAmmoWeaponChange(ent);
}

}  // namespace

// ---- the turret list ----

// The turret list stays packed at the front in the order thrown.
void RemoveTurret(Edict* turret) {
    if (numturrets > max_turrets) numturrets = max_turrets;
    // Later entries move up one place: taking A from A, B, C leaves B, C and null. A turret not on
    // the list changes nothing, so a second call for the same one has no effect.
    for (int i = 0; i < numturrets; ++i) {
        if (turrets[i] != turret) continue;
        for (int j = i; j + 1 < numturrets; ++j) turrets[j] = turrets[j + 1];
        --numturrets;
        turrets[numturrets] = nullptr;
        return;
    }
}

// ---- hand routines and throws ----

void Weapon_LaserTurret(Edict* ent) {
    Weapon_HandHeld(ent, [](Edict* thrower, bool) { weapon_lturret_fire(thrower); }, false);
}
void Weapon_RocketTurret(Edict* ent) {
    Weapon_HandHeld(ent, [](Edict* thrower, bool) { weapon_rturret_fire(thrower); }, false);
}

void weapon_lturret_fire(Edict* ent) { throw_turret(ent, fire_lturret); }
void weapon_rturret_fire(Edict* ent) { throw_turret(ent, fire_rturret); }

void fire_lturret(Edict* self, vec3 start, vec3 dir, int speed) { spawn_turret(self, start, dir, speed, laser_kind); }
void fire_rturret(Edict* self, vec3 start, vec3 dir, int speed) { spawn_turret(self, start, dir, speed, rocket_kind); }

// ---- the turret in play ----

void Turret_Touch(Edict* ent, Edict* other, Plane*, Surface* surf) {
    if (other == ent->owner) return;
    if (surf && (surf->flags & surface_sky)) {
        take_off_list_and_free(ent);
        return;
    }
    // Contact with something that can be damaged is ignored and the turret stays in flight. A wall
    // counts as landing just as a floor does, but turret_think, one second later, blows up a
    // turret that has no groundentity.
    if (other && other->takedamage) return;

    const TurretKind* kind = kind_of(ent);
    if (!kind) return;
    ent->movetype = MOVETYPE_NONE;
    ent->velocity = vec3_origin;
    ent->count = -1;
    ent->touch = nullptr;
    ent->think = kind->think;
    ent->nextthink = level.time + 1;
}

void LaserTurret_Think(Edict* ent) { turret_think(ent, laser_kind); }
void RocketTurret_Think(Edict* ent) { turret_think(ent, rocket_kind); }

void Turret_Pain(Edict* self, Edict* other, float, int) {
    if (other == self || !fair_target(self, other)) return;
    if (in_search_range(pitch_towards(self, other->origin))) self->enemy = other;
}

// Serves the turret and its base, which both have the thrower as owner. A player other than the
// owner gains a point; a killer without a client is not announced and scores nothing.
void Turret_Die(Edict* self, Edict*, Edict* attacker, int, vec3) {
    if (attacker && attacker->client) {
        Edict* owner = self->owner;
        if (attacker == owner) {
            bprintf2(print_high, "%s killed his own turret!\n", attacker->client->pers.netname);
        } else {
            attacker->client->resp.score++;
            const char* owner_name = owner && owner->client ? owner->client->pers.netname : "somebody";
            bprintf2(print_medium, "%s receives an extra frag for killing %s's turret.\n",
                     attacker->client->pers.netname, owner_name);
        }
    }
    Turret_Explode(self);
}

void Turret_Explode(Edict* ent) {
    gi.write_byte(msg_temp_effect);
    gi.write_byte(fx_rocket_explosion);
    gi.write_position(&ent->origin);
    gi.multicast(&ent->origin, dest_hearable);

    for (int i = 0; i < 2; ++i) {
        Edict* debris = G_Spawn();
        debris->classname = const_cast<char*>("debris");
        debris->origin = ent->origin;
        debris->modelindex = gi.modelindex("models/objects/debris2/tris.md2");
        debris->movetype = MOVETYPE_BOUNCE;
        debris->solid = SOLID_NOT;
        debris->effects = effect_puff_trail;
        debris->takedamage = DAMAGE_NO;
        debris->velocity = {(random_unit() - 0.5f) * 1000, (random_unit() - 0.5f) * 1000, 500 * random_unit()};
        debris->avelocity = {(random_unit() - 0.5f) * 600, (random_unit() - 0.5f) * 600,
                             (random_unit() - 0.5f) * 600};
        debris->think = G_FreeEdict;
        debris->nextthink = level.time + 1 + 2 * random_unit();
        gi.linkentity(debris);
    }

    // An entity slot can be freed and reused, so the partner counts only if it is in use and
    // points back. ent may be either half; a base without a partner has no turret to take off the
    // list.
    Edict* partner = ent->partner && ent->partner->inuse && ent->partner->partner == ent ? ent->partner : nullptr;
    Edict* turret = is_class(ent, "turret_base") ? partner : ent;
    if (turret) {
        RemoveTurret(turret);
        // Rockets still in flight must not name a slot that is about to be reused.
        for (int i = 0; i < globals.num_edicts; ++i) {
            Edict* e = g_edicts + i;
            if (e->inuse && e->owner == turret && is_class(e, "turret_rocket")) e->owner = nullptr;
        }
    }
    if (partner) {
        partner->partner = nullptr;
        G_FreeEdict(partner);
    }
    ent->partner = nullptr;
    G_FreeEdict(ent);
}

// ---- turret shots ----

// A bullet credited to the turret's owner; the owner link is lifted for the
// shot so the owner is not exempt from his own turret's fire.
void fire_lead3(Edict* self, vec3 start, vec3 aimdir, int damage, int kick, int te_impact, int hspread, int vspread,
                int mod) {
    // The turret's owner may stand in the line of fire: the traces must not
    // pass through it, and the damage is credited to it.
    Edict* owner = self->owner;
    // The Quake II engine skips the owner of the entity a trace is run for, which is why the link
    // has to be null during trace_lead.
    self->owner = nullptr;
    LeadPath path = trace_lead(self, start, aimdir, hspread, vspread);
    const TraceResult& tr = path.tr;
    bool sky = tr.surface && (tr.surface->flags & surface_sky);
    if (!sky && tr.fraction < 1.0f && tr.ent) {
        if (tr.ent->takedamage) {
            T_Damage(tr.ent, self, owner ? owner : self, aimdir, tr.endpos, tr.plane.normal, damage, kick,
                     DAMAGE_BULLET, mod);
        } else if (!tr.surface || std::strncmp(tr.surface->name, "sky", 3) != 0) {
            gi.write_byte(msg_temp_effect);
            gi.write_byte(te_impact);
            gi.write_position(&tr.endpos);
            gi.write_dir(&tr.plane.normal);
            gi.multicast(&tr.endpos, dest_visible);
        }
    }

    lead_bubble_trail(path);

    // The damage may have destroyed the turret, and a freed slot must not get an owner back.
    if (self->inuse) self->owner = owner;
}

void fire_turretrocket(Edict* self, vec3 start, vec3 dir, float speed) {
    Edict* rocket = G_Spawn();
    rocket->classname = const_cast<char*>("turret_rocket");
    rocket->origin = start;
    rocket->old_origin = start;
    rocket->movedir = dir;
    vectoangles(dir, rocket->angles);
    rocket->velocity = dir * speed;
    rocket->movetype = MOVETYPE_FLYMISSILE;
    rocket->mins = vec3_origin;
    rocket->maxs = vec3_origin;
    rocket->solid = SOLID_BBOX;
    rocket->clipmask = mask_player_solid;
    rocket->effects = effect_puff_trail;
    rocket->modelindex = gi.modelindex("models/objects/t_rocket/tris.md2");
    // The turret, not its thrower, owns the rocket. Turret_Explode looks for this link and clears
    // it when the turret goes first.
    rocket->owner = self;
    rocket->dmg = 30;
    rocket->radius_dmg = 40;
    rocket->dmg_radius = 160;
    rocket->sound = gi.soundindex("weapons/turret/rockfly.wav");
    rocket->touch = rocket_touch;
    rocket->think = Turret_Rocket_Think;
    rocket->nextthink = level.time + 0.1f;
    gi.linkentity(rocket);
}

void Turret_Rocket_Think(Edict* ent) {
    // The shoves of up to 40 per axis add up from one think to the next, so a rocket can wander
    // further off the longer it flies. The model keeps its launch angles.
    ent->velocity.x += (random_unit() - 0.5f) * 80;
    ent->velocity.y += (random_unit() - 0.5f) * 80;
    ent->velocity.z += (random_unit() - 0.5f) * 80;
    ent->nextthink = level.time + 0.2f;
}
