// dmhost as operators run it, with the real module and the bundled data:
// options, exit statuses, standard output against standard error, the
// console commands, level hooks, signals, and files kept out of the data.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "host_test_support.h"
#include "world.h"

// Starts the built dmhost program as a child process and checks its exit status, its two output
// streams and the files it leaves behind. The dmhost() helper builds a shell command, sends each
// stream to a file in a temporary directory and reads both back once the process has ended. Tests
// that need a terminal, delayed input or a signal build their own command, because the helper
// blocks until the child exits. The last test runs no child and calls the level parser directly.
// The variable declared here is handed to posix_spawn in the signal test, so the child gets the
// same environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Reads the file as raw bytes. A file that cannot be opened gives an empty string, which the
// signal test relies on while it polls for a log that may not exist yet.
std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A temporary directory of its own for each object, removed with its contents when the object goes
// out of scope. Anything needed from it must be read before then.
struct Scratch {
    fs::path dir;
    Scratch() {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/ravok-cli-XXXXXX";
        dir = mkdtemp(name) ? name : "";
    }
    ~Scratch() {
        // With an error code passed in, a failed removal is not thrown as a filesystem error out
        // of the destructor.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

struct HostRun {
    // Stays -1 when the child did not exit by itself, for example when a signal ended it, so it
    // cannot be mistaken for an exit status.
    int status = -1;
    std::string out, err;
};

// dmhost in `cwd` with a shell-quoted argument string; standard output and
// standard error kept apart.
HostRun dmhost(const std::string& arguments, const fs::path& cwd = fs::temp_directory_path(),
           const std::string& input = "") {
    Scratch files;
    // The paths are put in single quotes so that blanks in them survive, while the arguments go in
    // as they are for the shell to split. A test that needs a blank inside one argument must quote
    // it itself.
    std::string command = "cd '" + cwd.string() + "' && '" RAVOK_DMHOST_PATH "' " + arguments + " >'" +
                          (files.dir / "out").string() + "' 2>'" + (files.dir / "err").string() + "'";
    if (!input.empty()) {
        // The stream is a temporary that closes at the end of this statement, so the whole input
        // is on disk before the command starts. With empty input the child keeps the standard
        // input of the test process.
        std::ofstream(files.dir / "in") << input;
        command += " <'" + (files.dir / "in").string() + "'";
    }
    HostRun run;
    int status = system(command.c_str());
    // system returns a wait status, from which the exit code may be taken only after WIFEXITED has
    // confirmed a normal exit.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = read_all(files.dir / "out");
    run.err = read_all(files.dir / "err");
    return run;
}

bool contains(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(DmhostCommandLine, OptionsAnywhereAndExitStatuses) {
    // The rows show three outcomes: 0 for a run that finished, 1 for a run stopped by a console
    // command that failed, and 2 for a command line that was refused. With --keep-going the same
    // failed connect still reports its error but ends with 0. In the last row quit takes effect
    // before the second wait, so the summary says 2 frames and not 7.
    const struct {
        const char* arguments;
        int status;
        const char* in_out;  // expected on standard output ("" = anything)
        const char* in_err;  // expected on standard error ("" = nothing at all)
    } cases[] = {
        {"--frames=5 +map box", 0, "frames 5, fps", ""},
        {"+map box --frames 7", 0, "frames 7, fps", ""},
        {"+map box +wait 3 --seed=4 +status", 0, "map box, frame 3\n", ""},
        {"--version", 0, "dmhost 0.1.0\n", ""},
        {"--help", 0, "--each-level LINE", ""},
        {"--bogus +map box", 2, "", "dmhost: The following argument was not expected: --bogus\n"},
        {"--frames", 2, "", "dmhost: --frames needs a value N\n"},
        {"--frames -3 +map box", 2, "", "--frames: \"-3\" is not a whole number 0 or more"},
        {"box", 2, "", "unexpected word \"box\""},
        {"--basedir /nonexistent/ravok +map box", 2, "", "dmhost: no data directory /nonexistent/ravok\n"},
        {"--game nosuch +map box", 2, "", "no game directory \"nosuch\" in "},
        {"--script missing.cfg", 2, "", "dmhost: cannot open script "},
        {"+map nosuch", 1, "", "map: no map \"nosuch\"; the maps are: arena box changelevel ctfbase"},
        {"+map BOX.lvl --frames 2", 0, "Starting Map: box\n", ""},
        {"+map Arena --frames 2", 0, "Starting Map: arena\n", ""},
        {"+sv addbots 2", 1, "", "sv addbots: no level is running"},
        {"+map box +sv addbots two", 1, "", "sv addbots: no bot added: the count \"two\" is not a number above 0"},
        {"+map box +sv killbot nobody", 1, "", "sv killbot: no bot named \"nobody\""},
        {"+map box +connect al +connect AL", 1, "", "connect: the name \"AL\" is taken by client 1"},
        {"--keep-going +map box +connect al +connect AL --frames 2", 0, "frames 2, fps",
         "connect: the name \"AL\" is taken by client 1"},
        {"+map box +stauts", 1, "", "unknown command \"stauts\"; did you mean \"status\"?"},
        {"+map box +set fraglimt 5", 1, "", "set: no setting \"fraglimt\"; did you mean \"fraglimit\"?"},
        {"+map box +wait 2 +quit +wait 5", 0, "frames 2, fps", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        HostRun run = dmhost(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        EXPECT_TRUE(contains(run.out, c.in_out)) << run.out;
        if (*c.in_err)
            EXPECT_TRUE(contains(run.err, c.in_err)) << run.err;
        else
            EXPECT_EQ(run.err, "");
        // Errors are never mixed into the game output.
        EXPECT_FALSE(contains(run.out, "dmhost:")) << run.out;
        // A run that failed before any frame prints no frame summary.
        if (c.status == 1) {
            // The run must say on standard error why it stopped, and must not print a summary of
            // zero frames as if it had played.
            EXPECT_FALSE(contains(run.out, "frames 0, fps")) << run.out;
            EXPECT_TRUE(contains(run.err, "dmhost: stopped: ")) << run.err;
        }
    }
}

// Files named on the command line are found although the host works in its
// home; "exec" reads from where dmhost started.
TEST(DmhostCommandLine, RelativePathsAreResolvedAtStartUp) {
    Scratch here;
    // The nested file has to run in the middle of this one: 2 frames here plus 3 from more.cfg
    // make the frame 5 that status reports. If exec were put off until the end, status would
    // report frame 2.
    std::ofstream(here.dir / "first.cfg") << "wait 2\nexec more.cfg\nstatus\n";
    std::ofstream(here.dir / "more.cfg") << "// the second file\nwait 3\n";
    HostRun run = dmhost("+map box --script first.cfg", here.dir);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "map box, frame 5\n")) << run.out;

    HostRun broken = dmhost("+map box +exec nothere.cfg", here.dir);
    EXPECT_EQ(broken.status, 1);
    // The message gives the full path, which shows the name was resolved against the directory
    // dmhost was started in.
    EXPECT_TRUE(contains(broken.err, "exec: cannot open " + (here.dir / "nothere.cfg").string())) << broken.err;
}

TEST(DmhostConsole, HelpSettingsMapsSayAndKick) {
    // The order of the lines matters. The time limit is set before a level exists, the client
    // limit after one is running, and both players are kicked before the second status. No line
    // waits, so the whole script plays out at frame 0.
    const std::string script =
        "help\n"
        "help kick\n"
        "set timelimit 7\n"
        "map box\n"
        "set timelimit\n"
        "set maxclients 3\n"
        "cvarlist time\n"
        "serverinfo\n"
        "maps\n"
        "connect al\n"
        "sv addbots 1 1 0 Fred male/major\n"
        "say hello all\n"
        "status\n"
        "kick Fred\n"
        "kick al\n"
        "status\n";
    HostRun run = dmhost("--script -", fs::temp_directory_path(), script);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string& out = run.out;
    // Every command of the table, with its usage.
    for (const char* usage : {"help [COMMAND]", "set NAME [VALUE]", "cvarlist [PREFIX]", "serverinfo", "map NAME",
                              "maps", "sv COMMAND [ARGS...]", "say TEXT", "kick CLIENT", "exec FILE", "status",
                              "dump entities | dump configstrings", "quit"})
        EXPECT_TRUE(contains(out, usage)) << usage;
    EXPECT_TRUE(contains(out, "usage: kick CLIENT\n  remove a player or a bot (needs a level)\n")) << out;
    EXPECT_TRUE(contains(out, "\"timelimit\" is \"7\" --S--\n")) << out;
    // The client limit cannot change under a running level, so the new value is only announced
    // here and the server info below still reports 8.
    EXPECT_TRUE(contains(out, "maxclients will be changed for the next level.\n"));
    // The prefix "time" matches a single setting, which the closing count confirms.
    EXPECT_TRUE(std::regex_search(out, std::regex("--S-- timelimit +\"7\"\n1 settings"))) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex("\nmaxclients +8\n"))) << "server info";
    EXPECT_TRUE(contains(out, "\narena\nbox\nchangelevel\nctfbase\n")) << "maps";
    // The broadcast is expected twice, once as the server's own line and once as the line al
    // received.
    EXPECT_TRUE(contains(out, "console: hello all\n[al] console: hello all\n")) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex("  1 al +frags 0 health 100 time 0:00 origin .*\n"))) << out;
    // Fred's spawn telefragged al: a bot's frag shows.
    EXPECT_TRUE(std::regex_search(out, std::regex(" Fred +frags 1 health 100 time 0:00 origin .*\\(bot\\)\n")));
    EXPECT_TRUE(contains(out, "Fred disconnected")) << out;
    // The shutdown banner follows straight after the status heading, which leaves no room for a
    // client row. Matching the two together proves that the list is empty.
    EXPECT_TRUE(contains(out, "[al] al disconnected\nmap box, frame 0\n====")) << "nobody is left: " << out;
}

