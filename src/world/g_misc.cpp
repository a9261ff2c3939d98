// The map's other classes: walls and objects that appear or fall when fired,
// area portals, switchable lights, the digit display and the clock, teleporter
// pads, path corners, point markers, and the decorations (animated models,
// flying ships and the bomb they drop).
#include <cstdio>
#include <cstring>
#include <ctime>

#include "bots/bots.h"
#include "core/core.h"
#include "items/items.h"
#include "shared/shared.h"
#include "world/world.h"

namespace {

// Spawns and runs the map classes that react to being fired, touched or timed. Each spawn function
// settles the entity's fields and hooks up use, touch or think, or frees an entity that is set up
// wrongly or not wanted. Walls and falling objects share appear_solid for coming into the world.
// The clock and the digit display work as a pair: func_clock_think writes text into its own
// buffer, points the display's message at it and calls the display's use, which turns the
// characters into model frames along its team. Teleporters and path corners move whoever touches
// them and relink the entity at the new spot.
constexpr float frame_time = 0.1f;

// Text fields point at level memory or module literals; a literal is never written through.
char* literal(const char* text) { return const_cast<char*>(text); }

void set_box(Edict* ent, vec3 mins, vec3 maxs) {
    ent->mins = mins;
    ent->maxs = maxs;
}

// Fires `fire_name` as if it were the entity's target, with no message shown;
// the entity's own target and message are restored afterwards.
void fire_in_place_of_target(Edict* self, char* fire_name, Edict* activator) {
    char* saved_target = self->target;
    char* saved_message = self->message;
    self->target = fire_name;
    self->message = nullptr;
    G_UseTargets(self, activator);
    self->target = saved_target;
    self->message = saved_message;
}

// Brings a hidden brush into the world: solid, sent, and clear of whatever
// stands inside it. The brush is off the host's lists while the box is
// cleared so that the clearing trace does not meet the brush itself.
void appear_solid(Edict* self) {
    gi.unlinkentity(self);
    self->solid = SOLID_BSP;
    self->svflags &= ~SVF_NOCLIENT;
    KillBox(self);
    gi.linkentity(self);
}

}  // namespace

// ==== area portals ====

void Use_Areaportal(Edict* ent, Edict* /*other*/, Edict* /*activator*/) {
    // count holds the portal's state and flips between 0 and 1; style says which portal it applies
    // to.
    ent->count ^= 1;
    gi.set_area_portal_state(ent->style, ent->count);
}

void SP_func_areaportal(Edict* ent) {
    ent->use = Use_Areaportal;
    ent->count = 0;  // every portal starts closed
}

// ==== lights ====

constexpr int LIGHT_START_OFF = 1;
// Lights with a lower style stay in the map but get no use function, so firing them changes
// nothing.
constexpr int first_switchable_style = 32;

// LIGHT_START_OFF doubles as the current state: set means dark now. In a light style string "a" is
// fully dark and "m" is normal brightness.
void light_use(Edict* self, Edict* /*other*/, Edict* /*activator*/) {
    if (self->spawnflags & LIGHT_START_OFF) {
        gi.configstring(slot_light_styles + self->style, "m");
        self->spawnflags &= ~LIGHT_START_OFF;
    } else {
        gi.configstring(slot_light_styles + self->style, "a");
        self->spawnflags |= LIGHT_START_OFF;
    }
}

void SP_light(Edict* self) {
    // A light without a targetname could not be fired by anything, so its entity is not kept. In
    // deathmatch even the named ones go.
    if (!self->targetname || (deathmatch && deathmatch->value)) {
        G_FreeEdict(self);
        return;
    }
    if (self->style < first_switchable_style) return;
    // Styles past the table would write into the item and skin slots.
    if (self->style >= max_light_styles) {
        gi.debug_printf("light with bad style %i at %s\n", self->style, vtos(self->origin));
        G_FreeEdict(self);
        return;
    }
    self->use = light_use;
    gi.configstring(slot_light_styles + self->style, (self->spawnflags & LIGHT_START_OFF) ? "a" : "m");
}

// ==== func_wall ====

constexpr int WALL_TRIGGER_SPAWN = 1;
// TRIGGER_SPAWN, TOGGLE and START_ON decide whether the wall can be fired at all; a wall with none
// of them is plain solid brush. The two ANIMATED flags affect its looks alone.
constexpr int WALL_TOGGLE = 2;
constexpr int WALL_START_ON = 4;
constexpr int WALL_ANIMATED = 8;
constexpr int WALL_ANIMATED_FAST = 16;

