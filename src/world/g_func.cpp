// Moving brushes: the shared move engine (linear, accelerated and angular
// moves), platforms, buttons, sliding, rotating and secret doors, and water
// volumes. Trains, timers, conveyors, rotating objects and kill boxes are in
// g_func_train.cpp.
#include <cmath>
#include <cstring>

#include "bots/bots.h"
#include "core/core.h"
#include "items/items.h"
#include "shared/shared.h"
#include "world/g_func_local.h"
#include "world/world.h"

namespace {

// One think step. The factor 10 that turns a per-frame distance into a velocity is the inverse of
// this value, so the two must change together.
constexpr float frame_time = 0.1f;

// Platform spawn flags.
constexpr int PLAT_LOW_TRIGGER = 1;

// Door spawn flags.
constexpr int DOOR_START_OPEN = 1;
constexpr int DOOR_REVERSE = 2;
constexpr int DOOR_CRUSHER = 4;
constexpr int DOOR_TOGGLE = 32;
constexpr int DOOR_ANIM_ALL = 16;
constexpr int DOOR_ANIM_ALL_FAST = 64;
// Bit 64 has two meanings: a sliding door reads it as the fast animation, a rotating door as the x
// axis. SP_func_door_rotating therefore tests only DOOR_ANIM_ALL.
constexpr int DOOR_X_AXIS = 64;
constexpr int DOOR_Z_AXIS = 128;

// Secret door spawn flags.
constexpr int SECRET_ALWAYS_SHOOT = 1;
// The value 2 is also used in arithmetic: SP_func_door_secret computes 1 - 2 = -1 from it to flip
// the side.
constexpr int SECRET_FIRST_LEFT = 2;
constexpr int SECRET_FIRST_DOWN = 4;

bool is_bot(const Edict* ent) { return ent->classname && std::strcmp(ent->classname, "bot") == 0; }

bool is_class(const Edict* ent, const char* classname) {
    return ent->classname && std::strcmp(ent->classname, classname) == 0;
}

// How far a brush travels along its direction: its extent along the move, less the lip.
float travel_along(const Edict* ent, int lip) {
    // Absolute components keep the extent positive for moves towards negative coordinates: a brush
    // 64 wide moving along -x with a lip of 8 travels 56. The size must already be known, so
    // callers run as_moving_brush first.
    vec3 abs_movedir{std::fabs(ent->movedir.x), std::fabs(ent->movedir.y), std::fabs(ent->movedir.z)};
    return DotProduct(abs_movedir, ent->size) - float(lip);
}

// Move info of a mover that travels between pos1 and pos2 without turning.
void set_linear_moveinfo(Edict* ent) {
    // Copies pos1 and pos2 as they stand, so any swap for a start-open mover has to be done before
    // the call.
    MoveInfo& mi = ent->moveinfo;
    mi.speed = ent->speed;
    mi.accel = ent->accel;
    mi.decel = ent->decel;
    mi.wait = ent->wait;
    mi.start_origin = ent->pos1;
    mi.start_angles = ent->angles;
    mi.end_origin = ent->pos2;
    mi.end_angles = ent->angles;
}

void door_sounds(Edict* ent) {
    ent->moveinfo.sound_start = gi.soundindex("doors/dr1_strt.wav");
    ent->moveinfo.sound_middle = gi.soundindex("doors/dr1_mid.wav");
    ent->moveinfo.sound_end = gi.soundindex("doors/dr1_end.wav");
}

void as_moving_brush(Edict* ent, int movetype) {
    ent->movetype = movetype;
    ent->solid = SOLID_BSP;
    if (ent->model) gi.setmodel(ent, ent->model);
}

// The entity whose frame runs a team's moves.
Edict* team_master_of(Edict* ent) { return (ent->flags & FL_TEAMSLAVE) && ent->teammaster ? ent->teammaster : ent; }

}  // namespace

// ==== sounds and crushing ====

void mover_start_sound(Edict* ent) {
    // Only the master of a team makes noise; otherwise a door of two halves would play everything
    // twice.
    if (ent->flags & FL_TEAMSLAVE) return;
    if (ent->moveinfo.sound_start)
        gi.sound(ent, channel_voice | channel_everywhere, ent->moveinfo.sound_start, 1, falloff_static, 0);
    // The middle sound stays on the entity for the length of the move, until mover_end_sound sets
    // it back to 0.
    ent->sound = ent->moveinfo.sound_middle;
}

void mover_end_sound(Edict* ent) {
    if (ent->flags & FL_TEAMSLAVE) return;
    if (ent->moveinfo.sound_end)
        gi.sound(ent, channel_voice | channel_everywhere, ent->moveinfo.sound_end, 1, falloff_static, 0);
    ent->sound = 0;
}

void crush(Edict* mover, Edict* victim, int damage) {
    T_Damage(victim, mover, mover, vec3_origin, victim->origin, vec3_origin, damage, 1, 0, MOD_CRUSH);
}

// True means the blocker was dealt with here and the mover simply carries on. False is returned
// for clients only, and the caller then applies its own damage and decides about reversing.
bool crush_non_client(Edict* mover, Edict* other) {
    if (other->client) return false;
    // The damage may already have removed it (a gib frees itself), and its
    // slot may even hold something new by now: only a survivor explodes.
    const char* classname = other->classname;
    crush(mover, other, 100000);
    if (other->inuse && other->classname == classname) BecomeExplosion1(other);
    return true;
}

// ==== linear moves ====

void Move_Done(Edict* ent) {
    // The velocity is cleared before the callback runs, so that a callback which starts another
    // move does not have its new velocity wiped.
    ent->velocity = {};
    if (ent->moveinfo.endfunc) ent->moveinfo.endfunc(ent);
}

