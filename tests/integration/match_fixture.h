// Whole matches played through the real host: people connect with userinfo,
// move, aim and shoot through movement commands, and the test watches what
// the host sees (prints, layouts, player states) and, when the module runs
// in-process, the module's own records.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/core.h"
#include "log/log.h"
#include "player/player.h"
#include "server.h"
#include "shared/shared.h"
#include "world/world.h"
#include "support/support.h"

namespace integ {

using Settings = std::vector<std::pair<std::string, std::string>>;

constexpr int button_attack = 1;
constexpr int button_any = 128;

inline float short_to_degrees(int16_t a) { return float(a) * 360.0f / 65536.0f; }

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

inline std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return fields;
}

// Runs dmhost with the given arguments in `cwd`; returns its exit status and
// fills `output` with everything it printed.
inline int run_dmhost(const std::string& cwd, const std::string& arguments, std::string& output) {
    std::string command = "cd '" + cwd + "' && '" RAVOK_DMHOST_PATH "' " + arguments + " 2>&1";
    output.clear();
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class MatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.ok());
        // A match log left in the bundled data by an earlier run is not ours.
        std::filesystem::remove(std::filesystem::path(scratch.path()) / "StdLog.log");
    }
    void TearDown() override {
        stop();
    }

    // The linked module outlives its host, and the match log keeps references
    // to that host's settings: forget them when the host goes.
    void stop() {
        if (server && server->options().entry_point) {
            server.reset();
            sl_CloseLogFile(&gi);
        }
        server.reset();
    }

    // in_process: the module linked into this test (its records readable);
    // otherwise the built game.so, as an operator runs it.
    host::Server& start(const std::string& map, const Settings& settings = {}, bool in_process = true) {
        stop();
        host::ServerOptions options;
        options.basedir = scratch.path();
        if (in_process)
            options.entry_point = GetGameAPI;
        else
            options.module_path = RAVOK_MODULE_PATH;
        server = std::make_unique<host::Server>(options);
        // Techs would make duels depend on who walks over one first.
        server->force_cvar("dmflags", "524288");
        for (const auto& [name, value] : settings) server->force_cvar(name, value);
        EXPECT_TRUE(server->load_map(map)) << server->console_text() << server->error_text();
        return *server;
    }

    host::Server& sv() { return *server; }

    Edict* ent(int n) const { return server->edict_pointer(n); }
    Client* client(int n) const { return ent(n)->client; }

    // A movement command that turns the view of `shooter` onto `target`'s
    // chest (the command angles are the view angles less the delta angles the
    // module set at spawn), with the given buttons and moves.
    UserCmd aim_at(int shooter, int target, int buttons = button_attack, int forward = 0, int side = 0) const {
        const EdictShared* a = server->edict(shooter);
        const EdictShared* b = server->edict(target);
        const PlayerState* ps = server->player_state(shooter);
        vec3 eye = a->origin;
        eye.z += ps->viewoffset.z;
        vec3 chest = b->origin;
        chest.z += 8;
        vec3 d = chest - eye;
        float yaw = float(std::atan2(d.y, d.x) * 180.0 / M_PI);
        float pitch = float(-std::atan2(d.z, std::sqrt(d.x * d.x + d.y * d.y)) * 180.0 / M_PI);
        return host::make_move(forward, side, 0, buttons, pitch - short_to_degrees(ps->delta_angles[0]),
                               yaw - short_to_degrees(ps->delta_angles[1]));
    }

    // A command that sets the absolute view yaw (degrees) of `who`.
    UserCmd face(int who, float yaw, int forward, int side = 0, int up = 0, int buttons = 0) const {
        const PlayerState* ps = server->player_state(who);
        return host::make_move(forward, side, up, buttons, -short_to_degrees(ps->delta_angles[0]),
                               yaw - short_to_degrees(ps->delta_angles[1]));
    }

    // Shooter runs at target with attack held, aiming all the time, until
    // target dies or the shooter scores (a level end respawns the dead at
    // once), or the frame budget runs out. Bullets fly at whole-degree
    // angles, so the shooter closes in to 250 units to be sure of hitting.
    // Returns the frames it took, -1 on failure.
    long shoot_until_dead(int shooter, int target, long budget = 600) {
        int score = client(shooter)->resp.score;
        auto done = [&] { return ent(target)->health <= 0 || client(shooter)->resp.score > score; };
        for (long f = 0; f < budget; ++f) {
            if (done()) return f;
            float range = VectorLength(ent(target)->origin - ent(shooter)->origin);
            server->set_move(shooter, aim_at(shooter, target, button_attack, range > 250 ? 300 : 0));
            if (server->run_frames(1) != 1) return -1;
        }
        return done() ? budget : -1;
    }

    // Runs frames until pred() holds; the frames it took, or -1.
    template <class Pred>
    long run_until(Pred pred, long budget) {
        for (long f = 0; f < budget; ++f) {
            if (pred()) return f;
            if (server->run_frames(1) != 1) return -1;
        }
        return pred() ? budget : -1;
    }

    bool printed_to(int client_number, const std::string& text) const {
        for (const std::string& line : server->prints_to(client_number))
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    // Faults the host reports: errors, undecodable messages, refused calls.
    void expect_clean_host() const {
        EXPECT_FALSE(server->error_happened()) << server->error_text();
        for (const auto* bad : server->find_events<host::BadMessageEvent>())
            ADD_FAILURE() << "bad message at frame " << bad->frame << ": " << bad->reason;
        for (const auto* warning : server->find_events<host::HostWarningEvent>())
            ADD_FAILURE() << "host warning at frame " << warning->frame << ": " << warning->text;
    }

    support::ScratchGame scratch;
    std::unique_ptr<host::Server> server;
};

}  // namespace integ
