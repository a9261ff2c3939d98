// Node placement, linking rules, node queries and route searches.
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "nav_fixture.h"
#include "world/world.h"

namespace navtest {
namespace {

// One pair of nodes and the links expected between them. A new case needs both directions filled
// in, since a link can exist one way only.
struct LinkCase {
    const char* name;
    vec3 first;  // placed first (node 0)
    int first_kind;
    vec3 second;  // placed and linked second (node 1)
    int second_kind;
    bool first_to_second;
    bool second_to_first;
    const char* message;  // node message the linking prints, or null
};

// Nodes over the pit have no ground within 60 units below their midpoint.
const LinkCase link_cases[] = {
    {"ground both ways", {-300, -150, 24}, NODE_NORMAL, {-200, -150, 24}, NODE_NORMAL, true, true, nullptr},
    {"gap, second 36 higher: down only", {100, 0, 100}, NODE_NORMAL, {200, 0, 136}, NODE_NORMAL, false, true,
     "Midair route!\n"},
    {"gap, second 36 lower: down only", {100, 0, 136}, NODE_NORMAL, {200, 0, 100}, NODE_NORMAL, true, false,
     "Midair route!\n"},
    {"gap, 35 apart in height: both ways", {100, 0, 100}, NODE_NORMAL, {200, 0, 135}, NODE_NORMAL, true, true,
     "Midair route!\n"},
    {"in-air pair within 20: none", {100, 0, 100}, NODE_INAIR, {200, 0, 110}, NODE_INAIR, false, false, nullptr},
    {"in-air pair 25 apart: down only", {100, 0, 125}, NODE_INAIR, {200, 0, 100}, NODE_INAIR, true, false, nullptr},
    {"ladder over the gap: both ways", {100, 0, 100}, NODE_NORMAL, {200, 0, 136}, NODE_LADDER, true, true,
     "Ladder route!\n"},
    {"water, tall drop: both ways", {-350, 0, 32}, NODE_NORMAL, {-250, 0, 140}, NODE_NORMAL, true, true,
     "Water route!\n"},
    {"beyond 160: none", {-400, -150, 24}, NODE_NORMAL, {-239, -150, 24}, NODE_NORMAL, false, false, nullptr},
    {"behind the pillar: none", {-150, 200, 24}, NODE_NORMAL, {-40, 200, 24}, NODE_NORMAL, false, false, nullptr},
};

// Several cases sit on either side of a limit. Over a gap, a height difference of 36 links
// downwards only, while 35 links both ways. In-air nodes 10 apart in height get no link, and 25
// apart they link downwards. The pair at x -400 and -239 is 161 apart, one more than a link may
// span.
TEST_F(NavTest, LinkRulesByKindHeightGroundAndWater) {
    start();
    // Node messages are printed to players, so someone must be in the game for them to be read.
    int human = join();
    for (const LinkCase& c : link_cases) {
        SCOPED_TRACE(c.name);
        // Empties the table, so that each pair becomes nodes 0 and 1.
        Bot_InitNodes();
        add_node(c.first, c.first_kind);
        // Cleared between the two placements, so the text read below comes from placing and
        // linking the second node.
        server->clear_events();
        add_node(c.second, c.second_kind);
        ASSERT_EQ(numnodes, 1);
        EXPECT_EQ(linked(0, 1), c.first_to_second);
        EXPECT_EQ(linked(1, 0), c.second_to_first);
        EXPECT_EQ(nodes[1].links[1], 1.0);
        vec3 d = c.first - c.second;
        // The cost of a link is its straight length: 100 for the ground pair, and about 106.3 for
        // 100 across and 36 up.
        float length = std::sqrt(DotProduct(d, d));
        if (c.first_to_second) {
            EXPECT_NEAR(nodes[0].links[1], length, 0.01);
        }
        if (c.second_to_first) {
            EXPECT_NEAR(nodes[1].links[0], length, 0.01);
        }
        std::string text = prints(human);
        // Also demands that the other two messages are absent. The null check comes first because
        // comparing a string with a null pointer is undefined.
        for (const char* m : {"Midair route!\n", "Ladder route!\n", "Water route!\n"})
            EXPECT_EQ(text.find(m) != std::string::npos, c.message && std::string(m) == c.message) << m;
    }
}

TEST_F(NavTest, PlacementMessagesLavaRefusalAndFullTable) {
    start();
    int human = join();
    Bot_InitNodes();
    server->clear_events();
    Bot_PlaceNode({-300, -150, 24}, NODE_NORMAL, 0);
    Bot_PlaceNode({-300, -100, 24}, NODE_NORMAL, 1);
    Bot_PlaceNode({-300, -50, 24}, NODE_INAIR, 1);
    Bot_PlaceNode({-300, 200, 24}, NODE_REDBASE, 0);
    Bot_PlaceNode({-175, 125, 20}, NODE_NORMAL, 0);  // in the lava tank
    // numnodes is the index of the last node, not a count: 3 means four nodes, and -1 an empty
    // table. The fifth placement, in lava, was refused.
    EXPECT_EQ(numnodes, 3);
    // The red base node goes in without a message, so four nodes leave three lines, followed by
    // the refusal.
    EXPECT_EQ(prints(human),
              "Normal node 0 placed!\nNormal node 1 placed, duckflag on!\nIn-Air node 2 placed!\n"
              "Lava/Slime position, node NOT placed!\n");
    EXPECT_EQ(nodes[1].crouch, 1);
    EXPECT_EQ(nodes[3].kind, NODE_REDBASE);
    EXPECT_EQ(nodes[0].links[1], no_link) << "placing alone links nothing";

    // The table holds 512; more placements are ignored without a word, and
    // the map-start check then switches generation off.
    server->force_cvar("node_debug", "0");
    while (numnodes < max_nodes - 1) Bot_PlaceNode({-300, -150, 24}, NODE_NORMAL, 0);
    // Messages go back on before the next attempt; otherwise its silence would prove nothing.
    // "dntg" is turned on so that NodeCheck below has something to switch off.
    server->force_cvar("node_debug", "1");
    server->force_cvar("dntg", "1");
    server->clear_events();
    Bot_PlaceNode({-300, -150, 24}, NODE_NORMAL, 0);
    EXPECT_EQ(numnodes, max_nodes - 1);
    EXPECT_EQ(prints(human), "");
    server->clear_console();
    NodeCheck(G_Spawn());
    EXPECT_EQ(server->cvar_string("dntg"), "0");
    EXPECT_TRUE(server->console_contains("\nDynamic node table generation OFF\n\n"));
}

// The setting silences the message only; the node itself is still placed.
TEST_F(NavTest, NodeMessagesOnlyWhileNodeDebugIsOn) {
    start({{"node_debug", "0"}});
    int human = join();
    server->clear_events();
    Bot_PlaceNode({-300, -150, 24}, NODE_NORMAL, 0);
    EXPECT_EQ(numnodes, 0);
    EXPECT_EQ(prints(human), "");
}

// Covers the range, the sight check and ties. From y 140 the nearest node in line is 190 away,
// past the limit of 180. At y -100 nodes 0 and 1 are both 50 away and the lower index wins.
TEST_F(NavTest, NearestNodeInSightWithin180) {
    start();
    Bot_InitNodes();
    add_node({-300, -150, 24});  // 0
    add_node({-300, -50, 24});   // 1
    add_node({-40, 200, 24});    // 2, behind the pillar seen from the west
    struct {
        vec3 at;
        int expected;
    } cases[] = {
        {{-300, -140, 24}, 0},
        {{-300, -100, 24}, 0},  // equal distance: the lower index
        {{-300, -60, 24}, 1},
        {{-300, 140, 24}, -1},  // 190 from node 1
        {{-150, 200, 24}, -1},  // node 2 is 110 away but hidden by the pillar
        {{-60, 200, 24}, 2},
    };
    for (auto& c : cases) EXPECT_EQ(Bot_FindNodeAtEnt(c.at), c.expected) << vtos(c.at);

    // A bare entity with only its origin set is enough for this query.
    Edict probe{};
    probe.origin = {-300, -140, 24};
    // The arguments are a node kind, with -1 for any, and a range that includes its end: node 0 is
    // exactly 10 away, so 10 finds it and 9 does not.
    EXPECT_TRUE(Bot_FindNode(&probe, -1, 10));
    EXPECT_FALSE(Bot_FindNode(&probe, -1, 9));
    EXPECT_FALSE(Bot_FindNode(&probe, NODE_LADDER, 500));
    probe.origin = {-150, 200, 24};
    // Node 2 is 110 away, inside the range of 120, so only the pillar can be the reason.
    EXPECT_FALSE(Bot_FindNode(&probe, -1, 120)) << "node 2 is near but out of sight";
}

// ---- route search over hand-made graphs (no traces involved) ----

void make_graph(int count, std::initializer_list<std::tuple<int, int, double>> links) {
    // Must come first: it clears the links left by the graph before. The nodes get no positions,
    // since the search works on link costs alone.
    Bot_InitNodes();
    numnodes = count - 1;
    for (auto [from, to, cost] : links) nodes[from].links[to] = cost;
}
// Reads the route as the search stores it: the goal is entry 0 and the start is entry
// first_pathnode, so the expected lists run backwards.
std::vector<int> route() {
    std::vector<int> r;
    for (int i = 0; i <= first_pathnode; i++) r.push_back(path_buffer[i]);
    return r;
}

TEST(RouteSearch, CheapestRouteWithTiesToTheLowerIndex) {
    make_graph(4, {{0, 1, 1}, {1, 3, 1}, {0, 2, 1}, {2, 3, 0.5}});
    // Through node 2 the cost is 1 + 0.5 = 1.5, against 2 through node 1.
    ASSERT_TRUE(Bot_ShortestPath(0, 3));
    EXPECT_EQ(route(), (std::vector<int>{3, 2, 0}));
    // An entry of -1 follows the last node of a route.
    EXPECT_EQ(path_buffer[3], -1);

    make_graph(4, {{0, 1, 1}, {1, 3, 1}, {0, 2, 1}, {2, 3, 1}});
    // Both ways now cost 2, so the lower index, node 1, is taken.
    ASSERT_TRUE(Bot_ShortestPath(0, 3));
    EXPECT_EQ(route(), (std::vector<int>{3, 1, 0}));

    // A longer route of cheap links beats one dear link.
    make_graph(4, {{0, 3, 10}, {0, 1, 2}, {1, 2, 2}, {2, 3, 2}});
    // Three links of 2 make 6, less than the direct link of 10.
    ASSERT_TRUE(Bot_ShortestPath(0, 3));
    EXPECT_EQ(route(), (std::vector<int>{3, 2, 1, 0}));
}

TEST(RouteSearch, StartIsGoalOneWayLinksAndBadIndices) {
    make_graph(3, {{0, 1, 1}, {1, 2, 1}});
    ASSERT_TRUE(Bot_ShortestPath(1, 1));
    EXPECT_EQ(first_pathnode, 0);
    EXPECT_EQ(path_buffer[0], 1);
    EXPECT_EQ(path_buffer[1], -1);

    // A value no search here would give, to show that a failed search leaves first_pathnode alone
    // although it wipes path_buffer. The return value must therefore be checked before either is
    // used.
    first_pathnode = 42;
    EXPECT_FALSE(Bot_ShortestPath(2, 0)) << "links are one way";
    EXPECT_EQ(first_pathnode, 42);
    for (int entry : path_buffer) EXPECT_EQ(entry, -1);

    // With three nodes the last index is 2, so 3 is just past the graph, and 600 is past the table
    // of 512 as well.
    EXPECT_FALSE(Bot_ShortestPath(0, 3));
    EXPECT_FALSE(Bot_ShortestPath(-1, 0));
    EXPECT_FALSE(Bot_ShortestPath(0, 600));
}

// The chain of 150 nodes is longer than the 100 entries a route may hold. The goal end is kept,
// nodes 149 down to 50, so the last entry is then not the start node.
TEST(RouteSearch, LongRouteKeepsTheHundredNodesNearestTheGoal) {
    Bot_InitNodes();
    numnodes = 149;
    for (int i = 0; i < 149; i++) nodes[i].links[i + 1] = 1;
    ASSERT_TRUE(Bot_ShortestPath(0, 149));
    EXPECT_EQ(first_pathnode, 99);
    EXPECT_EQ(path_buffer[0], 149);
    EXPECT_EQ(path_buffer[99], 50);
}

// ---- a bot's route ----

TEST_F(NavTest, CalcPathGivesTheRouteOrReportsNone) {
    start();
    int n = join();
    Client* client = ent(n)->client;

    Bot_InitNodes();
    // A leftover position, to show that a failed request resets it to -1, meaning no route.
    client->route_pos = 5;
    EXPECT_FALSE(Bot_CalcPath(ent(n), {-300, -150, 24}, {-400, -150, 24})) << "empty graph";
    EXPECT_EQ(client->route_pos, -1);

    // Neighbours are 120 apart and can link, but the outer two are 240 apart and cannot, so the
    // route has to pass through the middle node.
    for (float x : {-450.f, -330.f, -210.f}) add_node({x, -150, 24});
    // The goal is given before the start. It lies by node 2 and the start by node 0.
    EXPECT_TRUE(Bot_FindPath(ent(n), {-200, -150, 24}, {-440, -150, 24}));
    EXPECT_EQ(first_pathnode, 2);

    client->route_pos = -1;
    ASSERT_TRUE(Bot_CalcPath(ent(n), {-200, -150, 24}, {-440, -150, 24}));
    // The bot gets its own copy of the route, goal first, with route_pos at the start end. Walking
    // the route therefore means counting down towards 0.
    EXPECT_EQ(client->route_pos, 2);
    EXPECT_EQ(client->route[0], 2);
    EXPECT_EQ(client->route[2], 0);
    EXPECT_EQ(client->route[3], -1);
    // Kept in whole seconds: at level time 1.1 this is 3, not 3.1.
    EXPECT_EQ(client->route_time, int(level.time + 2));

    // No node near the bot: success, and the route it had stays.
    client->route_pos = 1;
    EXPECT_TRUE(Bot_CalcPath(ent(n), {-200, -150, 24}, {-60, 200, 24}));
    EXPECT_EQ(client->route_pos, 1);
    // No node near the goal: no route.
    EXPECT_FALSE(Bot_FindPath(ent(n), {-60, 200, 24}, {-440, -150, 24}));
    EXPECT_FALSE(Bot_CalcPath(ent(n), {-60, 200, 24}, {-440, -150, 24}));
    EXPECT_EQ(client->route_pos, -1);
}

// The bot's place on its route is found again from where it stands, as after being pushed aside.
// With no route there is nothing to search and the answer is -1.
TEST_F(NavTest, RecalculateCurrentNodePicksTheNearestReachableEntry) {
    start();
    int n = join();
    Client* client = ent(n)->client;
    Bot_InitNodes();
    for (float x : {-450.f, -330.f, -210.f}) add_node({x, -150, 24});
    client->route_pos = -1;
    EXPECT_EQ(RecalculateCurrentNode(ent(n)), -1);

    // Route 2 <- 1 <- 0 in the open: the bot stands by node 1.
    client->route[0] = 2;
    client->route[1] = 1;
    client->route[2] = 0;
    client->route_pos = 2;
    // The bot is 10 units from node 1 and 130 from node 0.
    ent(n)->origin = {-320, -150, 24};
    EXPECT_EQ(RecalculateCurrentNode(ent(n)), 1);
    // Node 0 is passed over even when it is the nearest.
    ent(n)->origin = {-440, -150, 24};
    // Here node 0 is 10 away and node 1 is 110 away, yet the answer is still 1.
    EXPECT_EQ(RecalculateCurrentNode(ent(n)), 1);
}

// ---- pairs ----

TEST_F(NavTest, PlatPairIsJoinedOnlyWhenBothNodesGoIn) {
    start({{"dntg", "1"}});
    int n = join();
    Edict* player = ent(n);
    Edict plat{};
    // Only the height matters here: the lower position is 120 down, so the ride is 120 long. That
    // becomes both the height between the two nodes and the cost of the link.
    plat.pos2 = {0, 0, -120};

    Bot_InitNodes();
    player->origin = {-450, 150, 24};
    player->client->v_angle = {0, 0, 0};
    Bot_PlacePlatNodes(player, &plat);
    ASSERT_EQ(numnodes, 1);
    EXPECT_EQ(nodes[0].kind, NODE_PLAT);
    // The plat node goes 8 units ahead of the player and 5 up. Facing yaw 0 that is along x: -450
    // + 8 = -442, and 24 + 5 = 29.
    EXPECT_EQ(nodes[0].origin, (vec3{-442, 150, 29}));
    EXPECT_EQ(nodes[1].kind, NODE_NORMAL);
    EXPECT_EQ(nodes[1].origin, (vec3{-442, 150, 149}));
    EXPECT_EQ(nodes[0].links[1], 120.0);
    Bot_PlacePlatNodes(player, &plat);
    EXPECT_EQ(numnodes, 1) << "a plat node is already near";

    // A table with room for one more: the plat node goes in, the upper one
    // does not, and the ride link must not join the plat node's neighbour.
    Bot_InitNodes();
    // Index 510 becomes the last one used, which leaves only 511 free. The filler nodes are put
    // 350 units from the player, too far to link with the new plat node.
    numnodes = max_nodes - 2;
    for (int i = 0; i <= numnodes; i++) nodes[i].origin = {-450, -200, 24};
    Bot_PlacePlatNodes(player, &plat);
    EXPECT_EQ(numnodes, max_nodes - 1);
    EXPECT_EQ(nodes[max_nodes - 2].links[max_nodes - 1], no_link);

    // The same for a teleporter whose arrival node is refused (lava).
    Bot_InitNodes();
    Edict teleporter{};
    teleporter.origin = {-450, 150, 24};
    Edict destination{};
    // The arrival node goes 20 above the destination, so z 0 gives 20, inside the lava tank, and
    // it is refused. With z 4 further down it lands at 24 on open floor.
    destination.origin = {-175, 125, 0};
    add_node({-450, -200, 24});
    Bot_PlaceTeleporterNodes(player, &teleporter, &destination);
    ASSERT_EQ(numnodes, 1);
    EXPECT_EQ(nodes[1].kind, NODE_TELEPORT);
    // With the arrival node refused, the last two nodes are 0 and 1. Joining them as the ride
    // would link an unrelated node to the teleporter.
    EXPECT_EQ(nodes[0].links[1], no_link);
    destination.origin = {-300, -150, 4};
    teleporter.origin = {400, 0, 0};  // measured from the teleporter: no teleporter node near
    Bot_PlaceTeleporterNodes(player, &teleporter, &destination);
    ASSERT_EQ(numnodes, 3);
    EXPECT_EQ(nodes[3].origin, (vec3{-300, -150, 24}));
    // The ride costs 1 however far it goes, here about 716 units, so the search favours
    // teleporters.
    EXPECT_EQ(nodes[2].links[3], 1.0);
}

TEST_F(NavTest, FlagBaseNodesOncePerSide) {
    start();
    Bot_InitNodes();
    // Set by hand to -1, which stands for no base node yet, so indices from an earlier test cannot
    // count as bases.
    red_base = blue_base = -1;
    Edict red{}, blue{};
    red.classname = const_cast<char*>("item_flag_team1");
    red.origin = {-400, -150, 24};
    blue.classname = const_cast<char*>("item_flag_team2");
    blue.origin = {-175, 125, 10};  // in the lava: refused
    Bot_PlaceFlagBaseNode(&red);
    // The repeated call must add nothing, which the count of one node below confirms.
    Bot_PlaceFlagBaseNode(&red);
    Bot_PlaceFlagBaseNode(&blue);
    EXPECT_EQ(numnodes, 0);
    EXPECT_EQ(red_base, 0);
    EXPECT_EQ(nodes[0].kind, NODE_REDBASE);
    // Like the plat node, it sits 5 above the origin it was given: 24 + 5.
    EXPECT_EQ(nodes[0].origin.z, 29);
    EXPECT_EQ(blue_base, -1) << "a refused node is nobody's base";
}

}  // namespace
}  // namespace navtest