void Move_Final(Edict* ent) {
    if (ent->moveinfo.remaining_distance == 0) {
        Move_Done(ent);
        return;
    }
    // The rest is covered in exactly one frame: with 6 units left the velocity is 60 for 0.1
    // seconds, which lands on the destination instead of overshooting it.
    ent->velocity = ent->moveinfo.dir * (ent->moveinfo.remaining_distance * 10);
    ent->think = Move_Done;
    ent->nextthink = level.time + frame_time;
}

void Move_Begin(Edict* ent) {
    MoveInfo& mi = ent->moveinfo;
    // Less than a full frame of travel is left, so the whole-frame part would be zero frames long.
    if (mi.speed * frame_time >= mi.remaining_distance) {
        Move_Final(ent);
        return;
    }
    ent->velocity = mi.dir * mi.speed;
    // Runs at full speed for the whole frames that fit and leaves the remainder to Move_Final. For
    // 56 units at speed 200, floor(2.8) gives 2 frames and 40 units, and the last 16 are done at
    // 160.
    float frames = std::floor(mi.remaining_distance / mi.speed * 10);
    mi.remaining_distance -= frames * mi.speed * frame_time;
    ent->nextthink = level.time + frames * frame_time;
    ent->think = Move_Final;
}

// Entry point of every linear move: it stores direction, distance and callback, then picks one of
// two engines. The callback runs once the destination is reached, and a new call replaces a move
// still under way together with its callback.
void Move_Calc(Edict* ent, vec3 dest, void (*func)(Edict*)) {
    MoveInfo& mi = ent->moveinfo;
    ent->velocity = {};
    mi.dir = dest - ent->origin;
    mi.remaining_distance = VectorNormalize(mi.dir);
    mi.endfunc = func;

    // Equal speed, acceleration and deceleration mean a constant-speed move in units per second.
    // Any difference selects the accelerated engine, which reads the same fields as units per
    // frame.
    if (mi.speed == mi.accel && mi.speed == mi.decel) {
        // On the team's own turn the move can start at once. When something else triggered it,
        // such as a player's touch, the start is left to the mover's think one frame later.
        if (level.current_entity == team_master_of(ent)) {
            Move_Begin(ent);
        } else {
            ent->nextthink = level.time + frame_time;
            ent->think = Move_Begin;
        }
    } else {
        // Zero is the signal for Think_AccelMove to plan the speed profile afresh on its first
        // run.
        mi.current_speed = 0;
        ent->think = Think_AccelMove;
        ent->nextthink = level.time + frame_time;
    }
}

// ==== accelerated moves (speeds in units per frame) ====

namespace {

// Distance covered while the speed climbs to the target in steps of rate, one step a frame. For
// target 20 and rate 5 it is 20 * (4 + 1) / 2 = 50, the sum of 5, 10, 15 and 20. Braking uses the
// same sum in reverse.
float acceleration_distance(float target, float rate) { return target * ((target / rate) + 1) / 2; }

}  // namespace

void plat_CalcAcceleratedMove(MoveInfo* mi) {
    mi->move_speed = mi->speed;
    // Less than one acceleration step is left, so there is no profile to plan: the speed becomes
    // the whole remaining distance.
    if (mi->remaining_distance < mi->accel) {
        mi->current_speed = mi->remaining_distance;
        return;
    }
    float accel_dist = acceleration_distance(mi->speed, mi->accel);
    float decel_dist = acceleration_distance(mi->speed, mi->decel);
    mi->decel_distance = decel_dist;
    if (mi->remaining_distance - accel_dist - decel_dist < 0) {
        // Too short to reach full speed: the peak where acceleration meets deceleration.
        float f = (mi->accel + mi->decel) / (mi->accel * mi->decel);
        // Solves for the speed whose acceleration and braking distances add up to the remaining
        // distance. With both rates 5 and 60 units to go, f is 0.4 and the peak is (14 - 2) / 0.8
        // = 15: 30 units up and 30 down.
        mi->move_speed = (std::sqrt(4 + 8 * f * mi->remaining_distance) - 2) / (2 * f);
        mi->decel_distance = acceleration_distance(mi->move_speed, mi->decel);
    }
}

// Chooses the speed for the coming frame only; Think_AccelMove does the moving. If the mover is at
// full speed and braking is more than a frame away, no branch applies and the speed stays as it
// is.
void plat_Accelerate(MoveInfo* mi) {
    // Braking.
    if (mi->remaining_distance <= mi->decel_distance) {
        // At exactly the braking distance the speed is held for one more frame, because that
        // distance includes a frame at the peak: from a peak of 15 with rate 5, the last 30 units
        // go 15, 10, 5.
        if (mi->remaining_distance < mi->decel_distance) {
            // The previous frame already contained the start of braking and worked out the speed
            // to follow it; that value is used once in place of a full braking step.
            if (mi->next_speed) {
                mi->current_speed = mi->next_speed;
                mi->next_speed = 0;
                return;
            }
            // Subtracting only while the speed is above the rate keeps it greater than zero. A
            // speed of 0 would make Think_AccelMove plan the move again from the start.
            if (mi->current_speed > mi->decel) mi->current_speed -= mi->decel;
        }
        return;
    }

    // At full speed, braking starts within this frame.
    if (mi->current_speed == mi->move_speed && mi->remaining_distance - mi->current_speed < mi->decel_distance) {
        // p1 is travelled before braking is due and p2 after it, and only the share of p2 counts
        // as braking. At speed 20, rate 5, braking distance 50 and 62 units left, p1 is 12 and p2
        // is 8, so the next speed is 20 - 5 * 8 / 20 = 18.
        float p1 = mi->remaining_distance - mi->decel_distance;
        float p2 = mi->move_speed * (1.0f - (p1 / mi->move_speed));
        float distance = p1 + p2;
        mi->current_speed = mi->move_speed;
        mi->next_speed = mi->move_speed - mi->decel * (p2 / distance);
        return;
    }

    // Speeding up.
    if (mi->current_speed < mi->speed) {
        float old_speed = mi->current_speed;
        mi->current_speed += mi->accel;
        if (mi->current_speed > mi->speed) mi->current_speed = mi->speed;
        if (mi->remaining_distance - mi->current_speed >= mi->decel_distance) return;

        // Braking starts within this frame: blend the two speeds.
        float p1 = mi->remaining_distance - mi->decel_distance;
        // The stretch before braking is taken at the average of the old speed and the peak, the
        // stretch after it at the peak. The speed for the frame is the mean of both, weighted by
        // distance.
        float s1 = (old_speed + mi->move_speed) / 2.0f;
        float p2 = mi->move_speed * (1.0f - (p1 / s1));
        float distance = p1 + p2;
        mi->current_speed = (s1 * (p1 / distance)) + (mi->move_speed * (p2 / distance));
        mi->next_speed = mi->move_speed - mi->decel * (p2 / distance);
    }
}

