// The host runtime on the stand-in module: loader, console variables,
// errors, queued commands, clients and the frame loop.
#include <gtest/gtest.h>

#include <cstring>

#include "core/protocol.h"
#include "host_test_support.h"

using host::Server;
using namespace host_test;

namespace {

TEST(Loader, RefusesWrongVersionOrRecordSizeWithAClearMessage) {
    struct Case {
        const char* variant;
        bool loads;
        std::string message;
    };
    const Case cases[] = {
        {"good", true, ""},
        {"badversion", false, ": interface version 4, expected 3"},
        {"badsize", false, ": entity record size 900, expected 968"},
    };
    for (const Case& c : cases) {
        Server server(fake_options(c.variant));
        std::string error;
        EXPECT_EQ(server.load_module(&error), c.loads) << c.variant;
        EXPECT_EQ(server.module_loaded(), c.loads) << c.variant;
        if (!c.loads) {
            EXPECT_EQ(error, "refusing module " + fake_module(c.variant) + c.message);
            EXPECT_TRUE(server.console_contains(error));
            // The level text itself is good, as other tests load it, so the failure comes from the
            // module alone.
            EXPECT_FALSE(server.load_level_text("box", box_level)) << "a refused module runs no level";
        } else {
            EXPECT_TRUE(server.console_contains("fake Init maxclients 4"));
        }
    }
    // No library exists for this variant, which takes the loader down its other failure path: a
    // file that cannot be opened instead of one that is refused.
    Server missing(fake_options("nothere"));
    std::string error;
    EXPECT_FALSE(missing.load_module(&error));
    EXPECT_NE(error.find("cannot load module"), std::string::npos) << error;
}

TEST(Loader, ShutdownReleasesTheModulesMemoryAndAReloadStartsFresh) {
    Server server(fake_options());
    ASSERT_TRUE(server.load_level_text("box", box_level));
    EXPECT_EQ(server.memory_stats().by_tag[tag_game].blocks, 2);
    server.shutdown();
    EXPECT_TRUE(server.console_contains("fake Shutdown"));
    // The count covers blocks of every tag, not just the two game blocks seen above.
    EXPECT_EQ(server.memory_stats().blocks, 0);
    // No load_module call comes first: loading a level brings the module back by itself after a
    // shutdown.
    ASSERT_TRUE(server.load_level_text("box", box_level));
    EXPECT_EQ(server.run_frames(2), 2);
}

TEST(ConsoleVars, ValuesSetBeforeTheModuleLoadsAreKept) {
    Server server(fake_options());
    // Both variables are set while no module exists, so the host has to hold them until the module
    // asks for them.
    EXPECT_TRUE(server.execute("set maxclients 2"));
    EXPECT_TRUE(server.execute("set fresh \"1.5 units\""));
    ASSERT_TRUE(server.load_module());
    EXPECT_TRUE(server.console_contains("fake Init maxclients 2"));
    EXPECT_EQ(server.max_clients(), 2);
    ConsoleVar* v = server.find_cvar("maxclients");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->flags, setting_latched | setting_server_info) << "the module's flags are added";
    // atof reads the leading number and stops at the space, so "1.5 units" counts as 1.5 while the
    // text stays whole.
    EXPECT_FLOAT_EQ(server.cvar_value("fresh"), 1.5f) << "value is atof of the text";
    // The module's cvar slot keeps the value and the record's address.
    server.clear_console();
    // The module asks for the variable with 9 as its value, but the 2 already there wins.
    ASSERT_TRUE(server.server_command("cvar maxclients 9 0"));
    EXPECT_TRUE(server.console_contains("cvar maxclients = [2] 2"));
    EXPECT_EQ(server.find_cvar("maxclients"), v);
}

TEST(ConsoleVars, ReadOnlyRefusesSetButNotForceset) {
    Server server(fake_options());
    ASSERT_TRUE(server.load_module());
    ASSERT_EQ(server.cvar_string("dedicated"), "1") << "dedicated hosts pre-set it";
    EXPECT_FALSE(server.execute("set dedicated 0"));
    EXPECT_TRUE(server.console_contains("dedicated is write protected."));
    // The result tells whether the module call ran to its end, not whether the variable changed.
    // The refusal shows only in the value, which is why the next line reads it.
    ASSERT_TRUE(server.server_command("set dedicated 7"));
    EXPECT_EQ(server.cvar_string("dedicated"), "1") << "cvar_set honours read-only too";
    ASSERT_TRUE(server.server_command("forceset dedicated 5"));
    EXPECT_EQ(server.cvar_string("dedicated"), "5");
    EXPECT_FLOAT_EQ(server.cvar_value("dedicated"), 5);
}

