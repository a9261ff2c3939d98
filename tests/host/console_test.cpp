// The dmhost console grammar: every command, and errors that change nothing.
#include <gtest/gtest.h>

#include "core/protocol.h"
#include "host_test_support.h"

using host::Server;
using namespace host_test;

namespace {

struct ConsoleTest : ::testing::Test {
    std::unique_ptr<Server> server = fake_server_with_level();
    int alice = 0;
    void SetUp() override {
        alice = server->connect("Alice");
        ASSERT_EQ(alice, 1);
        // Forward 10, side 20, up 30, buttons 1, pitch 5 and yaw 90 stay in force for later
        // frames, and both tests below read their effects back.
        ASSERT_TRUE(server->execute("move Alice 10 20 30 1 5 90"));
        server->clear_console();
    }
};

TEST_F(ConsoleTest, BadLinesPrintAClearErrorAndChangeNothing) {
    // A null message marks the case whose full text depends on which maps are found; it is checked
    // by its opening words instead of by an exact match.
    const struct {
        const char* line;
        const char* message;
    } cases[] = {
        {"foo bar", "unknown command \"foo\" (\"help\" lists the commands)\n"},
        {"stauts", "unknown command \"stauts\"; did you mean \"status\"?\n"},
        {"move Alice x 0 0", "move: bad number \"x\"\n"},
        {"move Alice 1 2 3 4 5 9y", "move: bad number \"9y\"\n"},
        {"move Alice 1 2 3 256", "move: bad buttons \"256\"\n"},
        {"move Alice 1 2", "usage: move CLIENT FORWARD SIDE UP [BUTTONS [PITCH YAW]]\n"},
        {"move Nobody 1 2 3", "move: no client \"Nobody\"\n"},
        {"move 3 1 2 3", "move: client 3 is not a connected player\n"},
        {"set onlyname", "set: no setting \"onlyname\"\n"},
        {"set a b c", "usage: set NAME [VALUE]\n"},
        {"wait soon", "wait: bad number \"soon\"\n"},
        {"wait -3", "wait: bad number \"-3\"\n"},
        {"disconnect 9", "disconnect: no client \"9\"\n"},
        {"cmd Alice", "usage: cmd CLIENT TEXT...\n"},
        {"userinfo Bob \\name\\B", "userinfo: no client \"Bob\"\n"},
        {"dump nonsense", "usage: dump entities | dump configstrings | dump client CLIENT | dump layout CLIENT [raw]\n"},
        {"map ../../etc/passwd", "map: bad map name \"../../etc/passwd\"\n"},
        {"map nosuchmap", nullptr},
        {"connect", "usage: connect NAME [USERINFO]\n"},
        {"connect Bad\\Name", "connect: bad name \"Bad\\Name\"\n"},
        {"sv", "usage: sv COMMAND [ARGS...]\n"},
    };
    // Two of the bad lines are wait commands, and this count shows that neither of them ran a
    // frame.
    long frames = server->frames_run();
    for (const auto& c : cases) {
        server->clear_console();
        EXPECT_FALSE(server->execute(c.line)) << c.line;
        if (c.message)
            EXPECT_EQ(server->console_text(), c.message) << c.line;
        else
            EXPECT_TRUE(server->console_contains("map: no map \"nosuchmap\"; the maps are: arena box ")) << server->console_text();
    }
    EXPECT_EQ(server->frames_run(), frames);
    // The refused map lines must be turned down before the running level is given up.
    EXPECT_EQ(server->map_name(), "box");
    EXPECT_TRUE(server->level_running());
    EXPECT_EQ(server->cvar_string("onlyname"), "");
    EXPECT_TRUE(server->is_human(alice));
    // The movement command set before the bad lines is still the one sent.
    ASSERT_EQ(server->run_frames(1), 1);
    // The module copies the command's buttons into stat 14, so 1 means that neither the refused
    // "256" nor the half-valid move lines replaced the first command.
    EXPECT_EQ(server->player_state(alice)->stats[14], 1);
    EXPECT_NEAR(server->player_state(alice)->viewangles.y, 90, 0.01);
}

TEST_F(ConsoleTest, CommandsDoWhatTheySay) {
    EXPECT_TRUE(server->execute("set hostname \"Ravok server\""));
    EXPECT_EQ(server->cvar_string("hostname"), "Ravok server");
    EXPECT_TRUE(server->execute("# a comment line"));
    EXPECT_TRUE(server->execute(""));

    EXPECT_TRUE(server->execute("connect Bob \\msg\\1\\skin\\female/athena"));
    // The name is added after the keys the operator typed, which keep their order.
    EXPECT_EQ(server->userinfo(2), "\\msg\\1\\skin\\female/athena\\name\\Bob");
    // The new name counts at once: the cmd line below finds the client as Robert.
    EXPECT_TRUE(server->execute("userinfo 2 \\name\\Robert"));
    EXPECT_TRUE(server->console_contains("fake ClientUserinfoChanged 2 \\name\\Robert"));
    EXPECT_TRUE(server->execute("cmd Robert wave 1"));
    EXPECT_TRUE(server->console_contains("fake ClientCommand 2 argc 2 argv0 [wave] argv1 [1]"));

    long before = server->frames_run();
    EXPECT_TRUE(server->execute("wait 3"));
    EXPECT_EQ(server->frames_run(), before + 3);

    server->clear_console();
    EXPECT_TRUE(server->execute("status"));
    // Three frames at forward 10 move Alice 3 x 10 x 0.01 = 0.3 along x. The frags column shows
    // stat 14, where the module stores the buttons, hence 1.
    EXPECT_TRUE(server->console_contains("  1 Alice           frags 1 health 100 time 0:00 origin (0.3 0.0 0.0)\n"))
        << server->console_text();
    EXPECT_TRUE(server->console_contains("  2 Robert          frags 0 health 100"));

    server->clear_console();
    EXPECT_TRUE(server->execute("dump client Alice"));
    EXPECT_TRUE(server->console_contains("client 1 Alice\n"));
    EXPECT_TRUE(server->console_contains("  stats 0 100 0 0 0 0 0 0 0 0 0 0 0 0 1 0"));

    server->clear_console();
    EXPECT_TRUE(server->execute("dump entities"));
    EXPECT_TRUE(server->console_contains("   0 model 0 origin (0.0 0.0 0.0)")) << server->console_text();

    // A centre print is not a layout, so the layout dump below must still say "(none)".
    EXPECT_TRUE(server->execute("sv centre 1 hello"));
    server->clear_console();
    EXPECT_TRUE(server->execute("dump configstrings"));
    EXPECT_EQ(server->console_text(), "") << "the stand-in sets none";
    EXPECT_TRUE(server->execute("dump layout 1"));
    EXPECT_EQ(server->console_text(), "layout 1: (none)\n");

    EXPECT_TRUE(server->execute("disconnect Robert"));
    EXPECT_FALSE(server->is_human(2));
    EXPECT_FALSE(server->quit_requested());
    EXPECT_TRUE(server->execute("quit"));
    EXPECT_TRUE(server->quit_requested());
}

// Capture-the-flag status: the captures each side made, counted from the
// announcements (the side named is the one whose flag was taken).
TEST_F(ConsoleTest, StatusCountsCapturesInCaptureTheFlag) {
    ASSERT_TRUE(server->execute("set ctf 1"));
    ASSERT_TRUE(server->execute("sv echo \"Alice captured the BLUE flag!\""));
    ASSERT_TRUE(server->execute("sv echo \"Bob captured the RED flag!\""));
    ASSERT_TRUE(server->execute("sv echo \"Alice captured the BLUE flag!\""));
    // This line breaks off the announcement's wording after "flag", so it must not be counted.
    ASSERT_TRUE(server->execute("sv echo \"Carol captured the BLUE flag, almost\""));
    server->clear_console();
    ASSERT_TRUE(server->execute("status"));
    // The two lines that name BLUE score for RED and the one that names RED scores for BLUE.
    EXPECT_TRUE(server->console_contains("captures RED 2 BLUE 1\n")) << server->console_text();
    // A new level starts from nothing.
    ASSERT_TRUE(server->load_level_text("box", host_test::box_level));
    server->clear_console();
    ASSERT_TRUE(server->execute("status"));
    EXPECT_TRUE(server->console_contains("captures RED 0 BLUE 0\n")) << server->console_text();
}

}  // namespace
