// Route search over the node graph and the per-bot route that follows from
// it. The search reads the shortest-path tree of its start node, kept by the
// node index until the graph changes.
#include <cmath>

#include "bots/bots.h"
#include "bots/nav_index.h"
#include "shared/shared.h"

namespace {

bool valid_node(int n) { return n >= 0 && n <= numnodes && n < max_nodes; }

void clear_path_buffer() {
    for (int& entry : path_buffer) entry = -1;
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
    const int16_t* prev = nav::tree_from(start);
    if (prev[goal] == nav::tree_unreached) return false;

    // Backwards from the goal; a route longer than the buffer keeps the
    // entries nearest the goal.
    int written = 0;
    int node = goal;
    while (written < max_route) {
        path_buffer[written++] = node;
        if (prev[node] == nav::tree_start) break;
        node = prev[node];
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

int Bot_RouteBetween(vec3 from, vec3 to, int* route_out, int capacity) {
    if (!route_out || capacity <= 0) return 0;
    int goal = Bot_FindNodeAtEnt(to);
    if (goal < 0) return 0;
    int start = Bot_FindNodeAtEnt(from);
    if (start < 0 || !Bot_ShortestPath(start, goal)) return 0;
    int count = 0;
    for (int i = first_pathnode; i >= 0 && count < capacity; i--) route_out[count++] = path_buffer[i];
    return count;
}
