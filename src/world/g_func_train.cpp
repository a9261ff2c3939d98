// Trains along path corners, elevator triggers that call them, timers,
// conveyors, rotating objects and kill boxes.
#include <cstring>

#include "core/core.h"
#include "items/items.h"
#include "shared/shared.h"
#include "world/g_func_local.h"
#include "world/world.h"

namespace {

// Drives brush trains from corner to corner, and runs the elevator triggers, timers, conveyors and
// rotating brushes a map can fire. A train alternates between train_next, which picks a corner and
// starts Move_Calc, and train_wait, which is handed over as the arrival function and pauses, parks
// or goes on. target_ent holds the corner being headed for, while target already names the one
// after it. TRAIN_START_ON doubles as the running flag that train_use reads. An elevator trigger
// writes target_ent on its train and restarts it through train_resume. Lookups by target name wait
// a frame after spawning, since the entity named may come later in the map.
constexpr float frame_time = 0.1f;

// Train spawn flags.
constexpr int TRAIN_START_ON = 1;
// TOGGLE does two things: a use stops a running train, and a corner with a negative wait parks the
// train already aimed at the next corner, so that a later use sends it on.
constexpr int TRAIN_TOGGLE = 2;
// Acts by zeroing dmg at spawn; train_blocked then returns before crush() for a blocker that
// crush_non_client did not take.
constexpr int TRAIN_BLOCK_STOPS = 4;

// Path corner spawn flag: jump straight to it.
constexpr int CORNER_TELEPORT = 1;

// Puts the train's box corner (its mins) on the corner.
vec3 corner_spot(const Edict* train, const Edict* corner) { return corner->origin - train->mins; }

// Clearing nextthink cancels the pending step of the move, and clearing the velocity halts the
// brush where it stands. target_ent is left alone so that train_resume can finish the interrupted
// leg.
void stop_train(Edict* self) {
    self->spawnflags &= ~TRAIN_START_ON;
    self->velocity = {};
    self->nextthink = 0;
}

}  // namespace

// ==== trains ====

void train_blocked(Edict* self, Edict* other) {
    // Comes before the debounce and damage tests, so a blocker without a player record is dealt
    // with even when dmg is 0.
    if (crush_non_client(self, other)) return;
    if (level.time < self->touch_debounce_time) return;
    if (!self->dmg) return;
    // Limits the crushing to one hit per half second: a player hit at 10.0 is not hit again before
    // 10.5.
    self->touch_debounce_time = level.time + 0.5f;
    crush(self, other, self->dmg);
}

void train_wait(Edict* self) {
    Edict* corner = self->target_ent;
    if (corner && corner->pathtarget) {
        // The corner fires what its pathtarget names, as if it were its target.
        char* savetarget = corner->target;
        corner->target = corner->pathtarget;
        G_UseTargets(corner, self->activator);
        // Put back at once, because train_next reads corner->target when the train comes round
        // again. This also has to happen before the early return below.
        corner->target = savetarget;
        if (!self->inuse) return;  // the train was removed by what fired
    }

    // train_next copied wait from the corner. Zero goes straight on with no end sound, a positive
    // value pauses for that many seconds, and a negative one without TOGGLE schedules nothing
    // here.
    if (self->moveinfo.wait) {
        if (self->moveinfo.wait > 0) {
            self->nextthink = level.time + self->moveinfo.wait;
            self->think = train_next;
        } else if (self->spawnflags & TRAIN_TOGGLE) {
            // The order matters. train_next aims the train at the following corner and starts the
            // move, then stop_train cancels that move but keeps target_ent, so the next use
            // resumes towards the new corner. The other way round the train would drive on.
            train_next(self);
            stop_train(self);
        }
        mover_end_sound(self);
    } else {
        train_next(self);
    }
}

// Takes the corner that target names and moves target on to that corner's own target, so the next
// call starts one corner further along. With no target, or one that matches nothing, it returns
// before a new move is set up.
void train_next(Edict* self) {
    bool first = true;
    Edict* corner;
    for (;;) {
        if (!self->target) return;
        corner = G_PickTarget(self->target);
        if (!corner) {
            gi.debug_printf("train_next: bad target %s\n", printable(self->target));
            return;
        }
        self->target = corner->target;
        if (!(corner->spawnflags & CORNER_TELEPORT)) break;
        // One teleport corner may be jumped through per call. A second in a row ends the call,
        // which also keeps a ring of teleport corners from looping here forever.
        if (!first) {
            gi.debug_printf("connected teleport path_corners, see %s at %s\n",
                            printable(corner->classname), vtos(corner->origin));
            return;
        }
        first = false;
        self->origin = corner_spot(self, corner);
        self->old_origin = self->origin;
        gi.linkentity(self);
    }

    self->moveinfo.wait = corner->wait;
    self->target_ent = corner;
    mover_start_sound(self);

    // With the corner at (100, 0, 0) and mins of (-32, -32, 0), the origin has to travel to (132,
    // 32, 0).
    vec3 dest = corner_spot(self, corner);
    self->moveinfo.state = MOVER_TOP;
    self->moveinfo.start_origin = self->origin;
    self->moveinfo.end_origin = dest;
    Move_Calc(self, dest, train_wait);
    self->spawnflags |= TRAIN_START_ON;
}

