// Derived views of the node tables, kept beside them inside the bots folder:
// adjacency lists with a shortest-path tree per start node, and a spatial
// grid of the node origins. They are rebuilt lazily after any change to the
// tables: Bot_NodesChanged for any change, or the finer row_changed and
// nodes_added the linking code uses. Queries then cost a few steps instead of
// full scans of the 512 x 512 link matrix.
#pragma once

#include <cstdint>

#include "bots/bots.h"

namespace nav {

constexpr int16_t tree_start = -1;      // the start node of a tree: no node before it
constexpr int16_t tree_unreached = -2;  // not settled from this start

// The linking code wrote links of this node (its row of the matrix).
void row_changed(int node);
// Nodes were appended to the table (their positions, no links yet).
void nodes_added();

// The settled tree of the route search from `start` (a valid node): for each
// node, the node before it on its route, tree_start or tree_unreached. It is
// the tree the array-scan search builds, settled in the same order with the
// same tie-breaking, so every route read from it is the same route.
const int16_t* tree_from(int start);

// The nearest node within 180 units in sight of the position (ties to the
// lower index), or -1: what a scan of every node gives.
int nearest_node_in_sight(vec3 position);

// Is a node of the kind (-1: any) within the radius and in sight of the point.
bool node_in_sight(vec3 point, int kind, float radius);

}  // namespace nav