void Think_AccelMove(Edict* ent) {
    MoveInfo& mi = ent->moveinfo;
    // Accounts for the distance covered since the last think, at the speed chosen then. On the
    // first run that speed is 0 and nothing is subtracted, so this must come before a new speed is
    // picked.
    mi.remaining_distance -= mi.current_speed;
    if (mi.current_speed == 0) plat_CalcAcceleratedMove(&mi);  // starting, or restarted after a block
    plat_Accelerate(&mi);

    // The coming frame would reach or pass the destination, so Move_Final covers the exact rest
    // instead.
    if (mi.remaining_distance <= mi.current_speed) {
        Move_Final(ent);
        return;
    }
    ent->velocity = mi.dir * (mi.current_speed * 10);
    ent->nextthink = level.time + frame_time;
    ent->think = Think_AccelMove;
}

// ==== angular moves ====

void AngleMove_Done(Edict* ent) {
    ent->avelocity = {};
    if (ent->moveinfo.endfunc) ent->moveinfo.endfunc(ent);
}

namespace {

// The target depends on the state alone, so callers must set MOVER_UP or MOVER_DOWN before
// AngleMove_Calc. Any state other than MOVER_UP turns the door back to its start angles.
vec3 angle_destination(const Edict* ent) {
    return ent->moveinfo.state == MOVER_UP ? ent->moveinfo.end_angles : ent->moveinfo.start_angles;
}

}  // namespace

void AngleMove_Final(Edict* ent) {
    // Measured again from the present angles, so whatever the whole frames left over is made up in
    // this last frame.
    vec3 move = angle_destination(ent) - ent->angles;
    if (move == vec3_origin) {
        AngleMove_Done(ent);
        return;
    }
    ent->avelocity = move * 10;
    ent->think = AngleMove_Done;
    ent->nextthink = level.time + frame_time;
}

void AngleMove_Begin(Edict* ent) {
    vec3 destdelta = angle_destination(ent) - ent->angles;
    float len = VectorLength(destdelta);
    // A speed of zero or less gives a travel time of 0, which avoids the division and makes the
    // turn in a single frame.
    float traveltime = ent->moveinfo.speed > 0 ? len / ent->moveinfo.speed : 0;
    if (traveltime < frame_time) {
        AngleMove_Final(ent);
        return;
    }
    // Turning 90 degrees at speed 120 takes 0.75 seconds: 7 whole frames cover 84 degrees, and
    // AngleMove_Final turns the last 6 in one frame.
    float frames = std::floor(traveltime / frame_time);
    ent->avelocity = destdelta * (1.0f / traveltime);
    ent->nextthink = level.time + frames * frame_time;
    ent->think = AngleMove_Final;
}

// The angular counterpart of Move_Calc, with the same rule for starting at once or a frame later.
// It has no accelerated form: accel and decel play no part in a turn.
void AngleMove_Calc(Edict* ent, void (*func)(Edict*)) {
    ent->avelocity = {};
    ent->moveinfo.endfunc = func;
    if (level.current_entity == team_master_of(ent)) {
        AngleMove_Begin(ent);
    } else {
        ent->nextthink = level.time + frame_time;
        ent->think = AngleMove_Begin;
    }
}

// ==== team speed matching ====

void Think_CalcMoveSpeed(Edict* self) {
    if (self->flags & FL_TEAMSLAVE) return;  // the master does the whole team

    // The member with the shortest way sets the time, at the master's speed, and the others are
    // sped up to arrive with it. With a master travelling 56 at speed 200 and a slave travelling
    // 112, the time is 0.28 and the slave gets speed 400.
    float shortest = std::fabs(self->moveinfo.distance);
    for (Edict* ent = self->teamchain; ent; ent = ent->teamchain) {
        float dist = std::fabs(ent->moveinfo.distance);
        if (dist < shortest) shortest = dist;
    }
    // A member that does not travel at all gives no time to match.
    if (shortest < 0.001f || self->moveinfo.speed <= 0) return;

    float time = shortest / self->moveinfo.speed;
    for (Edict* ent = self; ent; ent = ent->teamchain) {
        MoveInfo& mi = ent->moveinfo;
        float newspeed = std::fabs(mi.distance) / time;
        float ratio = mi.speed != 0 ? newspeed / mi.speed : 1;
        // Rates equal to the speed are assigned rather than scaled, because Move_Calc tests for
        // exact equality and a rounding difference would switch the mover to the accelerated
        // engine.
        if (mi.accel == mi.speed) mi.accel = newspeed;
        else mi.accel *= ratio;
        if (mi.decel == mi.speed) mi.decel = newspeed;
        else mi.decel *= ratio;
        mi.speed = newspeed;
    }
}

