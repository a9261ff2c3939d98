// The host's world: brush models with a kd tree each, box and
// point sweeps, point contents, and the linked entities filed in an area tree
// (a kd tree over the level's ground plan; an entity sits in the deepest node
// that holds its whole box) so traces and box queries visit only nearby ones.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "core/protocol.h"
#include "world.h"

namespace host {

namespace {

// A trace stops this far (in plane distance) in front of the face it hits so
// that the next trace from its end position does not start inside.
constexpr float trace_epsilon = 1.0f / 32;
// Absolute boxes are one unit larger on each side than the entity's box so
// that touching neighbours find each other in box queries.
constexpr float link_padding = 1.0f;
// Area tree nodes stop splitting below this size or at this depth.
constexpr float area_min_size = 256.0f;
constexpr int area_max_depth = 6;
constexpr int max_portals = 4096;
constexpr int max_model_indices = 1 << 16;

constexpr int solid_not = 0, solid_trigger = 1, solid_bbox = 2, solid_bsp = 3;
constexpr int svflag_dead_body = 2;
constexpr int list_solid = 0, list_trigger = 1;

inline vec3 vmin(vec3 a, vec3 b) { return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)}; }
inline vec3 vmax(vec3 a, vec3 b) { return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)}; }
inline EdictShared* shared(Edict* e) { return reinterpret_cast<EdictShared*>(e); }
// Component by a run-time axis without the branches of vec3's operator[].
static_assert(std::is_standard_layout_v<vec3> && sizeof(vec3) == 3 * sizeof(float));
inline float at(const vec3& v, int axis) {
    float c;
    std::memcpy(&c, reinterpret_cast<const char*>(&v) + size_t(axis) * sizeof(float), sizeof c);
    return c;
}
inline vec3 with_axis(vec3 v, int axis, float value) {
    float c[3] = {v.x, v.y, v.z};
    c[axis] = value;
    return {c[0], c[1], c[2]};
}

// ---- surfaces ---------------------------------------------------------------
// One read-only record per kind of face; the module compares names ("sky...",
// "*brwater") and the sky flag.
enum SurfaceKind { surf_wall, surf_window, surf_water, surf_slime, surf_lava, surf_ladder, surf_clip, surf_sky, surf_body, surf_count };

Surface make_surface(const char* name, int flags) {
    Surface s{};
    std::strncpy(s.name, name, sizeof(s.name) - 1);
    s.flags = flags;
    return s;
}

Surface surface_table[surf_count] = {
    make_surface("wall", 0),   make_surface("window", 0), make_surface("*water", 0),
    make_surface("*slime", 0), make_surface("*lava", 0),  make_surface("ladder", 0),
    make_surface("clip", 0),   make_surface("sky", surface_sky), make_surface("body", 0),
};

Surface* surface_for(const Brush& b) {
    if (b.surface_flags & surface_sky) return &surface_table[surf_sky];
    if (b.contents & contents_solid) return &surface_table[surf_wall];
    if (b.contents & contents_window) return &surface_table[surf_window];
    if (b.contents & contents_lava) return &surface_table[surf_lava];
    if (b.contents & contents_slime) return &surface_table[surf_slime];
    if (b.contents & contents_water) return &surface_table[surf_water];
    if (b.contents & contents_ladder) return &surface_table[surf_ladder];
    if (b.contents & (contents_player_clip | contents_walker_clip)) return &surface_table[surf_clip];
    return &surface_table[surf_wall];
}

// ---- clipping one convex volume --------------------------------------------

struct Sweep {
    vec3 start, end;
    vec3 mins, maxs;  // the moving box, relative to the swept point
};

// Result of sweeping against one brush model or entity box.
struct Clip {
    bool hit = false;
    float t = 2;          // exact fraction of first contact
    float fraction = 1;   // backed off by trace_epsilon
    vec3 normal;
    float dist = 0;
    const Brush* brush = nullptr;  // null for entity boxes
    bool startsolid = false, allsolid = false;
    const Brush* start_brush = nullptr;
};

// Sweeps the box against the intersection of the half spaces. Each plane is
// pushed out by the box (Minkowski sum); a segment that touches a face
// without entering counts as outside.
void clip_planes(const BrushPlane* planes, size_t count, const Brush* brush, const Sweep& sw, Clip& c) {
    float t_enter = -1, t_leave = 1;
    const BrushPlane* enter_plane = nullptr;
    float enter_d1 = 0, enter_d2 = 0;
    bool starts_out = false, ends_out = false;
    for (size_t i = 0; i < count; ++i) {
        const BrushPlane& p = planes[i];
        const vec3& n = p.normal;
        float offset = (n.x < 0 ? n.x * sw.maxs.x : n.x * sw.mins.x) + (n.y < 0 ? n.y * sw.maxs.y : n.y * sw.mins.y) +
                       (n.z < 0 ? n.z * sw.maxs.z : n.z * sw.mins.z);
        float d1 = DotProduct(n, sw.start) - p.dist + offset;
        float d2 = DotProduct(n, sw.end) - p.dist + offset;
        if (d1 >= 0 && d2 >= 0) return;  // never inside this face's half space
        if (d1 < 0 && d2 < 0) continue;
        float t = d1 / (d1 - d2);
        if (d1 >= 0) {
            starts_out = true;
            if (t > t_enter) {
                t_enter = t;
                enter_plane = &p;
                enter_d1 = d1;
                enter_d2 = d2;
            }
        } else {
            ends_out = true;
            t_leave = std::min(t_leave, t);
        }
    }
    if (!starts_out) {
        c.startsolid = true;
        if (!ends_out) c.allsolid = true;
        if (!c.start_brush || !ends_out) c.start_brush = brush;
        return;
    }
    if (t_enter < t_leave && t_enter < c.t) {
        c.hit = true;
        c.t = t_enter;
        c.fraction = std::max(0.0f, (enter_d1 - trace_epsilon) / (enter_d1 - enter_d2));
        c.normal = enter_plane->normal;
        c.dist = enter_plane->dist;
        c.brush = brush;
    }
}

