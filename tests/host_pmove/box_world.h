// A tiny world of convex solids (boxes, optionally cut by a sloped plane) for
// driving the player movement: the trace callback sweeps the player box
// against every solid whose contents meet the player mask, and the
// point-contents callback reports the solids a point lies strictly inside.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/engine.h"
#include "core/protocol.h"
#include "pmove.h"

namespace pmove_test {

struct SolidPlane {
    vec3 normal;
    float dist;  // inside where DotProduct(normal, p) < dist
};

// A convex solid: its bounds plus any extra cutting planes (a ramp's slope).
struct Box {
    vec3 mins, maxs;
    int contents = contents_solid;
    int entity = 0;  // index into BoxWorld::entities; 0 = the world
    std::vector<SolidPlane> cuts;
};

// Sweeps stop this far short of a face, as a real collision world does.
constexpr float contact_gap = 1.0f / 32;

struct BoxWorld {
    std::vector<Box> boxes;
    EdictShared entities[8]{};
    int traces = 0;

    BoxWorld() {
        for (int i = 0; i < 8; ++i) entities[i].number = i;
    }
    Edict* ent(int n) { return reinterpret_cast<Edict*>(&entities[n]); }

    void add(vec3 mins, vec3 maxs, int contents = contents_solid, int entity = 0) {
        boxes.push_back({mins, maxs, contents, entity, {}});
    }
    // A solid floor slab whose top is at `top`, spanning x and y from -2000 to 2000.
    void floor(float top, int entity = 0) { add({-2000, -2000, top - 16}, {2000, 2000, top}, contents_solid, entity); }
    // A wedge from x0 to x1 whose top rises from 0 at x0 with the given floor normal z.
    void ramp(float x0, float x1, float normal_z) {
        float sine = std::sqrt(1 - normal_z * normal_z);
        Box b{{x0, -500, -16}, {x1, 500, (x1 - x0) * sine / normal_z}, contents_solid, 0, {}};
        b.cuts.push_back({{-sine, 0, normal_z}, -sine * x0});
        boxes.push_back(b);
    }

    static std::vector<SolidPlane> planes_of(const Box& b) {
        std::vector<SolidPlane> planes = b.cuts;
        for (int a = 0; a < 3; ++a) {
            vec3 n{};
            n[a] = 1;
            planes.push_back({n, b.maxs[a]});
            n[a] = -1;
            planes.push_back({n, -b.mins[a]});
        }
        return planes;
    }
    // The plane pushed out by the player box, so the box becomes a point.
    static float expanded_dist(const SolidPlane& p, vec3 mins, vec3 maxs) {
        float d = p.dist;
        for (int a = 0; a < 3; ++a) d -= p.normal[a] * (p.normal[a] < 0 ? maxs[a] : mins[a]);
        return d;
    }

    TraceResult trace(vec3 start, vec3 mins, vec3 maxs, vec3 end) {
        ++traces;
        TraceResult best{};
        best.fraction = 1;
        best.ent = ent(0);
        for (const Box& box : boxes) {
            if (!(box.contents & mask_player_solid)) continue;
            float enter = -1, leave = 1;
            bool start_out = false, end_out = false, miss = false;
            vec3 enter_normal{};
            for (const SolidPlane& p : planes_of(box)) {
                float d = expanded_dist(p, mins, maxs);
                float ds = DotProduct(p.normal, start) - d, de = DotProduct(p.normal, end) - d;
                if (ds >= 0) start_out = true;  // touching a face is outside
                if (de >= 0) end_out = true;
                if (ds >= 0 && de >= ds) miss = true;
                if (ds < 0 && de < 0) continue;
                if (ds > de) {
                    float f = (ds - contact_gap) / (ds - de);
                    if (f > enter) {
                        enter = f;
                        enter_normal = p.normal;
                    }
                } else if (ds < de) {
                    leave = std::min(leave, (ds + contact_gap) / (ds - de));
                }
            }
            if (!start_out) {
                best.startsolid = 1;
                if (!end_out) {
                    best.allsolid = 1;
                    best.ent = ent(box.entity);
                }
                continue;
            }
            if (miss || enter >= leave || enter <= -1) continue;
            float fraction = std::max(enter, 0.0f);
            if (fraction >= best.fraction) continue;
            best.fraction = fraction;
            best.plane.normal = enter_normal;
            best.contents = box.contents;
            best.ent = ent(box.entity);
        }
        if (best.allsolid) best.fraction = 0;
        best.endpos = start + (end - start) * best.fraction;
        return best;
    }

