// Entity physics by movement kind: stationary and noclip entities, pushers
// that carry and shove what they touch, the ballistic family, and the
// "step" kind of turrets, mines and the vortex. One frame is 0.1 s.
#include <cmath>

#include "core/core.h"
#include "shared/shared.h"
#include "world/world.h"

// Set by SV_Push just before it returns false and handed to the blocked callback by run_pusher.
// After a push that succeeds it still holds an older value.
Edict* obstacle;

namespace {

constexpr float frame_time = 0.1f;
constexpr float stop_speed = 100;
constexpr float ground_friction = 6;
constexpr float water_friction = 1;
constexpr float fly_friction = 0.2f;  // part of the vertical speed a flier loses per frame
constexpr float floor_normal_z = 0.7f;
constexpr float rotational_friction = 60;  // degrees per second, per frame
constexpr int max_bumps = 4;
constexpr int max_clip_planes = 5;
constexpr float bounce_rest_speed = 60;

// Result bits of a slide move.
constexpr int blocked_floor = 1;
constexpr int blocked_wall = 2;
// Has both the floor and the wall bit set, so a test for either one also matches a trapped entity.
constexpr int blocked_trapped = 3;
constexpr int blocked_corner = 7;

// Everything the current push moved, so that a blocked push can be undone.
struct PushedEntry {
    Edict* ent;
    vec3 origin;
    vec3 angles;
    int16_t delta_yaw;
};
constexpr int push_capacity = 1024;
PushedEntry pushed[push_capacity];
// Counts the records of a whole pusher team, not of one part. run_pusher resets it once, so a
// block on a later part also undoes the parts that moved before it.
int pushed_count;

void record_push(Edict* ent) {
    // The record never grows past its capacity; a push that would need more is fatal.
    if (pushed_count >= push_capacity) game_error("pushed_p > &pushed[MAX_EDICTS], memory corrupted");
    PushedEntry& p = pushed[pushed_count++];
    p.ent = ent;
    p.origin = ent->origin;
    p.angles = ent->angles;
    // A client's view turns through delta_angles, so this has to be saved beside the entity's own
    // angles; other entities store 0.
    p.delta_yaw = ent->client ? ent->client->delta_angles[1] : 0;
}

bool is_zero(vec3 v) { return v.x == 0 && v.y == 0 && v.z == 0; }

bool has_liquid(int contents) { return (contents & mask_liquid) != 0; }

// A clipmask of zero means "not set" and falls back to mask_solid.
int clip_mask_of(const Edict* ent) { return ent->clipmask ? ent->clipmask : mask_solid; }

float max_velocity() { return sv_maxvelocity ? sv_maxvelocity->value : 2000.0f; }
float gravity_setting() { return sv_gravity ? sv_gravity->value : 800.0f; }

// The move rounded to eighths of a unit, as the host sends positions.
// A move is tried again only after its impact removed what it hit; that
// clears the way long before this many tries.
constexpr int max_push_retries = 64;

vec3 snap_to_eighths(vec3 move) {
    for (int i = 0; i < 3; i++) {
        // Half is added away from zero, so dropping the fraction rounds to the nearest eighth: 3.3
        // gives 26.4, then 26.9, then 26, which is 3.25.
        float scaled = move[i] * 8.0f;
        scaled += scaled > 0 ? 0.5f : -0.5f;
        move[i] = 0.125f * float(clamped_int(double(scaled)));
    }
    return move;
}

// Boxes that only share a face do not overlap, so an entity standing flush against the pusher is
// not counted.
bool boxes_overlap(const Edict* e, vec3 mins, vec3 maxs) {
    for (int i = 0; i < 3; i++)
        if (e->absmin[i] >= maxs[i] || e->absmax[i] <= mins[i]) return false;
    return true;
}

bool is_linked(const Edict* e) { return e->area[0] != nullptr; }

// Maps a full circle to 65536 steps: 90 degrees is 16384. The mask wraps larger angles, and -90
// comes out as -16384 in 16 bits.
int16_t angle_to_short(float degrees) { return int16_t(clamped_int(double(degrees * 65536.0f / 360.0f)) & 65535); }

void run_noclip(Edict* ent) {
    // SV_RunThink returns false when the think ran, and it may have freed the entity, so there is
    // no movement in that frame.
    if (!SV_RunThink(ent)) return;
    VectorMA(ent->angles, frame_time, ent->avelocity, ent->angles);
    VectorMA(ent->origin, frame_time, ent->velocity, ent->origin);
    gi.linkentity(ent);
}

// Moves a team as one unit: first every part is pushed, and only if none is blocked do the thinks
// run.
void run_pusher(Edict* ent) {
    // A team slave is moved by its master.
    if (ent->flags & FL_TEAMSLAVE) return;

    pushed_count = 0;
    Edict* part;
    for (part = ent; part; part = part->teamchain) {
        if (is_zero(part->velocity) && is_zero(part->avelocity)) continue;
        vec3 move = part->velocity * frame_time;
        vec3 amove = part->avelocity * frame_time;
        // Leaving the loop here keeps part non-null, which is how the code below knows that the
        // push was blocked and by which part.
        if (!SV_Push(part, move, amove)) break;
    }

    if (part) {
        // Blocked: nothing moved; the thinks wait one frame and the blocked
        // part decides what happens to the obstacle.
        for (Edict* mv = ent; mv; mv = mv->teamchain)
            if (mv->nextthink > 0) mv->nextthink += frame_time;
        // Only the blocked part's callback is called, and only after SV_Push has put everything
        // back in place.
        if (part->blocked) part->blocked(part, obstacle);
        return;
    }
    // Thinks run after all parts have moved, so a think that changes one part's velocity cannot
    // split the team within a frame.
    for (part = ent; part; part = part->teamchain) SV_RunThink(part);
}

// The overbounce for ClipVelocity. Falling at 200 onto a flat floor, 1.0 leaves 0, 1.5 leaves 100
// upwards and 2.0 the full 200.
float bounce_factor(int movetype) {
    switch (movetype) {
    case MOVETYPE_BOUNCE: return 1.5f;
    case MOVETYPE_RICOCHET: return 2.0f;
    default: return 1.0f;
    }
}

bool gets_gravity(int movetype) {
    return movetype != MOVETYPE_FLY && movetype != MOVETYPE_FLYMISSILE && movetype != MOVETYPE_RICOCHET;
}

bool faces_after_bounce(const Edict* ent) {
    if (ent->movetype == MOVETYPE_RICOCHET) return true;
    if (ent->movetype != MOVETYPE_BOUNCE || !ent->classname) return false;
    return Q_stricmp(ent->classname, "arrow") == 0 || Q_stricmp(ent->classname, "poison_arrow") == 0;
}

// Judged on the velocity after the bounce. A bouncing entity that lands at 100 rebounds at 50 and
// comes to rest; at 130 it rebounds at 65 and goes on.
bool rests_on_floor(const Edict* ent) {
    if (ent->movetype == MOVETYPE_RICOCHET) return false;
    if (ent->movetype == MOVETYPE_BOUNCE) return ent->velocity.z < bounce_rest_speed;
    return true;
}

void run_toss(Edict* ent) {
    SV_RunThink(ent);
    if (!ent->inuse) return;  // the think removed it
    if (ent->flags & FL_TEAMSLAVE) return;

    // Upward speed releases the entity from its ground, so something knocked upwards flies again.
    if (ent->velocity.z > 0) {
        ent->groundentity = nullptr;
    } else if (ent->groundentity) {
        // A resting entity skips movement and the water check. If its ground has been freed, it
        // starts to fall instead.
        if (ent->groundentity->inuse) return;  // resting
        ent->groundentity = nullptr;
    }

    vec3 old_origin = ent->origin;
    SV_CheckVelocity(ent);
    if (gets_gravity(ent->movetype)) SV_AddGravity(ent);

    VectorMA(ent->angles, frame_time, ent->avelocity, ent->angles);
    TraceResult trace = SV_PushEntity(ent, ent->velocity * frame_time);
    // A touch callback during the move may have freed the entity, so nothing of it is used past
    // this point.
    if (!ent->inuse) return;

    if (trace.fraction < 1) {
        ClipVelocity(ent->velocity, trace.plane.normal, ent->velocity, bounce_factor(ent->movetype));
        if (faces_after_bounce(ent)) vectoangles(ent->velocity, ent->angles);
        // Only a surface flatter than about 45 degrees counts as floor; on anything steeper the
        // entity keeps the clipped velocity and slides on.
        if (trace.plane.normal.z > floor_normal_z && rests_on_floor(ent)) {
            ent->groundentity = trace.ent;
            ent->groundentity_linkcount = trace.ent ? trace.ent->linkcount : 0;
            ent->velocity = {};
            ent->avelocity = {};
        }
    }

    // The old water type is read before it is overwritten, so that crossing the surface shows as a
    // change. The splash sounds where the entity was on the way in, and where it is now on the way
    // out.
    bool was_in_liquid = has_liquid(ent->watertype);
    ent->watertype = gi.pointcontents(&ent->origin);
    bool in_liquid = has_liquid(ent->watertype);
    ent->waterlevel = in_liquid ? 1 : 0;
    if (!was_in_liquid && in_liquid)
        gi.positioned_sound(&old_origin, g_edicts, channel_any, gi.soundindex("misc/h2ohit1.wav"), 1,
                            falloff_normal, 0);
    else if (was_in_liquid && !in_liquid)
        gi.positioned_sound(&ent->origin, g_edicts, channel_any, gi.soundindex("misc/h2ohit1.wav"), 1,
                            falloff_normal, 0);

    // Slaves skip their own movement in this function, so the master has to carry them along and
    // link them again.
    for (Edict* slave = ent->teamchain; slave; slave = slave->teamchain) {
        slave->origin = ent->origin;
        gi.linkentity(slave);
    }
}

// Slows a vertical speed by control * factor, never past zero.
void damp_vertical(Edict* ent, float factor) {
    float speed = std::fabs(ent->velocity.z);
    // Below 100 units a second the loss is worked out as if the speed were 100, so slow movement
    // stops instead of fading forever.
    float control = speed < stop_speed ? stop_speed : speed;
    float kept = speed - control * factor;
    if (kept < 0) kept = 0;
    // Divides by the speed, so callers must rule out a vertical speed of 0 first. At 200 with
    // factor 0.2 the loss is 40, leaving four fifths.
    ent->velocity.z *= kept / speed;
}

void run_step(Edict* ent) {
    bool was_on_ground = ent->groundentity != nullptr;
    SV_CheckVelocity(ent);
    if (!is_zero(ent->avelocity)) SV_AddRotationalFriction(ent);

    bool landing_sound = false;
    bool swimming_deep = (ent->flags & FL_SWIM) && ent->waterlevel > 2;
    if (!was_on_ground && !(ent->flags & FL_FLY) && !swimming_deep) {
        // Measured before the move, because landing takes the fall speed away. With gravity 800,
        // only a fall faster than 80 units a second makes the sound.
        if (ent->velocity.z < gravity_setting() * -0.1f) landing_sound = true;
        if (ent->waterlevel == 0) SV_AddGravity(ent);
    }

    if ((ent->flags & FL_FLY) && ent->velocity.z != 0) damp_vertical(ent, fly_friction);
    if ((ent->flags & FL_SWIM) && ent->velocity.z != 0)
        damp_vertical(ent, frame_time * water_friction * float(ent->waterlevel));

    if (!is_zero(ent->velocity)) {
        // Needs health above zero, so a dead entity slides without this friction.
        if ((was_on_ground || (ent->flags & (FL_SWIM | FL_FLY))) && ent->health > 0) {
            float speed = std::sqrt(ent->velocity.x * ent->velocity.x + ent->velocity.y * ent->velocity.y);
            if (speed != 0) {
                float control = speed < stop_speed ? stop_speed : speed;
                // At speed 200 the loss is 200 * 0.1 * 6 = 120, leaving 80. At 50 the loss is
                // still 60, so the entity stops.
                float kept = speed - control * frame_time * ground_friction;
                if (kept < 0) kept = 0;
                kept /= speed;
                ent->velocity.x *= kept;
                ent->velocity.y *= kept;
            }
        }

        int mask = (ent->svflags & SVF_MONSTER) ? mask_walker_solid : mask_solid;
        SV_FlyMove(ent, frame_time, mask);
        if (!ent->inuse) return;  // removed by what it hit
        gi.linkentity(ent);
        G_TouchTriggers(ent);
        if (!ent->inuse) return;  // removed by a trigger

        // SV_FlyMove cleared the ground entity and set it again only on touching a floor, so this
        // is true just for a fresh landing.
        if (ent->groundentity && !was_on_ground && landing_sound)
            gi.sound(ent, channel_any, gi.soundindex("world/land.wav"), 1, falloff_normal, 0);
    }

    // Here the think comes after the move, whereas run_toss thinks first, so a step entity thinks
    // at its new position.
    SV_RunThink(ent);
}

}  // namespace