void box_planes(vec3 mins, vec3 maxs, BrushPlane out[6]) {
    for (int a = 0; a < 3; ++a) {
        vec3 n;
        n[a] = 1;
        out[a * 2] = {n, maxs[a]};
        n[a] = -1;
        out[a * 2 + 1] = {n, -mins[a]};
    }
}

// Does the segment from start along dir meet the box within [0, t_max]?
bool segment_meets_box(vec3 start, vec3 dir, vec3 bmins, vec3 bmaxs, float t_max) {
    float t0 = 0, t1 = t_max;
    for (int a = 0; a < 3; ++a) {
        if (std::fabs(dir[a]) < 1e-9f) {
            if (start[a] < bmins[a] || start[a] > bmaxs[a]) return false;
            continue;
        }
        float inv = 1.0f / dir[a];
        float ta = (bmins[a] - start[a]) * inv, tb = (bmaxs[a] - start[a]) * inv;
        if (ta > tb) std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        if (t0 > t1) return false;
    }
    return true;
}

// ---- a brush model with its kd tree -------------------------------------------
// Leaves list every brush that overlaps their (closed) region, so a brush
// crossing a split sits on both sides; traces skip repeats by a stamp.

struct KdNode {
    int axis = -1;  // -1: leaf
    float dist = 0;
    int child[2] = {-1, -1};  // [0] below dist, [1] above
    int first = 0, count = 0;  // leaf: leaf_brushes[first .. first+count)
};

struct ModelTree {
    const BrushModel* model = nullptr;
    std::vector<KdNode> nodes;
    std::vector<int> leaf_brushes;
    vec3 mins, maxs;
    mutable std::vector<uint32_t> stamps;
    mutable uint32_t stamp = 0;
    int contents_union = 0;  // every contents bit of the model's brushes
    // The brushes' bounds, contents and planes side by side, for the walk.
    struct FlatBrush {
        vec3 mins, maxs;
        int contents;
        int first_plane, plane_count;
        const Brush* brush;
    };
    std::vector<FlatBrush> flat;
    std::vector<BrushPlane> planes;

    void build(const BrushModel& m) {
        model = &m;
        contents_union = 0;
        flat.clear();
        planes.clear();
        for (const Brush& b : m.brushes) {
            contents_union |= b.contents;
            flat.push_back({b.mins, b.maxs, b.contents, int(planes.size()), int(b.planes.size()), &b});
            planes.insert(planes.end(), b.planes.begin(), b.planes.end());
        }
        nodes.clear();
        leaf_brushes.clear();
        stamps.assign(m.brushes.size(), 0);
        stamp = 0;
        if (m.brushes.empty()) return;
        std::vector<int> all(m.brushes.size());
        for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
        mins = m.mins;
        maxs = m.maxs;
        build_node(all, mins, maxs, 0);
    }

    static float area(vec3 lo, vec3 hi) {
        vec3 e = hi - lo;
        float x = std::max(e.x, 1.0f), y = std::max(e.y, 1.0f), z = std::max(e.z, 1.0f);
        return x * y + y * z + z * x;
    }

    int build_node(const std::vector<int>& brushes, vec3 lo, vec3 hi, int depth) {
        int index = static_cast<int>(nodes.size());
        nodes.emplace_back();
        int n = static_cast<int>(brushes.size());
        // Surface-area rule: split at the brush face that most lowers the
        // expected number of brushes tested, counting one for the step down.
        constexpr float step_cost = 1.0f;
        int best_axis = -1;
        float best_dist = 0, best_cost = static_cast<float>(n);
        float whole = area(lo, hi);
        if (n > 2 && depth < 12) {
            for (int axis = 0; axis < 3; ++axis) {
                for (int b : brushes) {
                    for (float d : {model->brushes[b].mins[axis], model->brushes[b].maxs[axis]}) {
                        if (d <= lo[axis] || d >= hi[axis]) continue;
                        int below = 0, above = 0;
                        for (int o : brushes) {
                            if (model->brushes[o].mins[axis] < d) ++below;
                            if (model->brushes[o].maxs[axis] > d) ++above;
                        }
                        vec3 split_hi = hi, split_lo = lo;
                        split_hi[axis] = d;
                        split_lo[axis] = d;
                        float cost = step_cost + (below * area(lo, split_hi) + above * area(split_lo, hi)) / whole;
                        if (cost < best_cost) {
                            best_cost = cost;
                            best_axis = axis;
                            best_dist = d;
                        }
                    }
                }
            }
        }
        if (best_axis < 0) {
            nodes[index].first = static_cast<int>(leaf_brushes.size());
            nodes[index].count = n;
            leaf_brushes.insert(leaf_brushes.end(), brushes.begin(), brushes.end());
            return index;
        }
        // Closed regions: a brush that only touches the split goes to the side
        // it lies on, and also to the other so points on the split find it.
        std::vector<int> below, above;
        for (int b : brushes) {
            if (model->brushes[b].mins[best_axis] <= best_dist) below.push_back(b);
            if (model->brushes[b].maxs[best_axis] >= best_dist) above.push_back(b);
        }
        vec3 split_hi = hi, split_lo = lo;
        split_hi[best_axis] = best_dist;
        split_lo[best_axis] = best_dist;
        int c0 = build_node(below, lo, split_hi, depth + 1);
        int c1 = build_node(above, split_lo, hi, depth + 1);
        nodes[index].axis = best_axis;
        nodes[index].dist = best_dist;
        nodes[index].child[0] = c0;
        nodes[index].child[1] = c1;
        return index;
    }