// Heads for target_ent from wherever the train now is, leaving target and moveinfo.wait as they
// were. train_use calls it after a stop; trigger_elevator_use sets target_ent first to choose the
// corner.
void train_resume(Edict* self) {
    Edict* corner = self->target_ent;
    if (!corner) return;
    vec3 dest = corner_spot(self, corner);
    self->moveinfo.state = MOVER_TOP;
    self->moveinfo.start_origin = self->origin;
    self->moveinfo.end_origin = dest;
    Move_Calc(self, dest, train_wait);
    self->spawnflags |= TRAIN_START_ON;
}

void func_train_find(Edict* self) {
    if (!self->target) {
        gi.debug_printf("train_find: no target\n");
        return;
    }
    Edict* corner = G_PickTarget(self->target);
    if (!corner) {
        gi.debug_printf("train_find: target %s not found\n", printable(self->target));
        return;
    }
    // The train is placed on its first corner and target moves on, so the first train_next heads
    // for the second. target_ent is not set here, which is how train_use tells a train that has
    // yet to leave from one to resume.
    self->target = corner->target;
    self->origin = corner_spot(self, corner);
    gi.linkentity(self);

    if (!self->targetname) self->spawnflags |= TRAIN_START_ON;  // nothing could ever start it
    if (self->spawnflags & TRAIN_START_ON) {
        self->nextthink = level.time + frame_time;
        self->think = train_next;
        // train_wait passes activator on to G_UseTargets, and a train that starts by itself has
        // nobody else to name.
        self->activator = self;
    }
}

void train_use(Edict* self, Edict* /*other*/, Edict* activator) {
    self->activator = activator;
    if (self->spawnflags & TRAIN_START_ON) {
        if (!(self->spawnflags & TRAIN_TOGGLE)) return;
        stop_train(self);
        return;
    }
    if (self->target_ent) train_resume(self);
    else train_next(self);
}

void SP_func_train(Edict* self) {
    self->movetype = MOVETYPE_PUSH;
    self->angles = {};
    self->blocked = train_blocked;
    // The flag overrides a dmg given in the map. Without it a dmg of 0 counts as unset and becomes
    // 100.
    if (self->spawnflags & TRAIN_BLOCK_STOPS) self->dmg = 0;
    else if (!self->dmg) self->dmg = 100;
    self->solid = SOLID_BSP;
    if (self->model) gi.setmodel(self, self->model);

    if (st.noise) {
        if (is_plain_resource_name(st.noise))
            self->moveinfo.sound_middle = gi.soundindex(st.noise);
        else
            gi.debug_printf("%s at %s has a bad noise name\n", self->classname, vtos(self->origin));
    }

    if (!self->speed) self->speed = 100;
    self->moveinfo.speed = self->speed;
    self->moveinfo.accel = self->moveinfo.decel = self->moveinfo.speed;

    self->use = train_use;
    gi.linkentity(self);

    if (self->target) {
        // Corners may come later in the map: look for them once all are spawned.
        self->nextthink = level.time + frame_time;
        self->think = func_train_find;
    } else {
        gi.debug_printf("func_train without a target at %s\n", vtos(self->absmin));
    }
}

// ==== elevator triggers ====

void trigger_elevator_use(Edict* self, Edict* other, Edict* /*activator*/) {
    Edict* train = self->movetarget;
    // A pending think means the train is under way; the call is then dropped, not queued.
    if (!train || train->nextthink) return;  // still moving
    // The corner is named by whatever used the trigger, not by the trigger itself, so several
    // buttons can share one trigger and each call the train to a different corner.
    if (!other || !other->pathtarget) {
        gi.debug_printf("elevator used with no pathtarget\n");
        return;
    }
    Edict* corner = G_PickTarget(other->pathtarget);
    if (!corner) {
        gi.debug_printf("elevator used with bad pathtarget: %s\n", printable(other->pathtarget));
        return;
    }
    train->target_ent = corner;
    train_resume(train);
}

void trigger_elevator_init(Edict* self) {
    if (!self->target) {
        gi.debug_printf("trigger_elevator has no target\n");
        return;
    }
    self->movetarget = G_PickTarget(self->target);
    if (!self->movetarget) {
        gi.debug_printf("trigger_elevator unable to find target %s\n", printable(self->target));
        return;
    }
    if (!self->movetarget->classname || std::strcmp(self->movetarget->classname, "func_train") != 0) {
        gi.debug_printf("trigger_elevator target %s is not a train\n", printable(self->target));
        self->movetarget = nullptr;
        return;
    }
    // Hooked up last, once the target has proved to be a func_train, so trigger_elevator_use can
    // treat movetarget as a train.
    self->use = trigger_elevator_use;
    self->svflags = SVF_NOCLIENT;
}

void SP_trigger_elevator(Edict* self) {
    self->think = trigger_elevator_init;
    self->nextthink = level.time + frame_time;
}