// ==== platforms ====

void plat_go_down(Edict* ent);

void plat_hit_bottom(Edict* ent) {
    mover_end_sound(ent);
    ent->moveinfo.state = MOVER_BOTTOM;
}

void plat_go_down(Edict* ent) {
    mover_start_sound(ent);
    ent->moveinfo.state = MOVER_DOWN;
    Move_Calc(ent, ent->moveinfo.end_origin, plat_hit_bottom);
}

// The platform goes back down after 3 seconds unless Touch_Plat_Center moves that moment.
void plat_hit_top(Edict* ent) {
    mover_end_sound(ent);
    ent->moveinfo.state = MOVER_TOP;
    ent->think = plat_go_down;
    ent->nextthink = level.time + 3;
}

// For platforms the start is the top and the end is the bottom, the reverse of what a door's up
// and down use.
void plat_go_up(Edict* ent) {
    mover_start_sound(ent);
    ent->moveinfo.state = MOVER_UP;
    Move_Calc(ent, ent->moveinfo.start_origin, plat_hit_top);
}

void plat_blocked(Edict* self, Edict* other) {
    if (crush_non_client(self, other)) return;
    // A client is hurt and the platform turns back; the callback of the interrupted move is
    // replaced by that of the new one.
    crush(self, other, self->dmg);
    if (self->moveinfo.state == MOVER_UP) plat_go_down(self);
    else if (self->moveinfo.state == MOVER_DOWN) plat_go_up(self);
}

void Use_Plat(Edict* ent, Edict* /*other*/, Edict* /*activator*/) {
    if (ent->nextthink > 0) return;  // already on its way
    plat_go_down(ent);
}

// The touched entity is the trigger, and its enemy field leads to the platform. While the platform
// is moving, neither state below matches and the touch does nothing.
void Touch_Plat_Center(Edict* ent, Edict* other, Plane* /*plane*/, Surface* /*surf*/) {
    if (!other->client || other->health <= 0) return;
    Edict* plat = ent->enemy;
    if (!plat) return;
    if (plat->moveinfo.state == MOVER_BOTTOM) {
        // With dntg set, a human's ride also lays bot nodes when none is found near. This comes
        // before plat_go_up, while the platform's state is still MOVER_BOTTOM.
        if (dntg && dntg->value && !is_bot(other) && !Bot_FindNode(other, NODE_PLAT, 120)) {
            Bot_PlacePlatNodes(other, plat);
            nprintf(print_high, "Plat nodes placed and connected!\n");
        }
        plat_go_up(plat);
    } else if (plat->moveinfo.state == MOVER_TOP) {
        plat->nextthink = level.time + 1;  // stays up while someone stands on it
    }
}

void plat_spawn_inside_trigger(Edict* ent) {
    Edict* trigger = G_Spawn();
    trigger->touch = Touch_Plat_Center;
    trigger->movetype = MOVETYPE_NONE;
    trigger->solid = SOLID_TRIGGER;
    trigger->enemy = ent;

    // The platform's box where it was built (its top position).
    vec3 lo = ent->pos1 + ent->mins;
    vec3 hi = ent->pos1 + ent->maxs;
    // The trigger is inset 25 units on each side, so brushing the edge does not call the platform.
    // Its bounds are world coordinates, as the trigger's own origin is never set.
    vec3 tmin{lo.x + 25, lo.y + 25, 0};
    vec3 tmax{hi.x - 25, hi.y - 25, hi.z + 8};
    // With the default lip of 8 the bottom of the trigger is the surface of the lowered platform.
    // For a top at 100 and a travel of 128, the trigger spans 108 - 136 = -28 up to 108, or only
    // -28 to -20 with the low trigger flag.
    tmin.z = tmax.z - (ent->pos1.z - ent->pos2.z + float(st.lip));
    if (ent->spawnflags & PLAT_LOW_TRIGGER) tmax.z = tmin.z + 8;
    for (int i = 0; i < 2; i++) {
        // On a platform 50 units wide or less the insets meet or cross, so a strip one unit wide
        // from the middle is used instead. A width of 40 would give 25 to 15 and becomes 20 to 21.
        if (tmax[i] - tmin[i] <= 0) {
            tmin[i] = (lo[i] + hi[i]) * 0.5f;
            tmax[i] = tmin[i] + 1;
        }
    }
    trigger->mins = tmin;
    trigger->maxs = tmax;
    gi.linkentity(trigger);
}

void SP_func_plat(Edict* ent) {
    ent->angles = {};
    as_moving_brush(ent, MOVETYPE_PUSH);
    ent->blocked = plat_blocked;

    // Map values are per second and the accelerated engine works per frame: a speed of 200 becomes
    // 20. The defaults differ from each other, so Move_Calc picks the accelerated engine.
    ent->speed = ent->speed ? ent->speed * 0.1f : 20;
    ent->accel = ent->accel ? ent->accel * 0.1f : 5;
    ent->decel = ent->decel ? ent->decel * 0.1f : 5;
    if (!ent->dmg) ent->dmg = 2;
    if (!st.lip) st.lip = 8;

    // The platform is built in its raised position, so pos1 is the top. Both positions must be set
    // before the trigger is made, since its height comes from them.
    ent->pos1 = ent->origin;
    ent->pos2 = ent->origin;
    if (st.height) ent->pos2.z -= float(st.height);
    else ent->pos2.z -= (ent->maxs.z - ent->mins.z) - float(st.lip);

    ent->use = Use_Plat;
    plat_spawn_inside_trigger(ent);

    if (ent->targetname) {
        // This state also keeps the inside trigger from acting, since that reacts only to a
        // platform at the bottom or top. The first use sends the platform down, and from then on
        // it can be ridden.
        ent->moveinfo.state = MOVER_UP;  // waits at the top until used
    } else {
        ent->origin = ent->pos2;
        ent->moveinfo.state = MOVER_BOTTOM;
    }
    gi.linkentity(ent);

    set_linear_moveinfo(ent);
    ent->moveinfo.sound_start = gi.soundindex("plats/pt1_strt.wav");
    ent->moveinfo.sound_middle = gi.soundindex("plats/pt1_mid.wav");
    ent->moveinfo.sound_end = gi.soundindex("plats/pt1_end.wav");
}

