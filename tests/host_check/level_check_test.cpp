// The level check on the bundled maps (they must pass) and on small levels
// holding one mistake each (it must be named, as an error or a warning).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "level_check.h"

// The C linkage must match the definition, or the linker looks for a mangled name. check_options()
// takes the function's address, so the test program has to link the game code itself.
extern "C" GameExports* GetGameAPI(HostImports* imports);

namespace {

// Both tests get their options here, so the bundled maps and the faulty levels are judged against
// the same data directory and game entry point.
host::ServerOptions check_options() {
    host::ServerOptions options;
    options.basedir = RAVOK_DATA_DIR;
    options.entry_point = GetGameAPI;
    return options;
}

// These are bare map names, while the mistake cases hand check_level() a full file path. The list
// is kept by hand, so a new map is covered only once it is added here.
const char* const bundled_maps[] = {"arena", "ctfbase", "box", "single_spawn", "spawns", "items", "water",
                                    "ladder", "stairs", "door", "changelevel", "nextmap"};

TEST(LevelCheck, EveryBundledMapPasses) {
    for (const char* map : bundled_maps) {
        host::LevelCheckReport report = host::check_level(check_options(), map);
        // Only errors are counted, so a bundled map may still draw warnings. EXPECT lets the loop
        // go on to the remaining maps after a failure, and the report text shows what was found.
        EXPECT_EQ(report.errors(), 0) << report.text();
    }
}

// A room with a floor and walls; each case adds its entities after the world.
std::string room(const std::string& world_extra, const std::string& entities) {
    // The extra text lands inside the worldspawn braces, before the boxes, and the entities follow
    // the closing brace. Both must end in a newline to keep the lines apart. The six boxes are
    // floor, ceiling and four walls, each 16 thick, around a space 1024 wide and 512 high with its
    // floor at z 0.
    return "{\n\"classname\" \"worldspawn\"\n" + world_extra +
           "\"_box\" \"-512 -512 -16 512 512 0\"\n\"_box\" \"-512 -512 512 512 512 528\"\n"
           "\"_box\" \"-528 -512 0 -512 512 512\"\n\"_box\" \"512 -512 0 528 512 512\"\n"
           "\"_box\" \"-512 -528 0 512 -512 512\"\n\"_box\" \"-512 512 0 512 528 512\"\n}\n" +
           entities;
}
// A standing player box reaches 24 below its origin, so z 25 leaves it 1 unit clear of the room's
// floor.
const std::string good_spot = "{\n\"classname\" \"info_player_deathmatch\"\n\"origin\" \"0 0 25\"\n}\n";
// Added to nearly every case because a level without one draws a warning of its own, which would
// be a second mistake.
const std::string intermission = "{\n\"classname\" \"info_player_intermission\"\n\"origin\" \"0 0 100\"\n}\n";

struct MistakeCase {
    // Also used as the test's suffix, the temporary directory and the file name, so it must be
    // unique and hold only letters, digits and underscores.
    const char* name;
    std::string level;
    bool error;            // expected as an error (else a warning)
    const char* expected;  // text the finding holds
    // GoogleTest finds this by argument-dependent lookup and prints the case name instead of the
    // struct's raw bytes.
    friend void PrintTo(const MistakeCase& m, std::ostream* os) { *os << m.name; }
};

class LevelCheckMistakes : public ::testing::TestWithParam<MistakeCase> {};

TEST_P(LevelCheckMistakes, IsNamed) {
    const MistakeCase& m = GetParam();
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("ravok-check-" + std::string(m.name));
    std::filesystem::create_directories(dir);
    std::string file = (dir / (std::string(m.name) + ".lvl")).string();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // check_level() opens the file. Binary mode keeps line ends and the byte order mark exactly as
    // given.
    std::ofstream(file, std::ios::binary) << m.level;
    host::LevelCheckReport report = host::check_level(check_options(), file);
    // Cleaning up before the expectation means a failed case leaves no directory behind.
    std::filesystem::remove_all(dir);
    bool found = false;
    // Text and severity must match on the same finding: the right words as a warning do not
    // satisfy a case that expects an error. Other findings are ignored.
    for (const host::CheckFinding& f : report.findings)
        if (f.text.find(m.expected) != std::string::npos && f.error == m.error) found = true;
    EXPECT_TRUE(found) << "expected " << (m.error ? "error" : "warning") << " \"" << m.expected << "\" in:\n"
                       << report.text();
}

// Positions are chosen against the room's floor slab, z -16 to 0. At z 5 the player's feet are at
// -19, inside it; at z -100 the head is at -68, wholly below it. The stuck door is 32 wide with a
// lip of 64. The byte order mark case expects only the ordinary missing-intermission warning,
// which shows that the level was still read.
INSTANTIATE_TEST_SUITE_P(
    Levels, LevelCheckMistakes,
    ::testing::Values(
        MistakeCase{"misspelt_class", room("", intermission + "{\n\"classname\" \"info_player_deatmatch\"\n"
                                                              "\"origin\" \"0 0 25\"\n}\n"),
                    true, "unknown class \"info_player_deatmatch\" (did you mean \"info_player_deathmatch\"?)"},
        MistakeCase{"misspelt_key", room("", intermission + "{\n\"classname\" \"info_player_deathmatch\"\n"
                                                            "\"orign\" \"0 0 25\"\n}\n"),
                    true, "unknown key \"orign\""},
        MistakeCase{"spot_under_floor", room("", intermission + "{\n\"classname\" \"info_player_deathmatch\"\n"
                                                                "\"origin\" \"0 0 -100\"\n}\n"),
                    true, "has no floor below: players fall for ever"},
        MistakeCase{"spot_in_wall", room("", intermission + "{\n\"classname\" \"info_player_deathmatch\"\n"
                                                            "\"origin\" \"0 0 5\"\n}\n"),
                    true, "is inside solid"},
        MistakeCase{"no_spot", room("", intermission), true, "no info_player_deathmatch"},
        MistakeCase{"no_intermission", room("", good_spot), false, "no info_player_intermission"},
        MistakeCase{"no_geometry",
                    "{\n\"classname\" \"worldspawn\"\n}\n" + good_spot + intermission, true, "has no geometry"},
        MistakeCase{"half_ctf", room("", good_spot + intermission +
                                             "{\n\"classname\" \"item_flag_team1\"\n\"origin\" \"100 0 16\"\n}\n"),
                    true, "capture-the-flag level without item_flag_team2"},
        MistakeCase{"item_in_void", room("", good_spot + intermission +
                                                 "{\n\"classname\" \"weapon_railgun\"\n\"origin\" \"0 0 -64\"\n}\n"),
                    true, "never settles"},
        MistakeCase{"stuck_door", room("", good_spot + intermission +
                                               "{\n\"classname\" \"func_door\"\n\"lip\" \"64\"\n"
                                               "\"_box\" \"200 -16 0 232 16 96\"\n}\n"),
                    true, "cannot move"},
        MistakeCase{"double_classname", room("\"classname\" \"info_null\"\n", good_spot + intermission), true,
                    "names its \"classname\" 2 times"},
        MistakeCase{"speaker_without_noise", room("", good_spot + intermission +
                                                          "{\n\"classname\" \"target_speaker\"\n"
                                                          "\"origin\" \"0 0 64\"\n}\n"),
                    false, "the game says: target_speaker with no noise set"},
        MistakeCase{"byte_order_mark_ok", "\xEF\xBB\xBF" + room("", good_spot), false, "no info_player_intermission"}),
    [](const ::testing::TestParamInfo<MistakeCase>& info) { return std::string(info.param.name); });

}  // namespace