// ==== timers ====

void func_timer_think(Edict* self) {
    G_UseTargets(self, self->activator);
    self->nextthink = level.time + self->wait + random_signed() * self->random;
}

// nextthink doubles as the on/off state: non-zero means running, and a use then clears it.
// Starting without a delay fires at once through func_timer_think, which also sets the next time.
void func_timer_use(Edict* self, Edict* /*other*/, Edict* activator) {
    self->activator = activator;
    if (self->nextthink) {  // running: stop
        self->nextthink = 0;
        return;
    }
    if (self->delay) self->nextthink = level.time + self->delay;
    else func_timer_think(self);
}

void SP_func_timer(Edict* self) {
    if (!self->wait) self->wait = 1.0f;
    self->use = func_timer_use;
    self->think = func_timer_think;

    if (self->random >= self->wait) {
        // Keeps the random part a frame short of wait, so that it cannot swallow the whole
        // interval: wait 2 with random 3 gives a random of 1.9.
        self->random = self->wait - frame_time;
        gi.debug_printf("func_timer at %s has random >= wait\n", vtos(self->origin));
    }
    if (self->spawnflags & 1) {
        self->nextthink = level.time + 1.0f + st.pausetime + self->delay + self->wait +
                          random_signed() * self->random;
        self->activator = self;
    }
    self->svflags = SVF_NOCLIENT;
}

// ==== conveyors ====

void func_conveyor_use(Edict* self, Edict* /*other*/, Edict* /*activator*/) {
    // Flag 1 marks a running conveyor. While it is stopped, speed is 0 and count holds the speed
    // to return to.
    if (self->spawnflags & 1) {
        // Keep the running speed so that a toggled conveyor can start again.
        if (self->speed) self->count = clamped_int(double(self->speed));
        self->speed = 0;
        self->spawnflags &= ~1;
    } else {
        self->speed = float(self->count);
        self->spawnflags |= 1;
    }
    // Without flag 2 the stored speed is dropped after a use. A conveyor that starts off with
    // speed 100 goes to 100 on the first use, to 0 on the second, and stays at 0 from then on.
    if (!(self->spawnflags & 2)) self->count = 0;
}

void SP_func_conveyor(Edict* self) {
    if (!self->speed) self->speed = 100;
    if (!(self->spawnflags & 1)) {
        self->count = clamped_int(double(self->speed));
        self->speed = 0;
    }
    self->use = func_conveyor_use;
    if (self->model) gi.setmodel(self, self->model);
    self->solid = SOLID_BSP;
    gi.linkentity(self);
}

// ==== rotating objects ====

void rotating_blocked(Edict* self, Edict* other) { crush(self, other, self->dmg); }

void rotating_touch(Edict* self, Edict* other, Plane* /*plane*/, Surface* /*surf*/) {
    if (!(self->avelocity == vec3_origin)) crush(self, other, self->dmg);
}

void rotating_use(Edict* self, Edict* /*other*/, Edict* /*activator*/) {
    // A non-zero avelocity is the running state. The touch function is attached while turning and
    // removed on stopping.
    if (!(self->avelocity == vec3_origin)) {
        self->sound = 0;
        self->avelocity = {};
        self->touch = nullptr;
    } else {
        self->sound = self->moveinfo.sound_middle;
        self->avelocity = self->movedir * self->speed;
        if (self->spawnflags & 16) self->touch = rotating_touch;
    }
}

void SP_func_rotating(Edict* ent) {
    ent->solid = SOLID_BSP;
    ent->movetype = (ent->spawnflags & 32) ? MOVETYPE_STOP : MOVETYPE_PUSH;

    ent->movedir = {};
    // movedir is an axis in angle order, so the default y is yaw, a turn about the vertical. Flag
    // 4 wins over flag 8. With flag 2 and speed 100 the default spin is (0, -100, 0).
    if (ent->spawnflags & 4) ent->movedir.z = 1;
    else if (ent->spawnflags & 8) ent->movedir.x = 1;
    else ent->movedir.y = 1;
    if (ent->spawnflags & 2) ent->movedir = -ent->movedir;

    if (!ent->speed) ent->speed = 100;
    if (!ent->dmg) ent->dmg = 2;
    ent->use = rotating_use;
    ent->blocked = rotating_blocked;
    // Has to follow the lines that settle movedir and speed, since rotating_use multiplies them
    // into avelocity.
    if (ent->spawnflags & 1) rotating_use(ent, nullptr, nullptr);
    if (ent->spawnflags & 64) ent->effects |= effect_anim_all;
    if (ent->spawnflags & 128) ent->effects |= effect_anim_all_fast;

    if (ent->model) gi.setmodel(ent, ent->model);
    gi.linkentity(ent);
}

// ==== kill boxes ====

void use_killbox(Edict* self, Edict* /*other*/, Edict* /*activator*/) { KillBox(self); }

void SP_func_killbox(Edict* ent) {
    if (ent->model) gi.setmodel(ent, ent->model);
    ent->use = use_killbox;
    ent->svflags = SVF_NOCLIENT;
}