// On a terminal: line editing with history (the up arrow brings back the
// last line), and a failed line does not end the session.
TEST(DmhostConsole, TerminalLinesHaveHistoryAndSurviveMistakes) {
    // The trial run matters as well as the file check, because script can be installed where no
    // terminal can be opened.
    if (!fs::exists("/usr/bin/script") || system("script -qec true /dev/null </dev/null >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no script(1) that can make a terminal here";
    Scratch home, files;
    // The escape sequence is the up arrow, and the newline after it runs the recalled line. The
    // sleep holds the pipe open for a second after the last line, so the input does not end while
    // the session is still working through it.
    std::string command = "(printf 'map box\\nstauts\\nstatus\\n\\033[A\\nquit\\n'; sleep 1) | script -qec \"'"
                          RAVOK_DMHOST_PATH "' --homedir '" + home.dir.string() +
                          "' --script -\" /dev/null >'" + (files.dir / "tty").string() + "' 2>&1";
    int status = system(command.c_str());
    std::string tty = read_all(files.dir / "tty");
    ASSERT_TRUE(WIFEXITED(status)) << tty;
    // A pipeline reports the status of its last command, and script -e passes on the status of the
    // program it ran, so this is dmhost's own. It is 0 although one line failed, where a batch run
    // would end with 1.
    EXPECT_EQ(WEXITSTATUS(status), 0) << tty;
    EXPECT_TRUE(contains(tty, "unknown command \"stauts\"; did you mean \"status\"?")) << tty;
    // One count comes from the typed status line and one from the recalled line.
    EXPECT_EQ(count_of(tty, "map box, frame 0"), 2u) << "the recalled line ran again: " << tty;
    EXPECT_TRUE(contains(tty, "] ")) << "the prompt";
    EXPECT_TRUE(contains(tty, "frames 0, fps")) << tty;
}

// Capture the flag: the join menu as rows, the bots' sides and the captures.
TEST(DmhostConsole, MenusAsRowsAndTeamsInCaptureTheFlag) {
    // The ctf setting comes before the map so that the level starts in that mode. The client joins
    // before the bots and picks no side, so its menu is still there to be dumped.
    HostRun run = dmhost("+set ctf 1 +map ctfbase +connect al +sv addbots 2 +wait 2 +dump layout al +status");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "layout 1:\n  [inventory]\n  Capture the Flag\n")) << run.out;
    EXPECT_TRUE(contains(run.out, "\n  > Join Red Team\n    (0 players)\n  Join Blue Team\n")) << run.out;
    // This pattern and the next each need a bot on their own side, so two bots placed on the same
    // team would fail the test.
    EXPECT_TRUE(std::regex_search(run.out, std::regex(" frags 0 health 100 time 0:00 team BLUE origin .*\\(bot\\)\n")));
    EXPECT_TRUE(std::regex_search(run.out, std::regex(" frags 0 health 100 time 0:00 team RED origin .*\\(bot\\)\n")));
    EXPECT_TRUE(contains(run.out, "\ncaptures RED 0 BLUE 0\n"));
}

