// The fast route search and node lookups against the plain scans they replace
// (kept in bench/): the same routes, next hops and lengths, tie-breaking
// included, and the same nearest nodes, on random and built graphs.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "../../bench/reference_route.h"
#include "nav_fixture.h"

namespace navtest {
namespace {

// Every pair (or `samples` random pairs) searched both ways; the whole route
// buffer must agree, so next hop, length and every node on the way do.
void expect_same_routes(std::mt19937& rng, int samples, const std::string& what) {
    const int count = numnodes + 1;
    auto check = [&](int start, int goal) {
        reference::Route want = reference::shortest_path(start, goal);
        first_pathnode = -7;
        bool found = Bot_ShortestPath(start, goal);
        ASSERT_EQ(found, want.found) << what << ": " << start << " to " << goal;
        if (found) {
            ASSERT_EQ(first_pathnode, want.first) << what << ": " << start << " to " << goal;
        }
        for (int i = 0; i < max_route; i++)
            ASSERT_EQ(path_buffer[i], want.entries[i]) << what << ": " << start << " to " << goal << " entry " << i;
    };
    if (samples <= 0 || count * count <= samples) {
        for (int s = 0; s < count; s++)
            for (int g = 0; g < count; g++) check(s, g);
        return;
    }
    std::uniform_int_distribution<int> pick(0, count - 1);
    for (int i = 0; i < samples; i++) check(pick(rng), pick(rng));
}

// A random graph of `count` nodes. Small whole costs make many equal routes,
// so the tie-breaking is what decides; some links are one way, some costs
// zero, negative or beyond what a route may cost, as a loaded file can hold.
void random_graph(std::mt19937& rng, int count, double density) {
    Bot_InitNodes();
    numnodes = count - 1;
    std::uniform_real_distribution<double> unit(0, 1);
    std::uniform_int_distribution<int> small(1, 4);
    for (int a = 0; a < count; a++) {
        nodes[a].links[a] = 1.0;
        for (int b = 0; b < count; b++) {
            if (a == b || unit(rng) >= density) continue;
            double r = unit(rng);
            double cost = r < 0.6 ? small(rng) : r < 0.9 ? 10 + 150 * unit(rng) : r < 0.95 ? 0.0 : r < 0.98 ? 70000.0 : -0.5;
            nodes[a].links[b] = cost;
        }
    }
    // A few links past the last node, which no search may follow.
    if (count < max_nodes) nodes[0].links[count] = 1.0;
    Bot_NodesChanged();
}

TEST(RouteIndex, SameRoutesAsTheScanOnRandomGraphs) {
    std::mt19937 rng(12345);
    struct Shape {
        int count;
        double density;
        int samples;  // 0: every pair
    };
    const Shape shapes[] = {{1, 1.0, 0}, {2, 1.0, 0}, {7, 0.5, 0}, {40, 0.08, 0}, {64, 0.05, 0},
                            {64, 1.0, 0}, {150, 0.02, 3000}, {256, 0.02, 2000}, {512, 0.01, 1500},
                            {512, 0.2, 300}};
    for (const Shape& shape : shapes)
        for (int round = 0; round < 3; round++) {
            random_graph(rng, shape.count, shape.density);
            expect_same_routes(rng, shape.samples,
                               std::to_string(shape.count) + " nodes, density " + std::to_string(shape.density));
        }
}

TEST(RouteIndex, ChangesToTheGraphReachTheSearch) {
    std::mt19937 rng(99);
    random_graph(rng, 100, 0.05);
    expect_same_routes(rng, 0, "before");
    // One node more.
    numnodes++;
    nodes[numnodes].links[3] = 2.0;
    nodes[5].links[numnodes] = 2.0;
    Bot_NodesChanged();
    expect_same_routes(rng, 0, "a node added");
    // Written directly, then announced: the same count, other links.
    for (int a = 0; a < 101; a++)
        for (int b = 0; b < 101; b++)
            if (nodes[a].links[b] != no_link && a != b && rng() % 4 == 0) nodes[a].links[b] = no_link;
    Bot_NodesChanged();
    expect_same_routes(rng, 0, "links removed");
}

// Nodes placed and linked one by one during play rescan only their rows; the
// routes must follow every link as it appears.
TEST_F(NavTest, RoutesFollowNodesAsTheyAreLinked) {
    start();
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> x(-500, -20), y(-240, 240);
    Bot_InitNodes();
    for (int i = 0; i < 120; i++) {
        add_node(vec3{x(rng), y(rng), 29});
        if (i % 10 == 9) expect_same_routes(rng, 400, "after node " + std::to_string(i));
    }
}

// Lookups at random points of a level: the nearest node in sight within 180,
// and whether a node of a kind lies within a radius, as the scans answer.
void expect_same_lookups(std::mt19937& rng, vec3 lo, vec3 hi, int samples, const std::string& what) {
    std::uniform_real_distribution<float> x(lo.x, hi.x), y(lo.y, hi.y), z(lo.z, hi.z);
    const float radii[] = {60, 120, 180, 250};
    const int kinds[] = {-1, NODE_NORMAL, NODE_LADDER, NODE_PLAT};
    for (int i = 0; i < samples; i++) {
        vec3 p{x(rng), y(rng), z(rng)};
        // Some points right on a node, where distances tie.
        if (i % 5 == 0 && numnodes >= 0) p = nodes[rng() % (numnodes + 1)].origin;
        ASSERT_EQ(Bot_FindNodeAtEnt(p), reference::find_node_at(p)) << what << " at " << p.x << " " << p.y << " " << p.z;
        Edict probe{};
        probe.origin = p;
        for (float radius : radii)
            for (int kind : kinds)
                ASSERT_EQ(Bot_FindNode(&probe, kind, radius), reference::find_node(p, kind, radius))
                    << what << " radius " << radius << " kind " << kind;
    }
}

TEST_F(NavTest, BuiltGraphsSearchAndLookUpAsTheScansDo) {
    struct MapCase {
        const char* map;
        vec3 lo, hi;
    };
    const MapCase maps[] = {{"arena", {-700, -700, -180}, {700, 700, 420}},
                            {"ctfbase", {-1050, -400, -20}, {1050, 400, 340}}};
    std::mt19937 rng(7);
    for (const MapCase& m : maps) {
        std::filesystem::remove(node_file(m.map));
        start({}, m.map, nullptr);
        ASSERT_EQ(numnodes, -1) << "no table";
        ASSERT_GT(Bot_BuildNodes(0), 50) << m.map;
        expect_same_routes(rng, 4000, m.map);
        expect_same_lookups(rng, m.lo, m.hi, 400, m.map);
        // A small table (looked up without the grid): the first nodes only.
        const int all = numnodes;
        numnodes = 40;
        Bot_NodesChanged();
        expect_same_lookups(rng, m.lo, m.hi, 200, std::string(m.map) + " small");
        numnodes = all;
        Bot_NodesChanged();

        // Denser, up to a full table, with nodes at random places as well.
        Bot_InitNodes();
        Bot_BuildNodes(48);
        std::uniform_real_distribution<float> x(m.lo.x, m.hi.x), y(m.lo.y, m.hi.y), z(m.lo.z, m.hi.z);
        while (numnodes < max_nodes - 1) {
            Bot_PlaceNode(vec3{x(rng), y(rng), z(rng)}, NODE_NORMAL, 0);
            Bot_CalcNode(nullptr, numnodes);
        }
        expect_same_routes(rng, 1500, std::string(m.map) + " full");
        expect_same_lookups(rng, m.lo, m.hi, 300, std::string(m.map) + " full");
    }
}

}  // namespace
}  // namespace navtest
