// A match through dmhost as a subprocess, driven by a console script, checked
// by its standard output and the match log it leaves behind.
#include <regex>

#include "match_fixture.h"

namespace {

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

constexpr const char* script = R"(; a frag by telefrag ends the level; the rotation then takes over
set fraglimit 1
set stdlogfile 1
map single_spawn
connect alice \skin\female/athena
wait 40
connect bob
wait 1
status
dump layout alice raw
dump layout alice
set fraglimit 0
move alice 0 0 0 128
wait 10
status
wait 45
wait 10
sv ml test3
sv ml 1
wait 60
move alice 0 0 0 0
move bob 0 0 0 128
wait 2
status
quit
)";

TEST(DmhostMatch, TelefragFraglimitIntermissionRotationAndLog) {
    std::string scratch = host::make_scratch_basedir(RAVOK_DATA_DIR);
    ASSERT_FALSE(scratch.empty());
    std::filesystem::remove(std::filesystem::path(scratch) / "StdLog.log");
    std::ofstream(std::filesystem::path(scratch) / "match.cfg") << script;
    std::string out;
    int status = integ::run_dmhost(scratch, "--basedir '" + scratch + "' --homedir '" + scratch + "' --script match.cfg", out);
    std::string log = integ::read_file(std::filesystem::path(scratch) / "StdLog.log");
    std::filesystem::remove_all(scratch);
    ASSERT_EQ(status, 0) << out;

    // The second arrival on the single spot telefrags the first: a frag that
    // reaches the limit.
    EXPECT_NE(out.find("[alice] alice has been telefragged by bob !"), std::string::npos) << out;
    EXPECT_NE(out.find("[bob] Fraglimit hit."), std::string::npos);
    // The scoreboard the intermission sent: bob (client 1) first, then alice
    // tagged as the viewer.
    EXPECT_TRUE(std::regex_search(out, std::regex("layout 1: client 0 32 1 \\d+ 0 0 xv 32 yv 64 picn tag1 client 0 64 0 ")))
        << out;
    // ... and the same as rows: bob's entry, then alice's beside her tag.
    EXPECT_TRUE(std::regex_search(out, std::regex("layout 1:\\n  bob score 1 ping 0 time 0 min\\n  alice score 0 ping 0 time 0 min  \\[tag1\\]\\n")))
        << out;

    // A key in the first 5 s does nothing; after them the same map comes back
    // (no rotation yet, no "nextmap" key), then "ml 1" leads to box.
    size_t first_status = out.find("map single_spawn, frame 41");
    size_t second_status = out.find("map single_spawn, frame 51");
    EXPECT_NE(first_status, std::string::npos);
    EXPECT_NE(second_status, std::string::npos) << "a key before 5 s left the level";
    EXPECT_EQ(count_of(out, "Starting Map: single_spawn"), 2u) << out;
    EXPECT_NE(out.find("Sequential map rotation ON!"), std::string::npos);
    EXPECT_NE(out.find("Starting Map: box"), std::string::npos) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex("map box, frame \\d+\\n  1 alice +frags 0 health -?\\d+ time \\d+:\\d\\d origin")))
        << "alice carried over to box";
    EXPECT_TRUE(std::regex_search(out, std::regex("map box, frame \\d+\\n.*\\n  2 bob +frags 1 health 100")));
    EXPECT_EQ(out.find("ERROR"), std::string::npos);

    // One header for the file, a map and game start per level, one end.
    EXPECT_EQ(count_of(log, "\t\tStdLog\t1.2\n"), 1u) << log;
    EXPECT_EQ(count_of(log, "\t\tGameStart\t\t\t"), 3u);
    EXPECT_EQ(count_of(log, "\t\tMap\tSingle Spawn\n"), 2u);
    EXPECT_EQ(count_of(log, "\t\tMap\tThe Box\n"), 1u);
    EXPECT_EQ(count_of(log, "\t\tGameEnd\t\t\t"), 1u);
    EXPECT_TRUE(std::regex_search(log, std::regex("\nbob\talice\tKill\tTelefrag\t1\t[0-9]+\\.[0-9]\n"))) << log;
    std::vector<std::string> lines = integ::split_lines(log);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("\t\tGameEnd\t\t\t", 0), 0u) << "the last record";
}

}  // namespace
