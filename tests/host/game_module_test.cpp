// The host with the real game module and the bundled maps, and the dmhost
// program as operators run it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/protocol.h"
#include "host_test_support.h"

using host::Server;

namespace {

struct DmhostRun {
    int status = -1;
    std::string output;
};

// The arguments reach a shell as they stand, so a caller must quote a value that holds spaces, as
// in +connect "Big Al". A script travels through a temporary file because a pipe opened for
// reading carries only the child's output.
DmhostRun run_dmhost(const std::string& arguments, const std::string& input = "") {
    std::string command = std::string(RAVOK_DMHOST_PATH) + " " + arguments + " 2>&1";
    std::string script;
    if (!input.empty()) {
        char name[] = "/tmp/ravok-script-XXXXXX";
        // mkstemp overwrites the X characters in place, so the array must be writable and holds
        // the real path only after this call.
        int fd = mkstemp(name);
        if (fd >= 0) {
            FILE* f = fdopen(fd, "w");
            fputs(input.c_str(), f);
            // Closing flushes the buffered text and closes fd as well, so the whole script is on
            // disk before the child opens it.
            fclose(f);
            script = name;
            command = std::string(RAVOK_DMHOST_PATH) + " " + arguments + " --script - < " + script + " 2>&1";
        }
    }
    DmhostRun run;
    FILE* pipe = popen(command.c_str(), "r");
    // The status is still -1 here, which matches none of the exit codes the tests expect.
    if (!pipe) return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    int status = pclose(pipe);
    // pclose gives a wait status, not an exit code. A child ended by a signal has no exit code and
    // is reported as -1, so a crash cannot pass for 0, 1 or 2.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (!script.empty()) std::remove(script.c_str());
    return run;
}

struct GameModule : ::testing::Test {
    std::string basedir = host::make_scratch_basedir(RAVOK_DATA_DIR);
    void TearDown() override {
        // With an error code argument remove_all reports a failure instead of throwing out of
        // TearDown.
        std::error_code ec;
        if (!basedir.empty()) std::filesystem::remove_all(basedir, ec);
    }
    host::ServerOptions options() const {
        host::ServerOptions o;
        o.basedir = basedir;
        o.module_path = RAVOK_MODULE_PATH;
        return o;
    }
};

TEST_F(GameModule, RunsABundledMapWithAPlayer) {
    ASSERT_FALSE(basedir.empty());
    Server server(options());
    ASSERT_TRUE(server.load_map("arena")) << server.console_text();
    EXPECT_TRUE(server.console_contains("====          InitGame          ===="));
    EXPECT_EQ(server.configstring(slot_level_name), "Ravok Arena");
    EXPECT_EQ(server.run_frames(20), 20);
    EXPECT_FALSE(server.error_happened()) << server.error_text();
    int alice = server.connect("Alice");
    // Client slots count from 1, so the first player on an empty server gets 1.
    EXPECT_EQ(alice, 1) << server.console_text();
    server.set_move(alice, host::make_move(300, 0, 0));
    EXPECT_EQ(server.run_frames(20), 20);
    EXPECT_FALSE(server.error_happened()) << server.error_text();
    EXPECT_GT(server.memory_stats().by_tag[tag_game].blocks, 0);
}

TEST_F(GameModule, DmhostRunsAMatchAndSummarises) {
    DmhostRun run = run_dmhost("--basedir " + basedir + " --frames 30 +set fraglimit 5 +map arena");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("====          InitGame          ===="), std::string::npos) << run.output;
    ASSERT_FALSE(run.output.empty());
    // The final line end goes first, so that rfind finds the one before the last line: "a\nb\n"
    // becomes "a\nb", then "b". With no line end left, npos + 1 wraps to 0 and the whole text is
    // kept.
    std::string last = run.output.substr(0, run.output.size() - 1);
    last = last.substr(last.rfind('\n') + 1);
    long frames = 0;
    EXPECT_TRUE(host_test::is_summary_line(last, &frames)) << run.output;
    EXPECT_EQ(frames, 30);
}

TEST_F(GameModule, DmhostStopsAtAFailedLineUnlessToldToKeepGoing) {
    // Two lines fail, then two frames run and status reports them. Frame 2 in the output shows
    // that the script went on after both failures.
    const std::string script = "map arena\nfrobnicate\nmove 1 x 0 0\nwait 2\nstatus\nquit\nwait 5\n";
    DmhostRun run = run_dmhost("--keep-going --basedir " + basedir, script);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("unknown command \"frobnicate\""), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("move: bad number \"x\"\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("map arena, frame 2\n"), std::string::npos) << "quit stops the script: " << run.output;

    DmhostRun stopped = run_dmhost("--basedir " + basedir, script);
    EXPECT_EQ(stopped.status, 1) << stopped.output;
    EXPECT_NE(stopped.output.find("dmhost: stopped: standard input: \"frobnicate\" failed"), std::string::npos)
        << stopped.output;
    EXPECT_EQ(stopped.output.find("move: bad number"), std::string::npos) << "no line after the failed one ran";
    EXPECT_EQ(stopped.output.find("frames 0, fps"), std::string::npos) << "no summary after a failed start";
}

TEST(Dmhost, ModuleErrorAndRefusalEndABatchRunWithFailure) {
    std::string fake = host_test::fake_module("good");
    // The error is raised by the sv line, so the wait after it must not run and the exit status
    // must be 1.
    DmhostRun error = run_dmhost("--module " + fake + " +map box +sv error +wait 5");
    EXPECT_EQ(error.status, 1) << error.output;
    EXPECT_NE(error.output.find("ERROR: fake failure 7\n"), std::string::npos) << error.output;
    EXPECT_EQ(error.output.find("frames 0, fps"), std::string::npos) << "no summary after a failed start: " << error.output;
    EXPECT_NE(error.output.find("dmhost: stopped: the game stopped with an error: fake failure 7"), std::string::npos)
        << error.output;

    DmhostRun refused = run_dmhost("--module " + host_test::fake_module("badversion") + " +map box");
    EXPECT_EQ(refused.status, 1) << refused.output;
    EXPECT_NE(refused.output.find("interface version 4, expected 3"), std::string::npos) << refused.output;

    // A command line that cannot be parsed exits with 2, which sets it apart from a run that
    // started and failed with 1.
    DmhostRun options = run_dmhost("--frames many");
    EXPECT_EQ(options.status, 2);
    EXPECT_NE(options.output.find("dmhost: --frames: \"many\" is not a whole number 0 or more\n"), std::string::npos)
        << options.output;
}

TEST(Dmhost, PrintsToClientsAreTaggedWithTheirNames) {
    std::string fake = host_test::fake_module("good");
    DmhostRun run = run_dmhost("--module " + fake + " +map box +connect \"Big Al\" +sv centre 1 \"look up\" +status");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("[Big Al] welcome 1\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("[Big Al center] look up\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("  1 Big Al"), std::string::npos) << run.output;
}

}  // namespace