// ==== buttons ====

void button_done(Edict* self) {
    self->moveinfo.state = MOVER_BOTTOM;
    self->effects &= ~uint32_t(effect_anim23);
    self->effects |= effect_anim01;
}

void button_return(Edict* self) {
    self->moveinfo.state = MOVER_DOWN;
    Move_Calc(self, self->moveinfo.start_origin, button_done);
    self->frame = 0;
    // A shootable button can be hit again as soon as it starts back, not only once it has arrived.
    if (self->health) self->takedamage = DAMAGE_YES;
}

void button_wait(Edict* self) {
    self->moveinfo.state = MOVER_TOP;
    self->effects &= ~uint32_t(effect_anim01);
    self->effects |= effect_anim23;
    // Targets fire when the button is fully pressed, not at the touch or shot that started it.
    G_UseTargets(self, self->activator);
    self->frame = 1;
    // With a negative wait no return is scheduled; the button stays in MOVER_TOP, where
    // button_fire ignores further presses.
    if (self->moveinfo.wait >= 0) {
        self->nextthink = level.time + self->moveinfo.wait;
        self->think = button_return;
    }
}

void button_fire(Edict* self) {
    // Presses are ignored on the way in and while held, but one during the return is accepted and
    // sends the button in again.
    if (self->moveinfo.state == MOVER_UP || self->moveinfo.state == MOVER_TOP) return;
    self->moveinfo.state = MOVER_UP;
    if (self->moveinfo.sound_start && !(self->flags & FL_TEAMSLAVE))
        gi.sound(self, channel_voice | channel_everywhere, self->moveinfo.sound_start, 1, falloff_static, 0);
    Move_Calc(self, self->moveinfo.end_origin, button_wait);
}

void button_use(Edict* self, Edict* /*other*/, Edict* activator) {
    self->activator = activator;
    button_fire(self);
}

void button_touch(Edict* self, Edict* other, Plane* /*plane*/, Surface* /*surf*/) {
    if (!other->client || other->health <= 0) return;
    self->activator = other;
    button_fire(self);
}

void button_killed(Edict* self, Edict* /*inflictor*/, Edict* attacker, int /*damage*/, vec3 /*point*/) {
    self->activator = attacker;
    // Health is refilled for the next press, and damage stays off until button_return so that
    // further shots do not fire it again.
    self->health = self->max_health;
    self->takedamage = DAMAGE_NO;
    button_fire(self);
}

void SP_func_button(Edict* ent) {
    G_SetMovedir(ent->angles, ent->movedir);
    as_moving_brush(ent, MOVETYPE_STOP);

    if (ent->sounds != 1) ent->moveinfo.sound_start = gi.soundindex("switches/butn2.wav");
    if (!ent->speed) ent->speed = 40;
    // Defaulting both rates to the speed gives the constant-speed move.
    if (!ent->accel) ent->accel = ent->speed;
    if (!ent->decel) ent->decel = ent->speed;
    if (!ent->wait) ent->wait = 3;
    if (!st.lip) st.lip = 4;

    ent->pos1 = ent->origin;
    ent->pos2 = ent->pos1 + ent->movedir * travel_along(ent, st.lip);

    ent->use = button_use;
    ent->effects |= effect_anim01;
    if (ent->health) {
        ent->max_health = ent->health;
        ent->die = button_killed;
        ent->takedamage = DAMAGE_YES;
    } else if (!ent->targetname) {
        ent->touch = button_touch;
    }

    ent->moveinfo.state = MOVER_BOTTOM;
    set_linear_moveinfo(ent);
    gi.linkentity(ent);
}

// ==== doors ====

void door_use_areaportals(Edict* self, bool open) {
    // Portals are opened as the door starts to open and closed only when it is fully shut, so the
    // area behind stays visible through a moving door.
    if (!self->target) return;
    for (Edict* t = G_Find(nullptr, FOFS(targetname), self->target); t;
         t = G_Find(t, FOFS(targetname), self->target)) {
        if (t->classname && Q_stricmp(t->classname, "func_areaportal") == 0)
            gi.set_area_portal_state(t->style, open ? 1 : 0);
    }
}

void door_go_down(Edict* self);

void door_hit_top(Edict* self) {
    mover_end_sound(self);
    self->moveinfo.state = MOVER_TOP;
    // A toggle door schedules no return and waits for its next use.
    if (self->spawnflags & DOOR_TOGGLE) return;
    if (self->moveinfo.wait >= 0) {
        self->think = door_go_down;
        self->nextthink = level.time + self->moveinfo.wait;
    }
}

void door_hit_bottom(Edict* self) {
    mover_end_sound(self);
    self->moveinfo.state = MOVER_BOTTOM;
    door_use_areaportals(self, false);
}

