// Level flow through the host: an intermission begun at level time 0 is an
// intermission, a server with only bots leaves it by itself, and every level
// start resets the capture counts whoever changed the level.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/protocol.h"
#include "core/records.h"
#include "log/log.h"
#include "server.h"
#include "teams/teams.h"

extern "C" GameExports* GetGameAPI(HostImports* imports);

namespace {

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::unique_ptr<host::Server> start_box() {
    host::ServerOptions options;
    options.module_path = RAVOK_MODULE_PATH;
    auto server = std::make_unique<host::Server>(options);
    server->force_cvar("dmflags", "524288");
    server->force_cvar("dntg", "0");
    EXPECT_TRUE(server->load_map("box")) << server->console_text();
    return server;
}

TEST(LevelFlow, AnIntermissionBegunAtLevelTimeZeroHolds) {
    auto server = start_box();
    int alice = server->connect("alice");
    ASSERT_NE(alice, 0);
    // No frame has run: the level time is 0 when the level ends.
    ASSERT_TRUE(server->server_command("nextmap"));
    server->set_move(alice, host::make_move(300, 0, 0, 0, 0, 0));
    server->run_frames(20);
    const PlayerState* ps = server->player_state(alice);
    ASSERT_NE(ps, nullptr);
    EXPECT_EQ(ps->pm_type, move_frozen) << "the player was left in the level";
    EXPECT_EQ(count_of(server->console_text(), "Starting Map: box"), 1u) << "a key before 5 s left the level";

    // After 5 s a key leaves it, once.
    server->run_frames(35);
    server->set_move(alice, host::make_move(0, 0, 0, 128, 0, 0));
    server->run_frames(5);
    EXPECT_EQ(count_of(server->console_text(), "Starting Map: box"), 2u) << server->console_text();
    EXPECT_FALSE(server->error_happened()) << server->error_text();
}

TEST(LevelFlow, ABotsOnlyServerLeavesTheIntermissionAfterItsFiveSeconds) {
    auto server = start_box();
    ASSERT_TRUE(server->server_command("addbots 2"));
    server->run_frames(20);
    ASSERT_TRUE(server->server_command("nextmap"));
    server->run_frames(45);
    EXPECT_EQ(count_of(server->console_text(), "Starting Map: box"), 1u) << "left before its 5 s";
    server->run_frames(20);
    EXPECT_EQ(count_of(server->console_text(), "Starting Map: box"), 2u) << server->console_text();
    EXPECT_FALSE(server->error_happened()) << server->error_text();
}

TEST(LevelFlow, APersonKeepsTheIntermissionUntilAKey) {
    auto server = start_box();
    ASSERT_NE(server->connect("alice"), 0);
    ASSERT_TRUE(server->server_command("addbots 1"));
    server->run_frames(5);
    ASSERT_TRUE(server->server_command("nextmap"));
    server->run_frames(150);
    EXPECT_EQ(count_of(server->console_text(), "Starting Map: box"), 1u);
}

TEST(LevelFlow, EveryLevelStartResetsTheCaptureCounts) {
    host::ServerOptions options;
    options.entry_point = GetGameAPI;
    {
        host::Server server(options);
        server.force_cvar("ctf", "1");
        ASSERT_TRUE(server.load_map("ctfbase")) << server.console_text();
        ctfgame.team1_captures = 3;
        ctfgame.team2_captures = 1;
        // The host changes the level itself, without the module's level exit.
        ASSERT_TRUE(server.load_map("ctfbase"));
        EXPECT_EQ(ctfgame.team1_captures, 0);
        EXPECT_EQ(ctfgame.team2_captures, 0);
    }
    sl_CloseLogFile(&gi);  // the linked module outlives its host
}

}  // namespace