// The rotation of the README: bots only (one spectator camera presses the key
// that ends each intermission), kept at four bots by the level hook.
TEST(DmhostLevels, EachLevelHookKeepsBotsAcrossARotation) {
    // At a tenth of a second per frame, 3000 frames are 300 seconds, which leaves room for several
    // levels of one minute each. The hook options are in quotes because each must reach dmhost as
    // one argument.
    HostRun run = dmhost(
        "--frames 3000 --quiet --each-level 'sv addbots 4' --each-level '-cmd observer camera 1' "
        "+set timelimit 1 +map arena +connect observer +move observer 0 0 0 128 +sv ml dm +sv ml 1 +status");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "frames 3000, fps")) << run.out;
    // The positions of the two announcements are kept so that the order of the rotation can be
    // compared, and not just the presence of both maps.
    size_t box = run.out.find("Starting Map: box\n");
    size_t spawns = run.out.find("Starting Map: spawns\n");
    ASSERT_NE(box, std::string::npos) << run.out;
    ASSERT_NE(spawns, std::string::npos);
    EXPECT_LT(box, spawns);
    // Four bots on every level: four on arena, box and spawns.
    EXPECT_GE(count_of(run.out, "entered the game\n"), 12u);
    // Only the text from the third level onwards is searched, so bots that connected on earlier
    // maps cannot satisfy this count.
    EXPECT_GE(count_of(run.out.substr(spawns), " connected\n"), 4u);
    // With --quiet no broadcast comes twice.
    EXPECT_FALSE(contains(run.out, "[observer] Timelimit hit.")) << run.out;
    // The line must still appear in its plain form; the check above would also pass if quiet mode
    // had dropped it altogether.
    EXPECT_TRUE(contains(run.out, "Timelimit hit.\n"));
}

