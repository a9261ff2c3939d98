// Building a node graph from the level itself. Starting at the spawn points,
// a flood over a 32-unit grid walks the floor with the player's box, using
// only the host's traces and point contents: steps up to 18 units, drops,
// slopes a player can stand on, water, ladders, plats and teleporters. A
// regular lattice of the walked spots (and spots beside walls that the
// lattice misses) becomes the nodes, placed and linked by the same
// operations the walking generation uses, so the result is an ordinary node
// table that loads, saves and grows like any other.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "bots/bots.h"
#include "bots/nav_index.h"
#include "core/core.h"
#include "core/protocol.h"
#include "shared/shared.h"
#include "world/world.h"

namespace {

constexpr float cell = 32;            // flood grid
constexpr float step_height = 18;     // what a player walks up
constexpr float fall_limit = 512;     // deepest drop the flood follows
constexpr float floor_normal = 0.7f;  // flatter than this is a floor
constexpr float stand_raise = 5;      // as walking nodes: a little above the origin
constexpr float ladder_gap = 64;      // ladder nodes stand farther apart than 60
constexpr int walk_mask = contents_solid | contents_window | contents_player_clip;
constexpr int bad_liquid = contents_lava | contents_slime;
constexpr int default_spacing = 96;
constexpr int room_for_walkers = 32;  // nodes left free for people walking

const vec3 box_min{-16, -16, -24};
const vec3 box_max{16, 16, 32};

bool is_class(const Edict* e, const char* name) { return e->classname && Q_stricmp(e->classname, name) == 0; }

bool liquid_at(vec3 p, int contents) { return (gi.pointcontents(&p) & contents) != 0; }

// A walked spot: the origin of a player standing (or swimming) there.
struct Spot {
    vec3 origin;
    int ix, iy;
    bool swim;  // a spot in open water, not on a floor
};

struct Flood {
    std::vector<Spot> spots;
    std::vector<int> open;
    std::unordered_map<int64_t, std::vector<int>> by_cell;
    vec3 base;  // the grid's origin: the first seed

    static int64_t key(int ix, int iy) { return (int64_t(ix) << 32) ^ int64_t(uint32_t(iy)); }