// solid is the state that gets flipped. Without TOGGLE the first use is also the last, because the
// use function is removed.
void func_wall_use(Edict* self, Edict* /*other*/, Edict* /*activator*/) {
    if (self->solid == SOLID_NOT) {
        appear_solid(self);
    } else {
        self->solid = SOLID_NOT;
        self->svflags |= SVF_NOCLIENT;
        // Linked again so that the host's lists take up the change to not solid.
        gi.linkentity(self);
    }
    if (!(self->spawnflags & WALL_TOGGLE)) self->use = nullptr;
}

void SP_func_wall(Edict* self) {
    self->movetype = MOVETYPE_PUSH;
    if (self->model) gi.setmodel(self, self->model);
    if (self->spawnflags & WALL_ANIMATED) self->effects |= effect_anim_all;
    if (self->spawnflags & WALL_ANIMATED_FAST) self->effects |= effect_anim_all_fast;

    if (!(self->spawnflags & (WALL_TRIGGER_SPAWN | WALL_TOGGLE | WALL_START_ON))) {
        self->solid = SOLID_BSP;
        gi.linkentity(self);
        return;
    }
    // The flags are made consistent before use is set: START_ON by itself (4) ends up as 7, with
    // TRIGGER_SPAWN and TOGGLE added. A wall that starts visible can therefore be fired more than
    // once.
    self->spawnflags |= WALL_TRIGGER_SPAWN;
    if ((self->spawnflags & WALL_START_ON) && !(self->spawnflags & WALL_TOGGLE)) {
        gi.debug_printf("func_wall START_ON without TOGGLE\n");
        self->spawnflags |= WALL_TOGGLE;
    }
    self->use = func_wall_use;
    if (self->spawnflags & WALL_START_ON) {
        self->solid = SOLID_BSP;
    } else {
        self->solid = SOLID_NOT;
        self->svflags |= SVF_NOCLIENT;
    }
    gi.linkentity(self);
}

// ==== func_object ====

constexpr int OBJECT_ANIMATED = 2;
constexpr int OBJECT_ANIMATED_FAST = 4;
constexpr int object_default_damage = 100;

// Asks for an exactly level contact plane, so slopes and side hits do no harm. There is no
// debounce here: another touch that qualifies does damage again.
void func_object_touch(Edict* self, Edict* other, Plane* plane, Surface* /*surf*/) {
    // Only a landing on top of the other crushes it.
    if (!plane || plane->normal.z < 1.0f) return;
    if (other->takedamage == DAMAGE_NO) return;
    T_Damage(other, self, self, vec3_origin, self->origin, vec3_origin, self->dmg, 1, 0, MOD_CRUSH);
}

// Turns the brush from a fixed pusher into a falling body. The touch function is attached at this
// point, so the object cannot crush anything before it is let go.
void func_object_release(Edict* self) {
    self->movetype = MOVETYPE_TOSS;
    self->touch = func_object_touch;
}

void func_object_use(Edict* self, Edict* /*other*/, Edict* /*activator*/) {
    // Cleared first, which makes this a one-time event. The brush then becomes solid and clears
    // its space before it starts to fall.
    self->use = nullptr;
    appear_solid(self);
    func_object_release(self);
}

void SP_func_object(Edict* self) {
    if (self->model) gi.setmodel(self, self->model);
    // Shrinks the box by one unit on every side, so a brush 64 wide gets a box 62 wide. This must
    // follow setmodel, which sets the box of a brush model.
    self->mins += vec3{1, 1, 1};
    self->maxs -= vec3{1, 1, 1};
    if (!self->dmg) self->dmg = object_default_damage;
    self->clipmask = mask_walker_solid;
    self->movetype = MOVETYPE_PUSH;

    // Tests for no flags whatsoever. Any flag, even just an animation one, makes the object start
    // hidden and wait to be fired; otherwise it drops by itself two frames, 0.2 seconds, after
    // spawning.
    if (self->spawnflags == 0) {
        self->solid = SOLID_BSP;
        self->think = func_object_release;
        self->nextthink = level.time + 2 * frame_time;
    } else {
        self->solid = SOLID_NOT;
        self->svflags |= SVF_NOCLIENT;
        self->use = func_object_use;
        if (self->spawnflags & OBJECT_ANIMATED) self->effects |= effect_anim_all;
        if (self->spawnflags & OBJECT_ANIMATED_FAST) self->effects |= effect_anim_all_fast;
    }
    gi.linkentity(self);
}

// ==== character displays ====

