// A small lab level run by the real host with the module linked in, so tests
// can place nodes, search routes and read the node tables directly.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "bots/bots.h"
#include "core/core.h"
#include "server.h"
#include "support/support.h"

namespace navtest {

// West half: floor at z 0. East half (x 0..512): a pit whose floor is at
// z -300. A water tank and a lava tank stand on the west floor; a pillar
// x -100..-90, y 150..250 blocks sight in the north-west.
inline const char* lab_level = R"({
"classname" "worldspawn"
"message" "Node Lab"
"_box" "-512 -256 -16 0 256 0"
"_box" "0 -256 -316 512 256 -300"
"_box" "-512 -256 512 512 256 528"
"_box" "-528 -256 -316 -512 256 512"
"_box" "512 -256 -316 528 256 512"
"_box" "-512 -272 -316 512 -256 512"
"_box" "-512 256 -316 512 272 512"
"_box" "-400 -50 0 -300 50 64 water"
"_box" "-200 100 0 -150 150 40 lava"
"_box" "-100 150 0 -90 250 200"
}
{ "classname" "info_player_deathmatch" "origin" "-450 -200 25" }
)";

class NavTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.ok());
        std::filesystem::create_directories(nodes_dir());
    }
    void TearDown() override {
        if (server) {
            EXPECT_FALSE(server->error_happened()) << server->error_text();
        }
        server.reset();
    }

    std::string nodes_dir() const { return scratch.path() + "/ravok/nodes"; }
    std::string node_file(const std::string& map) const { return nodes_dir() + "/" + map + ".ntb"; }

    host::Server& start(std::initializer_list<std::pair<const char*, const char*>> settings = {},
                        const std::string& map = "navlab", const char* level = lab_level) {
        host::ServerOptions options;
        options.basedir = scratch.path();
        options.entry_point = GetGameAPI;
        server.reset();
        server = std::make_unique<host::Server>(options);
        server->force_cvar("dntg", "0");
        server->force_cvar("node_debug", "1");
        for (auto& [name, value] : settings) server->force_cvar(name, value);
        std::string error;
        EXPECT_TRUE(server->load_module(&error)) << error;
        bool loaded = level ? server->load_level_text(map, level) : server->load_map(map);
        EXPECT_TRUE(loaded) << server->console_text();
        return *server;
    }

    // A begun human player, after one frame.
    int join(const std::string& name = "walker") {
        int n = server->connect(name);
        EXPECT_NE(n, 0) << server->console_text();
        server->run_frames(1);
        return n;
    }
    Edict* ent(int n) { return server->edict_pointer(n); }

    // Everything one client was sent, joined.
    std::string prints(int n) {
        std::string all;
        for (const std::string& s : server->prints_to(n)) all += s;
        return all;
    }

    // Appends a node and links it as the walking generation does.
    static int add_node(vec3 at, int kind = NODE_NORMAL) {
        Bot_PlaceNode(at, kind, kind == NODE_INAIR ? 1 : 0);
        Bot_CalcNode(nullptr, numnodes);
        return numnodes;
    }
    static bool linked(int from, int to) { return nodes[from].links[to] != no_link; }

    support::ScratchGame scratch;
    std::unique_ptr<host::Server> server;
};

}  // namespace navtest
