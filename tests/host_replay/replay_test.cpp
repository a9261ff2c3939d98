// dmhost --save-inputs and --replay: a run given again from its input file
// prints the same output and writes the same match log; a file made with
// another module build, a broken file, or a replay that cannot follow its
// file is reported and fails.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "server.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Everything but the closing timing line, which measures the run.
std::string without_timing(const std::string& out) {
    size_t last = out.rfind("frames ");
    return last == std::string::npos ? out : out.substr(0, last);
}

struct Result {
    int status = -1;
    std::string out, err;
};

// A scratch copy of the data tree: the match log lands in it.
class Replay : public ::testing::Test {
protected:
    void SetUp() override {
        for (std::string* dir : {&first, &second}) {
            *dir = host::make_scratch_basedir(RAVOK_DATA_DIR);
            ASSERT_FALSE(dir->empty());
            fs::remove(fs::path(*dir) / "StdLog.log");
        }
        inputs = (fs::path(first) / "inputs.txt").string();
    }
    void TearDown() override {
        fs::remove_all(first);
        fs::remove_all(second);
    }

    // dmhost with arguments in a data tree, standard input from `input`
    // (a shell command line, "" for none), which may watch the output as it
    // comes in the file "out.txt" there.
    Result dmhost(const std::string& basedir, const std::string& arguments, const std::string& input = "") {
        fs::path dir(basedir);
        fs::remove(dir / "status.txt");
        std::string command = "cd '" + basedir + "' && " + (input.empty() ? "" : "(" + input + ") | ") +
                              "{ '" RAVOK_DMHOST_PATH "' --basedir '" + basedir + "' --homedir '" + basedir + "/home' " + arguments +
                              " 2>stderr.txt" + (input.empty() ? " </dev/null" : "") +
                              "; echo $? >status.txt; } | tee out.txt";
        Result run;
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return run;
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
        pclose(pipe);
        std::string status = read_file(dir / "status.txt");
        if (!status.empty()) run.status = std::stoi(status);
        run.err = read_file(dir / "stderr.txt");
        return run;
    }

    // The match log is written in the run's home.
    std::string log_of(const std::string& basedir) { return read_file(fs::path(basedir) / "home" / "StdLog.log"); }

    std::string first, second, inputs;
};

// Bots and two scripted players on two levels: moves changed part way,
// chat, a userinfo change, a disconnect and a return, a level change.
constexpr const char* match_script = R"(set stdlogfile 1
set timelimit 2
map arena
sv addbots 4
connect Alice \skin\female/athena
connect Bob
move Alice 300 0 0 1 0 45
move Bob 300 -150 0 1 0 225
wait 400
cmd Alice say hello there
)" "cmd Alice say 100%\tsure\n" R"(move Alice 0 300 0 1 10 90
userinfo Bob \name\Bobby\skin\male/grunt
wait 200
disconnect Bobby
wait 150
connect Carol
move Carol -200 100 0 1 0 180
wait 250
status
map box
sv addbots 2
wait 300
dump entities
status
quit
)";

TEST_F(Replay, MatchReplaysToTheSameOutputAndLog) {
    write_file(fs::path(first) / "match.cfg", match_script);
    Result original = dmhost(first, "--seed 5 --script match.cfg --save-inputs '" + inputs + "'");
    ASSERT_EQ(original.status, 0) << original.out << original.err;
    std::string file = read_file(inputs);
    EXPECT_NE(file.find("\n@400 cmd Alice say hello there\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\n@400 cmd Alice say 100%25%09sure\n"), std::string::npos) << "escaped: " << file;
    EXPECT_NE(file.find("\n@600 disconnect Bobby\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\nseed 5\n"), std::string::npos) << file;
    EXPECT_TRUE(std::regex_search(file, std::regex("\nend 1300\n$"))) << file;

    Result replay = dmhost(second, "--replay '" + inputs + "'");
    ASSERT_EQ(replay.status, 0) << replay.err;
    EXPECT_EQ(replay.err, "");
    EXPECT_EQ(without_timing(replay.out), without_timing(original.out));
    std::string log = log_of(first);
    EXPECT_EQ(log_of(second), log);

    // The match was a real one, and the log's date and time are the host
    // clock the input file carries, not the moment of the replay.
    EXPECT_NE(log.find("\tKill\t"), std::string::npos) << log;
    EXPECT_NE(log.find("\t\tMap\tThe Box\n"), std::string::npos);
    std::smatch clock;
    ASSERT_TRUE(std::regex_search(file, clock, std::regex("\nclock (\\d+)\n")));
    time_t local = time_t(std::stoll(clock[1]));
    tm parts{};
    gmtime_r(&local, &parts);
    char expected[64];
    strftime(expected, sizeof expected, "\t\tLogDate\t%d %b %Y\n\t\tLogTime\t%H:%M:%S\n", &parts);
    EXPECT_NE(log.find(expected), std::string::npos) << log;
}

