// The navigation node graph: the node tables, placing and linking nodes, the
// node queries, and the nodes people leave behind while they play.
#include <cmath>
#include <cstring>

#include "bots/bots.h"
#include "bots/nav_index.h"
#include "core/core.h"
#include "core/protocol.h"
#include "shared/shared.h"
#include "world/world.h"

PathNode nodes[max_nodes];
int numnodes = -1;
int path_buffer[max_route];
int first_pathnode;
int red_base = -1;
int blue_base = -1;

namespace {

constexpr float link_range = 160;
constexpr float walk_spacing = 120;   // no new walking node within this of an old one
constexpr float ladder_spacing = 60;
constexpr float stand_raise = 5;      // standing nodes sit a little above the origin
constexpr float midpoint_drop = 60;   // how far below a link's midpoint ground must be
constexpr float midair_step = 35;     // a gap deeper than this is only dropped down
constexpr float inair_step = 20;
constexpr int pmf_ducked = 1;

constexpr vec3 zero_box{};

float distance(vec3 a, vec3 b) {
    vec3 d = a - b;
    return VectorLength(d);
}

bool generation_on() { return setting_value(dntg) != 0; }

bool crouched(const Edict* player) { return player->client && (player->client->pm_flags & pmf_ducked); }

// The placement message of a node kind; null for kinds placed silently.
const char* placement_message(int kind, int crouch) {
    switch (kind) {
        case NODE_NORMAL: return crouch ? "Normal node %d placed, duckflag on!\n" : "Normal node %d placed!\n";
        case NODE_PLAT: return "Plat node %d placed!\n";
        case NODE_BUTTON: return "Button node %d placed!\n";
        case NODE_TELEPORT: return "Teleporter node %d placed!\n";
        case NODE_TRAIN: return "Train node %d placed!\n";
        case NODE_LADDER: return "Ladder node %d placed!\n";
        case NODE_INAIR: return "In-Air node %d placed!\n";
        default: return nullptr;
    }
}

// A node where the player stands: at the origin when crouched (and marked so),
// a little above it when standing. True when the node went into the table.
bool place_standing_node(Edict* player, vec3 at, int kind) {
    int before = numnodes;
    if (crouched(player)) {
        Bot_PlaceNode(at, kind, 1);
    } else {
        at.z += stand_raise;
        Bot_PlaceNode(at, kind, 0);
    }
    return numnodes != before;
}

void set_link(int from, int to, double cost) {
    nodes[from].links[to] = cost;
    nav::row_changed(from);
}

void link_both(int a, int b, double cost) {
    set_link(a, b, cost);
    set_link(b, a, cost);
}

// One-way by height: above `step` only down from n to j, below -step only
// down from j to n; in between `level_link` decides.
void link_by_height(int n, int j, double cost, float step, bool level_link) {
    float h = nodes[n].origin.z - nodes[j].origin.z;
    if (h > step)
        set_link(n, j, cost);
    else if (h < -step)
        set_link(j, n, cost);
    else if (level_link)
        link_both(n, j, cost);
}

// Steps 4 to 6 of the walking generation: an in-air node when nothing is
// below the player's box, else a ground node; then its links.
void place_node_at_player(Edict* player) {
    vec3 below = player->origin;
    below.z -= 40;
    TraceResult tr = gi.trace(&player->origin, &player->mins, &player->maxs, &below, player, mask_solid);
    if (!tr.startsolid && tr.fraction == 1.0f)
        Bot_PlaceNode(player->origin, NODE_INAIR, 1);
    else
        place_standing_node(player, player->origin, NODE_NORMAL);
    Bot_CalcNode(player, numnodes);
}

}  // namespace

void Bot_InitNodes() {
    numnodes = -1;
    for (PathNode& node : nodes) {
        node.origin = vec3{};
        node.kind = NODE_NORMAL;
        node.crouch = 0;
        for (double& link : node.links) link = no_link;
    }
    Bot_NodesChanged();
}

void Bot_PlaceNode(vec3 position, int kind, int crouch) {
    if (numnodes > max_nodes - 2) return;
    if (gi.pointcontents(&position) & (contents_lava | contents_slime)) {
        nprintf(print_high, "Lava/Slime position, node NOT placed!\n");
        return;
    }
    numnodes++;
    PathNode& node = nodes[numnodes];
    node.origin = position;
    node.kind = kind;
    node.crouch = crouch == 1 ? 1 : 0;
    nav::nodes_added();
    if (const char* message = placement_message(kind, crouch)) nprintf(print_high, message, numnodes);
}

void Bot_CalcNode(Edict* ent, int n) {
    if (n < 0 || n > numnodes) return;
    const vec3 here = nodes[n].origin;
    for (int j = 0; j <= numnodes; j++) {
        if (j == n) {
            set_link(n, n, 1.0);
            continue;
        }
        const vec3 there = nodes[j].origin;
        // Distance before sight: the same links, without a trace per node.
        float d = distance(there, here);
        if (d > link_range) continue;
        if (!visible2(there, here)) continue;

        if ((gi.pointcontents(&there) | gi.pointcontents(&here)) & contents_water) {
            link_both(n, j, d);
            nprintf(print_high, "Water route!\n");
        } else if (nodes[j].kind == NODE_LADDER || nodes[n].kind == NODE_LADDER) {
            link_both(n, j, d);
            nprintf(print_high, "Ladder route!\n");
        } else if (nodes[j].kind == NODE_INAIR && nodes[n].kind == NODE_INAIR) {
            link_by_height(n, j, d, inair_step, false);
        } else {
            vec3 mid = (here + there) * 0.5f;
            vec3 down = mid;
            down.z -= midpoint_drop;
            TraceResult tr = gi.trace(&mid, &zero_box, &zero_box, &down, ent, mask_solid);
            if (tr.fraction < 1.0f) {
                link_both(n, j, d);
            } else {
                nprintf(print_high, "Midair route!\n");
                link_by_height(n, j, d, midair_step, true);
            }
        }
    }
}