// Returns true when no think ran. Callers that ignore the result must check inuse themselves,
// since a think can free its entity.
bool SV_RunThink(Edict* ent) {
    float thinktime = ent->nextthink;
    if (thinktime <= 0) return true;
    // The small margin absorbs rounding in the float clock, so a think due in this frame does not
    // slip to the next.
    if (double(thinktime) > double(level.time) + 0.001) return true;
    // Cleared before the call, so that a think can schedule itself again; one that does not set
    // nextthink runs only once.
    ent->nextthink = 0;
    if (!ent->think) game_error("NULL ent->think");
    ent->think(ent);
    return false;
}

// Tells both sides of a collision. The moving entity gets the plane and surface, the one it hit
// gets null for both, so touch callbacks have to allow for a null plane.
void SV_Impact(Edict* e1, TraceResult* trace) {
    Edict* e2 = trace->ent;
    if (e1->touch && e1->solid != SOLID_NOT) e1->touch(e1, e2, &trace->plane, trace->surface);
    if (e2 && e2->touch && e2->solid != SOLID_NOT) e2->touch(e2, e1, nullptr, nullptr);
}

// The incoming vector is passed by value, so a caller may pass the same velocity as input and
// output.
int ClipVelocity(vec3 in, vec3 normal, vec3& out, float overbounce) {
    int blocked = 0;
    if (normal.z > 0) blocked |= blocked_floor;
    if (normal.z == 0) blocked |= blocked_wall;
    float backoff = DotProduct(in, normal) * overbounce;
    for (int i = 0; i < 3; i++) {
        out[i] = in[i] - normal[i] * backoff;
        // Tiny leftovers are set to 0, so rounding does not keep an entity creeping along a
        // surface.
        if (out[i] > -0.1f && out[i] < 0.1f) out[i] = 0;
    }
    return blocked;
}

