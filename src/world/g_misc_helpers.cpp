// Ends of bodies and objects: thrown gibs and heads, explosions; and the
// teleporter destination pad.
#include <cstring>

#include "core/core.h"
#include "items/items.h"
#include "shared/shared.h"
#include "teams/teams.h"
#include "weapons/weapons.h"
#include "world/world.h"

namespace {

constexpr int anim_priority_death = 5;

const char* const teleporter_pad_model = "models/objects/dmspot/tris.md2";

void clamp_axis(float& value, float low, float high) {
    if (value < low) value = low;
    else if (value > high) value = high;
}

// Takes a turret off its list while the entity still exists, so this has to run before
// G_FreeEdict. The classname is tested first because it may be null.
void leave_turret_list(Edict* self) {
    if (self->classname && (Q_stricmp(self->classname, "rocket_turret") == 0 ||
                            Q_stricmp(self->classname, "laser_turret") == 0))
        RemoveTurret(self);
}

void explosion_effect(Edict* self, int effect) {
    // The order of these writes is the message format: message type, effect number, then position.
    // The multicast sends what has been written.
    gi.write_byte(msg_temp_effect);
    gi.write_byte(effect);
    gi.write_position(&self->origin);
    gi.multicast(&self->origin, dest_visible);
}

}  // namespace

// Mostly upward throw. With random_unit() at 0.5, x and y are 0 and z is 250; damage 49 scales
// that to 175, damage 50 to 300.
void VelocityForDamage(int damage, vec3& v) {
    v.x = (random_unit() - 0.5f) * 200.0f;
    v.y = (random_unit() - 0.5f) * 200.0f;
    v.z = 200.0f + 100.0f * random_unit();
    v *= damage < 50 ? 0.7f : 1.2f;
}

void ClipGibVelocity(Edict* ent) {
    clamp_axis(ent->velocity.x, -300, 300);
    clamp_axis(ent->velocity.y, -300, 300);
    // The lower limit is positive, so a gib leaves upwards even when the body was falling: -600
    // plus a throw of 300 gives -300, which becomes 200.
    clamp_axis(ent->velocity.z, 200, 500);
}

void gib_touch(Edict* self, Edict* /*other*/, Plane* plane, Surface* /*surf*/) {
    // Touches in the air are ignored. The first one with ground under the gib clears the callback,
    // so the landing sound plays at most once.
    if (!self->groundentity) return;
    self->touch = nullptr;
    if (plane) gi.sound(self, channel_voice, gi.soundindex("misc/fhit3.wav"), 1, falloff_normal, 0);
}

void gib_die(Edict* self, Edict* /*inflictor*/, Edict* /*attacker*/, int /*damage*/, vec3 /*point*/) {
    G_FreeEdict(self);
}

void ThrowGib(Edict* self, const char* gibname, int damage, int kind) {
    Edict* gib = G_SpawnDecoration();
    // Decorations can run out. The caller is not told, and the gib is simply not thrown.
    if (!gib) return;  // the level is full of things that matter more
    vec3 half = self->size * 0.5f;
    // Picks a random point inside the body's box. With absmin 0, size 32 and a random_unit() of
    // 0.75, the result is 0 + 16 + 8 = 24.
    for (int i = 0; i < 3; ++i)
        gib->origin[i] = self->absmin[i] + half[i] + (random_unit() - 0.5f) * 2.0f * half[i];

    gi.setmodel(gib, gibname);
    gib->effects |= effect_gib;
    gib->flags |= FL_NO_KNOCKBACK;
    gib->solid = SOLID_NOT;
    gib->classname = const_cast<char*>("gib");
    gib->die = gib_die;
    gib->takedamage = DAMAGE_YES;
    if (kind == 0) {
        gib->movetype = MOVETYPE_TOSS;
        gib->touch = gib_touch;
    } else {
        // A bouncing gib gets no touch callback, so it never plays the landing sound.
        gib->movetype = MOVETYPE_BOUNCE;
    }

    vec3 throw_velocity;
    // Damage is doubled, so the stronger throw begins at 25 points instead of 50.
    VelocityForDamage(2 * damage, throw_velocity);
    gib->velocity = self->velocity + throw_velocity;
    // Clipped after the body's velocity is added, so the limits hold for the sum.
    ClipGibVelocity(gib);

    gib->avelocity.x = random_unit() * 600.0f;
    gib->avelocity.y = random_unit() * 600.0f;
    gib->avelocity.z = random_unit() * 600.0f;

    gib->think = G_FreeEdict;
    // The added random time keeps gibs thrown together from all vanishing in the same frame.
    gib->nextthink = level.time + 2.0f + 2.0f * random_unit();
    gi.linkentity(gib);
}