bool visible2(vec3 p1, vec3 p2) {
    TraceResult tr = gi.trace(&p1, &zero_box, &zero_box, &p2, nullptr, mask_solid);
    return tr.fraction == 1.0f;
}

bool visible_node(vec3 p1, vec3 p2) {
    TraceResult tr = gi.trace(&p1, &zero_box, &zero_box, &p2, nullptr, mask_solid);
    if (tr.fraction == 1.0f) return true;
    return tr.ent && tr.ent->classname && Q_stricmp(tr.ent->classname, "func_door") == 0;
}

bool Bot_FindNode(Edict* ent, int kind, float radius) { return nav::node_in_sight(ent->origin, kind, radius); }

int Bot_FindNodeAtEnt(vec3 position) { return nav::nearest_node_in_sight(position); }

void Bot_NodeGenerationStep(Edict* player) {
    if (player->client && TouchingLadder(player) && !Bot_FindNode(player, NODE_LADDER, ladder_spacing) &&
        !player->groundentity && player->waterlevel == 0 && player->client->pm_velocity[2] > 20) {
        vec3 forward;
        AngleVectors(player->angles, &forward, nullptr, nullptr);
        Bot_PlaceNode(player->origin + forward * 10, NODE_LADDER, 0);
        Bot_CalcNode(player, numnodes);
        return;
    }
    if (Bot_FindNode(player, -1, walk_spacing)) return;

    vec3 below = player->origin;
    below.z -= 150;
    TraceResult tr = gi.trace(&player->origin, &zero_box, &zero_box, &below, player, mask_solid);
    if (tr.ent && tr.ent->classname && std::strcmp(tr.ent->classname, "func_plat") == 0) return;

    place_node_at_player(player);
}

void Bot_PlaceNodeHere(Edict* player) {
    if (!generation_on()) {
        cprintf2(player, print_high, "Dynamic Node Table Generation is off activate it with <set dntg 1>!\n");
        return;
    }
    place_node_at_player(player);
}

// A pair is only joined by its fixed one-way link when both of its nodes went
// into the table; otherwise the link would join two unrelated nodes.
void Bot_PlacePlatNodes(Edict* player, Edict* plat) {
    if (!generation_on() || Bot_FindNode(player, NODE_PLAT, walk_spacing)) return;
    vec3 forward;
    vec3 angles = player->client ? player->client->v_angle : player->angles;
    AngleVectors(angles, &forward, nullptr, nullptr);
    vec3 p = player->origin + forward * 8;
    const float lowered_z = plat->pos2.z;

    bool lower_placed = place_standing_node(player, p, NODE_PLAT);
    Bot_CalcNode(player, numnodes);
    p.z -= lowered_z;
    bool upper_placed = place_standing_node(player, p, NODE_NORMAL);
    Bot_CalcNode(player, numnodes);
    if (lower_placed && upper_placed) {
        set_link(numnodes - 1, numnodes, -lowered_z);
    }
    nprintf(print_high, "Plat nodes placed and connected!\n");
}

void Bot_PlaceTeleporterNodes(Edict* player, Edict* teleporter, Edict* destination) {
    if (!generation_on() || Bot_FindNode(teleporter, NODE_TELEPORT, walk_spacing)) return;
    bool entry_placed = place_standing_node(player, player->origin, NODE_TELEPORT);
    Bot_CalcNode(player, numnodes);
    int before = numnodes;
    vec3 arrival = destination->origin;
    arrival.z += 20;
    Bot_PlaceNode(arrival, NODE_NORMAL, 0);
    bool arrival_placed = numnodes != before;
    Bot_CalcNode(player, numnodes);
    if (entry_placed && arrival_placed) {
        set_link(numnodes - 1, numnodes, 1.0);
    }
    nprintf(print_high, "Teleporter nodes placed and connected!\n");
}

void Bot_PlaceFlagBaseNode(Edict* flag) {
    if (!flag->classname) return;
    int* base = nullptr;
    int kind = 0;
    if (std::strcmp(flag->classname, "item_flag_team1") == 0) {
        base = &red_base;
        kind = NODE_REDBASE;
    } else if (std::strcmp(flag->classname, "item_flag_team2") == 0) {
        base = &blue_base;
        kind = NODE_BLUEBASE;
    }
    if (!base || *base != -1) return;
    int before = numnodes;
    vec3 at = flag->origin;
    at.z += stand_raise;
    Bot_PlaceNode(at, kind, 0);
    // A refused node (full table, lava) must not name some other node the base.
    if (numnodes != before) *base = numnodes;
}

void NodeCheck(Edict* ent) {
    if (numnodes > max_nodes - 2) gi.cvar_set("dntg", "0");
    if (setting_value(dntg) > 0)
        gi.debug_printf("\nDynamic node table generation ON\n\n");
    else
        gi.debug_printf("\nDynamic node table generation OFF\n\n");
    G_FreeEdict(ent);
}