    void trace(const Sweep& sw, int mask, Clip& c) const {
        if (nodes.empty()) return;
        vec3 dir = sw.end - sw.start;
        constexpr float margin = 0.125f;
        vec3 pad{margin, margin, margin};
        if (!segment_meets_box(sw.start, dir, mins - sw.maxs - pad, maxs - sw.mins + pad, std::min(1.0f, c.t + 0.001f)))
            return;
        if (++stamp == 0) {
            std::fill(stamps.begin(), stamps.end(), 0);
            stamp = 1;
        }
        vec3 lo = vmin(sw.start, sw.end) + sw.mins, hi = vmax(sw.start, sw.end) + sw.maxs;
        // While the whole swept box lies clear of a split (by more than the
        // walk's margin), the walk would enter only that side with the whole
        // sweep: start there.
        int root = 0;
        if (sw.mins.x <= sw.maxs.x && sw.mins.y <= sw.maxs.y && sw.mins.z <= sw.maxs.z) {
            constexpr float clear = margin + 0.01f;
            for (;;) {
                const KdNode& n = nodes[root];
                if (n.axis < 0) break;
                if (at(hi, n.axis) < n.dist - clear)
                    root = n.child[0];
                else if (at(lo, n.axis) > n.dist + clear)
                    root = n.child[1];
                else
                    break;
            }
        }
        trace_node(root, 0.0f, 1.0f, sw, dir, lo, hi, mask, c);
    }

    // Walks the part t0..t1 of the sweep down the tree, near side first; at a
    // split each side gets the part of the sweep whose box reaches it. An
    // explicit stack (far side pushed first) keeps the order of a recursive
    // walk without its calls; brushes are read from one flat array.
    void trace_node(int root, float t0, float t1, const Sweep& sw, vec3 dir, vec3 lo, vec3 hi, int mask,
                    Clip& c) const {
        constexpr float margin = 0.125f;
        struct Pending {
            int node;
            float t0, t1;
        };
        Pending stack[2 * 16 + 2];
        int top = 0;
        stack[top++] = {root, t0, t1};
        while (top > 0) {
            const Pending p = stack[--top];
            const KdNode& n = nodes[p.node];
            if (p.t0 > c.t + 0.001f) continue;
            if (n.axis < 0) {
                for (int i = n.first; i < n.first + n.count; ++i) {
                    int bi = leaf_brushes[i];
                    if (stamps[bi] == stamp) continue;
                    stamps[bi] = stamp;
                    const FlatBrush& b = flat[bi];
                    if (!(b.contents & mask)) continue;
                    if (b.mins.x > hi.x || b.mins.y > hi.y || b.mins.z > hi.z || b.maxs.x < lo.x || b.maxs.y < lo.y ||
                        b.maxs.z < lo.z)
                        continue;
                    clip_planes(planes.data() + b.first_plane, b.plane_count, b.brush, sw, c);
                }
                continue;
            }
            int a = n.axis;
            float start = at(sw.start, a), d = at(dir, a);
            // The box's low side is at or below the split (below side reached),
            // its high side at or above it (above side reached).
            float below_edge = n.dist + margin - at(sw.mins, a);  // centre <= this reaches below
            float above_edge = n.dist - margin - at(sw.maxs, a);  // centre >= this reaches above
            float b0 = p.t0, b1 = p.t1, a0 = p.t0, a1 = p.t1;
            if (std::fabs(d) < 1e-9f) {
                if (start > below_edge) b0 = 2;  // empty
                if (start < above_edge) a0 = 2;
            } else {
                float tb = (below_edge - start) / d, ta = (above_edge - start) / d;
                if (d > 0) {
                    b1 = std::min(p.t1, tb);
                    a0 = std::max(p.t0, ta);
                } else {
                    b0 = std::max(p.t0, tb);
                    a1 = std::min(p.t1, ta);
                }
            }
            bool above_first = d < 0 || (d == 0 && start > n.dist);
            const bool above_open = a0 <= a1, below_open = b0 <= b1;
            // The side walked second goes on the stack first.
            if (above_first) {
                if (below_open) stack[top++] = {n.child[0], b0, b1};
                if (above_open) stack[top++] = {n.child[1], a0, a1};
            } else {
                if (above_open) stack[top++] = {n.child[1], a0, a1};
                if (below_open) stack[top++] = {n.child[0], b0, b1};
            }
        }
    }

    int contents(vec3 p) const {
        if (nodes.empty()) return 0;
        int index = 0;
        while (nodes[index].axis >= 0) index = nodes[index].child[at(p, nodes[index].axis) >= nodes[index].dist ? 1 : 0];
        int result = 0;
        const KdNode& leaf = nodes[index];
        for (int i = leaf.first; i < leaf.first + leaf.count; ++i) {
            const FlatBrush& b = flat[leaf_brushes[i]];
            if ((result & b.contents) == b.contents) continue;  // nothing new to learn
            if (p.x < b.mins.x || p.y < b.mins.y || p.z < b.mins.z || p.x > b.maxs.x || p.y > b.maxs.y || p.z > b.maxs.z)
                continue;
            bool inside = true;
            for (int k = b.first_plane; k < b.first_plane + b.plane_count && inside; ++k)
                inside = !(DotProduct(planes[k].normal, p) > planes[k].dist);
            if (inside) result |= b.contents;
        }
        return result;
    }
};

