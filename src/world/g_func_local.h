// Shared between the mover sources: mover states, the move engine and the
// sound and crush helpers every moving brush uses.
#pragma once

#include "core/records.h"

// Mover states (moveinfo.state).
enum : int32_t { MOVER_TOP = 0, MOVER_BOTTOM = 1, MOVER_UP = 2, MOVER_DOWN = 3 };

// Linear moves: velocity for whole frames, then one short last frame.
void Move_Calc(Edict* ent, vec3 dest, void (*func)(Edict*));
void Move_Begin(Edict* ent);
void Move_Final(Edict* ent);
void Move_Done(Edict* ent);
// Accelerated moves, speeds in units per frame.
void plat_CalcAcceleratedMove(MoveInfo* mi);
void plat_Accelerate(MoveInfo* mi);
void Think_AccelMove(Edict* ent);
// Angular moves towards end_angles (state going up) or start_angles.
void AngleMove_Calc(Edict* ent, void (*func)(Edict*));
void AngleMove_Begin(Edict* ent);
void AngleMove_Final(Edict* ent);
void AngleMove_Done(Edict* ent);
// Gives every member of a team the speed that makes them all arrive together.
void Think_CalcMoveSpeed(Edict* self);

// Start sound and looping sound on; end sound and loop off. A team slave is silent.
void mover_start_sound(Edict* ent);
void mover_end_sound(Edict* ent);
// Crush damage from a mover.
void crush(Edict* mover, Edict* victim, int damage);
// A blocker without a player record is crushed and blown apart; true when
// that happened (the caller is done with it).
bool crush_non_client(Edict* mover, Edict* other);

// Callbacks named by the map logic and the tests.
void plat_go_up(Edict* ent);
void plat_go_down(Edict* ent);
void plat_hit_top(Edict* ent);
void plat_hit_bottom(Edict* ent);
void plat_blocked(Edict* self, Edict* other);
void Use_Plat(Edict* ent, Edict* other, Edict* activator);
void Touch_Plat_Center(Edict* ent, Edict* other, Plane* plane, Surface* surf);
void plat_spawn_inside_trigger(Edict* ent);

void button_fire(Edict* self);
void button_wait(Edict* self);
void button_return(Edict* self);
void button_done(Edict* self);
void button_use(Edict* self, Edict* other, Edict* activator);
void button_touch(Edict* self, Edict* other, Plane* plane, Surface* surf);
void button_killed(Edict* self, Edict* inflictor, Edict* attacker, int damage, vec3 point);

void door_use_areaportals(Edict* self, bool open);
void door_go_up(Edict* self, Edict* activator);
void door_go_down(Edict* self);
void door_hit_top(Edict* self);
void door_hit_bottom(Edict* self);
void door_use(Edict* self, Edict* other, Edict* activator);
void door_blocked(Edict* self, Edict* other);
void door_killed(Edict* self, Edict* inflictor, Edict* attacker, int damage, vec3 point);
void door_touch(Edict* self, Edict* other, Plane* plane, Surface* surf);
void Touch_DoorTrigger(Edict* self, Edict* other, Plane* plane, Surface* surf);
void Think_SpawnDoorTrigger(Edict* ent);

void door_secret_use(Edict* self, Edict* other, Edict* activator);
void door_secret_blocked(Edict* self, Edict* other);
void door_secret_die(Edict* self, Edict* inflictor, Edict* attacker, int damage, vec3 point);

void train_next(Edict* self);
void train_wait(Edict* self);
void train_resume(Edict* self);
void train_blocked(Edict* self, Edict* other);
void trigger_elevator_init(Edict* self);
void trigger_elevator_use(Edict* self, Edict* other, Edict* activator);
void func_timer_think(Edict* self);
void func_timer_use(Edict* self, Edict* other, Edict* activator);
void func_conveyor_use(Edict* self, Edict* other, Edict* activator);
void rotating_use(Edict* self, Edict* other, Edict* activator);
void rotating_blocked(Edict* self, Edict* other);
void rotating_touch(Edict* self, Edict* other, Plane* plane, Surface* surf);
void use_killbox(Edict* self, Edict* other, Edict* activator);
