// The entity toolbox: searches, target firing, slot allocation, trigger
// touching, telefragging, direction helpers, view tests and the printing
// helpers that never send text to bots.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/core.h"
#include "items/items.h"
#include "shared/shared.h"
#include "teams/teams.h"
#include "bots/bots.h"
#include "world/world.h"

namespace {

constexpr float reuse_grace_start = 2.0f;  // slots freed this early in a level are reused at once
constexpr float reuse_delay = 0.5f;        // otherwise a freed slot rests this long
constexpr int max_pick_choices = 8;
constexpr int max_touched_triggers = 1024;
constexpr int telefrag_damage = 100000;
constexpr float vtos_limit = 999999.0f;

bool is_class(const Edict* ent, const char* name) {
    return ent && ent->classname && Q_stricmp(ent->classname, name) == 0;
}

bool is_bot(const Edict* ent) { return is_class(ent, "bot"); }

// A target's use may fire its own targets, and a map can make that a cycle
// (two relays naming each other) or a fan-out that doubles at every step. A
// chain is what one firing sets off before it returns: it stops, with one
// console note, when it nests deeper than max_use_depth or has made
// max_chain_uses uses; what it already did stands.
constexpr int max_use_depth = 64;
constexpr int max_chain_uses = 4096;
int use_depth;
int chain_uses;
bool chain_stopped;

// Names an entity in a console note: its class, its target name when it has
// one, and its position.
void note_about(const Edict* ent, const char* what) {
    if (ent->targetname)
        gi.debug_printf("%s \"%s\" at %s: %s\n", printable(ent->classname), printable(ent->targetname),
                        vtos(ent->origin), what);
    else
        gi.debug_printf("%s at %s: %s\n", printable(ent->classname), vtos(ent->origin), what);
}

void stop_use_chain(const Edict* ent, const char* why) {
    chain_stopped = true;
    note_about(ent, why);
}

// A free slot may be taken again once it has rested, or at once when it was
// freed early in the level (or never used).
bool slot_reusable(const Edict* e) {
    return !e->inuse && (e->freetime < reuse_grace_start || level.time - e->freetime > reuse_delay);
}

// Delayed firings wait in entity slots of their own, and a freed one rests
// before its slot is taken again: a delayed cycle that fans out must not
// fill the slots. A delayed firing is dropped when max_delayed_uses are
// already waiting, or when it would leave fewer than a quarter of the slots
// above the clients and the corpse queue for everything else.
constexpr int max_delayed_uses = 256;
bool delayed_limit_noted;  // one note per level

// Slots a new entity could take now, and how many of them entities that a
// map makes over and over leave for everything else.
int slots_available(int* delayed_waiting) {
    int available = game.maxentities - globals.num_edicts;
    for (int i = game.maxclients + 1; i < globals.num_edicts; i++) {
        const Edict* e = g_edicts + i;
        if (delayed_waiting && e->inuse && e->think == Think_Delay) (*delayed_waiting)++;
        if (slot_reusable(e)) available++;
    }
    return available;
}

int slot_reserve() { return (game.maxentities - game.maxclients - 1 - body_queue_size) / 4; }

bool room_for_delayed_use() {
    int waiting = 0;
    int available = slots_available(&waiting);
    return waiting < max_delayed_uses && available > slot_reserve();
}

void fire_targets_now(Edict* ent, Edict* activator);

// Fires messages, kill targets and targets now; the shared body of a direct
// firing and of a delayed one.
void use_targets_now(Edict* ent, Edict* activator) {
    if (chain_stopped) return;
    if (use_depth >= max_use_depth) {
        stop_use_chain(ent, "use chain deeper than 64 firings, stopped");
        return;
    }
    use_depth++;
    fire_targets_now(ent, activator);
    if (--use_depth == 0) {
        chain_uses = 0;
        chain_stopped = false;
    }
}

void fire_targets_now(Edict* ent, Edict* activator) {
    if (ent->message && activator) {
        // The message is map text: it travels as data, never as a format.
        if (!is_bot(activator)) gi.center_printf(activator, "%s", ent->message);
        int noise = ent->noise_index ? ent->noise_index : gi.soundindex("misc/talk1.wav");
        gi.sound(activator, channel_any, noise, 1, falloff_normal, 0);
    }

    if (ent->killtarget) {
        Edict* t = nullptr;
        while ((t = G_Find(t, FOFS(targetname), ent->killtarget))) {
            G_FreeEdict(t);
            if (!ent->inuse) {
                gi.debug_printf("entity was removed while using killtargets\n");
                return;
            }
        }
    }

    if (ent->target) {
        bool is_door = is_class(ent, "func_door") || is_class(ent, "func_door_rotating");
        Edict* t = nullptr;
        while ((t = G_Find(t, FOFS(targetname), ent->target))) {
            // Doors open and close their portals themselves.
            if (is_door && is_class(t, "func_areaportal")) continue;
            if (chain_stopped) return;
            if (++chain_uses > max_chain_uses) {
                stop_use_chain(ent, "use chain made more than 4096 uses, stopped");
                return;
            }
            if (t == ent) {
                gi.debug_printf("WARNING: Entity used itself.\n");
            } else if (t->use) {
                t->use(t, ent, activator);
            }
            if (!ent->inuse) {
                gi.debug_printf("entity was removed while using targets\n");
                return;
            }
        }
    }
}

// Truncates toward zero within a range every int holds, so the text fits its slot.
int vtos_component(float value) {
    if (!(value == value)) return 0;  // not a number
    if (value > vtos_limit) value = vtos_limit;
    if (value < -vtos_limit) value = -vtos_limit;
    return int(value);
}

bool in_cone(Edict* self, Edict* other, double limit) {
    vec3 forward;
    AngleVectors(self->angles, &forward, nullptr, nullptr);
    vec3 dir = other->origin - self->origin;
    VectorNormalize(dir);
    float dot = DotProduct(dir, forward);
    return double(dot) > limit;
}

// One scratch text for the printing helpers; the host gets it as "%s" data.
char print_scratch[65536];

void format_scratch(const char* fmt, va_list args) {
    std::vsnprintf(print_scratch, sizeof print_scratch, fmt, args);
}

void print_to_players(int printlevel) {
    for (int i = 1; i <= game.maxclients; i++) {
        Edict* ent = g_edicts + i;
        if (!ent->inuse || is_bot(ent)) continue;
        gi.client_printf(ent, printlevel, "%s", print_scratch);
    }
}

}  // namespace

