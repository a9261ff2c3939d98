// A tiny world of axis-aligned boxes for driving the player movement: the
// trace callback sweeps the player box against every box whose contents
// meet the player mask, and the point-contents callback reports the boxes
// a point lies strictly inside.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/engine.h"
#include "core/protocol.h"
#include "pmove.h"

namespace pmove_test {

struct Box {
    vec3 mins, maxs;
    int contents = contents_solid;
    int entity = 0;  // index into BoxWorld::entities; 0 = the world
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
        boxes.push_back({mins, maxs, contents, entity});
    }
    // A solid floor slab whose top is at `top`, spanning x and y from -2000 to 2000.
    void floor(float top, int entity = 0) { add({-2000, -2000, top - 16}, {2000, 2000, top}, contents_solid, entity); }

    TraceResult trace(vec3 start, vec3 mins, vec3 maxs, vec3 end) {
        ++traces;
        TraceResult best{};
        best.fraction = 1;
        best.ent = ent(0);
        vec3 delta = end - start;
        bool hit = false;
        for (const Box& box : boxes) {
            if (!(box.contents & mask_player_solid)) continue;
            vec3 lo = box.mins - maxs, hi = box.maxs - mins;
            auto inside = [&](vec3 p) {
                for (int a = 0; a < 3; ++a)
                    if (!(p[a] > lo[a] && p[a] < hi[a])) return false;
                return true;
            };
            if (inside(start)) {
                best.startsolid = 1;
                if (inside(end)) {
                    best.allsolid = 1;
                    best.fraction = 0;
                    best.ent = ent(box.entity);
                }
                continue;
            }
            float enter = -1, leave = 2;
            int enter_axis = -1;
            bool miss = false;
            for (int a = 0; a < 3 && !miss; ++a) {
                if (delta[a] == 0) {
                    if (!(start[a] > lo[a] && start[a] < hi[a])) miss = true;
                    continue;
                }
                float t0 = (lo[a] - start[a]) / delta[a], t1 = (hi[a] - start[a]) / delta[a];
                if (t0 > t1) std::swap(t0, t1);
                if (t0 > enter) {
                    enter = t0;
                    enter_axis = a;
                }
                leave = std::min(leave, t1);
            }
            if (miss || enter_axis < 0 || enter >= leave || enter < 0 || enter > 1) continue;
            float face = delta[enter_axis] > 0 ? lo[enter_axis] - contact_gap : hi[enter_axis] + contact_gap;
            float fraction = std::clamp((face - start[enter_axis]) / delta[enter_axis], 0.0f, 1.0f);
            if (hit && fraction >= best.fraction) continue;
            hit = true;
            best.fraction = fraction;
            best.plane.normal = {};
            best.plane.normal[enter_axis] = delta[enter_axis] > 0 ? -1.0f : 1.0f;
            best.contents = box.contents;
            best.ent = ent(box.entity);
        }
        if (best.allsolid) best.fraction = 0;
        best.endpos = start + delta * best.fraction;
        return best;
    }

    int contents(vec3 p) const {
        int c = 0;
        for (const Box& box : boxes) {
            bool in = true;
            for (int a = 0; a < 3; ++a)
                if (!(p[a] > box.mins[a] && p[a] < box.maxs[a])) in = false;
            if (in) c |= box.contents;
        }
        return c;
    }

    // Whether a player box at `origin` overlaps any solid box.
    bool box_in_solid(vec3 origin, vec3 mins, vec3 maxs) const {
        for (const Box& box : boxes) {
            if (!(box.contents & mask_player_solid)) continue;
            bool overlap = true;
            for (int a = 0; a < 3; ++a)
                if (!(origin[a] + maxs[a] > box.mins[a] && origin[a] + mins[a] < box.maxs[a])) overlap = false;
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

// One player driven command by command, carrying its movement state between
// calls as the module does.
struct Player {
    BoxWorld& world;
    PmoveState state{};
    PmoveRecord last{};

    Player(BoxWorld& w, vec3 origin) : world(w) {
        current_world = &w;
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
        current_world = &world;
        PmoveRecord pm{};
        pm.s = state;
        pm.cmd.msec = static_cast<uint8_t>(msec);
        pm.cmd.forwardmove = static_cast<int16_t>(forward);
        pm.cmd.sidemove = static_cast<int16_t>(side);
        pm.cmd.upmove = static_cast<int16_t>(up);
        pm.cmd.angles[0] = static_cast<int16_t>(std::lround(pitch * 65536 / 360));
        pm.cmd.angles[1] = static_cast<int16_t>(std::lround(yaw * 65536 / 360));
        pm.trace = trace_callback;
        pm.pointcontents = contents_callback;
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