// Turns the entity itself into the skull rather than spawning one, so a player's client stays
// attached to it.
void ThrowClientHead(Edict* self, int damage) {
    self->frame = 0;
    self->skinnum = 0;
    self->origin.z += 32;
    gi.setmodel(self, "models/objects/gibs/skull/tris.md2");
    // Assigned, not or-ed in: any other effect the player was showing ends here.
    self->effects = effect_gib;
    self->sound = 0;
    self->solid = SOLID_NOT;
    self->movetype = MOVETYPE_BOUNCE;
    self->flags |= FL_NO_KNOCKBACK;
    self->takedamage = DAMAGE_NO;
    self->mins = {-16, -16, 0};
    self->maxs = {16, 16, 16};

    vec3 throw_velocity;
    VelocityForDamage(damage, throw_velocity);
    self->velocity += throw_velocity;

    if (self->client) {
        // The frame is 0 by now, so the animation ends where it stands, and the death priority
        // marks it as a death animation.
        self->client->anim_end = self->frame;
        self->client->anim_priority = anim_priority_death;
    }
    gi.linkentity(self);
}

// Flags and techs are sent back first and return early, without an explosion. Everything else
// shows the effect and then either respawns as a map item or is freed.
void BecomeExplosion1(Edict* self) {
    // Damage may already have ended the entity (a crushed gib frees itself);
    // a cleared slot has nothing left to blow up.
    if (!self->inuse) return;
    if (self->classname) {
        for (int side = 1; side <= 2; ++side) {
            const char* flag_class = side == 1 ? "item_flag_team1" : "item_flag_team2";
            // strcmp is case-sensitive, so only the exact class name counts as a flag.
            if (std::strcmp(self->classname, flag_class) != 0) continue;
            CTFResetFlag(side);  // frees this entity
            bprintf2(print_high, "The %s flag has returned!\n", CTFTeamName(side));
            return;
        }
    }
    if (self->item && (self->item->flags & IT_TECH)) {
        CTFRespawnTech(self);
        return;
    }
    leave_turret_list(self);
    explosion_effect(self, fx_explosion);

    // Map items come back; a dropped item has no place of its own to return
    // to, so it goes away like any other object.
    constexpr int respawning_kinds = IT_WEAPON | IT_AMMO | IT_ARMOR | IT_POWERUP;
    bool dropped = self->spawnflags & (DROPPED_ITEM | DROPPED_PLAYER_ITEM);
    if (self->item && (self->item->flags & respawning_kinds) && !dropped) {
        DoRespawn(self);
        return;
    }
    G_FreeEdict(self);
}

// Has no item handling: whatever is passed in is freed, so the caller must not use it afterwards.
void BecomeExplosion2(Edict* self) {
    if (!self->inuse) return;
    leave_turret_list(self);
    explosion_effect(self, fx_explosion_b);
    G_FreeEdict(self);
}

void SP_misc_teleporter_dest(Edict* ent) {
    gi.setmodel(ent, teleporter_pad_model);
    ent->skinnum = 0;
    ent->solid = SOLID_BBOX;
    // The box lies wholly below the origin, from -24 to -16, which makes a pad 8 units thick.
    ent->mins = {-32, -32, -24};
    ent->maxs = {32, 32, -16};
    gi.linkentity(ent);
}
