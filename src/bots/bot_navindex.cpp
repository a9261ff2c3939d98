// Fast views of the node graph: adjacency lists and a shortest-path tree per
// start node for the route search, and a grid of node origins for the nearest
// node lookups. Every answer is the one the plain scans of the tables give;
// only the work differs. Node placement is rare and queries are many, so the
// views are rebuilt lazily, only after the tables changed.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "bots/bots.h"
#include "bots/nav_index.h"
#include "shared/shared.h"

namespace {

// Bumped by Bot_NodesChanged: every view is stale. Link changes made by the
// linking code itself only mark the rows they wrote (nav::row_changed), so a
// node placed during play rescans a few rows instead of the whole matrix.
uint32_t graph_version = 1;
// Bumped by any change at all: every route tree is stale.
uint32_t tree_version = 1;

struct Stamp {
    uint32_t version = 0;
    int count = -2;
    bool current(uint32_t now) const { return version == now && count == numnodes; }
    void take(uint32_t now) {
        version = now;
        count = numnodes;
    }
};

float distance(vec3 a, vec3 b) {
    vec3 d = a - b;
    return VectorLength(d);
}

// ---- adjacency lists, one per row of the link matrix ----

// A row lists every link of its node, to any index; the search ignores links
// past the last node, as the scan never looks there.
int16_t row_to[max_nodes][max_nodes];
double row_cost[max_nodes][max_nodes];
int row_size[max_nodes];
uint32_t row_version[max_nodes];
bool row_dirty[max_nodes];

void ensure_row(int a) {
    if (row_version[a] == graph_version && !row_dirty[a]) return;
    const double* links = nodes[a].links;
    int size = 0;
    for (int b = 0; b < max_nodes; b++) {
        if (b == a || links[b] == no_link) continue;
        row_to[a][size] = int16_t(b);
        row_cost[a][size] = links[b];
        size++;
    }
    row_size[a] = size;
    row_version[a] = graph_version;
    row_dirty[a] = false;
}

// ---- the search: Dijkstra with an indexed binary heap ----

// The scan settles the open node of least cost, the lower index among equal
// costs; the heap orders by the same key, so nodes settle in the same order.
double cost[max_nodes];
bool settled[max_nodes];
int16_t heap[max_nodes];
int heap_pos[max_nodes];  // position in heap, -1 when not in it
int heap_size;

bool before(int a, int b) { return cost[a] < cost[b] || (cost[a] == cost[b] && a < b); }

void heap_place(int i, int node) {
    heap[i] = int16_t(node);
    heap_pos[node] = i;
}

void sift_up(int i) {
    int node = heap[i];
    while (i > 0) {
        int parent = (i - 1) / 2;
        if (!before(node, heap[parent])) break;
        heap_place(i, heap[parent]);
        i = parent;
    }
    heap_place(i, node);
}

void sift_down(int i) {
    int node = heap[i];
    for (;;) {
        int child = 2 * i + 1;
        if (child >= heap_size) break;
        if (child + 1 < heap_size && before(heap[child + 1], heap[child])) child++;
        if (!before(heap[child], node)) break;
        heap_place(i, heap[child]);
        i = child;
    }
    heap_place(i, node);
}

int pop_least() {
    int least = heap[0];
    heap_pos[least] = -1;
    heap_size--;
    if (heap_size > 0) {
        heap_place(0, heap[heap_size]);
        sift_down(0);
    }
    return least;
}

constexpr double unreached = 65535.0;

int16_t tree_prev[max_nodes][max_nodes];
Stamp tree_stamp[max_nodes];

void build_tree(int start) {
    const int count = numnodes + 1;
    int16_t* prev = tree_prev[start];
    for (int i = 0; i < count; i++) {
        cost[i] = unreached;
        settled[i] = false;
        heap_pos[i] = -1;
        prev[i] = nav::tree_unreached;
    }
    heap_size = 0;
    cost[start] = 0;
    settled[start] = true;
    prev[start] = nav::tree_start;

    int current = start;
    for (;;) {
        // Each neighbour is relaxed on its own, so the order of the list does
        // not matter; only which nodes settle when does.
        ensure_row(current);
        const int16_t* to_list = row_to[current];
        const double* cost_list = row_cost[current];
        for (int e = 0; e < row_size[current]; e++) {
            int to = to_list[e];
            if (to > numnodes || settled[to]) continue;
            double candidate = cost_list[e] + cost[current];
            if (!(candidate < cost[to])) continue;
            cost[to] = candidate;
            prev[to] = int16_t(current);
            if (heap_pos[to] < 0) {
                heap_place(heap_size, to);
                heap_size++;
            }
            sift_up(heap_pos[to]);
        }
        // A node still at the unreached cost is never chosen; it never enters
        // the heap either, as only a cheaper cost puts a node there.
        if (heap_size == 0) break;
        current = pop_least();
        settled[current] = true;
    }
    // Nodes given a cost but never settled are not on any route.
    for (int i = 0; i < count; i++)
        if (!settled[i]) prev[i] = nav::tree_unreached;
    tree_stamp[start].take(tree_version);
}

// ---- the grid of node origins ----

// Cells a little wider than the largest radius asked through the grid, so every
// node within that radius lies in the 3 x 3 x 3 cells around the point.
constexpr double cell_size = 192;
constexpr float grid_radius = 180;
constexpr int cell_limit = (1 << 20) - 2;
constexpr int small_table = 96;

struct GridEntry {
    int64_t key;
    int16_t node;
};

Stamp grid_stamp;
GridEntry grid[max_nodes];
int grid_count;

// Clamped, so far-away or damaged positions share the outermost cells instead
// of overflowing the conversion.
int cell_of(float v) {
    double c = std::floor(double(v) / cell_size);
    if (!(c > -cell_limit)) return -cell_limit;  // also NaN
    if (c > cell_limit) return cell_limit;
    return int(c);
}

int64_t cell_key(int x, int y, int z) {
    constexpr int64_t offset = 1 << 20;
    return (int64_t(x) + offset) << 42 | (int64_t(y) + offset) << 21 | (int64_t(z) + offset);
}

bool grid_order(const GridEntry& a, const GridEntry& b) { return a.key < b.key || (a.key == b.key && a.node < b.node); }

void build_grid() {
    grid_count = 0;
    for (int i = 0; i <= numnodes && i < max_nodes; i++) {
        vec3 o = nodes[i].origin;
        grid[grid_count++] = GridEntry{cell_key(cell_of(o.x), cell_of(o.y), cell_of(o.z)), int16_t(i)};
    }
    std::sort(grid, grid + grid_count, grid_order);
    grid_stamp.take(graph_version);
}

struct Candidate {
    float distance;
    int node;
};

// The nodes within `radius` (at most grid_radius) of the point, nearest first,
// the lower index first among equals.
int candidates_near(vec3 point, float radius, Candidate (&out)[max_nodes]) {
    int found = 0;
    auto by_distance = [](const Candidate& a, const Candidate& b) {
        return a.distance < b.distance || (a.distance == b.distance && a.node < b.node);
    };
    if (numnodes < small_table) {  // a few nodes: a plain pass is quicker than the cells
        for (int i = 0; i <= numnodes; i++) {
            float d = distance(point, nodes[i].origin);
            if (d <= radius) out[found++] = Candidate{d, i};
        }
        std::sort(out, out + found, by_distance);
        return found;
    }
    if (!grid_stamp.current(graph_version)) build_grid();
    const int cx = cell_of(point.x), cy = cell_of(point.y), cz = cell_of(point.z);
    for (int dx = -1; dx <= 1; dx++)
        for (int dy = -1; dy <= 1; dy++)
            for (int dz = -1; dz <= 1; dz++) {
                int x = cx + dx, y = cy + dy, z = cz + dz;
                if (x < -cell_limit || x > cell_limit || y < -cell_limit || y > cell_limit || z < -cell_limit ||
                    z > cell_limit)
                    continue;
                int64_t key = cell_key(x, y, z);
                const GridEntry* at = std::lower_bound(grid, grid + grid_count, GridEntry{key, -1}, grid_order);
                for (; at < grid + grid_count && at->key == key; at++) {
                    float d = distance(point, nodes[at->node].origin);
                    if (d <= radius) out[found++] = Candidate{d, at->node};
                }
            }
    std::sort(out, out + found, by_distance);
    return found;
}

Candidate scratch[max_nodes];

}  // namespace