// ---- entity placement ---------------------------------------------------------

// Local-to-world rotation of an entity: columns forward, left, up.
struct Rotation {
    vec3 col[3];
    bool identity = true;

    static Rotation from_angles(vec3 angles) {
        Rotation r;
        if (angles.x == 0 && angles.y == 0 && angles.z == 0) {
            r.col[0] = {1, 0, 0};
            r.col[1] = {0, 1, 0};
            r.col[2] = {0, 0, 1};
            return r;
        }
        r.identity = false;
        constexpr double to_rad = 3.14159265358979323846 / 180.0;
        auto snap = [](double v) { return std::fabs(v) < 1e-7 ? 0.0 : v; };
        double sp = snap(std::sin(angles.x * to_rad)), cp = snap(std::cos(angles.x * to_rad));
        double sy = snap(std::sin(angles.y * to_rad)), cy = snap(std::cos(angles.y * to_rad));
        double sr = snap(std::sin(angles.z * to_rad)), cr = snap(std::cos(angles.z * to_rad));
        // forward, right and up as the module's angle convention gives them
        // (positive pitch looks down); the left axis is -right.
        r.col[0] = {float(cp * cy), float(cp * sy), float(-sp)};
        r.col[1] = {float(-(-sr * sp * cy + cr * sy)), float(-(-sr * sp * sy - cr * cy)), float(sr * cp)};
        r.col[2] = {float(cr * sp * cy + sr * sy), float(cr * sp * sy - sr * cy), float(cr * cp)};
        return r;
    }
    vec3 to_local(vec3 w) const { return {DotProduct(col[0], w), DotProduct(col[1], w), DotProduct(col[2], w)}; }
    vec3 to_world(vec3 l) const { return col[0] * l.x + col[1] * l.y + col[2] * l.z; }
};

// Entity record in the area tree.
struct LinkRecord {
    int node = -1;
    int list = -1;
    int slot = -1;
    int brush_slot = -1;  // place in the list of linked brush entities
    bool linked = false;
};

struct AreaNode {
    int axis = -1;  // -1: leaf
    float dist = 0;
    int child[2] = {-1, -1};  // [0] above dist, [1] below
    int parent = -1;
    int rank = 0;  // place in the order the walks visit nodes
    std::vector<int> lists[2];
    int below_count[2] = {0, 0};  // entities of each list here and under this node
};

bool parse_inline_name(const char* name, int& n) {
    if (!name || name[0] != '*' || name[1] == '\0') return false;
    long v = 0;
    for (const char* c = name + 1; *c; ++c) {
        if (*c < '0' || *c > '9') return false;
        v = v * 10 + (*c - '0');
        if (v > 1000000) return false;
    }
    n = static_cast<int>(v);
    return true;
}

}  // namespace

// ---- geometry helpers ----------------------------------------------------------

Brush make_box_brush(vec3 mins, vec3 maxs, int contents, int surface_flags) {
    Brush b;
    b.planes.resize(6);
    box_planes(mins, maxs, b.planes.data());
    b.mins = mins;
    b.maxs = maxs;
    b.contents = contents;
    b.surface_flags = surface_flags;
    return b;
}

Brush make_ramp_brush(vec3 mins, vec3 maxs, int rise_axis, int rise_sign, int contents, int surface_flags) {
    // The box's six planes all bound the wedge; the sloped top is added.
    Brush b = make_box_brush(mins, maxs, contents, surface_flags);
    float run = maxs[rise_axis] - mins[rise_axis];
    float rise = maxs.z - mins.z;
    float len = std::sqrt(run * run + rise * rise);
    vec3 n;
    n[rise_axis] = -rise_sign * rise / len;
    n.z = run / len;
    vec3 low_edge = mins;  // a point on the low end of the top
    if (rise_sign < 0) low_edge[rise_axis] = maxs[rise_axis];
    b.planes.push_back({n, DotProduct(n, low_edge)});
    return b;
}

void compute_model_bounds(BrushModel& model) {
    if (model.brushes.empty()) {
        model.mins = model.maxs = vec3{};
        return;
    }
    model.mins = model.brushes[0].mins;
    model.maxs = model.brushes[0].maxs;
    for (const Brush& b : model.brushes) {
        model.mins = vmin(model.mins, b.mins);
        model.maxs = vmax(model.maxs, b.maxs);
    }
}

// ---- the world -------------------------------------------------------------------

struct World::Impl {
    std::vector<BrushModel> models;
    std::vector<ModelTree> trees;
    std::vector<AreaNode> area_nodes;
    std::vector<LinkRecord> links;
    std::vector<int> model_of_index;  // modelindex -> inline model number, 0 none
    std::vector<bool> portals;
    mutable std::vector<int> scratch;

    Edict* base = nullptr;
    int record_size = edict_record_size;
    int max_edicts = 0;
    int num_edicts = 0;

    Edict* edict(int n) const { return reinterpret_cast<Edict*>(reinterpret_cast<char*>(base) + size_t(n) * record_size); }
    EdictShared* sh(int n) const { return shared(edict(n)); }

    int number_of(const Edict* e) const {
        if (!base || !e) return -1;
        std::ptrdiff_t diff = reinterpret_cast<const char*>(e) - reinterpret_cast<const char*>(base);
        if (diff < 0 || diff % record_size != 0) return -1;
        std::ptrdiff_t n = diff / record_size;
        return n < max_edicts ? static_cast<int>(n) : -1;
    }