constexpr int glyph_minus = 10;
constexpr int glyph_colon = 11;
constexpr int glyph_blank = 12;

// Anything that is not a digit, minus or colon becomes a blank, including a space and the
// terminating zero.
int glyph_of(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c == '-') return glyph_minus;
    if (c == ':') return glyph_colon;
    return glyph_blank;
}

void SP_target_character(Edict* self) {
    self->movetype = MOVETYPE_PUSH;
    if (self->model) gi.setmodel(self, self->model);
    self->solid = SOLID_BSP;
    self->frame = glyph_blank;
    gi.linkentity(self);
}

void target_string_use(Edict* self, Edict* /*other*/, Edict* /*activator*/) {
    const char* text = self->message ? self->message : "";
    const long length = long(std::strlen(text));
    // Each team member shows one character, and its count is the position counted from 1. With the
    // text "12:05" the member with count 3 reads index 2, the colon, and shows frame 11. Members
    // with count 0 are left as they are.
    for (Edict* e = self->teammaster; e; e = e->teamchain) {
        if (!e->count) continue;
        const long n = long(e->count) - 1;  // a negative count shows a blank
        // n equal to length is allowed through: it reads the terminating zero, which glyph_of
        // turns into a blank.
        e->frame = (n < 0 || n > length) ? glyph_blank : glyph_of(text[n]);
    }
}

void SP_target_string(Edict* self) {
    if (!self->message) self->message = literal("");
    self->use = target_string_use;
}

// ==== func_clock ====

constexpr int CLOCK_TIMER_UP = 1;
constexpr int CLOCK_TIMER_DOWN = 2;
constexpr int CLOCK_START_OFF = 4;
constexpr int CLOCK_MULTI_USE = 8;
// Room for "hh:mm:ss" and its terminator with some to spare. Every print into the buffer is cut to
// this size.
constexpr int clock_text_size = 16;
constexpr int clock_default_count_up = 3600;

namespace {

// health is the running count and wait the value it runs to: 0 up to count, or count down to 0.
// Clearing activator lets func_clock_use start the clock again. With neither timer flag, health
// and wait stay untouched.
void func_clock_reset(Edict* self) {
    self->activator = nullptr;
    if (self->spawnflags & CLOCK_TIMER_UP) {
        self->health = 0;
        self->wait = float(self->count);
    } else if (self->spawnflags & CLOCK_TIMER_DOWN) {
        self->health = self->count;
        self->wait = 0;
    }
}

// The fields of a time are printed two wide; a blank after a colon becomes '0'.
void zero_fill(char* text, int index) {
    if (text[index] == ' ') text[index] = '0';
}

}  // namespace

// style picks seconds, minutes and seconds, or hours, minutes and seconds; another style leaves
// the text as it was. In style 1 a count of 125 prints as " 2: 5" and becomes " 2:05"; in style 2
// a count of 3725 becomes " 1:02:05". The fixed positions 3 and 6 rely on the leading field being
// two characters wide.
void func_clock_format_countdown(Edict* self) {
    char* text = self->message;
    const int count = self->health;
    switch (self->style) {
        case 0:
            std::snprintf(text, clock_text_size, "%2i", count);
            break;
        case 1:
            std::snprintf(text, clock_text_size, "%2i:%2i", count / 60, count % 60);
            zero_fill(text, 3);
            break;
        case 2:
            std::snprintf(text, clock_text_size, "%2i:%2i:%2i", count / 3600, (count % 3600) / 60, count % 60);
            zero_fill(text, 3);
            zero_fill(text, 6);
            break;
        default:
            break;
    }
}