Edict* G_Find(Edict* from, EdictTextField field, const char* match) {
    if (!match) return nullptr;
    Edict* end = g_edicts + globals.num_edicts;
    for (Edict* e = from ? from + 1 : g_edicts; e < end; e++) {
        if (!e->inuse) continue;
        const char* value = e->*field;
        if (value && Q_stricmp(value, match) == 0) return e;
    }
    return nullptr;
}

Edict* findradius(Edict* from, vec3 origin, float radius) {
    Edict* end = g_edicts + globals.num_edicts;
    for (Edict* e = from ? from + 1 : g_edicts; e < end; e++) {
        if (!e->inuse || e->solid == SOLID_NOT) continue;
        vec3 centre = e->origin + (e->mins + e->maxs) * 0.5f;
        vec3 offset = origin - centre;
        if (VectorLength(offset) > radius) continue;
        return e;
    }
    return nullptr;
}

Edict* G_PickTarget(const char* targetname) {
    if (!targetname) {
        gi.debug_printf("G_PickTarget called with NULL targetname\n");
        return nullptr;
    }
    Edict* choices[max_pick_choices];
    int count = 0;
    Edict* e = nullptr;
    while (count < max_pick_choices && (e = G_Find(e, FOFS(targetname), targetname))) choices[count++] = e;
    if (count == 0) {
        gi.debug_printf("G_PickTarget: target %s not found\n", printable(targetname));
        return nullptr;
    }
    return choices[std::rand() % count];
}

void Think_Delay(Edict* ent) {
    use_targets_now(ent, ent->activator);
    G_FreeEdict(ent);
}

bool G_SpareSlots() { return slots_available(nullptr) > slot_reserve(); }

void G_ResetUseChains() {
    use_depth = 0;
    chain_uses = 0;
    chain_stopped = false;
    delayed_limit_noted = false;
}

void G_UseTargets(Edict* ent, Edict* activator) {
    if (ent->delay != 0) {
        if (!room_for_delayed_use()) {
            if (!delayed_limit_noted) note_about(ent, "too many delayed firings waiting, firing dropped");
            delayed_limit_noted = true;
            return;
        }
        Edict* t = G_Spawn();
        t->classname = const_cast<char*>("DelayedUse");
        t->nextthink = level.time + ent->delay;
        t->think = Think_Delay;
        t->activator = activator;
        if (!activator) gi.debug_printf("Think_Delay with no activator\n");
        t->message = ent->message;
        t->target = ent->target;
        t->killtarget = ent->killtarget;
        return;
    }
    use_targets_now(ent, activator);
}

