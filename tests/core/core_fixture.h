// The module linked into the test and run by the real host in-process, so a
// test can both drive it as the engine does and look at its records.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/core.h"
#include "server.h"
#include "support/support.h"

namespace coretest {

// A closed room with one deathmatch spawn point.
inline const std::string room_level =
    R"({
"classname" "worldspawn"
"message" "Test Room"
)" +
    support::room_boxes(-256, -256, 256, 256, 256) +
    R"(}
{
"classname" "info_player_deathmatch"
"origin" "0 0 25"
}
)";

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.ok());
    }
    void TearDown() override {
        server.reset();
    }

    // Creates the host (with settings given before the module loads) and
    // loads the in-process module.
    host::Server& start(std::initializer_list<std::pair<const char*, const char*>> settings = {}) {
        host::ServerOptions options;
        options.basedir = scratch.path();
        options.entry_point = GetGameAPI;
        server = std::make_unique<host::Server>(options);
        for (auto& [name, value] : settings) server->force_cvar(name, value);
        std::string error;
        EXPECT_TRUE(server->load_module(&error)) << error;
        return *server;
    }

    void write_game_file(const std::string& relative, const std::string& text) {
        std::filesystem::path path = std::filesystem::path(scratch.path()) / "ravok" / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    support::ScratchGame scratch;
    std::unique_ptr<host::Server> server;
};

}  // namespace coretest