// Bots' frags and health come from the game, not from their empty stats;
// the JSON status and summary parse.
TEST(DmhostLevels, StatusShowsBotsScoresAndJsonParses) {
    HostRun run = dmhost("--json +map arena +sv addbots 6 +wait 1500 +status");
    ASSERT_EQ(run.status, 0) << run.err;
    nlohmann::json status, summary;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        // Lines that do not begin with a brace are skipped, so ordinary text may stand between the
        // records. A line that does begin with one must parse, or the parser throws and the test
        // fails.
        if (line.empty() || line[0] != '{') continue;
        nlohmann::json j = nlohmann::json::parse(line);
        if (j.contains("status")) status = j["status"];
        if (j.contains("summary")) summary = j["summary"];
    }
    ASSERT_TRUE(status.is_object()) << run.out;
    EXPECT_EQ(status["map"], "arena");
    EXPECT_EQ(status["frame"], 1500);
    ASSERT_EQ(status["clients"].size(), 6u);
    int frags = 0, alive = 0;
    for (const auto& c : status["clients"]) {
        EXPECT_TRUE(c["bot"].get<bool>());
        // 1500 frames at 0.1 seconds are 150 seconds, so each bot must have been there since the
        // first frame. The tolerance is half a frame.
        EXPECT_NEAR(c["seconds"].get<double>(), 150.0, 0.05);
        frags += c["frags"].get<int>();
        // Bots may be dead at the moment of the status line, so the test asks for one living bot
        // and not for six.
        if (c["health"].get<int>() > 0) ++alive;
    }
    EXPECT_GT(frags, 0) << status.dump();
    EXPECT_GT(alive, 0);
    EXPECT_EQ(summary["frames"], 1500);
}

