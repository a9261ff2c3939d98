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

extern "C" GameExports* GetGameAPI(HostImports* imports);

namespace coretest {

// A closed room with one deathmatch spawn point.
inline const char* room_level = R"({
"classname" "worldspawn"
"message" "Test Room"
"_box" "-256 -256 -16 256 256 0"
"_box" "-256 -256 256 256 256 272"
"_box" "-272 -256 0 -256 256 256"
"_box" "256 -256 0 272 256 256"
"_box" "-256 -272 0 256 -256 256"
"_box" "-256 256 0 256 272 256"
}
{
"classname" "info_player_deathmatch"
"origin" "0 0 25"
}
)";

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        scratch = host::make_scratch_basedir(RAVOK_DATA_DIR);
        ASSERT_FALSE(scratch.empty());
    }
    void TearDown() override {
        server.reset();
        std::error_code ec;
        if (!scratch.empty()) std::filesystem::remove_all(scratch, ec);
    }

    // Creates the host (with settings given before the module loads) and
    // loads the in-process module.
    host::Server& start(std::initializer_list<std::pair<const char*, const char*>> settings = {}) {
        host::ServerOptions options;
        options.basedir = scratch;
        options.entry_point = GetGameAPI;
        server = std::make_unique<host::Server>(options);
        for (auto& [name, value] : settings) server->force_cvar(name, value);
        std::string error;
        EXPECT_TRUE(server->load_module(&error)) << error;
        return *server;
    }

    void write_game_file(const std::string& relative, const std::string& text) {
        std::filesystem::path path = std::filesystem::path(scratch) / "ravok" / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    std::string scratch;
    std::unique_ptr<host::Server> server;
};

}  // namespace coretest