    // A new spot unless one within 24 units of height is already on its cell.
    void add(vec3 origin, int ix, int iy, bool swim) {
        std::vector<int>& here = by_cell[key(ix, iy)];
        for (int i : here)
            if (spots[i].swim == swim && std::fabs(spots[i].origin.z - origin.z) < 24) return;
        here.push_back(int(spots.size()));
        open.push_back(int(spots.size()));
        spots.push_back(Spot{origin, ix, iy, swim});
    }
};

bool box_fits(vec3 at) {
    TraceResult tr = gi.trace(&at, &box_min, &box_max, &at, nullptr, walk_mask);
    return !tr.startsolid && !tr.allsolid;
}

// The floor under a point: the standing origin there, or false for no floor,
// a floor too steep, a plat (plats make their own nodes) or a deadly liquid.
bool floor_below(vec3 from, float depth, vec3& origin) {
    vec3 to = from;
    to.z -= depth;
    TraceResult tr = gi.trace(&from, &box_min, &box_max, &to, nullptr, walk_mask);
    if (tr.startsolid || tr.allsolid || tr.fraction >= 1.0f) return false;
    if (tr.plane.normal.z < floor_normal) return false;
    if (tr.ent && is_class(tr.ent, "func_plat")) return false;
    origin = tr.endpos;
    vec3 feet = origin;
    feet.z -= 20;
    return !liquid_at(origin, bad_liquid) && !liquid_at(feet, bad_liquid);
}

// One step of a walker from `from` to the cell (x, y): straight, or up a
// step, then down to whatever floor is below.
bool walk_to(vec3 from, float x, float y, vec3& origin) {
    vec3 target{x, y, from.z};
    TraceResult tr = gi.trace(&from, &box_min, &box_max, &target, nullptr, walk_mask);
    if (tr.startsolid || tr.fraction < 1.0f) {
        vec3 up = from;
        up.z += step_height;
        TraceResult rise = gi.trace(&from, &box_min, &box_max, &up, nullptr, walk_mask);
        if (rise.startsolid) return false;
        vec3 raised = rise.endpos;
        target.z = raised.z;
        tr = gi.trace(&raised, &box_min, &box_max, &target, nullptr, walk_mask);
        if (tr.startsolid || tr.fraction < 1.0f) return false;
    }
    return floor_below(target, fall_limit + step_height, origin);
}

// Water over a floor spot: a swimming spot just under the surface, so the
// graph reaches up out of deep water.
void add_swim_spot(Flood& flood, const Spot& spot) {
    vec3 p = spot.origin;
    if (!liquid_at(p, contents_water)) return;
    float surface = p.z;
    for (int i = 0; i < 64 && liquid_at(vec3{p.x, p.y, surface + 8}, contents_water); i++) surface += 8;
    vec3 swim{p.x, p.y, surface - 16};
    if (swim.z - p.z < 48 || !box_fits(swim)) return;
    flood.add(swim, spot.ix, spot.iy, true);
}

struct Ladder {
    std::vector<vec3> nodes;
};

// A ladder beside a spot: the climb straight up its face, and the floor at
// its top (a new seed). Ladder nodes go 10 units ahead of the climber, as the
// walking generation places them. False when no ladder is beside the spot.
bool climb_ladder(const Spot& spot, Ladder& ladder, bool& has_top, vec3& top_origin) {
    const vec3 directions[4] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    has_top = false;
    for (const vec3& d : directions) {
        bool near_ladder = false;
        for (float k = 8; k <= 32 && !near_ladder; k += 8)
            near_ladder = liquid_at(spot.origin + d * k + vec3{0, 0, 16}, contents_ladder);
        if (!near_ladder) continue;
        // Up against the wall behind the ladder, then up the column.
        vec3 ahead = spot.origin + d * 48;
        TraceResult tr = gi.trace(&spot.origin, &box_min, &box_max, &ahead, nullptr, walk_mask);
        vec3 foot = tr.endpos;
        vec3 column = foot + d * 10;
        float z = foot.z;
        while (z < foot.z + 2048 && liquid_at(vec3{column.x, column.y, z + 8}, contents_ladder)) z += 8;
        if (z - foot.z < 48) continue;
        for (float h = foot.z + 32; h < z; h += ladder_gap) ladder.nodes.push_back(vec3{column.x, column.y, h});
        ladder.nodes.push_back(vec3{column.x, column.y, z});
        // Off the top: the origin clear of the ladder's top, forward onto the floor.
        vec3 over{foot.x, foot.y, z + 24};
        vec3 onto = over + d * 48;
        TraceResult rise = gi.trace(&foot, &box_min, &box_max, &over, nullptr, walk_mask);
        if (rise.fraction < 1.0f) return true;
        TraceResult move = gi.trace(&over, &box_min, &box_max, &onto, nullptr, walk_mask);
        if (!move.startsolid) has_top = floor_below(move.endpos, 64, top_origin);
        return true;
    }
    return false;
}

int cell_index(float v, float base) { return int(std::lround((v - base) / cell)); }

struct Seed {
    vec3 at;
};

// The walk: every spot reached from the seeds, and the ladders met on the way.
void flood_from(Flood& flood, const std::vector<Seed>& seeds, std::vector<Ladder>& ladders, size_t limit) {
    auto seed = [&](vec3 at) {
        vec3 origin;
        vec3 from = at;
        from.z += 8;
        if (!floor_below(from, 256, origin)) return;
        int ix = cell_index(origin.x, flood.base.x), iy = cell_index(origin.y, flood.base.y);
        origin.x = flood.base.x + float(ix) * cell;
        origin.y = flood.base.y + float(iy) * cell;
        vec3 snapped;
        vec3 above = origin;
        above.z += 8;
        if (box_fits(above) && floor_below(above, 64, snapped)) flood.add(snapped, ix, iy, false);
    };
    for (const Seed& s : seeds) seed(s.at);

    static const int steps[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    while (!flood.open.empty() && flood.spots.size() < limit) {
        int index = flood.open.back();
        flood.open.pop_back();
        Spot spot = flood.spots[index];
        if (spot.swim) continue;
        add_swim_spot(flood, spot);
        Ladder ladder;
        vec3 top;
        bool has_top = false;
        if (climb_ladder(spot, ladder, has_top, top)) {
            if (!ladder.nodes.empty()) {
                bool known = false;
                for (const Ladder& l : ladders)
                    if (!l.nodes.empty() && VectorLength(l.nodes[0] - ladder.nodes[0]) < ladder_gap) known = true;
                if (!known) ladders.push_back(ladder);
            }
            if (has_top) seed(top);
        }
        for (const auto& s : steps) {
            int ix = spot.ix + s[0], iy = spot.iy + s[1];
            vec3 origin;
            if (!walk_to(spot.origin, flood.base.x + float(ix) * cell, flood.base.y + float(iy) * cell, origin))
                continue;
            flood.add(origin, ix, iy, false);
        }
    }
}

// Node positions: spots on the lattice of the spacing first, then any spot
// farther than 0.8 of the spacing from every chosen one (or out of its sight),
// which covers rooms, ledges and corners the lattice misses.
std::vector<const Spot*> choose_spots(const Flood& flood, int spacing) {
    int stride = std::max(1, int(std::lround(spacing / cell)));
    float cover = 0.8f * float(spacing);
    std::vector<const Spot*> chosen;
    // Flag base nodes already in the table stand for their spot, as a walked
    // node does for its surroundings, so routes through a base cross its flag.
    std::vector<vec3> taken;
    for (int i = 0; i <= numnodes; i++)
        if (nodes[i].kind == NODE_REDBASE || nodes[i].kind == NODE_BLUEBASE) taken.push_back(nodes[i].origin);
    auto covered = [&](const Spot& s) {
        for (const vec3& at : taken)
            if (VectorLength(at - s.origin) <= cover && visible2(at, s.origin)) return true;
        for (const Spot* c : chosen) {
            if (VectorLength(c->origin - s.origin) > cover) continue;
            if (visible2(c->origin, s.origin)) return true;
        }
        return false;
    };
    auto on_lattice = [stride](const Spot& s) {
        auto mod = [stride](int v) { return ((v % stride) + stride) % stride; };
        return mod(s.ix) == 0 && mod(s.iy) == 0;
    };
    // Grid order, so the result does not depend on the flood's order.
    std::vector<const Spot*> order;
    for (const Spot& s : flood.spots) order.push_back(&s);
    std::sort(order.begin(), order.end(), [](const Spot* a, const Spot* b) {
        if (a->iy != b->iy) return a->iy < b->iy;
        if (a->ix != b->ix) return a->ix < b->ix;
        return a->origin.z < b->origin.z;
    });
    for (const Spot* s : order)
        if (on_lattice(*s) && !covered(*s)) chosen.push_back(s);
    for (const Spot* s : order)
        if (!covered(*s)) chosen.push_back(s);
    return chosen;
}

// Doors stand in the way only until someone walks up to them: the build sees
// through them, and puts them back afterwards.
std::vector<Edict*> lift_doors() {
    std::vector<Edict*> doors;
    for (int i = 1; i < globals.num_edicts; i++) {
        Edict* e = edict_at(i);
        if (!e->inuse) continue;
        if (is_class(e, "func_door") || is_class(e, "func_door_secret") || is_class(e, "func_door_rotating")) {
            gi.unlinkentity(e);
            doors.push_back(e);
        }
    }
    return doors;
}

void place(vec3 at, int kind, int crouch) {
    int before = numnodes;
    Bot_PlaceNode(at, kind, crouch);
    if (numnodes != before) Bot_CalcNode(nullptr, numnodes);
}

void place_plats() {
    for (int i = 1; i < globals.num_edicts; i++) {
        Edict* plat = edict_at(i);
        if (!plat->inuse || !is_class(plat, "func_plat")) continue;
        if (numnodes > max_nodes - 3) return;
        // On the lowered plat's middle, and straight above it at the top of
        // the ride, joined one way by the ride as the plat trigger does it.
        vec3 middle = (plat->absmin + plat->absmax) * 0.5f;
        vec3 on{middle.x, middle.y, plat->absmax.z + 24 + stand_raise};
        vec3 top = on;
        top.z -= plat->pos2.z;
        if (plat->pos2.z >= 0) continue;
        int before = numnodes;
        place(on, NODE_PLAT, 0);
        if (numnodes == before) continue;
        place(top, NODE_NORMAL, 0);
        if (numnodes != before + 2) continue;
        nodes[numnodes - 1].links[numnodes] = -plat->pos2.z;
        nav::row_changed(numnodes - 1);
    }
}

void place_teleporters(std::vector<Seed>& arrivals) {
    for (int i = 1; i < globals.num_edicts; i++) {
        Edict* pad = edict_at(i);
        if (!pad->inuse || !pad->target) continue;
        bool is_pad = is_class(pad, "misc_teleporter");
        if (!is_pad && !is_class(pad, "trigger_teleport")) continue;
        Edict* dest = G_Find(nullptr, FOFS(targetname), pad->target);
        if (!dest) continue;
        vec3 entry = is_pad ? pad->origin : (pad->absmin + pad->absmax) * 0.5f;
        vec3 standing;
        vec3 from = entry;
        from.z += 32;
        if (!floor_below(from, 128, standing)) standing = entry;
        standing.z += stand_raise;
        vec3 arrival = dest->origin;
        arrival.z += 20;
        arrivals.push_back(Seed{dest->origin});
        if (numnodes > max_nodes - 3) continue;
        int before = numnodes;
        place(standing, NODE_TELEPORT, 0);
        if (numnodes == before) continue;
        place(arrival, NODE_NORMAL, 0);
        if (numnodes != before + 2) continue;
        nodes[numnodes - 1].links[numnodes] = 1.0;
        nav::row_changed(numnodes - 1);
    }
}

std::vector<Seed> spawn_seeds() {
    static const char* const spots[] = {"info_player_deathmatch", "info_player_start", "info_player_team1",
                                        "info_player_team2"};
    std::vector<Seed> seeds;
    for (const char* name : spots)
        for (Edict* e = G_Find(nullptr, FOFS(classname), name); e; e = G_Find(e, FOFS(classname), name))
            seeds.push_back(Seed{e->origin});
    return seeds;
}

}  // namespace

int Bot_BuildNodes(int spacing) {
    if (spacing <= 0) spacing = default_spacing;
    spacing = std::clamp(spacing, 48, 512);
    std::vector<Seed> seeds = spawn_seeds();
    if (seeds.empty()) return 0;
    const int before = numnodes;
    std::vector<Edict*> doors = lift_doors();

    place_plats();
    std::vector<Seed> arrivals;
    place_teleporters(arrivals);
    seeds.insert(seeds.end(), arrivals.begin(), arrivals.end());

    Flood flood;
    flood.base = vec3{std::floor(seeds[0].at.x), std::floor(seeds[0].at.y), 0};
    std::vector<Ladder> ladders;
    flood_from(flood, seeds, ladders, 200000);

    for (const Ladder& ladder : ladders)
        for (vec3 at : ladder.nodes)
            if (numnodes < max_nodes - 1 - room_for_walkers) place(at, NODE_LADDER, 0);

    // The widest spacing's lattice that leaves room for people walking.
    const int room = max_nodes - 1 - room_for_walkers - numnodes;
    std::vector<const Spot*> chosen;
    for (int s = spacing;; s += 16) {
        chosen = choose_spots(flood, s);
        if (int(chosen.size()) <= room || s >= 512) break;
    }
    for (const Spot* spot : chosen) {
        if (numnodes >= max_nodes - 1 - room_for_walkers) break;
        if (spot->swim) {
            // A swimmer with nothing within 40 below is an in-air node.
            vec3 below = spot->origin;
            below.z -= 40;
            TraceResult tr = gi.trace(&spot->origin, &box_min, &box_max, &below, nullptr, walk_mask);
            if (!tr.startsolid && tr.fraction == 1.0f)
                place(spot->origin, NODE_INAIR, 1);
            else
                place(spot->origin + vec3{0, 0, stand_raise}, NODE_NORMAL, 0);
        } else {
            place(spot->origin + vec3{0, 0, stand_raise}, NODE_NORMAL, 0);
        }
    }

    for (Edict* door : doors) gi.linkentity(door);
    return numnodes - before;
}

namespace {
bool level_had_node_table;

// The flags' base nodes, as item spawning places them while "dntg" is on.
void place_flag_bases() {
    red_base = -1;
    blue_base = -1;
    if (setting_value(dntg) == 0) return;
    for (const char* name : {"item_flag_team1", "item_flag_team2"})
        for (Edict* e = G_Find(nullptr, FOFS(classname), name); e; e = G_Find(e, FOFS(classname), name))
            Bot_PlaceFlagBaseNode(e);
}
}  // namespace

void Bot_LevelStartNodes() {
    Bot_InitNodes();
    level_had_node_table = Bot_LoadNodes();
    if (!level_had_node_table) Bot_InitNodes();
}

void Bot_LevelNodesAfterSpawn() {
    if (level_had_node_table || setting_value(autonodes) == 0) return;
    Bot_BuildNodes(0);
    gi.debug_printf("%d nodes built for %s\n", numnodes + 1, level.mapname);
}

void Svcmd_buildnodes_f() {
    const char* word = gi.argv(2);
    int spacing = 0;
    if (word && *word) {
        char* end = nullptr;
        long value = std::strtol(word, &end, 10);
        if (*end || value < 48 || value > 512) {
            gi.debug_printf("usage: buildnodes [spacing 48 to 512]\n");
            return;
        }
        spacing = int(value);
    }
    Bot_InitNodes();
    place_flag_bases();
    Bot_BuildNodes(spacing);
    gi.debug_printf("%d nodes built for %s\n", numnodes + 1, level.mapname);
    if (!Bot_SaveNodes()) gi.debug_printf("The node table for %s could not be saved\n", level.mapname);
}