    int contents(vec3 p) const {
        int c = 0;
        for (const Box& box : boxes) {
            bool in = true;
            for (const SolidPlane& plane : planes_of(box))
                if (DotProduct(plane.normal, p) - plane.dist >= 0) in = false;
            if (in) c |= box.contents;
        }
        return c;
    }

    // Whether a player box at `origin` overlaps any solid.
    bool box_in_solid(vec3 origin, vec3 mins, vec3 maxs) const {
        for (const Box& box : boxes) {
            if (!(box.contents & mask_player_solid)) continue;
            bool overlap = true;
            for (const SolidPlane& p : planes_of(box))
                if (DotProduct(p.normal, origin) - expanded_dist(p, mins, maxs) >= 0) overlap = false;
            if (overlap) return true;
        }
        return false;
    }
};

// The world the callbacks read; the record's callbacks carry no context.
inline BoxWorld* current_world = nullptr;

inline TraceResult trace_callback(const vec3* start, const vec3* mins, const vec3* maxs, const vec3* end) {
    return current_world->trace(*start, *mins, *maxs, *end);
}
inline int32_t contents_callback(const vec3* p) { return current_world->contents(*p); }

using TraceCallback = TraceResult (*)(const vec3*, const vec3*, const vec3*, const vec3*);
using ContentsCallback = int32_t (*)(const vec3*);

// One player driven command by command, carrying its movement state between
// calls as the module does.
struct Player {
    BoxWorld* world = nullptr;  // null when the callbacks read another world
    TraceCallback trace = trace_callback;
    ContentsCallback contents = contents_callback;
    PmoveState state{};
    PmoveRecord last{};

    Player(BoxWorld& w, vec3 origin) : world(&w) {
        current_world = &w;
        state.gravity = 800;
        place(origin);
    }
    Player(TraceCallback t, ContentsCallback c, vec3 origin) : trace(t), contents(c) {
        state.gravity = 800;
        place(origin);
    }
    void place(vec3 origin) {
        for (int i = 0; i < 3; ++i) state.origin[i] = static_cast<int16_t>(std::lround(origin[i] * 8));
    }
    vec3 origin() const { return {state.origin[0] / 8.0f, state.origin[1] / 8.0f, state.origin[2] / 8.0f}; }
    vec3 velocity() const {
        return {state.velocity[0] / 8.0f, state.velocity[1] / 8.0f, state.velocity[2] / 8.0f};
    }
    float horizontal_speed() const {
        vec3 v = velocity();
        return std::sqrt(v.x * v.x + v.y * v.y);
    }
    bool on_ground() const { return state.pm_flags & moveflag_on_ground; }

    // Runs one command; yaw and pitch in degrees.
    PmoveRecord& command(int forward, int side = 0, int up = 0, float yaw = 0, float pitch = 0, int msec = 100) {
        if (world) current_world = world;
        PmoveRecord pm{};
        pm.s = state;
        pm.cmd.msec = static_cast<uint8_t>(msec);
        pm.cmd.forwardmove = static_cast<int16_t>(forward);
        pm.cmd.sidemove = static_cast<int16_t>(side);
        pm.cmd.upmove = static_cast<int16_t>(up);
        pm.cmd.angles[0] = static_cast<int16_t>(std::lround(pitch * 65536 / 360));
        pm.cmd.angles[1] = static_cast<int16_t>(std::lround(yaw * 65536 / 360));
        pm.trace = trace;
        pm.pointcontents = contents;
        host::pmove(&pm);
        state = pm.s;
        last = pm;
        return last;
    }
    void repeat(int count, int forward, int side = 0, int up = 0, float yaw = 0, float pitch = 0) {
        for (int i = 0; i < count; ++i) command(forward, side, up, yaw, pitch);
    }
};

}  // namespace pmove_test