void G_SetMovedir(vec3& angles, vec3& movedir) {
    if (angles == vec3{0, -1, 0}) {
        movedir = {0, 0, 1};
    } else if (angles == vec3{0, -2, 0}) {
        movedir = {0, 0, -1};
    } else {
        AngleVectors(angles, &movedir, nullptr, nullptr);
    }
    angles = {};
}

float vectoyaw(vec3 vec) {
    if (vec.x == 0 && vec.y == 0) return 0;
    int yaw = clamped_int(std::atan2(double(vec.y), double(vec.x)) * 180.0 / M_PI);
    if (yaw < 0) yaw += 360;
    return float(yaw);
}

void vectoangles(vec3 vec, vec3& angles) {
    float yaw, pitch;
    if (vec.x == 0 && vec.y == 0) {
        yaw = 0;
        pitch = vec.z > 0 ? 90 : 270;
    } else {
        yaw = vectoyaw(vec);
        double forward = std::sqrt(double(vec.x) * vec.x + double(vec.y) * vec.y);
        int whole = clamped_int(std::atan2(double(vec.z), forward) * 180.0 / M_PI);
        if (whole < 0) whole += 360;
        pitch = float(whole);
    }
    angles = {-pitch, yaw, 0};
}

void G_ProjectSource(vec3 point, vec3 offset, vec3 forward, vec3 right, vec3& result) {
    result = point + forward * offset.x + right * offset.y;
    result.z += offset.z;
}

void G_InitEdict(Edict* e) {
    // Every taking of a slot gets its own serial, so a reference kept from
    // an earlier occupant no longer matches (0 is never handed out).
    static uint32_t last_serial;
    if (++last_serial == 0) ++last_serial;
    e->spawn_serial = last_serial;
    e->inuse = 1;
    e->classname = const_cast<char*>("noclass");
    e->gravity = 1.0f;
    e->number = edict_index(e);
}

Edict* G_Spawn() {
    for (int i = game.maxclients + 1; i < globals.num_edicts; i++) {
        Edict* e = g_edicts + i;
        if (slot_reusable(e)) {
            G_InitEdict(e);
            return e;
        }
    }
    if (globals.num_edicts >= game.maxentities) game_error("ED_Alloc: no free edicts");
    Edict* e = g_edicts + globals.num_edicts;
    globals.num_edicts++;
    G_InitEdict(e);
    return e;
}

namespace {

// The last eighth of the slots (at least 64) is kept from decorations.
int decoration_reserve() { return std::max(64, game.maxentities / 8); }

bool is_decoration(const Edict* e) { return e->inuse && (e->flags & FL_DECORATION); }

Edict* as_decoration(Edict* e) {
    e->flags |= FL_DECORATION;
    e->timestamp = level.time;
    return e;
}

}  // namespace

Edict* G_SpawnDecoration() {
    const int reserve = decoration_reserve();
    if (game.maxentities - globals.num_edicts > reserve) return as_decoration(G_Spawn());
    // Near the end: a slot is taken only while more than the reserve stay
    // free (never used, or freed and ready for reuse).
    int free_slots = game.maxentities - globals.num_edicts;
    for (int i = game.maxclients + 1; i < globals.num_edicts && free_slots <= reserve; i++) {
        const Edict* e = g_edicts + i;
        if (!e->inuse && (e->freetime < reuse_grace_start || level.time - e->freetime > reuse_delay)) free_slots++;
    }
    if (free_slots > reserve) return as_decoration(G_Spawn());
    // The oldest decoration gives its slot at once.
    Edict* oldest = nullptr;
    for (int i = game.maxclients + body_queue_size + 1; i < globals.num_edicts; i++) {
        Edict* e = g_edicts + i;
        if (is_decoration(e) && (!oldest || e->timestamp < oldest->timestamp)) oldest = e;
    }
    if (!oldest) return nullptr;
    gi.unlinkentity(oldest);
    std::memset(static_cast<void*>(oldest), 0, sizeof *oldest);
    G_InitEdict(oldest);
    return as_decoration(oldest);
}

void G_FreeEdict(Edict* e) {
    gi.unlinkentity(e);
    // Client slots and the corpse queue keep their records.
    if (edict_index(e) <= game.maxclients + body_queue_size) return;
    CTFFlagEntityFreed(e);
    // A listed item freed by any path (a kill target, a vortex) must leave the
    // bots' item lists first, or every entry after it drops off the list.
    if (e->item) RemoveFromList(e);
    std::memset(static_cast<void*>(e), 0, sizeof *e);
    e->classname = const_cast<char*>("freed");
    e->freetime = level.time;
    e->inuse = 0;
}

