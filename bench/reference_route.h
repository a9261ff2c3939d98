// The route search and nearest-node lookup as they were first written: one
// pass over every node per settled node, and full scans of the node table.
// Kept as the reference the fast views must agree with, and to time against.
#pragma once

#include "bots/bots.h"
#include "shared/shared.h"

namespace reference {

struct Route {
    bool found = false;
    int first = -1;             // first_pathnode
    int entries[max_route];     // path_buffer
};

// The dense search's per-node scratch.
struct PathSearchEntry {
    int32_t prev;  // 65535: none
    double cost;   // 65535.0: unreached
    int32_t open;
};
inline PathSearchEntry info[max_nodes];

// Dijkstra by array scan over the dense link matrix; relaxing and choosing
// the next node happen in one pass, ties to the lower index.
inline bool search(int start, int goal) {
    for (int i = 0; i <= numnodes; i++) info[i] = PathSearchEntry{65535, 65535.0, 1};
    info[start].cost = 0;
    info[start].open = 0;
    int current = start;
    for (;;) {
        double best = 65535.0;
        int chosen = -1;
        const PathNode& from = nodes[current];
        for (int i = 0; i <= numnodes; i++) {
            PathSearchEntry& entry = info[i];
            if (!entry.open) continue;
            if (from.links[i] != no_link) {
                double candidate = from.links[i] + info[current].cost;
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
        info[chosen].open = 0;
        if (chosen == goal) return true;
        current = chosen;
    }
}

inline Route shortest_path(int start, int goal) {
    Route route;
    for (int& e : route.entries) e = -1;
    if (start < 0 || goal < 0 || start > numnodes || goal > numnodes) return route;
    route.found = true;
    if (start == goal) {
        route.entries[0] = start;
        route.first = 0;
        return route;
    }
    if (!search(start, goal)) {
        route.found = false;
        return route;
    }
    int written = 0;
    int node = goal;
    while (written < max_route) {
        route.entries[written++] = node;
        int prev = info[node].prev;
        if (prev == 65535) break;
        node = prev;
    }
    route.first = written - 1;
    return route;
}

inline float distance(vec3 a, vec3 b) {
    vec3 d = a - b;
    return VectorLength(d);
}

inline int find_node_at(vec3 position) {
    float best = 180;
    int found = -1;
    for (int i = 0; i <= numnodes; i++) {
        float d = distance(position, nodes[i].origin);
        if (d < best && visible2(position, nodes[i].origin)) {
            found = i;
            best = d;
        }
    }
    return found;
}

inline bool find_node(vec3 origin, int kind, float radius) {
    for (int i = 0; i <= numnodes; i++) {
        if (kind != -1 && nodes[i].kind != kind) continue;
        if (distance(origin, nodes[i].origin) > radius) continue;
        if (visible2(origin, nodes[i].origin)) return true;
    }
    return false;
}

}  // namespace reference