TEST_F(Replay, TheLogShowsTheClockOfTheInputFile) {
    Result original = dmhost(first, "--save-inputs '" + inputs + "' +set stdlogfile 1 +map box +wait 20 +quit");
    ASSERT_EQ(original.status, 0) << original.err;
    std::string file = read_file(inputs);
    std::regex clock_line("\nclock \\d+\n");
    ASSERT_TRUE(std::regex_search(file, clock_line)) << file;
    write_file(fs::path(second) / "inputs.txt", std::regex_replace(file, clock_line, "\nclock 1000000000\n"));
    Result replay = dmhost(second, "--replay inputs.txt");
    ASSERT_EQ(replay.status, 0) << replay.err;
    EXPECT_NE(log_of(second).find("\t\tLogDate\t09 Sep 2001\n\t\tLogTime\t01:46:40\n"), std::string::npos)
        << log_of(second);
}

// A live server: console lines arrive from standard input while frames run
// at their pace, so the frame each ran at is known only from the file.
TEST_F(Replay, LiveServerLinesReplayAtTheirFrames) {
    Result original = dmhost(first, "--realtime --script - --save-inputs '" + inputs + "'",
                          // Alice comes once frames are seen to run, however slow the start.
                          "echo 'set stdlogfile 1'; echo 'map arena'; echo 'sv addbots 3'; "
                          "until grep -q 'map arena, frame [1-9]' out.txt 2>/dev/null; do echo status; sleep 0.2; done; "
                          "echo 'connect Alice'; echo 'move Alice 300 0 0 1 0 90'; sleep 0.7; echo status; "
                          "sleep 0.3; echo quit");
    ASSERT_EQ(original.status, 0) << original.out << original.err;
    std::string file = read_file(inputs);
    EXPECT_NE(file.find("\nrealtime 1\n"), std::string::npos) << file;
    EXPECT_TRUE(std::regex_search(file, std::regex("\n@[1-9]\\d* connect Alice\n"))) << file;

    Result replay = dmhost(second, "--replay '" + inputs + "'");
    ASSERT_EQ(replay.status, 0) << replay.err;
    EXPECT_EQ(without_timing(replay.out), without_timing(original.out));
    EXPECT_EQ(log_of(second), log_of(first));
}

TEST_F(Replay, AnotherModuleBuildIsRefused) {
    Result original = dmhost(first, "--save-inputs '" + inputs + "' +map box +sv addbots 2 +wait 50 +quit");
    ASSERT_EQ(original.status, 0) << original.err;
    // The same module with one byte more: a different build.
    fs::path module = fs::path(second) / "game.so";
    write_file(module, read_file(RAVOK_MODULE_PATH) + std::string(1, '\0'));
    Result replay = dmhost(second, "--module '" + module.string() + "' --replay '" + inputs + "'");
    EXPECT_EQ(replay.status, 1);
    EXPECT_NE(replay.err.find("was made with another module build"), std::string::npos) << replay.err;
    EXPECT_EQ(replay.out, "") << "nothing ran";
}

