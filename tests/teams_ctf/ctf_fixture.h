// The bundled capture-the-flag map run by the real host with the module
// linked in: players join sides, walk onto flags and die, and the test reads
// the records, the broadcasts and the match log that follow.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "core/core.h"
#include "items/items.h"
#include "log/log.h"
#include "player/player.h"
#include "server.h"
#include "teams/teams.h"
#include "world/world.h"
#include "support/support.h"

namespace ctftest {

using Settings = std::initializer_list<std::pair<const char*, const char*>>;

inline const vec3 red_flag_spot{-896, 0, 24};
inline const vec3 blue_flag_spot{896, 0, 24};

class CtfTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/ctf_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch = pattern;
    }
    void TearDown() override {
        stop();
        std::error_code ec;
        std::filesystem::remove_all(scratch, ec);
    }
    void stop() {
        server.reset();
        sl_CloseLogFile(&gi);
    }

    // ctfbase with "ctf" 1; the settings are set before the module loads.
    host::Server& start(Settings settings = {}, const std::string& level_text = "") {
        stop();
        server = support::linked_server("", {{"dntg", "0"}});
        server->force_cvar("ctf", "1");
        server->force_cvar("start_invulnerable_time", "0");
        for (const auto& [name, value] : settings) server->force_cvar(name, value);
        bool loaded = level_text.empty() ? server->load_map("ctfbase") : server->load_level_text("ctftest", level_text);
        EXPECT_TRUE(loaded) << server->console_text() << server->error_text();
        return *server;
    }
    // Match log records go to a file of this test.
    std::string log_path() const { return scratch + "/StdLog.log"; }
    Settings::value_type log_on() { return {"stdlogfile", "1"}; }
    std::string log_text() const {
        std::ifstream in(log_path(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // A player that connects (held out of the game to choose) and joins a side
    // through the join menu's action.
    int join(const std::string& name, int side) {
        int n = server->connect(name);
        EXPECT_NE(n, 0) << server->console_text();
        server->run_frames(1);
        if (side) CTFJoinTeam(ent(n), side);
        server->run_frames(1);
        EXPECT_FALSE(server->error_happened()) << server->error_text();
        return n;
    }

    static Edict* ent(int n) { return g_edicts + n; }
    static Client* cl(int n) { return ent(n)->client; }
    static int& score(int n) { return cl(n)->resp.score; }
    static int& holds(int n, const ItemDef* flag) { return cl(n)->pers.inventory[item_index(flag)]; }

    // Moves a player (both its entity and its movement state) and lets one
    // frame of movement run, which touches whatever lies there.
    void place(int n, vec3 where, int frames = 1) {
        Edict* e = ent(n);
        e->origin = where;
        for (int i = 0; i < 3; ++i) {
            cl(n)->pm_origin[i] = to_eighths(where[i]);
            cl(n)->pm_velocity[i] = 0;
        }
        e->velocity = {};
        gi.linkentity(e);
        if (frames) server->run_frames(frames);
    }
    // Parks a player far from both bases (in the middle hall, out of sight of
    // the flags behind the block) so it touches nothing.
    void park(int n, float y) { place(n, {0, y, 25}, 0); }

    // The flag entity standing at a base (never a dropped copy).
    static Edict* base_flag(int side) {
        const char* cls = side == CTF_TEAM1 ? "item_flag_team1" : "item_flag_team2";
        for (Edict* e = G_Find(nullptr, FOFS(classname), cls); e; e = G_Find(e, FOFS(classname), cls))
            if (!(e->spawnflags & DROPPED_ITEM)) return e;
        return nullptr;
    }
    static Edict* dropped_flag(int side) {
        const char* cls = side == CTF_TEAM1 ? "item_flag_team1" : "item_flag_team2";
        for (Edict* e = G_Find(nullptr, FOFS(classname), cls); e; e = G_Find(e, FOFS(classname), cls))
            if (e->spawnflags & DROPPED_ITEM) return e;
        return nullptr;
    }

    bool console_has(const std::string& text) const { return server->console_contains(text); }
    // How often one client was sent this text since the events were last cleared.
    int times_told(int n, const std::string& text) const {
        int count = 0;
        for (const std::string& s : server->prints_to(n)) count += s == text;
        return count;
    }

    std::string scratch;
    std::unique_ptr<host::Server> server;
};

}  // namespace ctftest
