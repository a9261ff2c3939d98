// Bots added, killed and removed through the real host with the module
// linked in, so a test both sees what the host sees and reads the records.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bots/bots.h"
#include "core/core.h"
#include "items/items.h"
#include "log/log.h"
#include "player/player.h"
#include "server.h"
#include "shared/shared.h"
#include "world/world.h"
#include "support/support.h"

namespace bottest {

using Settings = std::vector<std::pair<std::string, std::string>>;

// One line per section: every pick is certain.
inline const char* one_line_chat =
    "[greetings]\nHello.\n"
    "[kills]\nGot you, %s!\n"
    "[team kills]\nSorry, %s.\n"
    "[own deaths]\nOops, says %s.\n";

// Each test gets its own scratch game directory and its own host. The module is linked into the
// test program, so its globals (g_edicts, game, players) are read directly, and what they hold
// belongs to the level loaded last. Call start() before sv(), printed() or console_count(), which
// use the server pointer unchecked.
class BotTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.ok());
    }
    void TearDown() override {
        stop();
    }
    // Both start() and TearDown() come through here, so it must also work with no server:
    // resetting an empty pointer does nothing.
    void stop() {
        server.reset();
        sl_CloseLogFile(&gi);
    }

    // Ends the previous server first, so a loop can call it once per case; a reference kept from
    // an earlier call is then dead. The caller's settings are forced after the "dntg" default, so
    // a test can override it, and before the map loads, so the level starts with them.
    host::Server& start(const std::string& map, const Settings& settings = {}, bool expect_ok = true) {
        stop();
        host::ServerOptions options;
        options.basedir = scratch.path();
        options.entry_point = GetGameAPI;
        server = std::make_unique<host::Server>(options);
        server->force_cvar("dntg", "0");
        for (const auto& [name, value] : settings) server->force_cvar(name, value);
        // With expect_ok false a failed load is left for the test to examine. EXPECT is used
        // because ASSERT cannot appear in a function that returns a value.
        bool loaded = server->load_map(map);
        if (expect_ok) {
            EXPECT_TRUE(loaded) << server->console_text() << server->error_text();
        }
        return *server;
    }

    void write_chat(const std::string& text) { write_game_file("botchat.txt", text); }
    void write_game_file(const std::string& relative, const std::string& text) {
        std::filesystem::path path = std::filesystem::path(scratch.path()) / "ravok" / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    // A failed ASSERT here returns from this helper alone; the test is marked failed but its body
    // goes on.
    void sv(const std::string& args) { ASSERT_TRUE(server->server_command(args)) << server->error_text(); }

    static Edict* ent(int n) { return g_edicts + n; }
    // Client numbers start at 1, as entity numbers do, while the clients array starts at 0: client
    // 5 is game.clients[4].
    static Client* client(int n) { return game.clients + (n - 1); }
    // The null check must come before the std::string is built, since building one from a null
    // pointer is undefined.
    static bool is_bot(int n) { return ent(n)->inuse && ent(n)->classname && std::string(ent(n)->classname) == "bot"; }

    // The slots come back in ascending order, so tests can compare them, and the names built from
    // them, with a fixed list.
    std::vector<int> bot_slots() const {
        std::vector<int> found;
        for (int n = 1; n <= game.maxclients; ++n)
            if (is_bot(n)) found.push_back(n);
        return found;
    }
    std::vector<std::string> bot_names() const {
        std::vector<std::string> names;
        for (int n : bot_slots()) names.push_back(client(n)->pers.netname);
        return names;
    }
    // Texts printed to one client at one print level, joined.
    std::string printed(int n, int level) const {
        std::string text;
        for (auto* e : server->find_events<host::ClientPrintEvent>())
            if (e->client == n && e->level == level) text += e->text;
        return text;
    }
    int console_count(const std::string& text) const {
        int count = 0;
        const std::string& all = server->console_text();
        // The search resumes one character after each hit, so overlapping matches count too.
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++count;
        return count;
    }

    // Stands an entity at a point facing a yaw.
    static void place(int n, vec3 spot, float yaw) {
        Edict* e = ent(n);
        e->origin = spot;
        e->angles = {0, yaw, 0};
        e->client->v_angle = e->angles;
        // The movement state keeps positions as 16-bit eighths of a unit: 24.5 is stored as 196.
        // It is set along with the origin so the two agree on where the client stands.
        for (int i = 0; i < 3; ++i) e->client->pm_origin[i] = int16_t(spot[i] * 8);
        gi.linkentity(e);
    }
    static void hurt(int victim, Edict* attacker, int damage, int mod) {
        vec3 dir{1, 0, 0};
        // The attacker also serves as the inflictor, and the knockback of 0 keeps the hit from
        // pushing the victim.
        T_Damage(ent(victim), attacker, attacker, dir, ent(victim)->origin, vec3{}, damage, 0, DAMAGE_NO_PROTECTION,
                 mod);
    }

    // Declared before the server so that it is destroyed after it: the server's base directory is
    // inside.
    support::ScratchGame scratch;
    std::unique_ptr<host::Server> server;
};

}  // namespace bottest