    void build_area_tree() {
        area_nodes.clear();
        vec3 mins{-4096, -4096, -4096}, maxs{4096, 4096, 4096};
        if (!models.empty() && !models[0].brushes.empty()) {
            mins = models[0].mins;
            maxs = models[0].maxs;
        }
        build_area_node(0, mins, maxs);
        // The walk's order: a node, then its [1] side, then its [0] side.
        int stack[2 * area_max_depth + 4], top = 0, next_rank = 0;
        stack[top++] = 0;
        while (top > 0) {
            AreaNode& an = area_nodes[stack[--top]];
            an.rank = next_rank++;
            if (an.axis < 0) continue;
            stack[top++] = an.child[0];
            stack[top++] = an.child[1];
        }
    }

    void count_along(int node, int list_kind, int change) {
        for (; node >= 0; node = area_nodes[node].parent) area_nodes[node].below_count[list_kind] += change;
    }

    int build_area_node(int depth, vec3 mins, vec3 maxs) {
        int index = static_cast<int>(area_nodes.size());
        area_nodes.emplace_back();
        vec3 ext = maxs - mins;
        if (depth >= area_max_depth || (ext.x < area_min_size && ext.y < area_min_size)) return index;
        int axis = ext.x >= ext.y ? 0 : 1;
        float dist = 0.5f * (mins[axis] + maxs[axis]);
        vec3 upper_mins = mins, lower_maxs = maxs;
        upper_mins[axis] = dist;
        lower_maxs[axis] = dist;
        int above = build_area_node(depth + 1, upper_mins, maxs);
        int below = build_area_node(depth + 1, mins, lower_maxs);
        area_nodes[index].axis = axis;
        area_nodes[index].dist = dist;
        area_nodes[index].child[0] = above;
        area_nodes[index].child[1] = below;
        area_nodes[above].parent = index;
        area_nodes[below].parent = index;
        return index;
    }

    // Linked brush entities (solid_bsp) by themselves: point contents only
    // needs them, in any order.
    std::vector<int> brush_entities;

    void remove_from_brush_entities(int n) {
        LinkRecord& rec = links[n];
        if (rec.brush_slot < 0) return;
        int last = brush_entities.back();
        brush_entities[rec.brush_slot] = last;
        links[last].brush_slot = rec.brush_slot;
        brush_entities.pop_back();
        rec.brush_slot = -1;
    }

    void remove_from_node(int n) {
        remove_from_brush_entities(n);
        LinkRecord& rec = links[n];
        if (rec.node >= 0) {
            std::vector<int>& list = area_nodes[rec.node].lists[rec.list];
            int last = list.back();
            list[rec.slot] = last;
            links[last].slot = rec.slot;
            list.pop_back();
            count_along(rec.node, rec.list, -1);
        }
        rec.node = rec.list = rec.slot = -1;
    }

    void insert_into_tree(int n, int list_kind, vec3 absmin, vec3 absmax) {
        int node = 0;
        for (;;) {
            const AreaNode& an = area_nodes[node];
            if (an.axis < 0) break;
            if (at(absmin, an.axis) > an.dist)
                node = an.child[0];
            else if (at(absmax, an.axis) < an.dist)
                node = an.child[1];
            else
                break;
        }
        LinkRecord& rec = links[n];
        rec.node = node;
        rec.list = list_kind;
        rec.slot = static_cast<int>(area_nodes[node].lists[list_kind].size());
        area_nodes[node].lists[list_kind].push_back(n);
        count_along(node, list_kind, +1);
    }

    // Calls visit(n) for every entity of the list whose node region may meet
    // the box; the caller checks the entity's own box.
    template <class Visit>
    void for_each_near(vec3 mins, vec3 maxs, int list_kind, Visit&& visit) const {
        if (area_nodes.empty()) return;
        int stack[2 * area_max_depth + 4];
        int top = 0;
        stack[top++] = 0;
        while (top > 0) {
            const AreaNode& an = area_nodes[stack[--top]];
            for (int n : an.lists[list_kind]) visit(n);
            if (an.axis < 0) continue;
            // Sides with nothing filed under them are not walked.
            if (at(maxs, an.axis) >= an.dist && area_nodes[an.child[0]].below_count[list_kind])
                stack[top++] = an.child[0];
            if (at(mins, an.axis) <= an.dist && area_nodes[an.child[1]].below_count[list_kind])
                stack[top++] = an.child[1];
        }
    }

    const ModelTree* inline_tree(const EdictShared& s) const {
        int index = s.modelindex;
        if (index <= 0 || index >= static_cast<int>(model_of_index.size())) return nullptr;
        int m = model_of_index[index];
        if (m <= 0 || m >= static_cast<int>(trees.size())) return nullptr;
        return &trees[m];
    }

    void forget_links() {
        if (base) {
            for (size_t n = 0; n < links.size(); ++n) {
                if (!links[n].linked) continue;
                EdictShared* s = sh(static_cast<int>(n));
                s->area[0] = s->area[1] = nullptr;
            }
        }
        links.assign(std::max(0, max_edicts), LinkRecord{});
        brush_entities.clear();
        for (AreaNode& an : area_nodes) {
            an.lists[0].clear();
            an.lists[1].clear();
            an.below_count[0] = an.below_count[1] = 0;
        }
    }
};

World::World() : impl_(new Impl) {
    impl_->models.emplace_back();
    impl_->trees.resize(1);
    impl_->trees[0].build(impl_->models[0]);
    impl_->build_area_tree();
    impl_->portals.assign(1024, false);
}

