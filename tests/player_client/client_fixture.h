// The module linked into the test and run in-process by the real host, so a
// test drives clients as the engine does and reads the module's records.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/core.h"
#include "log/log.h"
#include "player/player.h"
#include "server.h"
#include "world/world.h"
#include "support/support.h"

namespace clienttest {

using Settings = std::vector<std::pair<std::string, std::string>>;

class ClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.ok());
    }
    void TearDown() override {
        stop();
    }

    // Ends the host. The linked module outlives it, and the match log keeps
    // references to the host's settings across a shutdown: forget them.
    void stop() {
        server.reset();
        sl_CloseLogFile(&gi);
    }

    // Creates the host with settings given before the module loads (start_
    // settings are latched) and loads a bundled map.
    host::Server& start(const std::string& map, const Settings& settings = {}) {
        stop();
        host::ServerOptions options;
        options.basedir = scratch.path();
        options.entry_point = GetGameAPI;
        server = std::make_unique<host::Server>(options);
        server->force_cvar("dntg", "0");
        for (const auto& [name, value] : settings) server->force_cvar(name, value);
        EXPECT_TRUE(server->load_map(map)) << server->console_text() << server->error_text();
        return *server;
    }

    host::Server& start_text(const std::string& text, const Settings& settings = {}) {
        stop();
        host::ServerOptions options;
        options.basedir = scratch.path();
        options.entry_point = GetGameAPI;
        server = std::make_unique<host::Server>(options);
        server->force_cvar("dntg", "0");
        for (const auto& [name, value] : settings) server->force_cvar(name, value);
        EXPECT_TRUE(server->load_level_text("clienttest", text)) << server->console_text() << server->error_text();
        return *server;
    }

    void write_game_file(const std::string& relative, const std::string& text) {
        std::filesystem::path path = std::filesystem::path(scratch.path()) / "ravok" / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    static Client* client_of(int n) { return game.clients + (n - 1); }
    static Edict* ent_of(int n) { return g_edicts + n; }

    std::vector<Edict*> listed_players() const { return {players, players + numplayers}; }

    std::vector<Edict*> spots(const char* classname) const {
        std::vector<Edict*> found;
        for (Edict* e = nullptr; (e = G_Find(e, FOFS(classname), classname));) found.push_back(e);
        return found;
    }

    support::ScratchGame scratch;
    std::unique_ptr<host::Server> server;
};

}  // namespace clienttest
