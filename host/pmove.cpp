// Player movement from first principles: a box pushed by friction and
// acceleration toward the wished velocity, pulled by gravity, and swept
// through the world with traces that clip its velocity against what it hits.
#include "pmove.h"

#include <algorithm>
#include <cmath>

#include "core/protocol.h"
#include "world.h"

namespace host {

namespace {

using namespace pmove_tuning;

constexpr float degrees_per_angle_unit = 360.0f / 65536.0f;
constexpr float radians_per_degree = 3.14159265358979f / 180.0f;

vec3 cross(vec3 a, vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float length(vec3 v) { return std::sqrt(DotProduct(v, v)); }

float horizontal_distance_squared(vec3 a, vec3 b) {
    float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

enum class Mode { walk, air, water, ladder };

struct Mover {
    PmoveRecord* pm;
    const World* world = nullptr;  // set when it answers the record's pointcontents
    vec3 origin, velocity;
    vec3 mins, maxs;
    float viewheight = 0;
    float dt = 0;
    float pitch = 0;
    vec3 forward, right;            // full view directions (swimming, flying)
    vec3 flat_forward, flat_right;  // the same, level with the ground (walking)
    float forwardmove = 0, sidemove = 0, upmove = 0;
    bool on_ground = false;
};

TraceResult trace_box(Mover& m, vec3 start, vec3 end) {
    return m.pm->trace(&start, &m.mins, &m.maxs, &end);
}

bool box_is_clear(Mover& m, vec3 at) {
    TraceResult tr = trace_box(m, at, at);
    return !tr.startsolid && !tr.allsolid;
}

int contents_at(Mover& m, vec3 point) { return m.pm->pointcontents(&point); }

// Remembers each distinct entity other than the world that a movement trace hit.
void add_touch(PmoveRecord* pm, Edict* ent) {
    if (!ent || reinterpret_cast<EdictShared*>(ent)->number == 0) return;
    for (int i = 0; i < pm->numtouch; ++i)
        if (pm->touchents[i] == ent) return;
    if (pm->numtouch < max_touch) pm->touchents[pm->numtouch++] = ent;
}

void set_box(Mover& m, int pm_type, bool ducked) {
    m.mins = stand_mins;
    m.maxs = stand_maxs;
    m.viewheight = stand_viewheight;
    if (pm_type == move_gibbed) {
        m.mins.z = gibbed_mins_z;
        m.maxs.z = gibbed_maxs_z;
        m.viewheight = dead_viewheight;
    } else if (pm_type == move_dead) {
        m.maxs.z = dead_maxs_z;
        m.viewheight = dead_viewheight;
    } else if (ducked) {
        m.maxs.z = ducked_maxs_z;
        m.viewheight = ducked_viewheight;
    }
}

// View angles are the command's plus the server's delta, wrapped to one turn.
void set_view(Mover& m) {
    PmoveRecord* pm = m.pm;
    float angles[3];
    for (int i = 0; i < 3; ++i) {
        auto turned = static_cast<int16_t>(pm->cmd.angles[i] + pm->s.delta_angles[i]);
        angles[i] = turned * degrees_per_angle_unit;
    }
    angles[0] = std::clamp(angles[0], -max_pitch, max_pitch);
    pm->viewangles = {angles[0], angles[1], angles[2]};
    m.pitch = angles[0];

    float sp = std::sin(angles[0] * radians_per_degree), cp = std::cos(angles[0] * radians_per_degree);
    float sy = std::sin(angles[1] * radians_per_degree), cy = std::cos(angles[1] * radians_per_degree);
    m.forward = {cp * cy, cp * sy, -sp};
    m.flat_forward = {cy, sy, 0};
    m.flat_right = {sy, -cy, 0};
    m.right = m.flat_right;  // roll never steers
}

void find_ground(Mover& m) {
    m.on_ground = false;
    m.pm->groundentity = nullptr;
    if (m.velocity.z > leave_ground_speed) return;
    vec3 below = m.origin;
    below.z -= ground_probe;
    TraceResult tr = trace_box(m, m.origin, below);
    if (tr.allsolid || tr.fraction >= 1 || tr.plane.normal.z <= floor_normal_z) return;
    m.on_ground = true;
    m.pm->groundentity = tr.ent;
    if (!tr.startsolid) m.origin = tr.endpos;
    add_touch(m.pm, tr.ent);
}

void find_water(Mover& m) {
    PmoveRecord* pm = m.pm;
    pm->waterlevel = 0;
    pm->watertype = 0;
    vec3 point = m.origin;
    point.z = m.origin.z + m.mins.z + 1;
    int feet = contents_at(m, point);
    if (!(feet & mask_liquid)) return;
    pm->watertype = feet;
    pm->waterlevel = 1;
    point.z = m.origin.z + (m.mins.z + m.viewheight) * 0.5f;
    if (!(contents_at(m, point) & mask_liquid)) return;
    pm->waterlevel = 2;
    point.z = m.origin.z + m.viewheight;
    if (contents_at(m, point) & mask_liquid) pm->waterlevel = 3;
}

// A ladder is felt when its contents reach into the box or just in front of
// it: points along the facing line through the box and past its front face,
// and the two front corners of that strip, at feet, middle and head height.
// The spacings are uneven so that a ladder face on a round coordinate is not
// missed between samples.
bool touching_ladder(Mover& m) {
    const float half = m.maxs.x;
    const float side = m.maxs.y - 4;
    const float columns[6][2] = {{0, 0},           {half * 0.45f, 0},         {half * 0.9f, 0},
                                 {half + ladder_reach * 0.6f, 0}, {half + ladder_reach * 0.6f, side},
                                 {half + ladder_reach * 0.6f, -side}};
    const float heights[3] = {m.mins.z + 2, (m.mins.z + m.maxs.z) * 0.5f, m.maxs.z - 2};
    vec3 probes[3][6];
    vec3 lo, hi;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 6; ++j) {
            vec3 p = m.origin + m.flat_forward * columns[j][0] + m.flat_right * columns[j][1];
            p.z = m.origin.z + heights[i];
            probes[i][j] = p;
            lo = i + j == 0 ? p : vec3{std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = i + j == 0 ? p : vec3{std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        }
    }
    // Far from every ladder no probe can find one.
    const vec3 pad{0.5f, 0.5f, 0.5f};
    if (m.world && !m.world->contents_may_reach(lo - pad, hi + pad, contents_ladder)) return false;
    for (const auto& row : probes)
        for (const vec3& p : row)
            if (contents_at(m, p) & contents_ladder) return true;
    return false;
}

// Friction: ground friction removes at least stop_speed's share, so slow
// movement halts; water friction grows with depth.
void apply_friction(Mover& m, float ground_amount, float water_amount, bool horizontal) {
    vec3 v = m.velocity;
    if (horizontal) v.z = 0;
    float speed = length(v);
    if (speed < 1) {
        m.velocity.x = m.velocity.y = 0;
        if (!horizontal) m.velocity.z = 0;
        return;
    }
    float drop = (std::max(speed, stop_speed) * ground_amount + speed * water_amount) * m.dt;
    float scale = std::max(speed - drop, 0.0f) / speed;
    m.velocity.x *= scale;
    m.velocity.y *= scale;
    if (!horizontal) m.velocity.z *= scale;
}

// Adds speed along the wished direction, never pushing past the wished speed
// in that direction; other components are left to friction.
void accelerate(Mover& m, vec3 wish, float speed_cap, float accel) {
    float wish_speed = length(wish);
    if (wish_speed < 0.001f) return;
    vec3 dir = wish * (1.0f / wish_speed);
    wish_speed = std::min(wish_speed, speed_cap);
    float add = wish_speed - DotProduct(m.velocity, dir);
    if (add <= 0) return;
    m.velocity += dir * std::min(accel * m.dt * wish_speed, add);
}

vec3 clip_velocity(vec3 v, vec3 normal) {
    // Landing on a floor stops the fall without turning it into a slide
    // down the slope; only motion still into the surface is clipped.
    if (normal.z > floor_normal_z && v.z < 0) v.z = 0;
    float into = DotProduct(v, normal);
    if (into >= 0) return v;  // already leaving the surface
    return v - normal * (into * overbounce);
}

struct SlideResult {
    bool hit_wall = false;  // something steeper than a floor stopped the box
};

// Sweeps the box along its velocity for the frame, sliding along up to
// max_clip_planes surfaces; in a crease of two it runs along their line.
SlideResult slide_move(Mover& m) {
    SlideResult result;
    vec3 planes[max_clip_planes];
    int plane_count = 0;
    const vec3 initial = m.velocity;
    float time_left = m.dt;
    for (int bump = 0; bump < max_clip_planes && time_left > 0; ++bump) {
        vec3 end = m.origin + m.velocity * time_left;
        TraceResult tr = trace_box(m, m.origin, end);
        if (tr.allsolid) {
            m.velocity = {};
            result.hit_wall = true;
            return result;
        }
        if (tr.fraction > 0) m.origin = tr.endpos;
        if (tr.fraction >= 1) break;
        add_touch(m.pm, tr.ent);
        if (tr.plane.normal.z <= floor_normal_z) result.hit_wall = true;
        time_left -= time_left * tr.fraction;
        if (plane_count == max_clip_planes) {
            m.velocity = {};
            break;
        }
        planes[plane_count++] = tr.plane.normal;

        bool found = false;
        for (int i = 0; i < plane_count && !found; ++i) {
            vec3 v = clip_velocity(m.velocity, planes[i]);
            bool leaves_all = true;
            for (int j = 0; j < plane_count; ++j)
                if (j != i && DotProduct(v, planes[j]) < 0) leaves_all = false;
            if (leaves_all) {
                m.velocity = v;
                found = true;
            }
        }
        if (!found) {
            if (plane_count != 2) {
                m.velocity = {};
                break;
            }
            vec3 crease = cross(planes[0], planes[1]);
            float crease_length = length(crease);
            if (crease_length < 0.0001f) {
                m.velocity = {};
                break;
            }
            crease *= 1.0f / crease_length;
            m.velocity = crease * DotProduct(crease, m.velocity);
        }
        // Turned back against the original motion: stop rather than jitter in a corner.
        if (DotProduct(m.velocity, initial) <= 0) {
            m.velocity = {};
            break;
        }
    }
    return result;
}

// Slides, and when a wall stopped the box, also tries the move lifted by up
// to `height` and set down again; keeps whichever got further.
void step_slide_move(Mover& m, float height) {
    const vec3 start_origin = m.origin, start_velocity = m.velocity;
    if (!slide_move(m).hit_wall) return;
    const vec3 plain_origin = m.origin, plain_velocity = m.velocity;
    auto keep_plain = [&] {
        m.origin = plain_origin;
        m.velocity = plain_velocity;
    };

    vec3 up = start_origin;
    up.z += height;
    TraceResult tr = trace_box(m, start_origin, up);
    float lifted = tr.endpos.z - start_origin.z;
    if (tr.allsolid || tr.startsolid || lifted <= 0) return keep_plain();
    m.origin = tr.endpos;
    m.velocity = start_velocity;
    slide_move(m);

    vec3 down = m.origin;
    down.z -= lifted;
    tr = trace_box(m, m.origin, down);
    if (tr.allsolid) return keep_plain();
    m.origin = tr.endpos;
    // Standing on top of a steep face is no step.
    if (tr.fraction < 1 && tr.plane.normal.z <= floor_normal_z) return keep_plain();
    if (horizontal_distance_squared(m.origin, start_origin) <=
        horizontal_distance_squared(plain_origin, start_origin) + 0.001f)
        return keep_plain();
    m.velocity.z = plain_velocity.z;
}

// After walking off a stair edge, drop back onto a floor within a step.
void step_down(Mover& m) {
    vec3 down = m.origin;
    down.z -= step_height;
    TraceResult tr = trace_box(m, m.origin, down);
    if (tr.startsolid || tr.allsolid || tr.fraction >= 1 || tr.plane.normal.z <= floor_normal_z) return;
    m.origin = tr.endpos;
    m.on_ground = true;
    m.pm->groundentity = tr.ent;
    add_touch(m.pm, tr.ent);
}

vec3 level_wish(const Mover& m) { return m.flat_forward * m.forwardmove + m.flat_right * m.sidemove; }

void walk_move(Mover& m) {
    m.velocity.z = 0;
    apply_friction(m, ground_friction, 0, true);
    float cap = (m.pm->s.pm_flags & moveflag_ducked) ? ducked_speed : max_speed;
    if (m.pm->waterlevel == 1) cap *= wade_speed_scale;
    accelerate(m, level_wish(m), cap, ground_accelerate);
    step_slide_move(m, step_height);
}

void air_move(Mover& m) {
    accelerate(m, level_wish(m), max_speed, air_accelerate);
    // Half the gravity before and half after the sweep: exact for a constant pull.
    float half_fall = m.pm->s.gravity * m.dt * 0.5f;
    m.velocity.z -= half_fall;
    slide_move(m);
    m.velocity.z -= half_fall;
}

void water_move(Mover& m) {
    apply_friction(m, m.on_ground ? ground_friction : 0, water_friction * m.pm->waterlevel, false);
    vec3 wish = m.forward * m.forwardmove + m.right * m.sidemove;
    wish.z += m.upmove;
    float cap = max_speed * swim_speed_scale;
    if (length(wish) < 0.001f) {
        wish = {0, 0, -sink_speed};
        cap = sink_speed;
    }
    accelerate(m, wish, cap, water_accelerate);
    step_slide_move(m, m.pm->waterlevel == 2 ? water_exit_height : step_height);
}

void ladder_move(Mover& m) {
    apply_friction(m, ground_friction, 0, true);
    accelerate(m, level_wish(m), ladder_climb_speed, ground_accelerate);
    float toward = m.pitch > ladder_look_down ? -1.0f : 1.0f;
    m.velocity.z = std::clamp(m.upmove + m.forwardmove * toward, -ladder_climb_speed, ladder_climb_speed);
    step_slide_move(m, step_height);
    // Climbing is a grip, not momentum: leaving the top does not fling the player upward.
    m.velocity.z = 0;
}

void fly_move(Mover& m) {
    apply_friction(m, spectator_friction, 0, false);
    vec3 wish = m.forward * m.forwardmove + m.right * m.sidemove;
    wish.z += m.upmove;
    accelerate(m, wish, max_speed, spectator_accelerate);
    m.origin += m.velocity * m.dt;
}

int16_t to_eighths(float value) {
    return static_cast<int16_t>(std::clamp(std::lround(value * 8.0f), -32768L, 32767L));
}

// Stores the origin in eighths at the nearest clear lattice point: the
// rounded one, else any corner of the eighth-unit cell around the float
// position; with none clear, the origin the command started from stays.
void store_origin(Mover& m, bool check_solid) {
    PmoveState& s = m.pm->s;
    int16_t rounded[3];
    for (int i = 0; i < 3; ++i) rounded[i] = to_eighths(m.origin[i]);
    auto position_of = [](const int16_t* e) { return vec3{e[0] * 0.125f, e[1] * 0.125f, e[2] * 0.125f}; };
    if (!check_solid || box_is_clear(m, position_of(rounded))) {
        std::copy(rounded, rounded + 3, s.origin);
        return;
    }
    int16_t low[3], high[3];
    for (int i = 0; i < 3; ++i) {
        float scaled = std::clamp(m.origin[i] * 8.0f, -32768.0f, 32767.0f);
        low[i] = static_cast<int16_t>(std::floor(scaled));
        high[i] = static_cast<int16_t>(std::ceil(scaled));
    }
    for (int corner = 0; corner < 8; ++corner) {
        int16_t candidate[3];
        for (int i = 0; i < 3; ++i) candidate[i] = (corner >> i) & 1 ? high[i] : low[i];
        if (std::equal(candidate, candidate + 3, rounded)) continue;
        if (box_is_clear(m, position_of(candidate))) {
            std::copy(candidate, candidate + 3, s.origin);
            return;
        }
    }
}

void store_results(Mover& m, bool moved, bool check_solid) {
    PmoveRecord* pm = m.pm;
    if (moved) {
        store_origin(m, check_solid);
        for (int i = 0; i < 3; ++i) pm->s.velocity[i] = to_eighths(m.velocity[i]);
    }
    if (m.on_ground)
        pm->s.pm_flags |= moveflag_on_ground;
    else
        pm->s.pm_flags &= ~moveflag_on_ground;
    pm->mins = m.mins;
    pm->maxs = m.maxs;
    pm->viewheight = m.viewheight;
}

// Ducks on a negative up move; stands again only where the full box fits.
void update_duck(Mover& m) {
    PmoveState& s = m.pm->s;
    if (m.upmove < 0) {
        s.pm_flags |= moveflag_ducked;
    } else if (s.pm_flags & moveflag_ducked) {
        set_box(m, move_normal, false);
        if (box_is_clear(m, m.origin)) s.pm_flags &= ~moveflag_ducked;
    }
    set_box(m, move_normal, s.pm_flags & moveflag_ducked);
}

void update_jump(Mover& m, bool can_jump) {
    PmoveState& s = m.pm->s;
    if (m.upmove < jump_threshold) {
        s.pm_flags &= ~moveflag_jump_held;
        return;
    }
    if (!can_jump || !m.on_ground || m.pm->waterlevel >= 2 || (s.pm_flags & (moveflag_ducked | moveflag_jump_held))) return;
    s.pm_flags |= moveflag_jump_held;
    m.velocity.z = std::max(m.velocity.z, 0.0f) + jump_speed;
    m.on_ground = false;
    m.pm->groundentity = nullptr;
}

}  // namespace

void pmove(PmoveRecord* pm, const World* world) {
    Mover m{};
    m.pm = pm;
    m.world = world;
    PmoveState& s = pm->s;
    pm->numtouch = 0;
    pm->groundentity = nullptr;
    pm->watertype = 0;
    pm->waterlevel = 0;
    for (int i = 0; i < 3; ++i) {
        m.origin[i] = s.origin[i] * 0.125f;
        m.velocity[i] = s.velocity[i] * 0.125f;
    }
    m.dt = pm->cmd.msec * 0.001f;
    set_view(m);
    if (!pm->trace || !pm->pointcontents) {  // nothing to move through: report the box only
        set_box(m, s.pm_type, s.pm_flags & moveflag_ducked);
        store_results(m, false, false);
        return;
    }

    const int kind = s.pm_type;
    const bool known_kind = kind >= move_normal && kind <= move_frozen;
    if (kind == move_dead || kind == move_gibbed) s.pm_flags &= ~(moveflag_ducked | moveflag_jump_held);
    set_box(m, kind, s.pm_flags & moveflag_ducked);

    // The teleport pause holds the player still until its timer runs out.
    bool paused = false;
    if (s.pm_flags & moveflag_teleport_pause) {
        if (s.pm_time > 0) {
            paused = true;
            int elapsed = (pm->cmd.msec + 7) / 8;
            s.pm_time = static_cast<uint8_t>(std::max(0, s.pm_time - elapsed));
        }
        if (s.pm_time == 0) s.pm_flags &= ~moveflag_teleport_pause;
    }

    if (kind == move_spectator && !paused) {
        s.pm_flags &= ~(moveflag_ducked | moveflag_jump_held);
        set_box(m, kind, false);
        m.forwardmove = pm->cmd.forwardmove;
        m.sidemove = pm->cmd.sidemove;
        m.upmove = pm->cmd.upmove;
        fly_move(m);
        store_results(m, true, false);
        return;
    }

    if (paused || kind == move_frozen || !known_kind) {
        if (kind != move_spectator) {  // a spectator stands on nothing and swims in nothing
            find_ground(m);
            find_water(m);
        }
        store_results(m, false, false);
        return;
    }

    if (kind == move_normal) {
        m.forwardmove = pm->cmd.forwardmove;
        m.sidemove = pm->cmd.sidemove;
        m.upmove = pm->cmd.upmove;
        update_duck(m);
    }
    find_ground(m);
    find_water(m);
    const bool on_ladder = kind == move_normal && touching_ladder(m);
    if (kind == move_normal) update_jump(m, !on_ladder);

    Mode mode = Mode::air;
    if (on_ladder)
        mode = Mode::ladder;
    else if (pm->waterlevel >= 2)
        mode = Mode::water;
    else if (m.on_ground)
        mode = Mode::walk;

    switch (mode) {
    case Mode::walk: walk_move(m); break;
    case Mode::air: air_move(m); break;
    case Mode::water: water_move(m); break;
    case Mode::ladder: ladder_move(m); break;
    }

    find_ground(m);
    if (!m.on_ground && mode == Mode::walk) step_down(m);
    if (m.on_ground) m.velocity.z = 0;
    find_water(m);
    store_results(m, true, true);
}

}  // namespace host