void door_go_down(Edict* self) {
    mover_start_sound(self);
    // A shootable door gets its health back as it starts to close, so it can be shot open again on
    // the way.
    if (self->max_health) {
        self->takedamage = DAMAGE_YES;
        self->health = self->max_health;
    }
    self->moveinfo.state = MOVER_DOWN;
    if (is_class(self, "func_door_rotating")) AngleMove_Calc(self, door_hit_bottom);
    else Move_Calc(self, self->moveinfo.start_origin, door_hit_bottom);
}

void door_go_up(Edict* self, Edict* activator) {
    if (self->moveinfo.state == MOVER_UP) return;
    if (self->moveinfo.state == MOVER_TOP) {
        // Using an open door only restarts its wait; targets are not fired a second time.
        if (self->moveinfo.wait >= 0) self->nextthink = level.time + self->moveinfo.wait;
        return;
    }
    // A closing door also gets here and is sent back up from wherever it is, as Move_Calc measures
    // from the current origin.
    mover_start_sound(self);
    self->moveinfo.state = MOVER_UP;
    if (is_class(self, "func_door_rotating")) AngleMove_Calc(self, door_hit_top);
    else Move_Calc(self, self->moveinfo.end_origin, door_hit_top);
    G_UseTargets(self, activator);
    door_use_areaportals(self, true);
}

void door_use(Edict* self, Edict* /*other*/, Edict* activator) {
    // The loops below walk the chain from the master, so a use that reaches a slave is dropped to
    // keep the team in step.
    if (self->flags & FL_TEAMSLAVE) return;

    if ((self->spawnflags & DOOR_TOGGLE) &&
        (self->moveinfo.state == MOVER_UP || self->moveinfo.state == MOVER_TOP)) {
        for (Edict* ent = self; ent; ent = ent->teamchain) {
            // Once the door has been used its message is gone for good, along with the touch that
            // showed it.
            ent->message = nullptr;
            ent->touch = nullptr;
            door_go_down(ent);
        }
        return;
    }
    for (Edict* ent = self; ent; ent = ent->teamchain) {
        ent->message = nullptr;
        ent->touch = nullptr;
        door_go_up(ent, activator);
    }
}

void Touch_DoorTrigger(Edict* self, Edict* other, Plane* /*plane*/, Surface* /*surf*/) {
    if (other->health <= 0 || !other->client) return;
    if (level.time < self->touch_debounce_time) return;
    self->touch_debounce_time = level.time + 1.0f;
    if (self->owner) door_use(self->owner, other, other);
}

void Think_SpawnDoorTrigger(Edict* ent) {
    if (ent->flags & FL_TEAMSLAVE) return;  // the master spawns the team's trigger

    vec3 mins = ent->absmin;
    vec3 maxs = ent->absmax;
    for (Edict* other = ent->teamchain; other; other = other->teamchain) {
        // The box grows to hold the whole team, then 60 units to each side but not in height.
        // These are world coordinates, as for the platform trigger.
        AddPointToBounds(other->absmin, mins, maxs);
        AddPointToBounds(other->absmax, mins, maxs);
    }
    mins.x -= 60;
    mins.y -= 60;
    maxs.x += 60;
    maxs.y += 60;

    Edict* trigger = G_Spawn();
    trigger->mins = mins;
    trigger->maxs = maxs;
    trigger->owner = ent;
    trigger->solid = SOLID_TRIGGER;
    trigger->movetype = MOVETYPE_NONE;
    trigger->touch = Touch_DoorTrigger;
    gi.linkentity(trigger);

    if (ent->spawnflags & DOOR_START_OPEN) door_use_areaportals(ent, true);
    // An entity has a single think, so doors that get a trigger have their team speeds matched
    // here, while the others run Think_CalcMoveSpeed directly.
    Think_CalcMoveSpeed(ent);
}

void door_blocked(Edict* self, Edict* other) {
    if (crush_non_client(self, other)) return;
    crush(self, other, self->dmg);

    if (self->spawnflags & DOOR_CRUSHER) return;  // a crusher never reverses
    if (self->moveinfo.wait < 0) return;          // nor does a door that stays open

    // The whole team turns round, whichever member was blocked, so the parts stay aligned.
    Edict* master = self->teammaster ? self->teammaster : self;
    if (self->moveinfo.state == MOVER_DOWN) {
        for (Edict* ent = master; ent; ent = ent->teamchain) door_go_up(ent, ent->activator);
    } else {
        for (Edict* ent = master; ent; ent = ent->teamchain) door_go_down(ent);
    }
}

void door_killed(Edict* self, Edict* /*inflictor*/, Edict* attacker, int /*damage*/, vec3 /*point*/) {
    Edict* master = self->teammaster ? self->teammaster : self;
    // One shot member opens the whole team, so all have their health refilled and stop taking
    // damage until door_go_down turns it on again.
    for (Edict* ent = master; ent; ent = ent->teamchain) {
        ent->health = ent->max_health;
        ent->takedamage = DAMAGE_NO;
    }
    door_use(master, attacker, attacker);
}

void door_touch(Edict* self, Edict* other, Plane* /*plane*/, Surface* /*surf*/) {
    if (!other->client) return;
    if (level.time < self->touch_debounce_time) return;
    // Touching only shows the message and does not open the door; the 5 seconds keep a player
    // leaning on it from being flooded.
    self->touch_debounce_time = level.time + 5.0f;
    if (self->message && !is_bot(other)) gi.center_printf(other, "%s", self->message);
    gi.sound(other, channel_any, gi.soundindex("misc/talk1.wav"), 1, falloff_normal, 0);
}