void Bot_NodesChanged() {
    graph_version++;
    tree_version++;
}

namespace nav {

void row_changed(int node) {
    if (node >= 0 && node < max_nodes) row_dirty[node] = true;
    tree_version++;
}

void nodes_added() { tree_version++; }

const int16_t* tree_from(int start) {
    if (!tree_stamp[start].current(tree_version)) build_tree(start);
    return tree_prev[start];
}

int nearest_node_in_sight(vec3 position) {
    int found = candidates_near(position, grid_radius, scratch);
    for (int i = 0; i < found; i++) {
        // Strictly nearer than 180, as the scan's best distance starts there.
        if (!(scratch[i].distance < grid_radius)) break;
        if (visible2(position, nodes[scratch[i].node].origin)) return scratch[i].node;
    }
    return -1;
}

bool node_in_sight(vec3 point, int kind, float radius) {
    if (!(radius <= grid_radius)) {
        for (int i = 0; i <= numnodes; i++) {
            if (kind != -1 && nodes[i].kind != kind) continue;
            if (distance(point, nodes[i].origin) > radius) continue;
            if (visible2(point, nodes[i].origin)) return true;
        }
        return false;
    }
    int found = candidates_near(point, radius, scratch);
    for (int i = 0; i < found; i++) {
        const int n = scratch[i].node;
        if (kind != -1 && nodes[n].kind != kind) continue;
        if (visible2(point, nodes[n].origin)) return true;
    }
    return false;
}

}  // namespace nav
