// Map rotation lists, the message of the day and the server commands, read
// from a scratch game directory by the module running in the real host.
#include <string>

#include "core_fixture.h"
#include "support/support.h"

using coretest::CoreTest;

namespace {

// Builds one line per map, numbered from 0: a count of 70 gives "map0 00" to "map69 00".
std::string numbered_maps(int count) {
    std::string text;
    for (int i = 0; i < count; i++) text += "map" + std::to_string(i) + " 00\n";
    return text;
}

TEST_F(CoreTest, MapListLoadsAtMost64Maps) {
    write_game_file("maplists/many.txt", numbered_maps(70));
    host::Server& s = start();
    ASSERT_TRUE(s.server_command("ml many"));
    // The list holds indexes 0 to 63, so map63 is the last one kept and map64 to map69 are dropped
    // without an error.
    EXPECT_EQ(maplist.count, 64);
    EXPECT_STREQ(maplist.names[63], "map63");
    EXPECT_TRUE(s.console_contains("64 map(s) loaded.\n\n"));
    EXPECT_FALSE(s.console_contains("map64"));
    EXPECT_EQ(maplist.mode, 0) << "loading a list does not switch the rotation on";
}

TEST_F(CoreTest, MapListSkipsShortAndCommentLinesAndKeepsAnUnterminatedLastLine) {
    write_game_file("maplists/mixed.txt",
                    "; a comment line that is long enough\r\n"
                    "abc\n"          // 4 characters with the line break: skipped
                    "\n\r\n"
                    "arena 10\r\n"
                    "dm2 02\n"
                    "last 11");      // no line break at the end
    host::Server& s = start();
    ASSERT_TRUE(s.server_command("ml mixed"));
    // Of the lines above, only arena, dm2 and last count. The skipped ones leave no gaps, so dm2
    // has index 1.
    ASSERT_EQ(maplist.count, 3);
    EXPECT_STREQ(maplist.names[0], "arena");
    // The two flags are kept as characters, so they are compared with '1' and not with 1. In
    // "arena 10" the first digit is ctf and the second lightsoff.
    EXPECT_EQ(maplist.ctf[0], '1');
    EXPECT_EQ(maplist.lightsoff[0], '0');
    EXPECT_STREQ(maplist.names[1], "dm2");
    EXPECT_EQ(maplist.lightsoff[1], '2');
    EXPECT_STREQ(maplist.names[2], "last");
    EXPECT_TRUE(s.console_contains("...arena,ctf=1,lightsoff=0\n"));
    EXPECT_TRUE(s.console_contains("...last,ctf=1,lightsoff=1\n"));
}

TEST_F(CoreTest, MapListRefusesNamesThatAreNotPlainAndOverlongLines) {
    // A map name ends up between quotes in a gamemap command, where a quote of its own would end
    // the argument early. The first line has such a quote, the second a path, the third is too
    // long and the fourth is good.
    write_game_file("maplists/bad.txt",
                    "box\";quit 00\n"
                    "../etc 00\n"
                    "a_name_far_too_long_for_a_map_list_line_xxxxxxxx 00\n"
                    "ok 00\n");
    host::Server& s = start();
    ASSERT_TRUE(s.server_command("ml bad"));
    // The overlong line is dropped whole: its tail is not read as another entry, and the line
    // after it still loads.
    ASSERT_EQ(maplist.count, 1);
    EXPECT_STREQ(maplist.names[0], "ok");
    EXPECT_TRUE(s.console_contains("Map list line 1: \"box\";quit\" is not a plain map name, skipped\n"));
    EXPECT_TRUE(s.console_contains("Map list line 2"));
    EXPECT_TRUE(s.console_contains("Map list line 3 is too long, skipped\n"));
}

TEST_F(CoreTest, MapListFileErrors) {
    // A file with nothing but a comment opens well yet yields no maps, which gives a different
    // message from a missing file.
    write_game_file("maplists/empty.txt", "; nothing here\n");
    host::Server& s = start();
    ASSERT_TRUE(s.server_command("ml missing"));
    EXPECT_TRUE(s.console_contains("Could not find file \"./ravok/maplists/missing.txt\".\n\n"));
    EXPECT_EQ(maplist.count, 0);
    ASSERT_TRUE(s.server_command("ml empty"));
    EXPECT_TRUE(s.console_contains("No maps listed in ./ravok/maplists/empty.txt\n\n"));
    ASSERT_TRUE(s.server_command(std::string("ml ") + std::string(300, 'x')));
    EXPECT_TRUE(s.console_contains("Could not find file"));
}

TEST_F(CoreTest, MlFormsWithoutAList) {
    host::Server& s = start();
    ASSERT_TRUE(s.load_map("box"));
    // Without a list, "ml" prints a hint, and "ml 1" is refused before it can switch the rotation
    // on or end the level.
    ASSERT_TRUE(s.server_command("ml"));
    EXPECT_TRUE(s.console_contains("Load a maplist with <sv ml maplistname>!\n\n"));
    ASSERT_TRUE(s.server_command("ml 1"));
    EXPECT_TRUE(s.console_contains("You have to load a maplist first!\n\n"));
    EXPECT_EQ(level.intermissiontime, 0.0f) << "nothing to rotate to: the level goes on";
    EXPECT_EQ(maplist.mode, 0);
}

TEST_F(CoreTest, MlListsTheRotationAndZeroSwitchesItOff) {
    write_game_file("maplists/two.txt", "box 00\nspawns 12\n");
    host::Server& s = start();
    // This map's world has a nextmap key naming box; the end of the test relies on it.
    ASSERT_TRUE(s.load_map("nextmap"));
    ASSERT_TRUE(s.server_command("ml two"));
    // The listing is compared as the whole console text, so the output of the load has to go
    // first.
    s.clear_console();
    ASSERT_TRUE(s.server_command("ml"));
    EXPECT_EQ(s.console_text(), "Current maplist:\n...box,ctf=0,lightsoff=0\n...spawns,ctf=1,lightsoff=2\n\n");
    EXPECT_EQ(level.intermissiontime, 0.0f);

    // Set directly because "ml 1" would also end the level, and the next map would then already be
    // chosen.
    maplist.mode = 2;
    ASSERT_TRUE(s.server_command("ML 0"));
    EXPECT_TRUE(s.console_contains("Map rotation OFF!\n\n"));
    EXPECT_EQ(maplist.mode, 0);
    // Switching off also empties the list, so a later "ml 1" needs a list to be loaded again.
    EXPECT_EQ(maplist.count, 0);
    EndDMLevel();
    ASSERT_NE(level.changemap, nullptr);
    EXPECT_STREQ(level.changemap, "box") << "the map's own nextmap key again";
}

TEST_F(CoreTest, ServerCommandsDispatchIgnoringCase) {
    host::Server& s = start();
    ASSERT_TRUE(s.load_map("box"));
    ASSERT_TRUE(s.server_command("TeSt"));
    EXPECT_TRUE(s.console_contains("Svcmd_Test_f()\n"));
    // The percent signs must come back as typed: the name is printed as text and not used as a
    // format.
    ASSERT_TRUE(s.server_command("bogus%s%n"));
    EXPECT_TRUE(s.console_contains("Unknown server command \"bogus%s%n\"\n"));
    // One frame moves the level time off 0, so the intermission time taken from it can be told
    // from "no intermission".
    s.run_frames(1);
    ASSERT_TRUE(s.server_command("nextmap"));
    EXPECT_TRUE(s.console_contains("Advancing to next level.\n"));
    EXPECT_NE(level.intermissiontime, 0.0f);
}

TEST_F(CoreTest, MessageOfTheDayRunsLinesTogether) {
    // Line breaks are removed and nothing is put in their place; the spaces in the result are
    // those that begin the second and third lines.
    write_game_file("motd.txt", "Welcome\r\n to the\n arena\n");
    host::Server& s = start();
    ASSERT_TRUE(s.load_map("box"));
    EXPECT_STREQ(motd, "Welcome to the arena");
    EXPECT_FALSE(s.console_contains("MOTD is too long"));
}

TEST_F(CoreTest, MessageOfTheDayIsCutBeforeTheLineThatOverflows) {
    std::string text;
    for (int i = 0; i < 8; i++) text += std::string(70, char('a' + i)) + "\n";  // 560 characters
    write_game_file("motd.txt", text);
    host::Server& s = start();
    ASSERT_TRUE(s.load_map("box"));
    std::string expected;
    // Seven lines make 490 characters. The eighth would bring the text to 560 and is left out
    // whole. Each line has its own letter, so a lost or repeated line would show.
    for (int i = 0; i < 7; i++) expected += std::string(70, char('a' + i));
    EXPECT_EQ(std::string(motd), expected);
    EXPECT_TRUE(s.console_contains("MOTD is too long (> 560 chars), truncated\n"));
}

TEST_F(CoreTest, MissingMessageOfTheDayKeepsThePreviousText) {
    write_game_file("motd.txt", "Hello\n");
    host::Server& s = start();
    ASSERT_TRUE(s.load_map("box"));
    EXPECT_STREQ(motd, "Hello");
    // The file is read at each level start, so removing it between two loads makes the second one
    // fail to find it. The text already held stays.
    std::filesystem::remove(std::filesystem::path(scratch.path()) / "ravok" / "motd.txt");
    ASSERT_TRUE(s.load_map("box"));
    EXPECT_STREQ(motd, "Hello");
    EXPECT_TRUE(s.console_contains("Could not find file \"./ravok/motd.txt\".\n\n"));
}

}  // namespace
