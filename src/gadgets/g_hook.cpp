// The grappling hook: shot from the off hand, it bites into what it hits,
// reels its owner in on a rope the player can lengthen or shorten, wounds
// what can be hurt and draws its cable every frame.
#include "core/core.h"
#include "gadgets/gadgets.h"
#include "items/items.h"
#include "player/g_cmds_local.h"
#include "shared/shared.h"
#include "world/world.h"

namespace {

constexpr float hook_speed = 900;
constexpr int hook_damage = 15;
constexpr int hook_quad_damage = 60;
constexpr int hook_knockback = 100;
constexpr float rope_step = 40;
constexpr float rope_min = 40;
constexpr float rope_max = 2000;
constexpr float reel_per_think = 80;
constexpr float max_flight = 2000;
constexpr float pull_stiffness = 5;
constexpr float slack_before_braking = 10;
constexpr float cable_min_length = 64;
constexpr float think_interval = 0.1f;

void owner_sound(Edict* ent, const char* name) {
    gi.sound(ent, channel_any, gi.soundindex(name), 1, falloff_normal, 0);
}

// The hand the hook is shot from and pulled towards, by the owner's view.
vec3 hand_point(Edict* owner, float forward_offset, float side_offset) {
    vec3 forward, right;
    AngleVectors(owner->client->v_angle, &forward, &right, nullptr);
    vec3 offset{forward_offset, side_offset, float(owner->viewheight) - 8};
    vec3 result;
    P_ProjectSource2(owner->client, owner->origin, offset, forward, right, result);
    return result;
}

vec3 pull_hand(Edict* owner) { return hand_point(owner, 8, 8); }

// True while the owner is a playing client that still counts this hook as
// its own (a released hook is no longer the owner's; a camera plays no part).
bool owner_keeps(Edict* hook) {
    Edict* owner = hook->owner;
    return owner && owner->inuse && owner->client && !owner->client->is_camera &&
           owner->client->hook_entity == hook;
}

}  // namespace

void P_ProjectSource2(Client* client, vec3 point, vec3 distance, vec3 forward, vec3 right, vec3& result) {
    // The other hand: right-handed players shoot from the left and so on.
    int hand = client ? client->pers.hand : 0;
    if (hand == 0)
        distance.y = -distance.y;
    else if (hand == 2)
        distance.y = 0;
    G_ProjectSource(point, distance, forward, right, result);
}

void Cmd_Hook_f(Edict* ent) {
    if (!ent || !ent->client) return;
    Client* client = ent->client;
    const char* how = gi.argv(1);
    bool fixed = (client->hook_state == HOOK_HOLDING || client->hook_state == HOOK_PULLING) &&
                 client->hook_entity && client->hook_entity->inuse;

    if (Q_stricmp(how, "grow") == 0) {
        if (!fixed) return;
        Edict* hook = client->hook_entity;
        // The last step only reaches the longest rope.
        if (hook->hook_length > rope_max - rope_step)
            hook->hook_length = rope_max;
        else
            hook->hook_length += rope_step;
        owner_sound(ent, "misc/grapple/grow.wav");
        return;
    }
    if (Q_stricmp(how, "shrink") == 0) {
        if (!fixed) return;
        Edict* hook = client->hook_entity;
        if (hook->hook_length < rope_min + rope_step)
            hook->hook_length = rope_min;
        else
            hook->hook_length -= rope_step;
        owner_sound(ent, "misc/grapple/shrink.wav");
        return;
    }
    switch (client->hook_state) {
        case HOOK_NONE: Grapple_Fire(ent); break;
        case HOOK_FLYING:
        case HOOK_HOLDING:
            // The hook sees it is no longer wanted at its next think.
            client->hook_state = HOOK_NONE;
            client->hook_entity = nullptr;
            break;
        case HOOK_PULLING: client->hook_state = HOOK_HOLDING; break;
        default: break;
    }
}

void Grapple_Fire(Edict* ent) {
    Client* client = ent->client;
    // A player repeating the command gets no hook rather than taking the
    // slots the game needs.
    Edict* hook = spawn_for_command();
    if (!hook) return;

    vec3 forward;
    AngleVectors(client->v_angle, &forward, nullptr, nullptr);
    vec3 start = pull_hand(ent);

    hook->classname = const_cast<char*>("hook");
    hook->origin = start;
    hook->old_origin = start;
    hook->movedir = forward;
    vectoangles(forward, hook->angles);
    hook->velocity = forward * hook_speed;
    hook->movetype = MOVETYPE_FLYMISSILE;
    hook->clipmask = mask_shot;
    hook->solid = SOLID_BBOX;
    hook->mins = {};
    hook->maxs = {};
    hook->modelindex = gi.modelindex("models/objects/hook/tris.md2");
    hook->owner = ent;
    hook->dmg = client->quad_framenum > float(level.framenum) ? hook_quad_damage : hook_damage;
    hook->hook_length = 0;
    hook->enemy = nullptr;
    hook->touch = Grapple_Touch;
    hook->think = Grapple_Think;
    hook->nextthink = level.time + think_interval;
    gi.linkentity(hook);

    client->hook_state = HOOK_FLYING;
    client->hook_entity = hook;
    owner_sound(ent, "misc/grapple/fire.wav");
}