// Limits each axis on its own, so the speed along a diagonal can still be higher than the limit.
void SV_CheckVelocity(Edict* ent) {
    float limit = max_velocity();
    for (int i = 0; i < 3; i++) {
        if (ent->velocity[i] > limit) ent->velocity[i] = limit;
        else if (ent->velocity[i] < -limit) ent->velocity[i] = -limit;
    }
}

void SV_AddGravity(Edict* ent) {
    // An entity with gravity 1 under the default 800 gains 80 units a second of downward speed per
    // frame.
    float pull = ent->gravity * gravity_setting();
    ent->velocity.z = float(double(ent->velocity.z) - double(pull) * 0.1);
}

void SV_AddRotationalFriction(Edict* ent) {
    // Turns the entity as well as slowing it, using the spin from before the slowdown. A spin of
    // 150 then drops to 90, 30 and 0, never reversing.
    VectorMA(ent->angles, frame_time, ent->avelocity, ent->angles);
    for (int i = 0; i < 3; i++) {
        float& a = ent->avelocity[i];
        if (a > 0) {
            a -= rotational_friction;
            if (a < 0) a = 0;
        } else {
            a += rotational_friction;
            if (a > 0) a = 0;
        }
    }
}

Edict* SV_TestEntityPosition(Edict* ent) {
    TraceResult trace = gi.trace(&ent->origin, &ent->mins, &ent->maxs, &ent->origin, ent, clip_mask_of(ent));
    // The world entity is returned only as a non-null "stuck" sign; it does not say what the
    // entity is stuck in.
    return trace.startsolid ? g_edicts : nullptr;
}