namespace {

// What every kind of door does last at spawn: shootable or message touch,
// its own team master when alone, and the think that finishes the set-up.
void finish_door_spawn(Edict* ent) {
    if (ent->health) {
        ent->takedamage = DAMAGE_YES;
        ent->die = door_killed;
        ent->max_health = ent->health;
    } else if (ent->targetname && ent->message) {
        gi.soundindex("misc/talk.wav");
        ent->touch = door_touch;
    }
    if (!ent->team) ent->teammaster = ent;
    gi.linkentity(ent);

    // Left to the next frame because the team chain is needed, and teammates may spawn after this
    // door.
    ent->nextthink = level.time + frame_time;
    ent->think = (ent->health || ent->targetname) ? Think_CalcMoveSpeed : Think_SpawnDoorTrigger;
}

}  // namespace

void SP_func_door(Edict* ent) {
    if (ent->sounds != 1) door_sounds(ent);
    G_SetMovedir(ent->angles, ent->movedir);
    as_moving_brush(ent, MOVETYPE_PUSH);
    ent->blocked = door_blocked;
    ent->use = door_use;

    // Door speeds are doubled: 100 by default becomes 200. The rates default after this, so they
    // equal the doubled speed and the move stays constant.
    ent->speed = (ent->speed ? ent->speed : 100) * 2;
    if (!ent->accel) ent->accel = ent->speed;
    if (!ent->decel) ent->decel = ent->speed;
    if (!ent->wait) ent->wait = 3;
    if (!st.lip) st.lip = 8;
    if (!ent->dmg) ent->dmg = 2;

    ent->pos1 = ent->origin;
    ent->moveinfo.distance = travel_along(ent, st.lip);
    ent->pos2 = ent->pos1 + ent->movedir * ent->moveinfo.distance;
    // The two ends are swapped, so for a start-open door MOVER_BOTTOM is the open position and
    // "going up" shuts it. The swap must precede set_linear_moveinfo.
    if (ent->spawnflags & DOOR_START_OPEN) {
        ent->origin = ent->pos2;
        ent->pos2 = ent->pos1;
        ent->pos1 = ent->origin;
    }
    ent->moveinfo.state = MOVER_BOTTOM;
    set_linear_moveinfo(ent);

    if (ent->spawnflags & DOOR_ANIM_ALL) ent->effects |= effect_anim_all;
    if (ent->spawnflags & DOOR_ANIM_ALL_FAST) ent->effects |= effect_anim_all_fast;
    finish_door_spawn(ent);
}

void SP_func_door_rotating(Edict* ent) {
    ent->angles = {};
    ent->movedir = {};
    if (ent->spawnflags & DOOR_X_AXIS) ent->movedir.x = 1;
    else if (ent->spawnflags & DOOR_Z_AXIS) ent->movedir.z = 1;
    else ent->movedir.y = 1;
    if (ent->spawnflags & DOOR_REVERSE) ent->movedir = -ent->movedir;

    if (!st.distance) {
        gi.debug_printf("%s at %s with no distance set\n", ent->classname, vtos(ent->origin));
        st.distance = 90;
    }
    // Here pos1 and pos2 hold angles, not places, and distance is in degrees. The origin never
    // moves, so both origins in the move info are the same.
    ent->pos1 = ent->angles;
    ent->pos2 = ent->angles + ent->movedir * float(st.distance);
    ent->moveinfo.distance = float(st.distance);

    as_moving_brush(ent, MOVETYPE_PUSH);
    ent->blocked = door_blocked;
    ent->use = door_use;

    if (!ent->speed) ent->speed = 100;
    if (!ent->accel) ent->accel = ent->speed;
    if (!ent->decel) ent->decel = ent->speed;
    if (!ent->wait) ent->wait = 3;
    if (!ent->dmg) ent->dmg = 2;
    if (ent->sounds != 1) door_sounds(ent);

    if (ent->spawnflags & DOOR_START_OPEN) {
        ent->angles = ent->pos2;
        ent->pos2 = ent->pos1;
        ent->pos1 = ent->angles;
        ent->movedir = -ent->movedir;
    }

    MoveInfo& mi = ent->moveinfo;
    mi.state = MOVER_BOTTOM;
    mi.speed = ent->speed;
    mi.accel = ent->accel;
    mi.decel = ent->decel;
    mi.wait = ent->wait;
    mi.start_origin = ent->origin;
    mi.start_angles = ent->pos1;
    mi.end_origin = ent->origin;
    mi.end_angles = ent->pos2;

    if (ent->spawnflags & DOOR_ANIM_ALL) ent->effects |= effect_anim_all;
    finish_door_spawn(ent);
}

// ==== secret doors ====

void door_secret_move1(Edict* self);
void door_secret_move2(Edict* self);
void door_secret_move3(Edict* self);
void door_secret_move4(Edict* self);
void door_secret_move5(Edict* self);
void door_secret_move6(Edict* self);
void door_secret_done(Edict* self);

namespace {

bool secret_door_shootable(const Edict* self) {
    return !self->targetname || (self->spawnflags & SECRET_ALWAYS_SHOOT);
}

void pause_then(Edict* self, float seconds, void (*next)(Edict*)) {
    mover_end_sound(self);
    self->nextthink = level.time + seconds;
    self->think = next;
}

void secret_move(Edict* self, vec3 dest, void (*then)(Edict*)) {
    mover_start_sound(self);
    Move_Calc(self, dest, then);
}

}  // namespace

void door_secret_use(Edict* self, Edict* /*other*/, Edict* /*activator*/) {
    // The closed place is the zero origin, to which door_secret_move6 returns. A use while the
    // door is out or pausing is ignored, so the six steps cannot be restarted halfway.
    if (!(self->origin == vec3_origin)) return;  // only from its closed place
    secret_move(self, self->pos1, door_secret_move1);
    door_use_areaportals(self, true);
}

