// A closed room run by the real host with the module linked in: clients type
// "camera" as a player would, the test holds the watched players where it
// wants them and reads the camera's records after each frame.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "camera/camera.h"
#include "core/core.h"
#include "player/player.h"
#include "server.h"
#include "support/support.h"

namespace camtest {

// 1024 x 1024, floor top at z 0, ceiling at 256, spawn spots on the -x side; `extra` adds brushes to the
// world and `entities` further map entities.
inline std::string room(const std::string& extra = "", const std::string& entities = "") {
    return std::string(R"({
"classname" "worldspawn"
"_box" "-512 -512 -16 512 512 0"
"_box" "-512 -512 256 512 512 272"
"_box" "-528 -512 0 -512 512 256"
"_box" "512 -512 0 528 512 256"
"_box" "-512 -528 0 512 -512 256"
"_box" "-512 512 0 512 528 256"
)") + extra + R"(}
{ "classname" "info_player_deathmatch" "origin" "-300 -300 25" }
{ "classname" "info_player_deathmatch" "origin" "-300 300 25" }
{ "classname" "info_player_deathmatch" "origin" "-300 0 25" }
{ "classname" "info_player_deathmatch" "origin" "-100 -300 25" }
{ "classname" "info_player_deathmatch" "origin" "-100 300 25" }
{ "classname" "info_player_deathmatch" "origin" "-450 -150 25" }
)" + entities;
}

class CameraTest : public ::testing::Test {
protected:
    void TearDown() override { server.reset(); }

    host::Server& start(const std::string& level = room()) {
        server = support::linked_server("", {{"dntg", "0"}});
        EXPECT_TRUE(server->load_level_text("camroom", level)) << server->console_text();
        return *server;
    }

    int join(const std::string& name) { return support::join(*server, name); }

    Edict* ent(int n) { return server->edict_pointer(n); }
    Client* cl(int n) { return ent(n)->client; }

    void type(int n, const std::string& line) {
        server->clear_events();
        EXPECT_TRUE(server->client_command(n, line)) << server->console_text();
    }
    std::string prints(int n) {
        std::string all;
        for (const std::string& s : server->prints_to(n)) all += s;
        return all;
    }

    // Puts a player at a place, still, facing along a yaw.
    void hold(int n, vec3 origin, float yaw = 0) {
        Edict* e = ent(n);
        e->origin = origin;
        e->velocity = {};
        e->client->v_angle = {0, yaw, 0};
        for (int i = 0; i < 3; ++i) {
            e->client->pm_origin[i] = int16_t(origin[i] * 8);
            e->client->pm_velocity[i] = 0;
        }
        gi.linkentity(e);
    }

    // A client turned into a camera of a mode, standing at `origin`.
    int camera(const std::string& name, int mode, vec3 origin) {
        int n = join(name);
        type(n, "camera " + std::to_string(mode));
        EXPECT_TRUE(cl(n)->is_camera);
        ent(n)->origin = origin;
        gi.linkentity(ent(n));
        return n;
    }

    std::unique_ptr<host::Server> server;
};

inline void expect_near(vec3 actual, vec3 expected, float tolerance = 0.01f) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "axis " << i;
}

}  // namespace camtest
