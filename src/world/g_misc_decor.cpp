// Decorations: animated models, map gibs, the model viewer, and the ships
// that fly a path with the bomb one of them drops.
#include <cstdlib>

#include "core/core.h"
#include "items/items.h"
#include "shared/shared.h"
#include "world/world.h"

namespace {

// Seconds between thinks. A decoration that sets nextthink to level.time plus this shows ten model
// frames a second.
constexpr float frame_time = 0.1f;
constexpr float animation_start_delay = 0.2f;
// Seconds from spawning until G_FreeEdict removes a map gib. The clock starts at spawn, whether or
// not a player has seen the gib.
constexpr float map_gib_lifetime = 30;

// How a decoration stands in the world.
struct DecorationLook {
    const char* model;
    int solid;
    // When false, place() leaves the entity's mins and maxs as they were, so the empty braces in
    // the table below are never copied.
    bool has_box;
    vec3 mins, maxs;
};

// Solidity, model and box are all set before linkentity, because linking files the entity in the
// world by the box and solidity it has at that moment. A later change to either needs another
// link.
void place(Edict* ent, const DecorationLook& look) {
    ent->movetype = MOVETYPE_NONE;
    ent->solid = look.solid;
    gi.setmodel(ent, look.model);
    if (look.has_box) {
        ent->mins = look.mins;
        ent->maxs = look.maxs;
    }
    gi.linkentity(ent);
}

// Steps one frame of a loop first..last, wrapping back to first.
void step_loop(Edict* self, int first, int last) {
    // Advances first and tests afterwards. In the loop 254..292, frame 292 becomes 293, is past
    // the end and returns to 254. The second test pulls in a frame that lies below the loop, such
    // as 0.
    if (++self->frame > last || self->frame < first) self->frame = first;
    self->nextthink = level.time + frame_time;
}

// A loop that starts at its first frame a moment after the level begins.
void start_loop(Edict* ent, int first, void (*think)(Edict*)) {
    ent->frame = first;
    ent->think = think;
    ent->nextthink = level.time + animation_start_delay;
}

const DecorationLook banner_look{"models/objects/banner/tris.md2", SOLID_NOT, false, {}, {}};
const DecorationLook dish_look{"models/objects/satellite/tris.md2", SOLID_BBOX, true, {-64, -64, 0}, {64, 64, 128}};
const DecorationLook mine_light1_look{"models/objects/minelite/light1/tris.md2", SOLID_BBOX, false, {}, {}};
const DecorationLook mine_light2_look{"models/objects/minelite/light2/tris.md2", SOLID_BBOX, false, {}, {}};
const DecorationLook bigviper_look{"models/ships/bigviper/tris.md2", SOLID_BBOX, true, {-176, -120, -24},
                                   {176, 120, 72}};
const DecorationLook blackhole_look{"models/objects/black/tris.md2", SOLID_NOT, true, {-64, -64, 0}, {64, 64, 8}};
const DecorationLook eastertank_look{"models/monsters/tank/tris.md2", SOLID_BBOX, true, {-32, -32, -16},
                                     {32, 32, 32}};
// Both easterchick spawns share this look; they differ only in the frame range they loop through.
const DecorationLook easterchick_look{"models/monsters/bitch/tris.md2", SOLID_BBOX, true, {-32, -32, 0},
                                      {32, 32, 32}};
const DecorationLook viewthing_look{"models/objects/banner/tris.md2", SOLID_BBOX, true, {-16, -16, -24},
                                    {16, 16, 32}};

// This is a count, used with a modulo, so the frames are 0 to 15. The dish and blackhole constants
// below are instead the index of the last frame.
constexpr int banner_frames = 16;
constexpr int dish_last_frame = 38;
constexpr int blackhole_last_frame = 18;
// Both ends belong to the loop, so 254..292 is 39 frames, or 3.9 seconds a round. The two
// easterchick ranges are the same length.
constexpr int eastertank_first = 254, eastertank_last = 292;
constexpr int easterchick_first = 208, easterchick_last = 246;
constexpr int easterchick2_first = 248, easterchick2_last = 286;
constexpr int viewthing_frames = 7;

// Turns the map entity itself into a gib instead of spawning a new one. It spins at random and
// falls, and it ends either by damage through gib_die or by its timed think.
void throw_map_gib(Edict* ent, const char* model) {
    gi.setmodel(ent, model);
    ent->solid = SOLID_NOT;
    ent->effects |= effect_gib;
    // DAMAGE_YES and the die callback belong together: a gib that can be damaged needs gib_die to
    // remove it.
    ent->takedamage = DAMAGE_YES;
    ent->die = gib_die;
    ent->movetype = MOVETYPE_TOSS;
    ent->svflags |= SVF_MONSTER;
    ent->deadflag = DEAD_DEAD;
    // Each axis draws its own spin in degrees per second; a random_unit() of 0.25 gives 50.
    ent->avelocity.x = random_unit() * 200;
    ent->avelocity.y = random_unit() * 200;
    ent->avelocity.z = random_unit() * 200;
    ent->think = G_FreeEdict;
    ent->nextthink = level.time + map_gib_lifetime;
    gi.linkentity(ent);
}

}  // namespace