TEST(DmhostLevels, EventsShowFlashesSoundsAndEffects) {
    HostRun run = dmhost("--events +map arena +sv addbots 3 +wait 300");
    ASSERT_EQ(run.status, 0) << run.err;
    // The number of the frame and of the entity vary with play, so the pattern fixes only the
    // shape of the line and the kind of flash.
    EXPECT_TRUE(std::regex_search(run.out, std::regex("event \\d+ flash login entity \\d+ \\(\\w+\\) at \\("))) << run.out;
    EXPECT_TRUE(std::regex_search(run.out, std::regex("event \\d+ sound \"[^\"]+\\.wav\" entity \\d+ at \\(")));
    HostRun json = dmhost("--events --json +map arena +sv addbots 3 +wait 300");
    ASSERT_EQ(json.status, 0);
    size_t flashes = 0;
    std::istringstream lines(json.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("{\"", 0) != 0) continue;
        nlohmann::json j = nlohmann::json::parse(line);
        // The default value lets records without an event key, such as the summary, pass through
        // without being counted.
        if (j.value("event", "") == "flash") ++flashes;
    }
    // Three bots are added, so at least three flashes are expected; what kind they are is not
    // checked here.
    EXPECT_GE(flashes, 3u);
}

// The progress line is due a second after the start: lines that arrive
// later make the frames that print it.
TEST(DmhostLevels, LongBatchRunsReportProgressOnStandardError) {
    Scratch files;
    // The pause of 1.3 seconds is longer than the progress interval of 1 second, so the line is
    // already due when the first of the ten frames runs. The other nine are expected to finish
    // well within the next second, which is why exactly one line is compared.
    std::string command = "(printf 'map box\\nconnect al\\n'; sleep 1.3; printf 'wait 10\\n') | '" RAVOK_DMHOST_PATH
                          "' --progress 1 --script - >'" + (files.dir / "out").string() + "' 2>'" +
                          (files.dir / "err").string() + "'";
    ASSERT_EQ(system(command.c_str()), 0);
    std::string out = read_all(files.dir / "out"), err = read_all(files.dir / "err");
    EXPECT_EQ(err, "dmhost: frame 1, level time 0.1 s, map box, leader al (0 frags)\n") << err;
    EXPECT_FALSE(contains(out, "dmhost: frame")) << "progress stays off standard output";
    HostRun quiet_run = dmhost("--progress 0 +map box --frames 5");
    EXPECT_EQ(quiet_run.err, "");
}

// SIGTERM (and SIGINT) stop the frames, shut the game down (the match log
// gets its end record) and print the summary.
TEST(DmhostSignals, TerminateShutsDownCleanly) {
    // Each signal gets its own process, home and log, so nothing written in the first round can
    // satisfy the second.
    for (int signal_number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal_number);
        Scratch home, files;
        // The shell's exec replaces the shell with dmhost, so the process id from posix_spawn
        // belongs to dmhost and the signal reaches it directly. Without it the signal could end
        // just the shell.
        std::string command = "exec '" RAVOK_DMHOST_PATH "' --realtime --homedir '" + home.dir.string() +
                              "' +set stdlogfile 1 +map box +sv addbots 2 >'" + (files.dir / "out").string() +
                              "' 2>'" + (files.dir / "err").string() + "' </dev/null";
        pid_t pid = 0;
        const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
        ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
        // Wait for frames to run (the log's first records), then stop it.
        fs::path log = home.dir / "StdLog.log";
        // Polls up to 100 times at 50 ms, about 5 seconds in all, and goes on even if the record
        // never appears; the checks below then fail.
        for (int i = 0; i < 100 && read_all(log).find("GameStart") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The start record alone does not prove that a frame has run, and the summary must show at
        // least one, so play gets a little longer.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(pid, signal_number);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        // The process must exit by itself with 128 plus the signal number, which is 143 for
        // SIGTERM and 130 for SIGINT. Being killed by the signal would already have failed the
        // WIFEXITED check.
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal_number);
        std::string out = read_all(files.dir / "out"), err = read_all(files.dir / "err");
        EXPECT_TRUE(contains(out, "==== Shutdown Ravok Deathmatch ====\n")) << out;
        EXPECT_TRUE(std::regex_search(out, std::regex("\nframes [1-9]\\d*, fps "))) << out;
        EXPECT_TRUE(contains(err, "stopped by signal")) << err;
        std::string records = read_all(log);
        ASSERT_FALSE(records.empty());
        // The search starts at the second last character to step over the newline that ends the
        // log. It finds the newline before the last record, and adding 1 gives that record's first
        // character.
        std::string last = records.substr(records.rfind('\n', records.size() - 2) + 1);
        EXPECT_EQ(last.rfind("\t\tGameEnd\t\t\t", 0), 0u) << records;
    }
}