TEST(ConsoleVars, LatchedValuesWaitForTheNextLevel) {
    Server server(fake_options());
    ASSERT_TRUE(server.execute("set fake_latched 1"));
    ASSERT_TRUE(server.load_level_text("one", box_level));
    EXPECT_TRUE(server.console_contains("fake SpawnEntities one (")) << server.console_text();
    EXPECT_TRUE(server.console_contains("fake_latched 1")) << "before any level a latched set applies at once";

    server.clear_console();
    // A level has begun by now, so the same command that applied at once above has to wait, and
    // the current value stays 1.
    ASSERT_TRUE(server.execute("set fake_latched 2"));
    EXPECT_TRUE(server.console_contains("fake_latched will be changed for the next level."));
    EXPECT_EQ(server.cvar_string("fake_latched"), "1");
    // A second waiting value replaces the first: 2 is dropped and the next level starts with 3.
    ASSERT_TRUE(server.server_command("set fake_latched 3"));
    EXPECT_EQ(server.cvar_string("fake_latched"), "1") << "the module's cvar_set latches as well";
    server.force_cvar("plain", "x");
    ASSERT_TRUE(server.load_level_text("two", box_level));
    EXPECT_TRUE(server.console_contains("fake_latched 3"));
    EXPECT_EQ(server.cvar_string("fake_latched"), "3");
    // A null latched_string means that no value is waiting. The pending text must be gone once it
    // has been applied.
    EXPECT_EQ(server.find_cvar("fake_latched")->latched_string, nullptr);
}

TEST(ModuleError, StopsTheLevelWithTheTextAndNeverReturns) {
    auto server = fake_server_with_level();
    ASSERT_EQ(server->run_frames(3), 3);
    // False here means that the call was cut short by the error slot. Compare the set command on a
    // read-only variable, which returns true.
    EXPECT_FALSE(server->server_command("error"));
    EXPECT_TRUE(server->console_contains("ERROR: fake failure 7\n"));
    EXPECT_FALSE(server->console_contains("error returned"));
    EXPECT_TRUE(server->error_happened());
    EXPECT_EQ(server->error_text(), "fake failure 7");
    ASSERT_EQ(server->find_events<host::ErrorEvent>().size(), 1u);
    EXPECT_FALSE(server->level_running());
    EXPECT_EQ(server->run_frames(5), 0) << "no frames after an error";
    // Waiting means running frames, so it fails when no level is running.
    EXPECT_FALSE(server->execute("wait 1"));

    ASSERT_TRUE(server->load_level_text("again", box_level)) << "a new level runs again";
    EXPECT_EQ(server->run_frames(2), 2);

    // The extra entity makes the module raise its error while the level is still spawning. The
    // load must then report failure and leave no half-started level running.
    EXPECT_FALSE(server->load_level_text("broken", std::string(box_level) + "{\n\"classname\" \"fail\"\n}\n"));
    EXPECT_TRUE(server->console_contains("ERROR: fake spawn failure in broken"));
    EXPECT_FALSE(server->level_running());
}

TEST(ModuleError, GuardedCallsOfModuleCodeEndAtTheErrorSlot) {
    Server server(fake_options());
    // Static storage lets the lambda below use both names without a capture, so it keeps the plain
    // form of a function taking one void pointer.
    static HostImports table = Server::imports();
    static bool after_error = false;
    auto failing = [](void*) {
        table.error("%s %d\n", "direct", 3);
        // Reached only if the error slot returns to its caller, so a flag still false proves that
        // control left the lambda at the line before.
        after_error = true;
    };
    EXPECT_FALSE(server.guarded_call(failing, nullptr));
    EXPECT_FALSE(after_error);
    EXPECT_EQ(server.error_text(), "direct 3\n");
    // The text already ends its line and gets no second line end. In the test above, "fake failure
    // 7" has none and the console adds it.
    EXPECT_EQ(server.console_text(), "ERROR: direct 3\n");
    int value = 0;
    // A guarded call works again straight after a failed one, and its argument is passed through
    // to the function.
    EXPECT_TRUE(server.guarded_call([](void* p) { *static_cast<int*>(p) = 5; }, &value));
    EXPECT_EQ(value, 5);
}

TEST(QueuedCommands, RunAfterTheCallAndLoadLevels) {
    auto server = fake_server_with_level();
    server->clear_console();
    // The bundled box map, through the module's queue, quoted as ExitLevel writes it.
    ASSERT_TRUE(server->server_command("queue gamemap \"box\""));
    EXPECT_EQ(server->map_name(), "box") << server->console_text();
    ASSERT_EQ(server->find_events<host::QueuedCommandEvent>().size(), 1u);
    EXPECT_TRUE(server->level_running());

    // A ";" does not split a queued line: the whole line names one (missing) map.
    server->clear_console();
    // The quit after the semicolon must not take effect, and the map name looked up is the whole
    // of "box;quit".
    ASSERT_TRUE(server->server_command("queue map box;quit"));
    EXPECT_FALSE(server->quit_requested());
    EXPECT_TRUE(server->console_contains("map: no map \"box;quit\"")) << server->console_text();
}