// ==== animated decorations ====

void misc_banner_think(Edict* self) {
    // The modulo takes frame 15 back to 0, so the banner waves without end.
    self->frame = (self->frame + 1) % banner_frames;
    self->nextthink = level.time + frame_time;
}

void SP_misc_banner(Edict* ent) {
    place(ent, banner_look);
    // Each banner picks its own starting frame, so banners hung side by side need not wave in
    // step.
    ent->frame = std::rand() % banner_frames;
    ent->think = misc_banner_think;
    ent->nextthink = level.time + frame_time;
}

void misc_satellite_dish_think(Edict* self) {
    self->frame++;
    // The think runs again only if nextthink is set here. At frame 38 it is not, so the dish stops
    // and holds that frame until the next use. One turn takes 38 thinks, about 3.8 seconds.
    if (self->frame < dish_last_frame) self->nextthink = level.time + frame_time;
}

void misc_satellite_dish_use(Edict* self, Edict* /*other*/, Edict* /*activator*/) {
    // A use in the middle of a turn also starts over from frame 0.
    self->frame = 0;
    self->think = misc_satellite_dish_think;
    self->nextthink = level.time + frame_time;
}

void SP_misc_satellite_dish(Edict* ent) {
    place(ent, dish_look);
    // No think is set at spawn, so the dish stands still until something uses it.
    ent->use = misc_satellite_dish_use;
}

void SP_light_mine1(Edict* ent) { place(ent, mine_light1_look); }
void SP_light_mine2(Edict* ent) { place(ent, mine_light2_look); }
void SP_misc_bigviper(Edict* ent) { place(ent, bigviper_look); }

// Using the blackhole removes it for good, along with its pending think.
void misc_blackhole_use(Edict* self, Edict* /*other*/, Edict* /*activator*/) { G_FreeEdict(self); }
void misc_blackhole_think(Edict* self) { step_loop(self, 0, blackhole_last_frame); }

void SP_misc_blackhole(Edict* ent) {
    place(ent, blackhole_look);
    ent->renderfx |= render_translucent;
    ent->use = misc_blackhole_use;
    start_loop(ent, 0, misc_blackhole_think);
}

void misc_eastertank_think(Edict* self) { step_loop(self, eastertank_first, eastertank_last); }
void misc_easterchick_think(Edict* self) { step_loop(self, easterchick_first, easterchick_last); }
void misc_easterchick2_think(Edict* self) { step_loop(self, easterchick2_first, easterchick2_last); }

void SP_misc_eastertank(Edict* ent) {
    place(ent, eastertank_look);
    start_loop(ent, eastertank_first, misc_eastertank_think);
}

void SP_misc_easterchick(Edict* ent) {
    place(ent, easterchick_look);
    start_loop(ent, easterchick_first, misc_easterchick_think);
}

void SP_misc_easterchick2(Edict* ent) {
    place(ent, easterchick_look);
    start_loop(ent, easterchick2_first, misc_easterchick2_think);
}

void SP_misc_gib_arm(Edict* ent) { throw_map_gib(ent, "models/objects/gibs/arm/tris.md2"); }
void SP_misc_gib_leg(Edict* ent) { throw_map_gib(ent, "models/objects/gibs/leg/tris.md2"); }
void SP_misc_gib_head(Edict* ent) { throw_map_gib(ent, "models/objects/gibs/head/tris.md2"); }

void TH_viewthing(Edict* self) {
    // Steps through frames 0 to 6, then starts again at 0.
    self->frame = (self->frame + 1) % viewthing_frames;
    if (self->frame == 0 && self->spawnflags) {
        self->modelindex = 0;
        self->spawnflags = ((self->spawnflags + 1) % 4) + 1;
    }
    self->nextthink = level.time + frame_time;
}

void SP_viewthing(Edict* ent) {
    gi.debug_printf("viewthing spawned\n");
    place(ent, viewthing_look);
    // Assigned rather than or-ed in, so any render flags set earlier are dropped.
    ent->renderfx = render_flag_64;
    ent->think = TH_viewthing;
    ent->nextthink = level.time + 0.5f;
}

// ==== flying ships ====

namespace {

constexpr float ship_default_speed = 300;

// Hidden until used, then a train along its path corners.
void place_ship(Edict* ent, const char* model, void (*use)(Edict*, Edict*, Edict*)) {
    // Zero counts as "not set": a speed given by the map is kept, otherwise the ship flies at 300.
    if (!ent->speed) ent->speed = ship_default_speed;
    ent->movetype = MOVETYPE_PUSH;
    ent->solid = SOLID_NOT;
    gi.setmodel(ent, model);
    ent->svflags |= SVF_NOCLIENT;
    ent->mins = {-16, -16, 0};
    ent->maxs = {16, 16, 32};
    ent->moveinfo.accel = ent->speed;
    ent->moveinfo.decel = ent->speed;
    // The viper bomb multiplies this speed by moveinfo.dir to get its own velocity when it is
    // released.
    ent->moveinfo.speed = ent->speed;
    // The path lookup waits one frame, so path corners that spawn after the ship can still be
    // found.
    ent->think = func_train_find;
    ent->nextthink = level.time + frame_time;
    ent->use = use;
    gi.linkentity(ent);
}

// Runs on the first use only. It makes the ship visible, hands later uses straight to train_use,
// and passes this first use on so that the ship also starts moving.
void launch_ship(Edict* self, Edict* other, Edict* activator) {
    self->svflags &= ~SVF_NOCLIENT;
    self->use = train_use;
    train_use(self, other, activator);
}

}  // namespace