// Moves in a straight line up to the first hit and reports it to both sides. It does not change
// the velocity; that is up to the caller. The entity may be gone on return, so check inuse.
TraceResult SV_PushEntity(Edict* ent, vec3 push) {
    vec3 start = ent->origin;
    vec3 end = start + push;
    TraceResult trace;
    for (int retries = 0;; retries++) {
        trace = gi.trace(&start, &ent->mins, &ent->maxs, &end, ent, clip_mask_of(ent));
        ent->origin = trace.endpos;
        gi.linkentity(ent);
        if (trace.fraction == 1.0f) break;
        // Only a hit that the impact itself removes can clear the way; one
        // on a slot that was not in use (a stale or broken record) cannot.
        bool hit_in_use = trace.ent && trace.ent->inuse;
        SV_Impact(ent, &trace);
        // What it hit was removed: the way may be clear now, so move again.
        if (hit_in_use && !trace.ent->inuse && ent->inuse && retries < max_push_retries) {
            // The retry starts from the original place, so the whole push is done again instead of
            // the remainder.
            ent->origin = start;
            gi.linkentity(ent);
            continue;
        }
        break;
    }
    if (ent->inuse) G_TouchTriggers(ent);
    return trace;
}

// Moves the pusher first and then deals with everything in its way. On failure, all records since
// run_pusher reset the count are restored, so the caller sees an unmoved team.
bool SV_Push(Edict* pusher, vec3 move, vec3 amove) {
    move = snap_to_eighths(move);
    vec3 mins = pusher->absmin + move;
    vec3 maxs = pusher->absmax + move;

    // The axes of the reverse turn: projecting an offset onto them, as done below, rotates that
    // offset forward by amove.
    vec3 forward, right, up;
    AngleVectors(-amove, &forward, &right, &up);

    record_push(pusher);
    pusher->origin += move;
    pusher->angles += amove;
    gi.linkentity(pusher);

    for (int i = 1; i < globals.num_edicts; i++) {
        Edict* check = g_edicts + i;
        if (!check->inuse || !is_linked(check)) continue;
        if (check->movetype == MOVETYPE_PUSH || check->movetype == MOVETYPE_STOP ||
            check->movetype == MOVETYPE_NONE || check->movetype == MOVETYPE_NOCLIP)
            continue;

        // Riders are carried even if they do not overlap the new box, as when a lift sinks away
        // beneath them.
        bool riding = check->groundentity == pusher;
        if (!riding) {
            if (!boxes_overlap(check, mins, maxs)) continue;
            // An overlap of boxes is only a first guess; an entity that is not really stuck is
            // left alone.
            if (!SV_TestEntityPosition(check)) continue;
        }

        // A MOVETYPE_STOP pusher carries its riders but does not shove others; an entity in its
        // way blocks it at once.
        if (pusher->movetype == MOVETYPE_PUSH || riding) {
            record_push(check);
            check->origin += move;
            if (check->client) check->client->delta_angles[1] = int16_t(check->client->delta_angles[1] + angle_to_short(amove.y));

            // Turn it about the pusher.
            vec3 org = check->origin - pusher->origin;
            // The right axis points along negative y, hence the minus sign.
            vec3 turned{DotProduct(org, forward), -DotProduct(org, right), DotProduct(org, up)};
            check->origin += turned - org;

            if (!riding) check->groundentity = nullptr;

            if (!SV_TestEntityPosition(check)) {
                gi.linkentity(check);
                continue;
            }
            // Maybe it was only in the way of the old position: leave it there.
            check->origin -= move;
            if (!SV_TestEntityPosition(check)) {
                pushed_count--;
                continue;
            }
        }

        // Blocked: put everything back, last moved first.
        obstacle = check;
        for (int p = pushed_count - 1; p >= 0; p--) {
            PushedEntry& entry = pushed[p];
            entry.ent->origin = entry.origin;
            entry.ent->angles = entry.angles;
            if (entry.ent->client) entry.ent->client->delta_angles[1] = entry.delta_yaw;
            gi.linkentity(entry.ent);
        }
        return false;
    }

    // Triggers are touched only once the push has succeeded, so a move that gets undone sets
    // nothing off.
    for (int p = pushed_count - 1; p >= 0; p--) G_TouchTriggers(pushed[p].ent);
    return true;
}