World::~World() { delete impl_; }

void World::load(const Level& level) {
    Impl& w = *impl_;
    w.forget_links();
    w.models = level.models;
    if (w.models.empty()) w.models.emplace_back();
    w.trees.assign(w.models.size(), ModelTree{});
    for (size_t i = 0; i < w.models.size(); ++i) {
        compute_model_bounds(w.models[i]);
        w.trees[i].build(w.models[i]);
    }
    w.build_area_tree();
    w.model_of_index.clear();
    w.portals.assign(1024, false);
}

void World::set_entities(Edict* base, int record_size, int max_edicts) {
    Impl& w = *impl_;
    w.forget_links();
    w.base = base;
    w.record_size = record_size > 0 ? record_size : edict_record_size;
    w.max_edicts = base ? std::max(0, max_edicts) : 0;
    w.links.assign(w.max_edicts, LinkRecord{});
}

void World::set_num_edicts(int n) { impl_->num_edicts = n; }

bool World::inline_model_bounds(const char* name, vec3& mins, vec3& maxs) const {
    int n = 0;
    if (!parse_inline_name(name, n) || n < 1 || n >= static_cast<int>(impl_->models.size())) return false;
    mins = impl_->models[n].mins;
    maxs = impl_->models[n].maxs;
    return true;
}

int World::inline_model_count() const { return static_cast<int>(impl_->models.size()) - 1; }

void World::register_model(int modelindex, const char* name) {
    Impl& w = *impl_;
    if (modelindex <= 0 || modelindex >= max_model_indices) return;
    int n = 0;
    bool inline_model = parse_inline_name(name, n) && n >= 1 && n < static_cast<int>(w.models.size());
    if (modelindex >= static_cast<int>(w.model_of_index.size())) {
        if (!inline_model) return;
        w.model_of_index.resize(modelindex + 1, 0);
    }
    w.model_of_index[modelindex] = inline_model ? n : 0;
}

bool World::set_model(Edict* ent, const char* name, int modelindex) {
    if (!ent) return false;
    EdictShared* s = shared(ent);
    s->modelindex = modelindex;
    register_model(modelindex, name);
    vec3 mins, maxs;
    if (!name || name[0] != '*') return true;
    if (!inline_model_bounds(name, mins, maxs)) return false;
    s->mins = mins;
    s->maxs = maxs;
    link(ent);
    return true;
}

void World::link(Edict* ent) {
    Impl& w = *impl_;
    int n = w.number_of(ent);
    if (n <= 0) return;  // the world entity is never filed; foreign pointers are ignored
    EdictShared& s = *shared(ent);
    w.remove_from_node(n);

    s.size = s.maxs - s.mins;
    vec3 absmin, absmax;
    if (s.solid == solid_bsp && !(s.angles.x == 0 && s.angles.y == 0 && s.angles.z == 0)) {
        // Any rotation stays inside the sphere through the farthest corner.
        float r2 = 0;
        for (int a = 0; a < 3; ++a) {
            float m = std::max(std::fabs(s.mins[a]), std::fabs(s.maxs[a]));
            r2 += m * m;
        }
        float r = std::sqrt(r2);
        absmin = s.origin - vec3{r, r, r};
        absmax = s.origin + vec3{r, r, r};
    } else {
        absmin = s.origin + s.mins;
        absmax = s.origin + s.maxs;
    }
    vec3 pad{link_padding, link_padding, link_padding};
    s.absmin = absmin - pad;
    s.absmax = absmax + pad;

    // Packed box for client prediction: bits 0-4 half width / 8, bits 5-9
    // depth below the origin / 8, bits 10-15 (height + 32) / 8; 0 otherwise.
    if (s.solid == solid_bbox) {
        auto clampi = [](float v, int lo, int hi) { return std::clamp(static_cast<int>(v), lo, hi); };
        int x = clampi(s.maxs.x / 8, 1, 31), zd = clampi(-s.mins.z / 8, 1, 31), zu = clampi((s.maxs.z + 32) / 8, 1, 63);
        s.solid_encoded = (zu << 10) | (zd << 5) | x;
    } else {
        s.solid_encoded = 0;
    }
    ++s.linkcount;
    s.areanum = 1;  // the level is one area
    s.areanum2 = 0;
    s.num_clusters = 0;
    s.headnode = 0;

    LinkRecord& rec = w.links[n];
    rec.linked = true;
    s.area[0] = &rec;
    s.area[1] = &rec;
    if (s.solid == solid_trigger)
        w.insert_into_tree(n, list_trigger, s.absmin, s.absmax);
    else if (s.solid == solid_bbox || s.solid == solid_bsp)
        w.insert_into_tree(n, list_solid, s.absmin, s.absmax);
    if (s.solid == solid_bsp) {
        rec.brush_slot = static_cast<int>(w.brush_entities.size());
        w.brush_entities.push_back(n);
    }
}

void World::unlink(Edict* ent) {
    Impl& w = *impl_;
    int n = w.number_of(ent);
    if (n < 0) return;
    w.remove_from_node(n);
    w.links[n].linked = false;
    EdictShared& s = *shared(ent);
    s.area[0] = s.area[1] = nullptr;
}

