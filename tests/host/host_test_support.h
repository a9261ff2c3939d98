// Shared fixtures of the host tests: Servers on the stand-in module or on the
// real game module, and a small box level.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "server.h"

namespace host_test {

inline std::string fake_module(const char* variant) {
    return std::string(RAVOK_FAKE_MODULE_DIR) + "/fake_module_" + variant + ".so";
}

// One floor and one spawn point: enough for any module to run a level.
inline const char* box_level =
    "{\n\"classname\" \"worldspawn\"\n\"_box\" \"-256 -256 -16 256 256 0\"\n}\n"
    "{\n\"classname\" \"info_player_deathmatch\"\n\"origin\" \"0 0 24\"\n}\n"
    "{\n\"classname\" \"info_player_deathmatch\"\n\"origin\" \"128 0 24\"\n}\n";

inline host::ServerOptions fake_options(const char* variant = "good") {
    host::ServerOptions o;
    o.module_path = fake_module(variant);
    o.basedir = RAVOK_DATA_DIR;
    return o;
}

// A Server on the stand-in module with the box level running.
inline std::unique_ptr<host::Server> fake_server_with_level() {
    auto server = std::make_unique<host::Server>(fake_options());
    EXPECT_TRUE(server->load_level_text("box", box_level)) << server->console_text();
    return server;
}

// True when text is dmhost's summary line (without its line end):
// "frames N, fps F, module mean X us p99 Y us, host mean X us p99 Y us".
inline bool is_summary_line(const std::string& text, long* frames = nullptr) {
    long n = 0;
    double fps, mm, mp, hm, hp;
    int used = -1;
    if (sscanf(text.c_str(), "frames %ld, fps %lf, module mean %lf us p99 %lf us, host mean %lf us p99 %lf us%n", &n,
               &fps, &mm, &mp, &hm, &hp, &used) != 6)
        return false;
    if (frames) *frames = n;
    return used == int(text.size());
}

}  // namespace host_test