// Slides along up to four surfaces in one frame, clipping the velocity at each. It clears the
// ground entity first, and only a floor hit during this move sets it again.
int SV_FlyMove(Edict* ent, float time, int mask) {
    ent->groundentity = nullptr;
    vec3 planes[max_clip_planes];
    int numplanes = 0;
    int blocked = 0;
    vec3 primal_velocity = ent->velocity;
    vec3 original_velocity = ent->velocity;
    float time_left = time;

    for (int bump = 0; bump < max_bumps; bump++) {
        vec3 end = ent->origin + ent->velocity * time_left;
        TraceResult trace = gi.trace(&ent->origin, &ent->mins, &ent->maxs, &end, ent, mask);

        if (trace.allsolid) {
            ent->velocity = {};
            return blocked_trapped;
        }
        // Real progress was made, so planes hit earlier no longer confine the entity, and clipping
        // starts afresh from the current velocity.
        if (trace.fraction > 0) {
            ent->origin = trace.endpos;
            original_velocity = ent->velocity;
            numplanes = 0;
        }
        if (trace.fraction == 1) break;

        Edict* hit = trace.ent;
        if (trace.plane.normal.z > floor_normal_z) {
            blocked |= blocked_floor;
            // Only brush models become ground here; standing on a box entity sets the floor bit
            // but no ground entity.
            if (hit && hit->solid == SOLID_BSP) {
                ent->groundentity = hit;
                ent->groundentity_linkcount = hit->linkcount;
            }
        }
        if (trace.plane.normal.z == 0) blocked |= blocked_wall;

        SV_Impact(ent, &trace);
        if (!ent->inuse) break;

        // Keeps the unused part of the frame: after a hit at a quarter of 0.1 seconds, 0.075 is
        // left.
        time_left -= time_left * trace.fraction;

        if (numplanes >= max_clip_planes) {
            ent->velocity = {};
            return blocked_trapped;
        }
        planes[numplanes++] = trace.plane.normal;

        vec3 new_velocity;
        int i;
        for (i = 0; i < numplanes; i++) {
            // Tries each plane in turn, looking for a clipped velocity that does not lead back
            // into any of the others.
            ClipVelocity(original_velocity, planes[i], new_velocity, 1);
            int j;
            for (j = 0; j < numplanes; j++) {
                if (j == i || VectorCompare(planes[i], planes[j])) continue;
                if (DotProduct(new_velocity, planes[j]) < 0) break;
            }
            if (j == numplanes) break;
        }

        if (i != numplanes) {
            ent->velocity = new_velocity;
        } else {
            // No single plane gave a way out. With exactly two planes the entity can still slide
            // along the line where they meet; with any other number it is stuck in a corner and
            // stops.
            if (numplanes != 2) {
                ent->velocity = {};
                return blocked_corner;
            }
            vec3 crease;
            CrossProduct(planes[0], planes[1], crease);
            float d = DotProduct(crease, ent->velocity);
            ent->velocity = crease * d;
        }

        // Stops once the velocity no longer has a part along the original direction, which
        // prevents shaking back and forth in a tight corner.
        if (DotProduct(ent->velocity, primal_velocity) <= 0) {
            ent->velocity = {};
            return blocked;
        }
    }
    return blocked;
}

void G_RunEntity(Edict* ent) {
    // Runs every frame before the movement, whatever nextthink says; the viper bomb uses it to
    // turn its nose.
    if (ent->prethink) ent->prethink(ent);

    switch (ent->movetype) {
    case MOVETYPE_NONE:
    case MOVETYPE_THINK:
        SV_RunThink(ent);
        break;
    case MOVETYPE_NOCLIP:
        run_noclip(ent);
        break;
    case MOVETYPE_PUSH:
    case MOVETYPE_STOP:
        run_pusher(ent);
        break;
    case MOVETYPE_STEP:
        run_step(ent);
        break;
    // Walking is the player movement's kind; anything else that walks (a
    // corpse copied from a player) falls and rests as a tossed entity does.
    case MOVETYPE_WALK:
    case MOVETYPE_FLY:
    case MOVETYPE_TOSS:
    case MOVETYPE_FLYMISSILE:
    case MOVETYPE_BOUNCE:
    case MOVETYPE_RICOCHET:
        run_toss(ent);
        break;
    default:
        game_error("SV_Physics: bad movetype %i", ent->movetype);
    }
}
