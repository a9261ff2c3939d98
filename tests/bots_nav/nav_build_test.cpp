// The node graph built from a level: where its nodes go, that its links are
// the ordinary ones, that bots can use it, and when it is built.
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>

#include "items/items.h"
#include "nav_fixture.h"
#include "shared/shared.h"
#include "world/world.h"

namespace navtest {
namespace {

// Links as the linking rules make them: within 160 units and in sight; the
// rides of plats and teleporters excepted. Doors do not block: the build
// looks through them, as a walker sees through an open one.
bool ordinary_link(int from, int to) {
    if (from == to) return nodes[from].links[to] == 1.0;
    if (nodes[from].kind == NODE_PLAT || nodes[from].kind == NODE_TELEPORT) return true;
    vec3 d = nodes[from].origin - nodes[to].origin;
    return VectorLength(d) <= 160 && visible_node(nodes[from].origin, nodes[to].origin);
}

int count_if_node(bool (*pred)(const PathNode&)) {
    int n = 0;
    for (int i = 0; i <= numnodes; i++) n += pred(nodes[i]);
    return n;
}

class BuildTest : public NavTest {
protected:
    // A bundled map without its node table.
    host::Server& start_bare(const std::string& map, std::initializer_list<std::pair<const char*, const char*>> settings = {}) {
        std::filesystem::remove(node_file(map));
        return start(settings, map, nullptr);
    }
};

TEST_F(BuildTest, ArenaGraphCoversTheLevelAndConnectsEveryNode) {
    start_bare("arena");
    ASSERT_EQ(numnodes, -1);
    int added = Bot_BuildNodes(0);
    ASSERT_EQ(added, numnodes + 1);
    EXPECT_GT(added, 100);
    EXPECT_LE(numnodes, max_nodes - 1 - 32) << "room is left for people walking";

    // Every part of the level: hall floor, both balconies, the corridor loop,
    // the pool's bottom and water, the ladder and the plat.
    EXPECT_GT(count_if_node([](const PathNode& n) { return n.origin.y > 320 && n.origin.z > 140; }), 5) << "north balcony";
    EXPECT_GT(count_if_node([](const PathNode& n) { return n.origin.y < -320 && n.origin.z > 140; }), 5) << "south balcony";
    EXPECT_GT(count_if_node([](const PathNode& n) { return std::fabs(n.origin.x) > 528 || std::fabs(n.origin.y) > 528; }), 20)
        << "corridor loop";
    EXPECT_GT(count_if_node([](const PathNode& n) { return n.origin.z < -100; }), 3) << "pool bottom";
    EXPECT_GE(count_if_node([](const PathNode& n) { return n.kind == NODE_LADDER; }), 2);
    int plat = -1;
    for (int i = 0; i <= numnodes; i++)
        if (nodes[i].kind == NODE_PLAT) plat = i;
    ASSERT_GE(plat, 0);
    EXPECT_EQ(nodes[plat].links[plat + 1], 120.0) << "the ride up, one way";
    EXPECT_GT(nodes[plat + 1].origin.z, 140) << "the upper node at the top of the ride";

    for (int i = 0; i <= numnodes; i++) {
        EXPECT_FALSE(gi.pointcontents(&nodes[i].origin) & (contents_lava | contents_slime)) << i;
        for (int j = 0; j <= numnodes; j++)
            if (nodes[i].links[j] != no_link) {
                EXPECT_TRUE(ordinary_link(i, j)) << i << " -> " << j;
            }
    }
    // Strongly connected: a route from every node to every other.
    for (int a = 0; a <= numnodes; a++)
        for (int b = 0; b <= numnodes; b++) ASSERT_TRUE(Bot_ShortestPath(a, b)) << a << " -> " << b;

    // Every spawn point and every item a bot may go for has a node in sight.
    for (int i = 1; i < server->num_edicts(); i++) {
        Edict* e = ent(i);
        if (!e->inuse || !e->classname) continue;
        bool spot = std::strncmp(e->classname, "info_player_deathmatch", 22) == 0;
        if (spot || e->item) {
            EXPECT_GE(Bot_FindNodeAtEnt(e->origin), 0) << e->classname << " " << vtos(e->origin);
        }
    }

    // The route query tools use: start first, as the search gives it.
    vec3 from{-450, -250, 25}, to{0, 448, 152};
    int route[max_route];
    int length = Bot_RouteBetween(from, to, route, max_route);
    ASSERT_GT(length, 2);
    ASSERT_TRUE(Bot_FindPath(nullptr, to, from));
    ASSERT_EQ(length, first_pathnode + 1);
    for (int i = 0; i < length; i++) EXPECT_EQ(route[i], path_buffer[first_pathnode - i]);
    EXPECT_EQ(route[0], Bot_FindNodeAtEnt(from));
    EXPECT_EQ(route[length - 1], Bot_FindNodeAtEnt(to));
    EXPECT_EQ(Bot_RouteBetween(from, vec3{5000, 0, 0}, route, max_route), 0) << "no node near the goal";

    // The doors the build looked through are back in place.
    vec3 hall{-480, 0, 40}, loop{-560, 0, 40};
    EXPECT_LT(gi.trace(&hall, nullptr, nullptr, &loop, nullptr, mask_solid).fraction, 1.0f) << "west door";
}

TEST_F(BuildTest, LadderMapClimbsToTheLedge) {
    start_bare("ladder");
    Bot_BuildNodes(0);
    int ladder = 0, floor = -1, ledge = -1;
    for (int i = 0; i <= numnodes; i++) {
        if (nodes[i].kind == NODE_LADDER) {
            ladder++;
            EXPECT_TRUE(gi.pointcontents(&nodes[i].origin) & contents_ladder) << vtos(nodes[i].origin);
        }
        if (nodes[i].kind == NODE_NORMAL && nodes[i].origin.z < 40 && floor < 0) floor = i;
        if (nodes[i].kind == NODE_NORMAL && nodes[i].origin.z > 200 && ledge < 0) ledge = i;
    }
    EXPECT_GE(ladder, 3);
    ASSERT_GE(floor, 0);
    ASSERT_GE(ledge, 0) << "the ledge is reached over the ladder";
    ASSERT_TRUE(Bot_ShortestPath(floor, ledge));
    bool over_ladder = false;
    for (int i = 0; i <= first_pathnode; i++) over_ladder |= nodes[path_buffer[i]].kind == NODE_LADDER;
    EXPECT_TRUE(over_ladder);
}

// The route a bot is given on the built graph takes it up to the balcony.
TEST_F(BuildTest, BotFollowsTheBuiltGraphToAnItemUpstairs) {
    start_bare("arena", {{"botchat", "0"}, {"deathmatch", "1"}});
    Bot_BuildNodes(0);
    ASSERT_TRUE(server->server_command("addbots 1 3"));
    server->run_frames(1);
    Edict* bot = nullptr;
    for (int i = 1; i <= server->max_clients(); i++)
        if (ent(i)->inuse && ent(i)->classname && std::strcmp(ent(i)->classname, "bot") == 0) bot = ent(i);
    ASSERT_TRUE(bot);
    // The powerup on the north balcony (its class is rolled at level load).
    Edict* prize = nullptr;
    for (int i = 1; i < server->num_edicts(); i++)
        if (ent(i)->inuse && ent(i)->item && VectorLength(ent(i)->origin - vec3{0, 448, 152}) < 40) prize = ent(i);
    ASSERT_TRUE(prize);
    server->run_frames(2);  // items settle on the floor
    // From the hall floor's south-west, far from the balcony.
    bot->origin = vec3{-300, -100, 25};
    bot->velocity = {};
    for (int i = 0; i < 3; ++i) bot->client->pm_origin[i] = int16_t(bot->origin[i] * 8);
    gi.linkentity(bot);
    ASSERT_TRUE(Bot_CalcPath(bot, prize->origin, bot->origin));
    bot->client->bot_goal = prize;
    bool taken = false;
    for (int f = 0; f < 300 && !taken; f++) {
        server->run_frames(1);
        taken = !prize->inuse || prize->solid != SOLID_TRIGGER;
        if (!bot->client->bot_goal && !taken) {  // between goals: ask for it again
            if (Bot_CalcPath(bot, prize->origin, bot->origin)) bot->client->bot_goal = prize;
        }
    }
    EXPECT_TRUE(taken) << "bot at " << vtos(bot->origin) << " health " << bot->health << " route_pos "
                       << bot->client->route_pos << "\n" << server->console_text();
}

// "autonodes" decides whether a map without a table gets one at level start;
// a map with a table loads it and builds nothing.
TEST_F(BuildTest, LevelStartBuildsOnlyWhenAskedAndOnlyWithoutATable) {
    start_bare("arena");
    EXPECT_EQ(numnodes, -1) << "off: today's empty graph";
    EXPECT_FALSE(server->console_contains("nodes built"));

    start_bare("arena", {{"autonodes", "1"}});
    EXPECT_GT(numnodes, 100);
    EXPECT_TRUE(server->console_contains(std::to_string(numnodes + 1) + " nodes built for arena\n"))
        << server->console_text();
    EXPECT_FALSE(std::filesystem::exists(node_file("arena"))) << "level start does not save";

    // A table on disk wins.
    Bot_InitNodes();
    for (int i = 0; i < 3; i++) add_node(vec3{-300.0f + 100 * i, -150, 29});
    ASSERT_TRUE(Bot_SaveNodes());
    start({{"autonodes", "1"}}, "arena", nullptr);
    EXPECT_EQ(numnodes, 2);
    EXPECT_FALSE(server->console_contains("nodes built"));
}

TEST_F(BuildTest, CommandBuildsAndSavesAndWalkersStillAddNodes) {
    start({{"dntg", "1"}});  // the lab level, no table
    ASSERT_EQ(numnodes, -1);

    ASSERT_TRUE(server->server_command("buildnodes 20"));
    EXPECT_TRUE(server->console_contains("usage: buildnodes [spacing 48 to 512]\n"));
    EXPECT_EQ(numnodes, -1);

    ASSERT_TRUE(server->server_command("buildnodes"));
    int built = numnodes + 1;
    ASSERT_GT(built, 10);
    EXPECT_TRUE(server->console_contains(std::to_string(built) + " nodes built for navlab\n"));
    ASSERT_TRUE(std::filesystem::exists(node_file("navlab")));
    EXPECT_EQ(std::filesystem::file_size(node_file("navlab")), uintmax_t(31 + built * (20 + 4 * built) + 23));
    ASSERT_TRUE(Bot_LoadNodes());
    EXPECT_EQ(numnodes + 1, built);

    // A finer lattice on request gives more nodes.
    ASSERT_TRUE(server->server_command("buildnodes 48"));
    EXPECT_GT(numnodes + 1, built);

    // Someone in the air over the pit, far from every node, still leaves one.
    int n = join();
    int before = numnodes;
    Edict* player = ent(n);
    player->origin = vec3{256, 0, -120};
    player->velocity = {};
    gi.linkentity(player);
    Bot_NodeGenerationStep(player);
    EXPECT_EQ(numnodes, before + 1);
    EXPECT_EQ(nodes[numnodes].kind, NODE_INAIR);
}

// Nothing to stand on: no spawn point, or a spawn point over lava.
TEST_F(BuildTest, LevelsWithoutSafeFloorGetNoNodes) {
    const char* no_spawn = R"({
"classname" "worldspawn"
"_box" "-256 -256 -16 256 256 0"
})";
    const char* lava_floor = R"({
"classname" "worldspawn"
"_box" "-256 -256 -80 256 256 -64"
"_box" "-256 -256 -64 256 256 0 lava"
"_box" "-256 -256 256 256 256 272"
}
{ "classname" "info_player_deathmatch" "origin" "0 0 25" }
)";
    for (const char* level : {no_spawn, lava_floor}) {
        start({}, "bare", level);
        EXPECT_EQ(Bot_BuildNodes(0), 0);
        EXPECT_EQ(numnodes, -1);
    }
}

}  // namespace
}  // namespace navtest
