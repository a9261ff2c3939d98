// The world: map entity text and the spawn table, the entity toolbox,
// physics by movement kind, and the map's own entity classes.
#pragma once

#include <vector>

#include "core/records.h"

// ==== toolbox and physics ====

// A text field of the entity record, named for searches: FOFS(targetname).
using EdictTextField = char* EdictFields::*;
#define FOFS(field) (&EdictFields::field)

// Slots after the clients kept for the corpse queue; freeing them only unlinks.
constexpr int body_queue_size = 8;

// Searches walk slots after `from` (from slot 0 when null) and return the
// first match, so a caller repeats with the last result to get the next.
// Next in-use entity whose text field is set and equals `match` ignoring case;
// null when `match` is null.
Edict* G_Find(Edict* from, EdictTextField field, const char* match);
// Next in-use, not non-solid entity whose box centre lies within `radius`.
Edict* findradius(Edict* from, vec3 origin, float radius);
// A random entity among the first eight with this target name, or null.
Edict* G_PickTarget(const char* targetname);
// Fires the entity's targets: delay, message, kill targets, then targets.
void G_UseTargets(Edict* ent, Edict* activator);
// Think of a delayed firing ("DelayedUse").
void Think_Delay(Edict* ent);
// Movement direction from map angles (-1 up, -2 down); clears the angles.
void G_SetMovedir(vec3& angles, vec3& movedir);
float vectoyaw(vec3 vec);
void vectoangles(vec3 vec, vec3& angles);
// point + forward * offset.x + right * offset.y, then z + offset.z.
void G_ProjectSource(vec3 point, vec3 offset, vec3 forward, vec3 right, vec3& result);

void G_InitEdict(Edict* e);
// A fresh slot; fatal "ED_Alloc: no free edicts" when none is left.
Edict* G_Spawn();
// Gives a slot back; client and corpse-queue slots are only unlinked.
void G_FreeEdict(Edict* e);
// Runs the touch of every trigger the entity overlaps.
void G_TouchTriggers(Edict* ent);
// Telefrags everything in the entity's box; true when the box is then clear.
bool KillBox(Edict* ent);

// A vector from a ring of eight.
vec3& tv(float x, float y, float z);
// "(x y z)" with each component truncated, from a ring of eight 32-byte texts.
char* vtos(vec3 v);

// Line of sight between the eyes (mask solid, slime, lava).
bool visible(Edict* self, Edict* other);
// `other` inside `self`'s view cone: wide (0.3), medium (0.4), narrow (0.7).
bool infront(Edict* self, Edict* other);
bool infront2(Edict* self, Edict* other);
bool infront3(Edict* self, Edict* other);
// A ladder surface around the entity's body.
bool TouchingLadder(Edict* self);
// Both players on the same side ("ctf") or the same numbered team.
bool TeamMembers(Edict* a, Edict* b);

