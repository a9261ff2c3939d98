// The foundation as the host meets it: the built module's dependencies and
// table, exceptions stopped at the module boundary, the match log written
// over a whole module life, and the end of a level while an intermission
// already runs.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

#include "core/core_fixture.h"
#include "world/world.h"

using coretest::CoreTest;

namespace {

// Collects the bracketed name of each NEEDED line that readelf prints: "(NEEDED) Shared library:
// [libc.so.6]" adds "libc.so.6". The set is empty both when the pipe cannot open and when readelf
// prints nothing usable.
std::set<std::string> needed_libraries(const char* path) {
    std::set<std::string> names;
    std::string command = std::string("readelf -d ") + path;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return names;
    char line[512];
    std::regex needed(R"(\(NEEDED\).*\[(.*)\])");
    while (fgets(line, sizeof line, pipe)) {
        std::cmatch m;
        // The match points into line, which the next fgets overwrites; inserting makes a string of
        // its own first.
        if (std::regex_search(line, m, needed)) names.insert(m[1]);
    }
    pclose(pipe);
    return names;
}

TEST(BuiltModule, NeedsOnlyTheStandardLibrariesAndStartsThroughTheHost) {
    // libgcc_s is the unwinder that libstdc++ itself needs.
    const std::set<std::string> allowed = {"libstdc++.so.6", "libm.so.6", "libc.so.6", "libgcc_s.so.1"};
    std::set<std::string> needed = needed_libraries(RAVOK_MODULE_PATH);
    // An empty set would pass the loop below without a single comparison.
    ASSERT_FALSE(needed.empty()) << "readelf found nothing in " << RAVOK_MODULE_PATH;
    for (const std::string& name : needed) {
#ifdef __SANITIZE_ADDRESS__
        // A sanitizer build also needs the sanitizers' runtimes.
        if (name.rfind("libasan.so", 0) == 0 || name.rfind("libubsan.so", 0) == 0) continue;
#endif
        EXPECT_TRUE(allowed.count(name)) << "game.so needs " << name;
    }

    std::string scratch = host::make_scratch_basedir(RAVOK_DATA_DIR);
    ASSERT_FALSE(scratch.empty());
    {
        // The inner block destroys the server, and with it the loaded module, before the scratch
        // directory is removed.
        host::ServerOptions options;
        options.basedir = scratch;
        options.module_path = RAVOK_MODULE_PATH;
        host::Server s(options);
        s.force_cvar("maxclients", "6");
        s.force_cvar("maxentities", "64");
        std::string error;
        ASSERT_TRUE(s.load_module(&error)) << error;
        EXPECT_EQ(s.exports()->apiversion, 3);
        EXPECT_EQ(s.exports()->edict_size, 968);
        // Six client slots and the world make seven entities before a level is loaded.
        EXPECT_EQ(s.exports()->num_edicts, 7);
        EXPECT_EQ(s.exports()->max_edicts, 64);
    }
    std::error_code ec;
    // The error_code form reports a failed removal without throwing, so cleanup alone cannot fail
    // the test.
    std::filesystem::remove_all(scratch, ec);
}

// Stands in for a game function that fails; the exception has to be caught inside the module and
// not unwind into the host.
void throwing_think(Edict*) { throw std::runtime_error("boom"); }

TEST_F(CoreTest, AnExceptionInsideAFrameBecomesAHostError) {
    host::Server& s = start();
    ASSERT_TRUE(s.load_level_text("room", coretest::room_level));
    Edict* ent = G_Spawn();
    ent->think = throwing_think;
    // A frame lasts 0.1 s, so the think falls due in the one frame run below.
    ent->nextthink = level.time + 0.1f;
    s.run_frames(1);
    ASSERT_TRUE(s.error_happened());
    // The text joins the export that was running with the exception's what().
    EXPECT_EQ(s.error_text(), "G_RunFrame: internal failure: boom");
}

// "\t\tLogDate\t..." and "\t\tLogTime\t..." hold the clock; everything else
// is compared as it is.
std::string without_clock(std::string text) {
    // Only a line of the exact form is replaced. A date or time written in another layout stays in
    // the text and makes the comparison fail.
    text = std::regex_replace(text, std::regex("\t\tLogDate\t[0-9]{2} [A-Z][a-z]{2} [0-9]{4}\n"), "\t\tLogDate\tD\n");
    return std::regex_replace(text, std::regex("\t\tLogTime\t[0-9]{2}:[0-9]{2}:[0-9]{2}\n"), "\t\tLogTime\tT\n");
}

// Binary mode keeps the line breaks as written. A file that cannot be opened gives an empty
// string, which then fails against the expected log.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(CoreTest, MatchLogOverAModuleLife) {
    // The log lies in the base directory itself, not in the game directory below it where
    // write_game_file puts its files.
    std::filesystem::path log = std::filesystem::path(scratch.path()) / "StdLog.log";
    std::filesystem::remove(log);
    host::Server& s = start({{"stdlogfile", "1"}, {"dmflags", "4"}});
    ASSERT_TRUE(s.load_level_text("room", coretest::room_level));
    s.run_frames(5);
    // The second load replaces a running level without ending it, so the first level has no
    // GameEnd record in the expected text.
    ASSERT_TRUE(s.load_level_text("room", coretest::room_level));
    s.run_frames(3);
    // The shutdown has to come before the file is read, since it writes the last record. Its time
    // is 0.3 because the second level began again at 0 and ran three frames of 0.1 s.
    s.shutdown();