void G_TouchTriggers(Edict* ent) {
    if (ent->client && ent->health <= 0) return;
    static Edict* touched[max_touched_triggers];
    int count = gi.box_edicts(&ent->absmin, &ent->absmax, touched, max_touched_triggers, area_triggers);
    if (count > max_touched_triggers) count = max_touched_triggers;
    for (int i = 0; i < count; i++) {
        Edict* hit = touched[i];
        if (!hit->inuse || !hit->touch) continue;
        hit->touch(hit, ent, nullptr, nullptr);
    }
}

bool KillBox(Edict* ent) {
    // Each pass that goes on has turned one solid entity non-solid, so the
    // entity slots bound the passes; a hit on something that was not solid
    // to begin with (a broken world slot) cannot be cleared.
    for (int pass = 0; pass <= game.maxentities; pass++) {
        TraceResult tr = gi.trace(&ent->origin, &ent->mins, &ent->maxs, &ent->origin, nullptr, mask_player_solid);
        bool hit = tr.startsolid || tr.allsolid || tr.fraction < 1;
        if (!tr.ent || !hit) return true;
        bool was_solid = tr.ent->solid != SOLID_NOT;
        T_Damage(tr.ent, ent, ent, vec3_origin, ent->origin, vec3_origin, telefrag_damage, 0,
                 DAMAGE_NO_PROTECTION, MOD_TELEFRAG);
        if (tr.ent->solid || !was_solid) return false;
    }
    return false;
}

vec3& tv(float x, float y, float z) {
    static vec3 ring[8];
    static int next;
    vec3& v = ring[next];
    next = (next + 1) & 7;
    v = {x, y, z};
    return v;
}

char* vtos(vec3 v) {
    static char ring[8][32];
    static int next;
    char* text = ring[next];
    next = (next + 1) & 7;
    std::snprintf(text, 32, "(%i %i %i)", vtos_component(v.x), vtos_component(v.y), vtos_component(v.z));
    return text;
}

bool visible(Edict* self, Edict* other) {
    vec3 from = self->origin;
    from.z += float(self->viewheight);
    vec3 to = other->origin;
    to.z += float(other->viewheight);
    TraceResult tr = gi.trace(&from, &vec3_origin, &vec3_origin, &to, self, mask_opaque);
    return tr.fraction == 1.0f;
}

bool infront(Edict* self, Edict* other) { return in_cone(self, other, 0.3); }
bool infront2(Edict* self, Edict* other) { return in_cone(self, other, 0.4); }
bool infront3(Edict* self, Edict* other) { return in_cone(self, other, 0.7); }

bool TouchingLadder(Edict* self) {
    vec3 high = self->origin;
    high.z += 48;
    const vec3 probes[6] = {
        high,
        high + vec3{8, 8, 0},
        high + vec3{-8, 8, 0},
        high + vec3{-8, -8, 0},
        high + vec3{8, -8, 0},
        self->origin - vec3{0, 0, 40},
    };
    for (const vec3& p : probes)
        if (gi.pointcontents(&p) & contents_ladder) return true;
    return false;
}

bool TeamMembers(Edict* a, Edict* b) {
    if (!a || !b || !a->client || !b->client) return false;
    if (ctf && ctf->value) return a->client->resp.ctf_team == b->client->resp.ctf_team;
    return a->client->resp.team_number != 0 && a->client->resp.team_number == b->client->resp.team_number;
}

void bprintf2(int printlevel, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    format_scratch(fmt, args);
    va_end(args);
    if (dedicated && dedicated->value) gi.client_printf(nullptr, printlevel, "%s", print_scratch);
    print_to_players(printlevel);
}

void cprintf2(Edict* ent, int printlevel, const char* fmt, ...) {
    if (!ent || !ent->inuse || is_bot(ent)) return;
    va_list args;
    va_start(args, fmt);
    format_scratch(fmt, args);
    va_end(args);
    gi.client_printf(ent, printlevel, "%s", print_scratch);
}

void nprintf(int printlevel, const char* fmt, ...) {
    if (!node_debug || !node_debug->value) return;
    va_list args;
    va_start(args, fmt);
    format_scratch(fmt, args);
    va_end(args);
    print_to_players(printlevel);
}
