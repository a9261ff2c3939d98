// A small stand-in for the host, enough to run the toolbox and the physics
// directly: world geometry is a list of axis-aligned boxes with contents,
// entities collide as boxes, and every print, sound and link is recorded.
// The error slot prints its text and aborts, so fatal errors are checked
// with death tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/core.h"
#include "shared/shared.h"
#include "teams/teams.h"
#include "world/world.h"

namespace fakehost {

// `contents` decides which traces meet the box: a trace whose mask shares no bit with it passes
// through, as a solid trace does through water.
struct WorldBox {
    vec3 mins, maxs;
    int contents = contents_solid;
};

// The format is kept next to the finished text, so a test can check which message was sent apart
// from the values filled in. Center prints have no level and store 0.
struct Print {
    int client;  // entity number, 0 for the console
    int level;
    std::string format;
    std::string text;
};

struct Sound {
    // Entity number, or -1 for a positioned sound that was given no entity.
    int entity;
    int channel;
    std::string name;
    float volume, attenuation;
    bool positioned;
    vec3 origin;
};

struct State {
    std::vector<WorldBox> world;
    std::string console;
    std::vector<Print> prints;
    std::vector<Print> center_prints;
    std::vector<Sound> sounds;
    // Slot 0 holds an empty name, so real sounds count from 1 and an index of 0 never names one.
    std::vector<std::string> sound_names{""};
    // A map, because code keeps pointers to these variables and adding another one does not move
    // the nodes of a `std::map`. Replacing the whole state does end them.
    std::map<std::string, ConsoleVar> cvars;
    // Owns the characters that `ConsoleVar::string` points at.
    std::map<std::string, std::string> cvar_texts;
};

// One instance for the program, built on first use. `Level` replaces its value at the start of
// each test, so records do not leak between levels.
inline State& state() {
    static State s;
    return s;
}

// Its value is never read; a non-null `area[0]` is what marks an entity as linked for `trace` and
// `box_edicts`.
inline int area_marker;  // what a linked entity's area links point at

inline std::string format_text(const char* fmt, va_list args) {
    // Longer text is cut off at the buffer's size by `vsnprintf` without overrunning it.
    char text[70000];
    std::vsnprintf(text, sizeof text, fmt, args);
    return text;
}

inline void debug_printf(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    state().console += format_text(fmt, args);
    va_end(args);
}

inline void client_printf(Edict* ent, int level, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    // A null entity means the console and is recorded as client 0.
    state().prints.push_back({ent ? edict_index(ent) : 0, level, fmt, format_text(fmt, args)});
    va_end(args);
}

inline void center_printf(Edict* ent, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    state().center_prints.push_back({edict_index(ent), 0, fmt, format_text(fmt, args)});
    va_end(args);
}

[[noreturn]] inline void error(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string text = format_text(fmt, args);
    va_end(args);
    // Death tests match the stderr of the dying process, so the text has to go there before the
    // abort. Returning is no option: callers rely on a fatal error ending the run.
    std::fprintf(stderr, "host error: %s\n", text.c_str());
    std::abort();
}

// Asking twice for a name gives the same index. The search starts at 1 to skip the reserved empty
// name.
inline int soundindex(const char* name) {
    auto& names = state().sound_names;
    for (size_t i = 1; i < names.size(); i++)
        if (names[i] == name) return int(i);
    names.push_back(name);
    return int(names.size() - 1);
}

// Turns the index back into its name so tests can compare file names. The index must come from
// `soundindex`, as it is used unchecked. The origin is copied now, since the entity may move
// later.
inline void sound(Edict* ent, int channel, int index, float volume, float attenuation, float) {
    state().sounds.push_back({edict_index(ent), channel, state().sound_names[size_t(index)], volume, attenuation,
                              false, ent->origin});
}

inline void positioned_sound(const vec3* origin, Edict* ent, int channel, int index, float volume, float attenuation,
                             float) {
    state().sounds.push_back({ent ? edict_index(ent) : -1, channel, state().sound_names[size_t(index)], volume,
                              attenuation, true, *origin});
}

// Bounds are taken exactly, without a margin, and only here. An entity whose origin is changed by
// hand keeps its old bounds for traces until it is linked again.
inline void linkentity(Edict* ent) {
    ent->absmin = ent->origin + ent->mins;
    ent->absmax = ent->origin + ent->maxs;
    ent->size = ent->maxs - ent->mins;
    ent->linkcount++;
    ent->area[0] = ent->area[1] = &area_marker;
}

inline void unlinkentity(Edict* ent) { ent->area[0] = ent->area[1] = nullptr; }

// A point on a face counts as outside, so a box resting exactly on a floor is not stuck in it.
inline bool strictly_inside(vec3 p, vec3 lo, vec3 hi) {
    for (int i = 0; i < 3; i++)
        if (p[i] <= lo[i] || p[i] >= hi[i]) return false;
    return true;
}

// Sweeps the box mins..maxs from start to end against one solid box; keeps the
// nearest hit in tr.
inline void clip_against(TraceResult& tr, vec3 start, vec3 end, vec3 mins, vec3 maxs, vec3 box_lo, vec3 box_hi,
                         Edict* owner, int contents) {
    // Growing the obstacle by the mover's size turns the sweep of a box into the sweep of a point.
    // For a mover of -4..4 over a floor with its top at 0, hi.z is 0 - (-4) = 4, the height at
    // which its centre stops.
    vec3 lo = box_lo - maxs;
    vec3 hi = box_hi - mins;
    // A sweep that starts inside is flagged `startsolid`. If it also ends inside, or does not
    // move, it is fully stuck at fraction 0; if it leads out, the fraction stays untouched so that
    // the mover can leave the obstacle.
    if (strictly_inside(start, lo, hi)) {
        tr.startsolid = 1;
        if (strictly_inside(end, lo, hi) || start == end) {
            tr.allsolid = 1;
            tr.fraction = 0;
            tr.endpos = start;
            tr.ent = owner;
            tr.contents = contents;
        }
        return;
    }
    // For each axis the path is inside the obstacle's slab between two times. The box is hit if
    // the latest entry comes before the earliest exit, and the axis of that latest entry gives the
    // face that was struck.
    float enter = -1, exit = 1;
    int axis = -1;
    float sign = 0;
    for (int i = 0; i < 3; i++) {
        float d = end[i] - start[i];
        // No movement on this axis, so there is no time to compute and the division below would be
        // by zero. The path misses unless it already lies strictly between the faces, which lets a
        // box slide along a surface it touches.
        if (d == 0) {
            if (start[i] <= lo[i] || start[i] >= hi[i]) return;
            continue;
        }
        float t1 = (lo[i] - start[i]) / d;
        float t2 = (hi[i] - start[i]) / d;
        float near_t = std::min(t1, t2), far_t = std::max(t1, t2);
        if (near_t > enter) {
            enter = near_t;
            axis = i;
            // The normal points against the motion: moving towards +x strikes a face that looks to
            // -x.
            sign = d > 0 ? -1.0f : 1.0f;
        }
        exit = std::min(exit, far_t);
    }
    // Drops misses and contacts behind the start or past the end. As `exit` begins at 1, a contact
    // exactly at the end of the path is no hit either.
    if (axis < 0 || enter >= exit || enter < 0 || enter > 1) return;
    float length = VectorLength(end - start);
    // Stops 1/32 unit short of the face, measured along the path, so the next trace does not start
    // in contact. Falling 100 from z 40 onto a top of 8 gives 0.32 - 0.0003125 and an end at z
    // 8.03125.
    float fraction = std::max(0.0f, enter - 0.03125f / length);
    // Keeps the nearest hit; on a tie the earlier obstacle wins, and `trace` goes through the
    // world boxes before the entities.
    if (fraction >= tr.fraction) return;
    tr.fraction = fraction;
    tr.endpos = start + (end - start) * fraction;
    tr.plane = {};
    tr.plane.normal[axis] = sign;
    tr.ent = owner;
    tr.contents = contents;
}

// Brush entities count as solid world. Other entities are bodies, or corpses once flagged dead, so
// a mask can leave out either.
inline int entity_contents(const Edict* e) {
    if (e->solid == SOLID_BSP) return contents_solid;
    return (e->svflags & SVF_DEADMONSTER) ? contents_corpse : contents_body;
}

inline TraceResult trace(const vec3* start, const vec3* mins, const vec3* maxs, const vec3* end, Edict* passent,
                         int mask) {
    vec3 zero{};
    // Null bounds make it a trace of a point.
    vec3 bmin = mins ? *mins : zero, bmax = maxs ? *maxs : zero;
    TraceResult tr{};
    tr.fraction = 1;
    tr.endpos = *end;
    for (const WorldBox& box : state().world)
        if (box.contents & mask) clip_against(tr, *start, *end, bmin, bmax, box.mins, box.maxs, g_edicts, box.contents);
    // Starts at 1 because the world's geometry is in the box list above, where hits are credited
    // to `g_edicts`, slot 0.
    for (int i = 1; i < globals.num_edicts; i++) {
        Edict* e = g_edicts + i;
        if (!e->inuse || !e->area[0] || e == passent) continue;
        if (e->solid != SOLID_BBOX && e->solid != SOLID_BSP) continue;
        // An entity and its owner pass through each other in both directions, so a shot does not
        // hit the one who fired it.
        if (passent && (e->owner == passent || passent->owner == e)) continue;
        int contents = entity_contents(e);
        if (!(contents & mask)) continue;
        clip_against(tr, *start, *end, bmin, bmax, e->absmin, e->absmax, e, contents);
    }
    if (tr.fraction == 1 && !tr.startsolid) tr.ent = nullptr;
    return tr;
}

inline int pointcontents(const vec3* p) {
    int contents = 0;
    // Contents of overlapping boxes are combined. Entities do not count here, and a point on a
    // surface is outside.
    for (const WorldBox& box : state().world)
        if (strictly_inside(*p, box.mins, box.maxs)) contents |= box.contents;
    return contents;
}

// Returns triggers only, whatever kind the last argument asks for. Unlike in `strictly_inside`,
// bounds that just touch do count.
inline int box_edicts(const vec3* mins, const vec3* maxs, Edict** list, int maxcount, int) {
    int count = 0;
    for (int i = 1; i < globals.num_edicts && count < maxcount; i++) {
        Edict* e = g_edicts + i;
        if (!e->inuse || !e->area[0] || e->solid != SOLID_TRIGGER) continue;
        bool touch = true;
        for (int a = 0; a < 3; a++)
            if (e->absmin[a] > (*maxs)[a] || e->absmax[a] < (*mins)[a]) touch = false;
        if (touch) list[count++] = e;
    }
    return count;
}

// Setting an existing variable writes to the same `ConsoleVar`, so pointers such as `sv_gravity`
// see the new value at once. The string pointer is taken again each time because assigning may
// move the characters.
inline ConsoleVar* set_cvar(const char* name, const char* value) {
    ConsoleVar& var = state().cvars[name];
    state().cvar_texts[name] = value;
    var.string = state().cvar_texts[name].data();
    var.value = float(std::atof(value));
    return &var;
}

inline ConsoleVar* cvar(const char* name, const char* value, int) {
    // An existing value wins over the default passed in, so a test can set a variable before the
    // code first asks for it.
    if (state().cvars.count(name)) return &state().cvars[name];
    return set_cvar(name, value);
}

// The level: a world slot, `clients` client slots with records, the corpse
// queue taken, and nothing else in use yet.
struct Level {
    static constexpr int clients = 2;
    std::vector<Edict> edicts;
    std::vector<Client> client_records = std::vector<Client>(clients);

