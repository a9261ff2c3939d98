// Least bodies of the map classes whose own code is not written yet: each
// keeps the level loadable. Solid brush classes stand where the map put them,
// marker classes stay in place for lookups by name, and the classes that have
// no use in deathmatch free themselves as their full versions do.
#include "core/core.h"
#include "world/world.h"

namespace {

void stand_as_solid_brush(Edict* ent) {
    ent->movetype = MOVETYPE_PUSH;
    ent->solid = SOLID_BSP;
    if (ent->model) gi.setmodel(ent, ent->model);
    gi.linkentity(ent);
}

}  // namespace

// Solid brushes.
void SP_func_plat(Edict* ent) { stand_as_solid_brush(ent); }
void SP_func_button(Edict* ent) { stand_as_solid_brush(ent); }
void SP_func_door(Edict* ent) { stand_as_solid_brush(ent); }
void SP_func_door_secret(Edict* ent) { stand_as_solid_brush(ent); }
void SP_func_door_rotating(Edict* ent) { stand_as_solid_brush(ent); }
void SP_func_rotating(Edict* ent) { stand_as_solid_brush(ent); }
void SP_func_train(Edict* ent) { stand_as_solid_brush(ent); }
void SP_func_conveyor(Edict* ent) { stand_as_solid_brush(ent); }
void SP_func_wall(Edict* ent) { stand_as_solid_brush(ent); }
void SP_func_object(Edict* ent) { stand_as_solid_brush(ent); }
void SP_target_character(Edict* ent) { stand_as_solid_brush(ent); }

// Classes with no use in deathmatch.
void SP_func_explosive(Edict* ent) { G_FreeEdict(ent); }
void SP_misc_explobox(Edict* ent) { G_FreeEdict(ent); }
void SP_misc_deadsoldier(Edict* ent) { G_FreeEdict(ent); }
void SP_target_secret(Edict* ent) { G_FreeEdict(ent); }
void SP_target_goal(Edict* ent) { G_FreeEdict(ent); }
void SP_point_combat(Edict* ent) { G_FreeEdict(ent); }
void SP_info_null(Edict* ent) { G_FreeEdict(ent); }

// A point target that stays.
void SP_info_notnull(Edict* ent) {
    ent->absmin = ent->origin;
    ent->absmax = ent->origin;
}

// Lights matter only to switchable styles outside deathmatch.
void SP_light(Edict* ent) {
    if (!ent->targetname || (deathmatch && deathmatch->value)) G_FreeEdict(ent);
}

// Inert until written: the entity stays in place doing nothing.
void SP_func_water(Edict*) {}
void SP_func_timer(Edict*) {}
void SP_func_killbox(Edict*) {}
void SP_trigger_elevator(Edict*) {}
void SP_trigger_always(Edict*) {}
void SP_trigger_once(Edict*) {}
void SP_trigger_multiple(Edict*) {}
void SP_trigger_relay(Edict*) {}
void SP_trigger_push(Edict*) {}
void SP_trigger_hurt(Edict*) {}
void SP_trigger_key(Edict*) {}
void SP_trigger_counter(Edict*) {}
void SP_trigger_gravity(Edict*) {}
void SP_trigger_monsterjump(Edict*) {}
void SP_target_temp_entity(Edict*) {}
void SP_target_speaker(Edict*) {}
void SP_target_explosion(Edict*) {}
void SP_target_changelevel(Edict*) {}
void SP_target_splash(Edict*) {}
void SP_target_spawner(Edict*) {}
void SP_target_blaster(Edict*) {}
void SP_target_crosslevel_trigger(Edict*) {}
void SP_target_crosslevel_target(Edict*) {}
void SP_target_laser(Edict*) {}
void SP_target_help(Edict*) {}
void SP_target_lightramp(Edict*) {}
void SP_target_earthquake(Edict*) {}
void SP_func_areaportal(Edict*) {}
void SP_func_clock(Edict*) {}
void SP_target_string(Edict*) {}
void SP_viewthing(Edict*) {}
void SP_light_mine1(Edict*) {}
void SP_light_mine2(Edict*) {}
void SP_path_corner(Edict*) {}
void SP_misc_banner(Edict*) {}
void SP_misc_satellite_dish(Edict*) {}
void SP_misc_gib_arm(Edict*) {}
void SP_misc_gib_leg(Edict*) {}
void SP_misc_gib_head(Edict*) {}
void SP_misc_viper(Edict*) {}
void SP_misc_viper_bomb(Edict*) {}
void SP_misc_bigviper(Edict*) {}
void SP_misc_strogg_ship(Edict*) {}
void SP_misc_teleporter(Edict*) {}
void SP_misc_blackhole(Edict*) {}
void SP_misc_eastertank(Edict*) {}
void SP_misc_easterchick(Edict*) {}
void SP_misc_easterchick2(Edict*) {}