namespace {

struct TraceBest {
    float t = 3;  // rank of the chosen hit: -1 allsolid, else the exact fraction
    int number = -1;  // entity number of the chosen hit (0 world)
    Clip clip;
    Edict* ent = nullptr;
    int contents = 0;
    Surface* surface = nullptr;
    vec3 normal;
    float dist = 0;
    bool startsolid = false, allsolid = false;
    Edict* start_ent = nullptr;
    int start_contents = 0;
    Surface* start_surface = nullptr;
};

// Folds one thing's clip into the best result. On equal fractions an entity
// beats the world and the lower entity number beats a higher one.
void merge(TraceBest& best, const Clip& c, Edict* ent, int number, int box_contents, const Rotation* rot,
           vec3 origin) {
    auto contents_of = [&](const Brush* b) { return b ? b->contents : box_contents; };
    auto surface_of = [&](const Brush* b) { return b ? surface_for(*b) : &surface_table[surf_body]; };
    if (c.startsolid) {
        best.startsolid = true;
        if (!best.start_ent) {
            best.start_ent = ent;
            best.start_contents = contents_of(c.start_brush);
            best.start_surface = surface_of(c.start_brush);
        }
    }
    float rank;
    if (c.allsolid)
        rank = -1;
    else if (c.hit)
        rank = c.t;
    else
        return;
    bool better = rank < best.t || (rank == best.t && (best.number == 0 || number < best.number));
    if (!better) return;
    best.t = rank;
    best.number = number;
    best.clip = c;
    best.ent = ent;
    if (c.allsolid) {
        best.allsolid = true;
        best.contents = contents_of(c.start_brush);
        best.surface = surface_of(c.start_brush);
        best.normal = vec3{};
        best.dist = 0;
        return;
    }
    best.contents = contents_of(c.brush);
    best.surface = surface_of(c.brush);
    vec3 n = rot ? rot->to_world(c.normal) : c.normal;
    best.normal = n;
    best.dist = c.dist + DotProduct(n, origin);
}

void fill_plane(Plane& p, vec3 n, float dist) {
    p.normal = n;
    p.dist = dist;
    p.type = n.x == 1 || n.x == -1 ? 0 : (n.y == 1 || n.y == -1 ? 1 : (n.z == 1 || n.z == -1 ? 2 : 3));
    p.signbits = static_cast<uint8_t>((n.x < 0 ? 1 : 0) | (n.y < 0 ? 2 : 0) | (n.z < 0 ? 4 : 0));
    p.pad[0] = p.pad[1] = 0;
}

}  // namespace

TraceResult World::trace(const vec3& start, const vec3* mins, const vec3* maxs, const vec3& end, Edict* passent,
                         int contentmask) const {
    const Impl& w = *impl_;
    Sweep sw{start, end, mins ? *mins : vec3{}, maxs ? *maxs : vec3{}};
    TraceBest best;

    // The world's brushes.
    {
        Clip c;
        w.trees[0].trace(sw, contentmask, c);
        merge(best, c, w.base, 0, 0, nullptr, vec3{});
    }

    // Linked solid entities near the sweep.
    vec3 lo = vmin(start, end) + sw.mins - vec3{1, 1, 1};
    vec3 hi = vmax(start, end) + sw.maxs + vec3{1, 1, 1};
    const EdictShared* pass = passent ? shared(passent) : nullptr;
    Edict* pass_owner = pass ? pass->owner : nullptr;
    auto visit = [&](int n) __attribute__((always_inline)) {
        Edict* e = w.edict(n);
        const EdictShared& s = *shared(e);
        if (s.absmin.x > hi.x || s.absmin.y > hi.y || s.absmin.z > hi.z || s.absmax.x < lo.x || s.absmax.y < lo.y ||
            s.absmax.z < lo.z)
            return;
        if (e == passent || (passent && s.owner == passent) || (pass_owner && e == pass_owner)) return;
        if (!segment_meets_box(start, end - start, s.absmin - sw.maxs, s.absmax - sw.mins,
                               std::clamp(best.t + 0.001f, 0.0f, 1.0f)))
            return;
        if (s.solid == solid_bbox) {
            int contents = (s.svflags & svflag_dead_body) ? contents_corpse : contents_body;
            if (!(contents & contentmask)) return;
            BrushPlane planes[6];
            box_planes(s.origin + s.mins, s.origin + s.maxs, planes);
            Clip c;
            clip_planes(planes, 6, nullptr, sw, c);
            merge(best, c, e, n, contents, nullptr, vec3{});
        } else if (s.solid == solid_bsp) {
            const ModelTree* tree = w.inline_tree(s);
            if (!tree) return;
            Rotation rot = Rotation::from_angles(s.angles);
            Sweep local;
            local.start = rot.to_local(start - s.origin);
            local.end = rot.to_local(end - s.origin);
            if (rot.identity) {
                local.mins = sw.mins;
                local.maxs = sw.maxs;
            } else {
                // The moving box seen from the model: the axial box around
                // the rotated box (exact for quarter turns).
                vec3 centre = (sw.mins + sw.maxs) * 0.5f, half = (sw.maxs - sw.mins) * 0.5f;
                vec3 lc = rot.to_local(centre), lh;
                for (int a = 0; a < 3; ++a)
                    lh[a] = std::fabs(rot.col[a].x) * half.x + std::fabs(rot.col[a].y) * half.y +
                            std::fabs(rot.col[a].z) * half.z;
                local.mins = lc - lh;
                local.maxs = lc + lh;
            }
            Clip c;
            tree->trace(local, contentmask, c);
            merge(best, c, e, n, 0, rot.identity ? nullptr : &rot, s.origin);
        }
    };
    if (contentmask & (contents_body | contents_corpse)) {
        w.for_each_near(lo, hi, list_solid, visit);
    } else {
        // Boxes have only body contents, so just the brush entities can
        // count; they are visited in the order the walk would visit them.
        struct Candidate {
            int rank, slot, n;
        };
        Candidate found[64];
        int count = 0;
        bool overflow = false;
        for (int n : w.brush_entities) {
            const EdictShared& s = *w.sh(n);
            if (s.absmin.x > hi.x || s.absmin.y > hi.y || s.absmin.z > hi.z || s.absmax.x < lo.x ||
                s.absmax.y < lo.y || s.absmax.z < lo.z)
                continue;
            if (count == 64) {
                overflow = true;
                break;
            }
            const LinkRecord& rec = w.links[n];
            Candidate c{w.area_nodes[rec.node].rank, rec.slot, n};
            int at_index = count++;
            while (at_index > 0 && (found[at_index - 1].rank > c.rank ||
                                    (found[at_index - 1].rank == c.rank && found[at_index - 1].slot > c.slot))) {
                found[at_index] = found[at_index - 1];
                --at_index;
            }
            found[at_index] = c;
        }
        if (overflow)
            w.for_each_near(lo, hi, list_solid, visit);
        else
            for (int i = 0; i < count; ++i) visit(found[i].n);
    }

    TraceResult tr{};
    tr.startsolid = best.startsolid;
    tr.allsolid = best.allsolid;
    if (best.number >= 0) {
        tr.fraction = best.allsolid ? 0.0f : best.clip.fraction;
        tr.endpos = tr.fraction == 0 ? start : start + (end - start) * tr.fraction;
        fill_plane(tr.plane, best.normal, best.dist);
        tr.surface = best.surface;
        tr.contents = best.contents;
        tr.ent = best.ent;
    } else {
        tr.fraction = 1;
        tr.endpos = end;
        fill_plane(tr.plane, vec3{}, 0);
        if (best.startsolid) {
            // Started inside something and left it: report what it was.
            tr.ent = best.start_ent;
            tr.contents = best.start_contents;
            tr.surface = best.start_surface;
        }
    }
    return tr;
}