    explicit Level(int capacity = 64) : edicts(size_t(capacity)) {
        // Must come before the `set_cvar` calls below, which store into this state; resetting
        // later would leave their pointers dangling.
        state() = State{};
        gi = HostImports{};
        gi.debug_printf = debug_printf;
        gi.client_printf = client_printf;
        gi.center_printf = center_printf;
        gi.error = error;
        gi.soundindex = soundindex;
        gi.sound = sound;
        gi.positioned_sound = positioned_sound;
        gi.linkentity = linkentity;
        gi.unlinkentity = unlinkentity;
        gi.trace = trace;
        gi.pointcontents = pointcontents;
        gi.box_edicts = box_edicts;
        gi.cvar = cvar;
        gi.cvar_set = set_cvar;

        g_edicts = edicts.data();
        game = GameState{};
        game.maxclients = clients;
        game.maxentities = capacity;
        game.clients = client_records.data();
        level = LevelState{};
        globals = GameExports{};
        globals.edicts = g_edicts;
        // The world and the client slots count as taken from the start, so `G_Spawn` hands out
        // entities after them. This and the game limits must be set before the first spawn.
        globals.num_edicts = clients + 1;

        sv_gravity = set_cvar("sv_gravity", "800");
        sv_maxvelocity = set_cvar("sv_maxvelocity", "2000");
        dedicated = set_cvar("dedicated", "0");
        node_debug = set_cvar("node_debug", "0");
        ctf = set_cvar("ctf", "0");

        G_InitEdict(g_edicts);
        g_edicts->solid = SOLID_BSP;
        g_edicts->classname = const_cast<char*>("worldspawn");
        for (int i = 0; i < body_queue_size; i++) G_Spawn()->classname = const_cast<char*>("bodyque");
    }
    // The entity array dies with this object, so the globals that point into it are cleared first.
    ~Level() {
        g_edicts = nullptr;
        globals = GameExports{};
    }