// The steps run in order through callbacks and thinks: to pos1, a one-second pause, on to pos2,
// the wait, back to pos1, another pause, and home.
void door_secret_move1(Edict* self) { pause_then(self, 1.0f, door_secret_move2); }
void door_secret_move2(Edict* self) { secret_move(self, self->pos2, door_secret_move3); }

void door_secret_move3(Edict* self) {
    // No think is scheduled here, so the door stays open and the chain ends.
    if (self->wait == -1) {
        mover_end_sound(self);
        return;
    }
    pause_then(self, self->wait, door_secret_move4);
}

void door_secret_move4(Edict* self) { secret_move(self, self->pos1, door_secret_move5); }
void door_secret_move5(Edict* self) { pause_then(self, 1.0f, door_secret_move6); }
void door_secret_move6(Edict* self) { secret_move(self, vec3_origin, door_secret_done); }

void door_secret_done(Edict* self) {
    mover_end_sound(self);
    if (secret_door_shootable(self)) {
        // With health 0 and damage on, the first hit already counts as a kill and calls
        // door_secret_die.
        self->health = 0;
        self->takedamage = DAMAGE_YES;
    }
    if (self->max_health) {
        self->health = self->max_health;
        self->takedamage = DAMAGE_YES;
    }
    door_use_areaportals(self, false);
}

void door_secret_blocked(Edict* self, Edict* other) {
    if (crush_non_client(self, other)) return;
    if (level.time < self->touch_debounce_time) return;
    // A secret door never reverses; a blocking client is hurt at most once every half second until
    // the way is clear.
    self->touch_debounce_time = level.time + 0.5f;
    crush(self, other, self->dmg);
}

void door_secret_die(Edict* self, Edict* /*inflictor*/, Edict* attacker, int /*damage*/, vec3 /*point*/) {
    // Damage stays off for the whole trip and comes back in door_secret_done.
    self->takedamage = DAMAGE_NO;
    door_secret_use(self, attacker, attacker);
}

void SP_func_door_secret(Edict* ent) {
    door_sounds(ent);
    as_moving_brush(ent, MOVETYPE_PUSH);
    ent->blocked = door_secret_blocked;
    ent->use = door_secret_use;

    if (secret_door_shootable(ent)) {
        ent->health = 0;
        ent->takedamage = DAMAGE_YES;
        ent->die = door_secret_die;
    }
    if (!ent->dmg) ent->dmg = 2;
    if (!ent->wait) ent->wait = 5;
    // Written straight into the move info, so a speed set on the entity has no effect. Three equal
    // values select the constant-speed move.
    ent->moveinfo.accel = ent->moveinfo.decel = ent->moveinfo.speed = 50;

    vec3 forward, right, up;
    // The directions have to be taken before the angles are zeroed, since the angles only say
    // which way the door opens.
    AngleVectors(ent->angles, &forward, &right, &up);
    ent->angles = {};
    float side = 1.0f - float(ent->spawnflags & SECRET_FIRST_LEFT);
    float width = (ent->spawnflags & SECRET_FIRST_DOWN) ? std::fabs(DotProduct(up, ent->size))
                                                        : std::fabs(DotProduct(right, ent->size));
    float length = std::fabs(DotProduct(forward, ent->size));
    // A door 64 wide and 128 long first shifts 64 sideways, or its own height when going down,
    // then slides 128 along forward.
    if (ent->spawnflags & SECRET_FIRST_DOWN) ent->pos1 = ent->origin - up * width;
    else ent->pos1 = ent->origin + right * (side * width);
    ent->pos2 = ent->pos1 + forward * length;

    if (ent->health) {
        // A shootable secret door keeps its own die: it has no door team and
        // no door move info, and comes back with its health when it closes.
        ent->takedamage = DAMAGE_YES;
        ent->die = door_secret_die;
        ent->max_health = ent->health;
    } else if (ent->targetname && ent->message) {
        gi.soundindex("misc/talk.wav");
        ent->touch = door_touch;
    }

    ent->classname = const_cast<char*>("func_door");
    gi.linkentity(ent);
}

// ==== water ====

void SP_func_water(Edict* self) {
    G_SetMovedir(self->angles, self->movedir);
    as_moving_brush(self, MOVETYPE_PUSH);

    if (self->sounds == 1 || self->sounds == 2) {
        self->moveinfo.sound_start = gi.soundindex("world/mov_watr.wav");
        self->moveinfo.sound_end = gi.soundindex("world/stp_watr.wav");
    }

    self->pos1 = self->origin;
    // Unlike doors, no default lip is set here, so without one the volume travels its full extent.
    self->moveinfo.distance = travel_along(self, st.lip);
    self->pos2 = self->pos1 + self->movedir * self->moveinfo.distance;
    if (self->spawnflags & DOOR_START_OPEN) {
        self->origin = self->pos2;
        self->pos2 = self->pos1;
        self->pos1 = self->origin;
    }

    if (!self->speed) self->speed = 25;
    // Rates are always overwritten with the speed, so water moves at constant speed. This must
    // come before set_linear_moveinfo copies them.
    self->accel = self->decel = self->speed;
    if (!self->wait) self->wait = -1;
    set_linear_moveinfo(self);
    self->moveinfo.state = MOVER_BOTTOM;

    self->use = door_use;
    // Without a wait the water stays where it was moved, and the toggle flag lets the next use
    // bring it back.
    if (self->wait == -1) self->spawnflags |= DOOR_TOGGLE;
    if (!self->team) self->teammaster = self;

    // With this class name the shared door functions take the linear move, since they turn only a
    // func_door_rotating.
    self->classname = const_cast<char*>("func_door");
    gi.linkentity(self);
}