int World::point_contents(const vec3& p) const {
    const Impl& w = *impl_;
    int result = w.trees[0].contents(p);
    // Brush entities count where they are now (moving water, ladders).
    // Bodies are left out: only level geometry has contents here.
    for (int n : w.brush_entities) {
        const EdictShared& s = *w.sh(n);
        if (s.solid != solid_bsp) continue;
        if (p.x < s.absmin.x || p.y < s.absmin.y || p.z < s.absmin.z || p.x > s.absmax.x || p.y > s.absmax.y ||
            p.z > s.absmax.z)
            continue;
        const ModelTree* tree = w.inline_tree(s);
        if (!tree) continue;
        Rotation rot = Rotation::from_angles(s.angles);
        result |= tree->contents(rot.to_local(p - s.origin));
    }
    return result;
}

bool World::contents_may_reach(const vec3& mins, const vec3& maxs, int contents) const {
    const Impl& w = *impl_;
    auto overlaps = [&](const vec3& lo, const vec3& hi) {
        return !(lo.x > maxs.x || lo.y > maxs.y || lo.z > maxs.z || hi.x < mins.x || hi.y < mins.y || hi.z < mins.z);
    };
    const ModelTree& level = w.trees[0];
    if (level.contents_union & contents)
        for (const Brush& b : w.models[0].brushes)
            if ((b.contents & contents) && overlaps(b.mins, b.maxs)) return true;
    // Brush entities count where they are now, by their linked bounds.
    for (int n : w.brush_entities) {
        const EdictShared& s = *w.sh(n);
        if (s.solid != solid_bsp || !overlaps(s.absmin, s.absmax)) continue;
        const ModelTree* tree = w.inline_tree(s);
        if (tree && (tree->contents_union & contents)) return true;
    }
    return false;
}

int World::box_edicts(const vec3& mins, const vec3& maxs, Edict** list, int maxcount, int areatype) const {
    const Impl& w = *impl_;
    if (!list || maxcount <= 0 || (areatype != 1 && areatype != 2)) return 0;
    int kind = areatype == 1 ? list_solid : list_trigger;
    std::vector<int>& found = w.scratch;
    found.clear();
    w.for_each_near(mins, maxs, kind, [&](int n) {
        const EdictShared& s = *w.sh(n);
        if (s.absmin.x > maxs.x || s.absmin.y > maxs.y || s.absmin.z > maxs.z || s.absmax.x < mins.x ||
            s.absmax.y < mins.y || s.absmax.z < mins.z)
            return;
        found.push_back(n);
    });
    // Slot order, so callers see the same order whatever the link history.
    std::sort(found.begin(), found.end());
    int count = std::min(maxcount, static_cast<int>(found.size()));
    for (int i = 0; i < count; ++i) list[i] = w.edict(found[i]);
    return count;
}

void World::set_area_portal_state(int portal, bool open) {
    if (portal < 0 || portal >= max_portals) return;
    if (portal >= static_cast<int>(impl_->portals.size())) impl_->portals.resize(portal + 1, false);
    impl_->portals[portal] = open;
}

bool World::area_portal_open(int portal) const {
    return portal >= 0 && portal < static_cast<int>(impl_->portals.size()) && impl_->portals[portal];
}

// The level is one area, so every pair of areas is joined whatever the
// portals say; portal states are still kept for the console and tests.
bool World::areas_connected(int, int) const { return true; }

bool World::in_pvs(const vec3& a, const vec3& b) const {
    Sweep sw{a, b, vec3{}, vec3{}};
    Clip c;
    impl_->trees[0].trace(sw, contents_solid, c);
    return !c.hit && !c.startsolid;
}

// Sound carries everywhere.
bool World::in_phs(const vec3&, const vec3&) const { return true; }

}  // namespace host