void misc_viper_use(Edict* self, Edict* other, Edict* activator) { launch_ship(self, other, activator); }
void misc_strogg_ship_use(Edict* self, Edict* other, Edict* activator) { launch_ship(self, other, activator); }

void SP_misc_viper(Edict* ent) {
    // A ship needs a path to fly. Without a target it is freed, and the return keeps place_ship
    // from setting up a freed entity.
    if (!ent->target) {
        gi.debug_printf("misc_viper without a target at %s\n", vtos(ent->absmin));
        G_FreeEdict(ent);
        return;
    }
    place_ship(ent, "models/ships/viper/tris.md2", misc_viper_use);
}

void SP_misc_strogg_ship(Edict* ent) {
    if (!ent->target) {
        gi.debug_printf("%s without a target at %s\n", ent->classname, vtos(ent->absmin));
        G_FreeEdict(ent);
        return;
    }
    place_ship(ent, "models/ships/strogg1/tris.md2", misc_strogg_ship_use);
}

// ==== the viper bomb ====

constexpr int bomb_default_damage = 1000;

void misc_viper_bomb_touch(Edict* self, Edict* /*other*/, Plane* /*plane*/, Surface* /*surf*/) {
    // The activator was stored by misc_viper_bomb_use, so the targets are credited to whoever
    // released the bomb, not to what it hit.
    G_UseTargets(self, self->activator);
    // Moves the blast centre to one unit above the bottom of the bomb's box. With absmin.z at 91,
    // the origin goes to 92.
    self->origin.z = self->absmin.z + 1;
    // The radius grows with the damage: the default 1000 reaches 1040 units.
    T_RadiusDamage(self, self, float(self->dmg), nullptr, float(self->dmg + 40), MOD_BOMB);
    // Must come last, since it frees the bomb that the lines above still read.
    BecomeExplosion2(self);
}

// Tips the nose from the flight direction to straight down over one second. After 0.5 seconds diff
// is -0.5, so a level direction is halved and z is -0.5, which points 45 degrees down.
void misc_viper_bomb_prethink(Edict* self) {
    // run_toss leaves an entity resting while it has a ground entity, so this is cleared before
    // every move to keep the bomb falling.
    self->groundentity = nullptr;
    float diff = self->timestamp - level.time;
    // Past one second, 1 + diff would turn negative and swing the nose backwards.
    if (diff < -1) diff = -1;
    vec3 v = self->moveinfo.dir * (1 + diff);
    v.z = diff;
    // vectoangles overwrites all the angles, so the roll is saved first and put back 10 degrees
    // further on, about 100 degrees a second.
    float roll = self->angles.z;
    vectoangles(v, self->angles);
    self->angles.z = roll + 10;
}

void misc_viper_bomb_use(Edict* self, Edict* /*other*/, Edict* activator) {
    self->svflags &= ~SVF_NOCLIENT;
    self->effects |= effect_rocket_trail;
    self->solid = SOLID_BBOX;
    self->movetype = MOVETYPE_TOSS;
    self->prethink = misc_viper_bomb_prethink;
    self->touch = misc_viper_bomb_touch;
    // A released bomb cannot be used again; a second use would reset its velocity and timestamp in
    // mid-air.
    self->use = nullptr;
    self->activator = activator;

    // Without a ship to fall from, the bomb drops straight down.
    Edict* viper = G_Find(nullptr, FOFS(classname), "misc_viper");
    if (viper) {
        // The bomb starts with the ship's own velocity, and TOSS movement then adds gravity. The
        // direction is kept apart because prethink needs it after the velocity has changed.
        self->velocity = viper->moveinfo.dir * viper->moveinfo.speed;
        self->moveinfo.dir = viper->moveinfo.dir;
    }
    // Start of the one-second tilt in prethink.
    self->timestamp = level.time;
    // The bomb was linked as non-solid at spawn; it must be linked again to count as a solid box.
    gi.linkentity(self);
}

void SP_misc_viper_bomb(Edict* self) {
    self->movetype = MOVETYPE_NONE;
    self->solid = SOLID_NOT;
    gi.setmodel(self, "models/objects/bomb/tris.md2");
    self->mins = {-8, -8, -8};
    self->maxs = {8, 8, 8};
    // Zero damage in the map means the default, so a harmless bomb cannot be asked for with 0.
    if (!self->dmg) self->dmg = bomb_default_damage;
    self->svflags |= SVF_NOCLIENT;
    self->use = misc_viper_bomb_use;
    gi.linkentity(self);
}
