// Route search over the node graph (Dijkstra by array scan over the dense
// link matrix) and the per-bot route that follows from it.
#include <cmath>

#include "bots/bots.h"
#include "shared/shared.h"

namespace {

constexpr int no_prev = 65535;
constexpr double unreached = 65535.0;

bool valid_node(int n) { return n >= 0 && n <= numnodes && n < max_nodes; }

void clear_path_buffer() {
    for (int& entry : path_buffer) entry = -1;
}

// The search proper: nodeinfo holds the settled tree when it returns true.
bool search(int start, int goal) {
    for (int i = 0; i <= numnodes; i++) nodeinfo[i] = PathSearchEntry{no_prev, unreached, 1};
    nodeinfo[start].cost = 0;
    nodeinfo[start].open = 0;

    int current = start;
    for (;;) {
        double best = unreached;
        int chosen = -1;
        const PathNode& from = nodes[current];
        for (int i = 0; i <= numnodes; i++) {
            PathSearchEntry& entry = nodeinfo[i];
            if (!entry.open) continue;
            if (from.links[i] != no_link) {
                double candidate = from.links[i] + nodeinfo[current].cost;
                if (candidate < entry.cost) {
                    entry.cost = candidate;
                    entry.prev = current;
                }
            }
            if (entry.cost < best) {
                best = entry.cost;
                chosen = i;
            }
        }
        if (chosen < 0) return false;
        nodeinfo[chosen].open = 0;
        if (chosen == goal) return true;
        current = chosen;
    }
}

}  // namespace

bool Bot_ShortestPath(int start, int goal) {
    clear_path_buffer();
    if (!valid_node(start) || !valid_node(goal)) return false;
    if (start == goal) {
        path_buffer[0] = start;
        first_pathnode = 0;
        return true;
    }
    if (!search(start, goal)) return false;

    // Backwards from the goal; a route longer than the buffer keeps the
    // entries nearest the goal.
    int written = 0;
    int node = goal;
    while (written < max_route) {
        path_buffer[written++] = node;
        int prev = nodeinfo[node].prev;
        if (prev == no_prev) break;
        node = prev;
    }
    first_pathnode = written - 1;
    return true;
}

bool Bot_FindPath(Edict*, vec3 target, vec3 from) {
    int goal = Bot_FindNodeAtEnt(target);
    if (goal < 0) return false;
    int start = Bot_FindNodeAtEnt(from);
    if (start < 0) return false;
    return Bot_ShortestPath(start, goal);
}

bool Bot_CalcPath(Edict* bot, vec3 target, vec3 from) {
    Client* client = bot->client;
    if (!client) return false;
    int goal = Bot_FindNodeAtEnt(target);
    if (goal < 0) {
        client->route_pos = -1;
        return false;
    }
    int start = Bot_FindNodeAtEnt(from);
    if (start < 0) return true;  // no node near the bot: it keeps what it had
    if (!Bot_ShortestPath(start, goal)) {
        client->route_pos = -1;
        return false;
    }
    client->route_pos = first_pathnode;
    client->route_time = int(level.time + 2);
    for (int i = 0; i < max_route; i++) client->route[i] = path_buffer[i];
    return true;
}

int RecalculateCurrentNode(Edict* bot) {
    Client* client = bot->client;
    if (!client) return -1;
    int pos = client->route_pos;
    if (pos < 0) return pos;
    if (pos >= max_route) pos = max_route - 1;

    int result = client->route_pos;
    int best = 200;
    for (int i = pos; i >= 0; i--) {
        int node = client->route[i];
        // Node 0 is passed over; entries outside the table (a graph reloaded
        // under a bot's feet) are too.
        if (node == 0 || !valid_node(node)) continue;
        vec3 d = bot->origin - nodes[node].origin;
        int dist = clamped_int(double(VectorLength(d)));
        if (dist < best && Bot_CanReachSpotDirectly(bot, nodes[node].origin)) {
            result = i;
            best = dist;
        }
    }
    return result;
}