void func_clock_think(Edict* self) {
    // The display is looked up on the first think and kept in enemy. If it cannot be found, no
    // further think is scheduled from here.
    if (!self->enemy) {
        self->enemy = G_Find(nullptr, FOFS(targetname), self->target);
        if (!self->enemy) return;
    }

    if (self->spawnflags & CLOCK_TIMER_UP) {
        // The text is made before the count changes, so the starting value is shown too.
        func_clock_format_countdown(self);
        self->health++;
    } else if (self->spawnflags & CLOCK_TIMER_DOWN) {
        func_clock_format_countdown(self);
        self->health--;
    } else {
        // With neither timer flag the clock shows the time of day. The limit test below needs one
        // of those flags, so this kind just ticks on every second.
        ConsoleVar* host_clock = gi.cvar("localclock", "", 0);
        std::tm local{};
        local_time(host_clock ? host_clock->string : nullptr, local);
        std::snprintf(self->message, clock_text_size, "%2i:%2i:%2i", local.tm_hour, local.tm_min, local.tm_sec);
        zero_fill(self->message, 3);
        zero_fill(self->message, 6);
    }

    Edict* display = self->enemy;
    // The display shares the clock's buffer, so the text has to be complete before its use
    // function reads it.
    display->message = self->message;
    if (display->use) display->use(display, self, self);

    const float count = float(self->health);
    // Strict comparisons let the final value appear before the clock ends. Counting up to 3 shows
    // 0, 1, 2 and 3; health is then 4, which exceeds wait, and the pathtarget fires in that same
    // think.
    const bool limit = ((self->spawnflags & CLOCK_TIMER_UP) && count > self->wait) ||
                       ((self->spawnflags & CLOCK_TIMER_DOWN) && count < self->wait);
    if (limit) {
        if (self->pathtarget) fire_in_place_of_target(self, self->pathtarget, self->activator);
        if (!(self->spawnflags & CLOCK_MULTI_USE)) return;
        // Comes after the pathtarget has fired, because the reset clears the activator passed to
        // it. With START_OFF the clock then waits for another use, otherwise it runs again by
        // itself.
        func_clock_reset(self);
        if (self->spawnflags & CLOCK_START_OFF) return;
    }
    self->nextthink = level.time + 1;
}

void func_clock_use(Edict* self, Edict* /*other*/, Edict* activator) {
    if (!(self->spawnflags & CLOCK_MULTI_USE)) self->use = nullptr;
    // A set activator means a run is in progress, so uses during the count are ignored until
    // func_clock_reset clears it.
    if (self->activator) return;
    self->activator = activator;
    self->think(self);
}

void SP_func_clock(Edict* self) {
    if (!self->target) {
        gi.debug_printf("%s with no target at %s\n", self->classname, vtos(self->origin));
        G_FreeEdict(self);
        return;
    }
    if ((self->spawnflags & CLOCK_TIMER_DOWN) && !self->count) {
        gi.debug_printf("%s with no count at %s\n", self->classname, vtos(self->origin));
        G_FreeEdict(self);
        return;
    }
    if ((self->spawnflags & CLOCK_TIMER_UP) && !self->count) self->count = clock_default_count_up;

    // Needs the final count, so it follows the default above; a countdown without a count has
    // already been freed.
    func_clock_reset(self);
    // The clock writes its text here instead of into message as the map gave it. The block carries
    // the level tag, so it is released with the level's memory.
    self->message = static_cast<char*>(gi.tag_malloc(clock_text_size, tag_level));
    self->message[0] = '\0';
    self->think = func_clock_think;
    if (self->spawnflags & CLOCK_START_OFF)
        self->use = func_clock_use;
    else
        self->nextthink = level.time + 1;
}

// ==== teleporter pads ====

namespace {

constexpr float teleport_lift = 10;
constexpr int teleport_pause_time = 20;  // 8 ms units: 160 ms
constexpr int teleporter_node_kind = 3;
constexpr float teleporter_node_radius = 120;
// Turns degrees into 16-bit angle units, 65536 to a full circle: 90 degrees is 16384.
constexpr float angle_to_short = 65536.0f / 360.0f;
constexpr float max_turn_degrees = 1.0e6f;

const char* const teleporter_pad_model = "models/objects/dmspot/tris.md2";

}  // namespace

// The destination is looked up by name at each touch. The client is off the host's lists from
// before the move until KillBox has cleared the spot, so the clearing does not meet the client
// itself.
void teleporter_touch(Edict* self, Edict* other, Plane* /*plane*/, Surface* /*surf*/) {
    if (!other->client) return;
    Edict* dest = G_Find(nullptr, FOFS(targetname), self->target);
    if (!dest) {
        gi.debug_printf("Couldn't find destination\n");
        return;
    }

    // Done before the client is moved, while it still stands at the entry pad.
    if (dntg && dntg->value && !Bot_FindNode(self, teleporter_node_kind, teleporter_node_radius))
        Bot_PlaceTeleporterNodes(other, self, dest);

    Client* client = other->client;
    gi.unlinkentity(other);
    other->origin = dest->origin;
    other->origin.z += teleport_lift;
    other->old_origin = dest->origin;
    other->velocity = {};
    client->pm_time = teleport_pause_time;
    client->pm_flags |= moveflag_teleport_pause;

    // The trigger's owner is the visible pad, so the effect shows both there and on the arriving
    // client.
    if (self->owner) self->owner->event = event_teleport;
    other->event = event_teleport;

    for (int i = 0; i < 3; ++i) {
        // Map angles are unbounded text; keep the conversion to an integer defined.
        float turn = dest->angles[i] - client->resp.cmd_angles[i];
        // The negated test also catches a NaN, for which every ordered comparison is false; turn
        // != turn then picks it out and makes it 0.
        if (!(turn > -max_turn_degrees)) turn = turn != turn ? 0 : -max_turn_degrees;
        if (turn > max_turn_degrees) turn = max_turn_degrees;
        // delta_angles is added to the angles the client sends, so the view comes out facing as
        // the destination does. The clamp keeps the product within an int, and the narrowing drops
        // whole turns: 450 degrees gives 81920, which wraps to 16384, the same as 90.
        client->delta_angles[i] = int16_t(int(turn * angle_to_short));
    }

    other->angles = {};
    client->viewangles = {};
    client->v_angle = {};
    KillBox(other);
    gi.linkentity(other);
}