void Grapple_Touch(Edict* self, Edict* other, Plane* plane, Surface* surf) {
    Edict* owner = self->owner;
    if (other == owner) return;
    if (!owner_keeps(self)) {
        Grapple_Reset(self);
        return;
    }
    if (surf && (surf->flags & surface_sky)) {
        Grapple_Reset(self);
        return;
    }
    if (other && other->takedamage) {
        vec3 normal = plane ? plane->normal : vec3{};
        T_Damage(other, self, owner, self->velocity, self->origin, normal, self->dmg, hook_knockback, 0,
                 MOD_GRAPPLE);
        Grapple_Reset(self);
        return;
    }

    vec3 no_direction{};
    gi.write_byte(msg_temp_effect);
    gi.write_byte(fx_pellet_impact);
    gi.write_position(&self->origin);
    gi.write_dir(&no_direction);
    gi.multicast(&self->origin, dest_visible);

    self->hook_length = VectorLength(self->origin - pull_hand(owner));
    self->velocity = other ? other->velocity : vec3{};
    owner->client->hook_state = HOOK_PULLING;
    self->touch = nullptr;
    self->enemy = other;
    self->nextthink = level.time + think_interval;
    gi.sound(self, channel_any, gi.soundindex("misc/grapple/hit.wav"), 1, falloff_normal, 0);
}

void Grapple_Think(Edict* self) {
    // A hook whose owner left, or let go of it, withdraws.
    if (!owner_keeps(self)) {
        Grapple_Reset(self);
        return;
    }
    Edict* owner = self->owner;
    Client* client = owner->client;

    if (client->hook_state == HOOK_NONE || client->hook_state == HOOK_FLYING) {
        if (client->hook_state == HOOK_NONE || VectorLength(self->origin - owner->origin) > max_flight) {
            Grapple_Reset(self);
            return;
        }
        Grapple_DrawCable(self);
        self->nextthink = level.time + think_interval;
        return;
    }

    Edict* held = self->enemy;
    if (!held || !held->inuse || held->solid == SOLID_NOT || owner->deadflag != DEAD_NO ||
        owner->event == event_teleport) {
        Grapple_Reset(self);
        return;
    }
    // It rides on what it holds.
    self->velocity = held->velocity;

    if (client->hook_state == HOOK_PULLING) {
        if (self->hook_length > rope_min) {
            self->hook_length -= reel_per_think;
            gi.sound(self, channel_any, gi.soundindex("misc/grapple/shrink.wav"), 1, falloff_normal, 0);
        }
        // Fully reeled in (or bitten closer than that): hold.
        if (self->hook_length <= rope_min) {
            self->hook_length = rope_min;
            client->hook_state = HOOK_HOLDING;
        }
    }

    vec3 hand = pull_hand(owner);
    vec3 no_box{};
    TraceResult tr = gi.trace(&hand, &no_box, &no_box, &self->origin, owner, mask_solid);
    if (tr.fraction < 1) {
        Grapple_Reset(self);
        return;
    }

    vec3 v = self->origin - hand;
    float d = VectorLength(v);
    float pull = 0;
    if (d > self->hook_length) {
        float vv = DotProduct(v, v);
        float along = DotProduct(owner->velocity, v);
        vec3 p = v * (along / vv);
        float p_len = VectorLength(p);
        pull = (d - self->hook_length) * pull_stiffness;
        if (along >= 0) {
            pull = p_len >= pull ? 0 : pull - p_len;
        } else if (d > self->hook_length + slack_before_braking) {
            owner->velocity -= p;
        }
    }
    vec3 dir = v;
    VectorNormalize(dir);
    owner->velocity += dir * pull;

    Grapple_DrawCable(self);
    self->nextthink = level.time + think_interval;
}

void Grapple_DrawCable(Edict* self) {
    Edict* owner = self->owner;
    if (!owner || !owner->client) return;
    vec3 hand = hand_point(owner, 16, 16);
    if (VectorLength(self->origin - hand) < cable_min_length) return;
    vec3 hand_offset = hand - owner->origin;
    gi.write_byte(msg_temp_effect);
    gi.write_byte(fx_cable);
    gi.write_short(owner->number);
    gi.write_position(&owner->origin);
    gi.write_position(&self->origin);
    gi.write_position(&hand_offset);
    gi.multicast(&self->origin, dest_visible);
}

void Grapple_Reset(Edict* self) {
    Edict* owner = self->owner;
    if (owner && owner->inuse && owner->client) {
        // A hook the owner has let go of must not end the owner's next hook.
        Client* client = owner->client;
        if (client->hook_entity == self || client->hook_entity == nullptr) client->hook_state = HOOK_NONE;
        owner_sound(owner, "misc/grapple/reset.wav");
    }
    G_FreeEdict(self);
}
