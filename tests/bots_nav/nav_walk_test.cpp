// Nodes that people leave behind while they play ("dntg" on).
#include <string>

#include "nav_fixture.h"
#include "world/world.h"

namespace navtest {
namespace {

// Puts the player at `origin`, at rest, with view angles taken as given.
void place(Edict* player, vec3 origin) {
    player->origin = origin;
    player->velocity = {};
    for (auto& a : player->client->delta_angles) a = 0;
    gi.linkentity(player);
}

TEST_F(NavTest, HumanWalkingTheArenaLeavesALinkedTrail) {
    start({}, "arena", nullptr);
    int n = join();
    Bot_InitNodes();
    place(ent(n), {-320, -160, 24});
    server->force_cvar("dntg", "1");
    server->clear_events();
    server->set_move(n, host::make_move(400, 0, 0, 0, 0, 0));  // east along the hall floor
    server->run_frames(18);

    ASSERT_GE(numnodes, 3) << prints(n) << vtos(ent(n)->origin);
    EXPECT_NE(prints(n).find("Normal node 0 placed!\n"), std::string::npos);
    for (int i = 0; i <= numnodes; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(nodes[i].kind, NODE_NORMAL);
        EXPECT_NEAR(nodes[i].origin.y, -160, 1);
        EXPECT_NEAR(nodes[i].origin.z, 29, 1) << "standing nodes sit 5 above the origin";
        EXPECT_EQ(nodes[i].links[i], 1.0);
        if (i > 0) {
            float gap = nodes[i].origin.x - nodes[i - 1].origin.x;
            EXPECT_GE(gap, 120);
            EXPECT_LE(gap, 160);
            EXPECT_TRUE(linked(i - 1, i) && linked(i, i - 1));
        }
    }
    ASSERT_TRUE(Bot_ShortestPath(0, numnodes));
    EXPECT_EQ(first_pathnode, numnodes);

    // Once the player has come to rest, standing still adds nothing.
    server->set_move(n, host::make_move(0, 0, 0));
    server->run_frames(10);
    int placed = numnodes;
    server->run_frames(10);
    EXPECT_EQ(numnodes, placed);
}

TEST_F(NavTest, NoTrailWhileGenerationIsOff) {
    start();
    int n = join();
    Bot_InitNodes();
    place(ent(n), {-450, -200, 24});
    server->set_move(n, host::make_move(400, 0, 0, 0, 0, 0));
    server->run_frames(10);
    EXPECT_EQ(numnodes, -1);

    // "placenode" says how to switch it on, and places nothing.
    server->clear_events();
    ASSERT_TRUE(server->client_command(n, "placenode"));
    EXPECT_EQ(prints(n), "Dynamic Node Table Generation is off activate it with <set dntg 1>!\n");
    EXPECT_EQ(numnodes, -1);

    // With it on, "placenode" ignores the spacing rule.
    server->force_cvar("dntg", "1");
    server->set_move(n, host::make_move(0, 0, 0));
    Bot_InitNodes();
    ASSERT_TRUE(server->client_command(n, "placenode"));
    ASSERT_TRUE(server->client_command(n, "placenode"));
    EXPECT_EQ(numnodes, 1);
}

TEST_F(NavTest, JumpingOverThePitPlacesInAirNodes) {
    start();
    int n = join();
    Bot_InitNodes();
    place(ent(n), {-60, 0, 24});
    server->force_cvar("dntg", "1");
    server->set_move(n, host::make_move(400, 0, 0, 0, 0, 0));  // off the edge into the pit
    server->run_frames(12);
    bool in_air = false;
    for (int i = 0; i <= numnodes; i++)
        if (nodes[i].kind == NODE_INAIR) {
            in_air = true;
            EXPECT_EQ(nodes[i].crouch, 1);
            EXPECT_GT(nodes[i].origin.x, 0);
        }
    EXPECT_TRUE(in_air) << numnodes;
}

// The rule itself, on the ladder map's ladder, with the movement state a
// climber has: off the ground, dry, rising.
TEST_F(NavTest, LadderRulePlacesLadderNodesAheadOfAClimber) {
    start({{"dntg", "1"}}, "ladder", nullptr);
    int n = join();
    Edict* player = ent(n);
    Bot_InitNodes();
    add_node({-40, 0, 29});
    place(player, {111, 0, 100});
    player->angles = {0, 0, 0};
    player->groundentity = nullptr;
    player->waterlevel = 0;
    ASSERT_TRUE(TouchingLadder(player));

    player->client->pm_velocity[2] = 20;  // not rising fast enough: the ordinary rules
    Bot_NodeGenerationStep(player);
    ASSERT_EQ(numnodes, 1);
    EXPECT_EQ(nodes[1].kind, NODE_INAIR);

    Bot_InitNodes();
    add_node({111, 0, 40});  // a normal node close by does not stop a ladder node
    server->clear_events();
    player->client->pm_velocity[2] = 21;
    Bot_NodeGenerationStep(player);
    ASSERT_EQ(numnodes, 1);
    EXPECT_EQ(nodes[1].kind, NODE_LADDER);
    EXPECT_EQ(nodes[1].origin, (vec3{121, 0, 100}));
    EXPECT_EQ(prints(n), "Ladder node 1 placed!\nLadder route!\n");
    EXPECT_TRUE(linked(0, 1) && linked(1, 0));

    player->origin.z = 150;  // 50 above the ladder node: within 60, nothing new
    Bot_NodeGenerationStep(player);
    EXPECT_EQ(numnodes, 1);
    player->groundentity = g_edicts;  // standing: the ladder rule does not apply
    player->origin = {116, 0, 250};
    ASSERT_TRUE(TouchingLadder(player));
    Bot_NodeGenerationStep(player);
    EXPECT_EQ(numnodes, 2);
    EXPECT_NE(nodes[2].kind, NODE_LADDER);
}

}  // namespace
}  // namespace navtest