TEST(Clients, SlotsPrintsRefusalAndDisconnect) {
    auto server = fake_server_with_level();
    int alice = server->connect("Alice");
    ASSERT_EQ(alice, 1);
    EXPECT_TRUE(server->console_contains("fake ClientConnect 1 \\skin\\male/grunt\\name\\Alice"));
    EXPECT_TRUE(server->console_contains("[Alice] welcome 1\n")) << server->console_text();

    // A bot holds slot 2: the next human skips it.
    ASSERT_TRUE(server->server_command("bot 2"));
    // The userinfo sets Carol's message level to 3, which decides below which prints reach her.
    EXPECT_EQ(server->connect("Carol", "\\msg\\3"), 3);
    EXPECT_FALSE(server->is_human(2));
    EXPECT_EQ(server->find_client("botty"), 2);
    // Names are matched without regard to case: "carol" finds Carol, as "botty" finds Botty.
    EXPECT_EQ(server->find_client("carol"), 3);

    server->clear_console();
    EXPECT_EQ(server->connect("Mallory", "\\refuse\\1"), 0);
    EXPECT_TRUE(server->console_contains("connection refused for Mallory: Go away."));
    EXPECT_FALSE(server->console_contains("fake ClientBegin 4"));
    EXPECT_FALSE(server->is_human(4));

    server->clear_console();
    ASSERT_TRUE(server->server_command("print 2 2 \"hello bot\""));
    // The arguments are client, level and text. Level 2 lies below Carol's 3 and is withheld,
    // while the level 3 line after it gets through.
    ASSERT_TRUE(server->server_command("print 3 2 \"below her level\""));
    ASSERT_TRUE(server->server_command("print 3 3 \"chat line\""));
    ASSERT_TRUE(server->server_command("centre 1 \"two\nlines\""));
    // The whole console is compared, so a withheld print that leaked would fail here. A centre
    // print of two lines is tagged on each line.
    EXPECT_EQ(server->console_text(),
              "[Botty] hello bot\n[Carol] chat line\n[Alice center] two\n[Alice center] lines\n");
    auto centre = server->last_event<host::CenterPrintEvent>();
    ASSERT_NE(centre, nullptr);
    EXPECT_EQ(centre->client, 1);
    EXPECT_EQ(server->prints_to(3), std::vector<std::string>{"chat line\n"});

    EXPECT_TRUE(server->set_userinfo(alice, "\\name\\Alicia\\skin\\female/athena"));
    EXPECT_EQ(server->find_client("alicia"), 1);
    EXPECT_TRUE(server->disconnect(alice));
    EXPECT_TRUE(server->console_contains("fake ClientDisconnect 1"));
    // The slot is already empty, so a second disconnect reports failure instead of telling the
    // module twice.
    EXPECT_FALSE(server->disconnect(alice));
    EXPECT_EQ(server->connect("Dave"), 1) << "the freed slot is the lowest again";
}

TEST(FrameLoop, ThinksEveryHumanThenRunsTheFrameWithEventsCleared) {
    auto server = fake_server_with_level();
    int a = server->connect("A");
    int b = server->connect("B");
    // Two clients over four frames make the 8 thinks expected below.
    ASSERT_EQ(server->run_frames(4), 4);
    server->clear_console();
    ASSERT_TRUE(server->server_command("frames"));
    // Two thinks per frame, and the event set by each frame cleared before the next.
    EXPECT_TRUE(server->console_contains("frames 4 last_event 0 thinks 8")) << server->console_text();
    EXPECT_EQ(server->edict(1)->event, 6) << "the event stays readable until the next frame";

    // Only A gets a move. The 3 comes back in A's stats and the 90 as the yaw, while B's stat
    // stays 0, so moves are not shared between slots.
    ASSERT_TRUE(server->set_move(a, host::make_move(100, 0, 0, 3, 0, 90)));
    ASSERT_EQ(server->run_frames(1), 1);
    EXPECT_EQ(server->player_state(a)->stats[14], 3);
    EXPECT_NEAR(server->player_state(a)->viewangles.y, 90, 0.01);
    EXPECT_EQ(server->player_state(b)->stats[14], 0);
    EXPECT_FLOAT_EQ(server->edict(a)->origin.x, 1.0f);

    long frames = 0;
    EXPECT_TRUE(is_summary_line(server->timing_summary(), &frames)) << server->timing_summary();
    // Four frames ran before the move and one after it, and the summary line and the timing record
    // must agree on 5.
    EXPECT_EQ(frames, 5);
    EXPECT_EQ(server->timing().frames, 5);
}

TEST(FrameLoop, StopsAtTheFrameLimit) {
    host::ServerOptions options = fake_options();
    options.max_frames = 10;
    // Two settle frames use up part of the limit of 10, so a request for 100 more frames gets 10 -
    // 2 = 8.
    options.settle_frames = 2;
    Server server(options);
    ASSERT_TRUE(server.load_level_text("box", box_level));
    EXPECT_EQ(server.frames_run(), 2) << "settle frames run at the level start";
    EXPECT_EQ(server.run_frames(100), 8) << "and count towards the limit";
    EXPECT_EQ(server.frames_run(), 10);
}

}  // namespace