// The home gets the written files and reaches the data through links; the
// data directory is left as it was.
TEST(DmhostFiles, WrittenFilesGoToTheHomeNotTheData) {
    Scratch home;
    // Directory order is not specified, so the names are sorted before two listings are compared.
    // Only paths are listed: a file that appears or vanishes shows up, but changed contents do
    // not.
    auto listing = [](const fs::path& dir) {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(dir)) names.push_back(e.path().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    // The canonical path has no links or dot parts, so it can be compared directly with the link
    // targets read below.
    const fs::path data = fs::canonical(fs::path(RAVOK_DMHOST_PATH).parent_path() / "data");
    std::vector<std::string> before = listing(data);
    HostRun run = dmhost("--homedir '" + home.dir.string() +
                     "' +set stdlogfile 1 +map box +sv addbots 2 +wait 50");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(listing(data), before) << "nothing is written into the data";
    EXPECT_TRUE(fs::exists(home.dir / "StdLog.log"));
    // This has to be a real directory in the home, since anything written through a link would
    // land in the data.
    EXPECT_TRUE(fs::is_directory(home.dir / "ravok/nodes"));
    EXPECT_TRUE(fs::is_symlink(home.dir / "ravok/maps"));
    EXPECT_TRUE(fs::is_symlink(home.dir / "ravok/botchat.txt"));
    EXPECT_EQ(fs::read_symlink(home.dir / "ravok/maplists"), data / "ravok/maplists");

    // A file the home holds itself wins over the data's; a stale link is renewed.
    fs::remove(home.dir / "ravok/motd.txt");
    // Whatever stood under this name had to be removed first: opening a link for writing would
    // follow it and overwrite the data's own file.
    std::ofstream(home.dir / "ravok/motd.txt") << "Home message\n";
    fs::remove(home.dir / "ravok/maplists");
    // The target does not exist, so the second run can load its map list only if it points this
    // link back at the data.
    fs::create_symlink("/nonexistent/maplists", home.dir / "ravok/maplists");
    // The same home is used again on purpose, because the test is about what a second start does
    // with the entries it finds there.
    HostRun again = dmhost("--homedir '" + home.dir.string() + "' +map box +connect al +sv ml dm");
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(contains(again.out, "[al center] Home message\n")) << again.out;
    EXPECT_TRUE(contains(again.out, "3 map(s) loaded.")) << again.out;
    EXPECT_EQ(fs::read_symlink(home.dir / "ravok/maplists"), data / "ravok/maplists");
}

TEST(LevelFile, AByteOrderMarkIsAccepted) {
    host::Level plain, marked;
    std::string error;
    ASSERT_TRUE(host::parse_level(host_test::box_level, "box.lvl", plain, error)) << error;
    // The three bytes are the UTF-8 byte order mark, put in front of the same level text that was
    // parsed above.
    EXPECT_TRUE(host::parse_level(std::string("\xEF\xBB\xBF") + host_test::box_level, "box.lvl", marked, error))
        << error;
    // Equal entity text shows that the mark was dropped and not carried along into what the module
    // would be given.
    EXPECT_EQ(marked.entity_text, plain.entity_text);
}

}  // namespace