    // A client slot: a human player or a bot.
    Edict* client(int slot, const char* classname) {
        // Slots run from 1 to `clients`, as entity 0 is the world, while the client records count
        // from 0. The entity is not linked here; a test that wants it found by traces links it
        // after setting its bounds.
        Edict* e = g_edicts + slot;
        G_InitEdict(e);
        e->client = &client_records[size_t(slot - 1)];
        e->classname = const_cast<char*>(classname);
        e->health = 100;
        return e;
    }

    // A fresh solid box entity with the given movement kind, linked.
    Edict* box(vec3 origin, vec3 mins, vec3 maxs, int movetype = MOVETYPE_NONE, int solid = SOLID_BBOX) {
        Edict* e = G_Spawn();
        e->origin = origin;
        e->mins = mins;
        e->maxs = maxs;
        e->movetype = movetype;
        e->solid = solid;
        // Linked last, because the bounds in the world are worked out from the origin, mins and
        // maxs set above.
        gi.linkentity(e);
        return e;
    }

    // The level clock at frame n.
    void at_frame(int n) {
        level.framenum = n;
        // Computed from the frame number rather than added up, so rounding does not build up:
        // frame 50 is 5.0.
        level.time = float(n * 0.1);
    }

    // A floor whose top is z = 0, wide enough for every test.
    void floor() { state().world.push_back({{-4096, -4096, -64}, {4096, 4096, 0}, contents_solid}); }
};

}  // namespace fakehost