void SP_misc_teleporter(Edict* ent) {
    if (!ent->target) {
        gi.debug_printf("teleporter without a target.\n");
        G_FreeEdict(ent);
        return;
    }
    gi.setmodel(ent, teleporter_pad_model);
    ent->skinnum = 1;
    ent->effects = effect_teleporter;
    ent->sound = gi.soundindex("world/amb10.wav");
    ent->solid = SOLID_BBOX;
    set_box(ent, {-32, -32, -24}, {32, 32, -16});
    gi.linkentity(ent);

    // The pad is just a solid model; a second entity does the teleporting. Its small box lies 8 to
    // 24 units above the origin, clear of the pad's top at -16, so a client has to reach the
    // middle of the pad.
    Edict* trigger = G_Spawn();
    trigger->touch = teleporter_touch;
    trigger->solid = SOLID_TRIGGER;
    trigger->target = ent->target;
    trigger->owner = ent;
    trigger->origin = ent->origin;
    set_box(trigger, {-8, -8, 8}, {8, 8, 24});
    gi.linkentity(trigger);
}

// ==== path corners and point entities ====

constexpr int CORNER_TELEPORT = 1;

// Acts on an entity that is walking to this very corner and has no enemy; others pass through
// unaffected.
void path_corner_touch(Edict* self, Edict* other, Plane* /*plane*/, Surface* /*surf*/) {
    if (other->movetarget != self || other->enemy) return;

    if (self->pathtarget) {
        char* saved_target = self->target;
        self->target = self->pathtarget;
        G_UseTargets(self, other);
        self->target = saved_target;
    }

    Edict* next = self->target ? G_PickTarget(self->target) : nullptr;
    if (next && (next->spawnflags & CORNER_TELEPORT)) {
        // Lines up the bottom of the walker's box with the bottom of the corner's. With the corner
        // at z 100 and mins of -8, a walker with mins of -24 gets z 116, and both boxes start at
        // 92.
        vec3 spot = next->origin;
        spot.z += next->mins.z;
        spot.z -= other->mins.z;
        other->origin = spot;
        gi.linkentity(other);
        // The walker already stands on the teleport corner, so its goal has to be the one after
        // it.
        next = next->target ? G_PickTarget(next->target) : nullptr;
    }

    other->goalentity = next;
    other->movetarget = next;
    if (self->wait == 0 && next) other->ideal_yaw = vectoyaw(next->origin - other->origin);
}

void SP_path_corner(Edict* self) {
    if (!self->targetname) {
        gi.debug_printf("path_corner with no targetname at %s\n", vtos(self->origin));
        G_FreeEdict(self);
        return;
    }
    self->solid = SOLID_TRIGGER;
    self->touch = path_corner_touch;
    set_box(self, {-8, -8, -8}, {8, 8, 8});
    self->svflags |= SVF_NOCLIENT;
    gi.linkentity(self);
}

// The entity is not linked here, so its bounds are filled in by hand for code that reads absmin
// and absmax as a position.
void SP_info_notnull(Edict* self) {
    self->absmin = self->origin;
    self->absmax = self->origin;
}

// Classes with no part in deathmatch.
void SP_info_null(Edict* self) { G_FreeEdict(self); }
void SP_point_combat(Edict* self) { G_FreeEdict(self); }
void SP_func_explosive(Edict* self) { G_FreeEdict(self); }
void SP_misc_explobox(Edict* self) { G_FreeEdict(self); }
void SP_misc_deadsoldier(Edict* self) { G_FreeEdict(self); }