    const std::string header = "\t\tStdLog\t1.2\n\t\tPatchName\travok\n\t\tLogDate\tD\n\t\tLogTime\tT\n"
                               "\t\tLogDeathFlags\t4\n";
    // The header once per opened file, a map and a start record per level,
    // one end record at shutdown.
    EXPECT_EQ(without_clock(read_file(log)), header +
                                                 "\t\tMap\tTest Room\n\t\tGameStart\t\t\t0.0\n"
                                                 "\t\tMap\tTest Room\n\t\tGameStart\t\t\t0.0\n"
                                                 "\t\tGameEnd\t\t\t0.3\n");
}

TEST_F(CoreTest, MatchLogOffCreatesNoFile) {
    std::filesystem::path log = std::filesystem::path(scratch.path()) / "StdLog.log";
    std::filesystem::remove(log);
    host::Server& s = start();
    ASSERT_TRUE(s.load_level_text("room", coretest::room_level));
    s.run_frames(2);
    s.shutdown();
    EXPECT_FALSE(std::filesystem::exists(log));
}

TEST_F(CoreTest, EndingALevelDuringTheIntermissionKeepsTheChosenMap) {
    // The first entry differs from the map being played and has both flags set: "12" means ctf 1
    // and lightsoff 2. A later change of choice would show in the name or in the settings.
    write_game_file("maplists/three.txt", "spawns 12\nbox 00\nsingle_spawn 01\n");
    host::Server& s = start();
    ASSERT_TRUE(s.load_map("box"));
    s.run_frames(1);
    ASSERT_TRUE(s.server_command("ml three"));
    ASSERT_TRUE(s.server_command("ml 1"));
    ASSERT_NE(level.intermissiontime, 0.0f);
    ASSERT_STREQ(level.changemap, "spawns");
    // Counted once the intermission runs, so an entity spawned by a repeated level end would raise
    // the number.
    int slots = s.exports()->num_edicts;

    for (const char* command : {"nextmap", "ml 2", "ml 1"}) {
        ASSERT_TRUE(s.server_command(command));
        EXPECT_STREQ(level.changemap, "spawns") << command;
        // The index must not move on to box, entry 1, while spawns is still the map to load.
        EXPECT_LE(maplist.current, 0) << command;
        EXPECT_EQ(s.cvar_string("ctf"), "1") << command << ": the settings of the map that loads next";
        EXPECT_EQ(s.cvar_string("lightsoff"), "2") << command;
        EXPECT_EQ(s.exports()->num_edicts, slots) << command << ": no changelevel target is spawned";
    }
}

}  // namespace