TEST_F(Replay, ReplayThatCannotFollowItsFileIsReported) {
    Result original = dmhost(first, "--save-inputs '" + inputs + "' +map box +wait 30 +status +quit");
    ASSERT_EQ(original.status, 0) << original.err;
    // The replay's data tree has lost the map.
    fs::remove(fs::path(second) / "ravok" / "maps" / "box.lvl");
    Result replay = dmhost(second, "--replay '" + inputs + "'");
    EXPECT_EQ(replay.status, 1);
    EXPECT_NE(replay.err.find("diverged: line"), std::string::npos) << replay.err;
    EXPECT_NE(replay.err.find("ran at frame 30, but the replay is at frame 0"), std::string::npos) << replay.err;
}

// The file keeps a digest of the run's output: a replay that reaches every
// frame but prints something else (here: another seed, other bots) says so.
TEST_F(Replay, OutputThatDiffersFromTheRunsIsReported) {
    Result original = dmhost(first, "--seed 3 --save-inputs '" + inputs + "' +map box +sv addbots 3 +wait 100 +status +quit");
    ASSERT_EQ(original.status, 0) << original.err;
    std::string file = read_file(inputs);
    EXPECT_TRUE(std::regex_search(file, std::regex("\noutput sha256 [0-9a-f]{64}\nend 100\n$"))) << file;
    write_file(fs::path(second) / "inputs.txt", std::regex_replace(file, std::regex("\nseed 3\n"), "\nseed 4\n"));
    Result replay = dmhost(second, "--replay inputs.txt");
    EXPECT_EQ(replay.status, 1);
    EXPECT_NE(replay.err.find("diverged: its output differs from the run's"), std::string::npos) << replay.err;
    EXPECT_NE(without_timing(replay.out), without_timing(original.out));
}

TEST_F(Replay, BadInputFilesAndOptionsFailWithTheirReason) {
    Result original = dmhost(first, "--save-inputs '" + inputs + "' +map box +quit");
    ASSERT_EQ(original.status, 0) << original.err;
    const std::string good = read_file(inputs);
    const std::string module_line = good.substr(good.find("module"), good.find('\n', good.find("module")) -
                                                                      good.find("module") + 1);
    struct Case {
        const char* name;
        std::string text;
        const char* reason;
    };
    const Case cases[] = {
        {"empty", "", "empty file"},
        {"not an input file", "set stdlogfile 1\n", ":1: not an input file"},
        {"no build named", "ravok-inputs 1\nseed 1\n@0 map box\n", "no module record"},
        {"unknown record", "ravok-inputs 1\n" + module_line + "speed 2\n", ":3: unknown record \"speed\""},
        {"bad frame", "ravok-inputs 1\n" + module_line + "@x map box\n", ":3: bad frame \"@x\""},
        {"frames going back", "ravok-inputs 1\n" + module_line + "@5 map box\n@4 status\n", ":4: frame 4 comes before"},
        {"bad escape", "ravok-inputs 1\n" + module_line + "@0 say 100%\n", ":3: bad %-escape"},
        {"after the end", "ravok-inputs 1\n" + module_line + "end 0\n@0 status\n", ":4: records after the end"},
        {"bad output digest", "ravok-inputs 1\n" + module_line + "output sha256 12\n", ":3: the output must be named"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(fs::path(second) / "bad.txt", c.text);
        Result replay = dmhost(second, "--replay bad.txt");
        EXPECT_EQ(replay.status, 2);
        EXPECT_NE(replay.err.find(c.reason), std::string::npos) << replay.err;
        EXPECT_EQ(replay.out, "");
    }
    for (const char* extra : {"--seed 3", "+map arena", "--frames 10", "--save-inputs other.txt"}) {
        SCOPED_TRACE(extra);
        Result replay = dmhost(second, "--replay '" + inputs + "' " + extra);
        EXPECT_EQ(replay.status, 2);
        EXPECT_NE(replay.err.find("--replay takes"), std::string::npos) << replay.err;
    }
    Result missing = dmhost(second, "--replay nosuchfile.txt");
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("nosuchfile.txt\""), std::string::npos) << missing.err;
}

}  // namespace