// Printing helpers. The format is always module text; outside text is passed
// as a "%s" argument. None of them ever sends text to a bot.
// To every human player, and the console on a dedicated server.
void bprintf2(int printlevel, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// To one entity, unless it is null, unused or a bot.
void cprintf2(Edict* ent, int printlevel, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
// Navigation diagnostics to every human player while "node_debug" is on.
void nprintf(int printlevel, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Physics.
// One frame of an entity by its movement kind, then its think when due.
void G_RunEntity(Edict* ent);
// Runs the think when due; true when none ran.
bool SV_RunThink(Edict* ent);
// Touch callbacks of both sides of a hit.
void SV_Impact(Edict* e1, TraceResult* trace);
// Clips a velocity against a plane; returns 1 for a floor, 2 for a wall.
int ClipVelocity(vec3 in, vec3 normal, vec3& out, float overbounce);
// Slide move; returns 1 floor, 2 wall, 3 trapped, 7 stopped in a corner.
int SV_FlyMove(Edict* ent, float time, int mask);
TraceResult SV_PushEntity(Edict* ent, vec3 push);
// Moves a pusher and what it carries; false (nothing moved) when blocked.
bool SV_Push(Edict* pusher, vec3 move, vec3 amove);
// The entity that blocked the last failed push.
extern Edict* obstacle;
// The world entity when the entity's box is stuck in something solid, else null.
Edict* SV_TestEntityPosition(Edict* ent);
void SV_CheckVelocity(Edict* ent);
void SV_AddGravity(Edict* ent);
void SV_AddRotationalFriction(Edict* ent);
// Small walking steps of ground entities.
bool M_walkmove(Edict* ent, float yaw, float dist);
bool SV_movestep(Edict* ent, vec3 move, bool relink);

// ==== map entities and spawning ====

// Level start: parses the entity text and spawns the world and every entity.
void SpawnEntities(const char* mapname, const char* entities, const char* spawnpoint);
// Parses one entity block after its opening brace; returns the cursor past it.
const char* ED_ParseEdict(const char* data, Edict* ent);
// Stores one map key into the entity or the spawn-time record.
void ED_ParseField(const char* key, const char* value, Edict* ent);
// A level-lifetime copy of map text with "\n" escapes resolved.
char* ED_NewString(const char* text);
// Runs the spawn function of the entity's class (catalogue items first).
void ED_CallSpawn(Edict* ent);
// Links entities that share a "team" key into chains under a master.
void G_FindTeams();

// Spawn functions by class; the rows of the spawn table.
void SP_worldspawn(Edict* ent);
// Sound index of "player/fry.wav", registered by the world (the lava sizzle).
extern int snd_fry;
// Movers.
void SP_func_plat(Edict* ent);
void SP_func_button(Edict* ent);
void SP_func_door(Edict* ent);
void SP_func_door_secret(Edict* ent);
void SP_func_door_rotating(Edict* ent);
void SP_func_rotating(Edict* ent);
void SP_func_train(Edict* ent);
void SP_func_water(Edict* ent);
void SP_func_conveyor(Edict* ent);
void SP_func_timer(Edict* ent);
void SP_func_killbox(Edict* ent);
void SP_trigger_elevator(Edict* ent);
// Trains: finds the first path corner of a train (a think), and starts or
// stops it (a use).
void func_train_find(Edict* self);
void train_use(Edict* self, Edict* other, Edict* activator);
// Triggers and targets.
void SP_trigger_always(Edict* ent);
void SP_trigger_once(Edict* ent);
void SP_trigger_multiple(Edict* ent);
void SP_trigger_relay(Edict* ent);
void SP_trigger_push(Edict* ent);
void SP_trigger_hurt(Edict* ent);
void SP_trigger_key(Edict* ent);
void SP_trigger_counter(Edict* ent);
void SP_trigger_gravity(Edict* ent);
void SP_trigger_monsterjump(Edict* ent);
void SP_target_temp_entity(Edict* ent);
void SP_target_speaker(Edict* ent);
void SP_target_explosion(Edict* ent);
void SP_target_changelevel(Edict* ent);
void SP_target_secret(Edict* ent);
void SP_target_goal(Edict* ent);
void SP_target_splash(Edict* ent);
void SP_target_spawner(Edict* ent);
void SP_target_blaster(Edict* ent);
void SP_target_crosslevel_trigger(Edict* ent);
void SP_target_crosslevel_target(Edict* ent);
void SP_target_laser(Edict* ent);
void SP_target_help(Edict* ent);
void SP_target_lightramp(Edict* ent);
void SP_target_earthquake(Edict* ent);
// Map lasers; the laser mine's beam ("ravoklaser") runs on the same routines.
void target_laser_on(Edict* self);
void target_laser_off(Edict* self);
void target_laser_think(Edict* self);
// Walls, lights, displays, markers and decorations.
void SP_func_areaportal(Edict* ent);
void SP_func_clock(Edict* ent);
void SP_func_wall(Edict* ent);
void SP_func_object(Edict* ent);
void SP_func_explosive(Edict* ent);
void SP_target_character(Edict* ent);
void SP_target_string(Edict* ent);
void SP_viewthing(Edict* ent);
void SP_light(Edict* ent);
void SP_light_mine1(Edict* ent);
void SP_light_mine2(Edict* ent);
void SP_info_null(Edict* ent);
void SP_info_notnull(Edict* ent);
void SP_path_corner(Edict* ent);
void SP_point_combat(Edict* ent);
void SP_misc_explobox(Edict* ent);
void SP_misc_banner(Edict* ent);
void SP_misc_satellite_dish(Edict* ent);
void SP_misc_gib_arm(Edict* ent);
void SP_misc_gib_leg(Edict* ent);
void SP_misc_gib_head(Edict* ent);
void SP_misc_deadsoldier(Edict* ent);
void SP_misc_viper(Edict* ent);
void SP_misc_viper_bomb(Edict* ent);
void SP_misc_bigviper(Edict* ent);
void SP_misc_strogg_ship(Edict* ent);
void SP_misc_teleporter(Edict* ent);
void SP_misc_teleporter_dest(Edict* ent);
void SP_misc_blackhole(Edict* ent);
void SP_misc_eastertank(Edict* ent);
void SP_misc_easterchick(Edict* ent);
void SP_misc_easterchick2(Edict* ent);

// Gibs and explosion ends.
// A random throw velocity for a gib of the given damage.
void VelocityForDamage(int damage, vec3& v);
// Keeps a thrown gib's velocity within its limits.
void ClipGibVelocity(Edict* ent);
// Throws one gib from the victim's box; kind 0 is organic, others hard.
void ThrowGib(Edict* self, const char* gibname, int damage, int kind);
// Turns the victim entity itself into a flying skull.
void ThrowClientHead(Edict* self, int damage);
void gib_touch(Edict* self, Edict* other, Plane* plane, Surface* surf);
void gib_die(Edict* self, Edict* inflictor, Edict* attacker, int damage, vec3 point);
// Ends an entity with an explosion; flags, techs and items go home or respawn.
void BecomeExplosion1(Edict* self);
// Ends an entity with the second explosion effect.
void BecomeExplosion2(Edict* self);

// Callbacks of the walls, lights, displays, pads and decorations.
void Use_Areaportal(Edict* ent, Edict* other, Edict* activator);
void light_use(Edict* self, Edict* other, Edict* activator);
void func_wall_use(Edict* self, Edict* other, Edict* activator);
void func_object_use(Edict* self, Edict* other, Edict* activator);
void func_object_release(Edict* self);
void func_object_touch(Edict* self, Edict* other, Plane* plane, Surface* surf);
void target_string_use(Edict* self, Edict* other, Edict* activator);
// Writes the clock's count into its 16-byte text by its style.
void func_clock_format_countdown(Edict* self);
void func_clock_think(Edict* self);
void func_clock_use(Edict* self, Edict* other, Edict* activator);
void teleporter_touch(Edict* self, Edict* other, Plane* plane, Surface* surf);
void path_corner_touch(Edict* self, Edict* other, Plane* plane, Surface* surf);
void misc_banner_think(Edict* self);
void misc_satellite_dish_use(Edict* self, Edict* other, Edict* activator);
void misc_satellite_dish_think(Edict* self);
void misc_blackhole_use(Edict* self, Edict* other, Edict* activator);
void misc_blackhole_think(Edict* self);
void misc_eastertank_think(Edict* self);
void misc_easterchick_think(Edict* self);
void misc_easterchick2_think(Edict* self);
void TH_viewthing(Edict* self);
void misc_viper_use(Edict* self, Edict* other, Edict* activator);
void misc_strogg_ship_use(Edict* self, Edict* other, Edict* activator);
void misc_viper_bomb_use(Edict* self, Edict* other, Edict* activator);
void misc_viper_bomb_prethink(Edict* self);
void misc_viper_bomb_touch(Edict* self, Edict* other, Plane* plane, Surface* surf);

// The spawn table's classes and the map keys, in table order (for the
// reference documentation and the level check).
std::vector<const char*> SpawnClassNames();
std::vector<const char*> MapKeyNames();
