// The match log of a whole match, read back line by line with its tabs.
#include <regex>

#include "match_fixture.h"
#include "support/support.h"

namespace {

using integ::MatchTest;
using integ::split_lines;
using integ::split_tabs;
using Fields = std::vector<std::string>;

// Digits, a point and exactly one decimal, over the whole field: "0.0" and "12.3" match, "12" and
// "12.34" don't.
bool is_time(const std::string& text) { return std::regex_match(text, std::regex("[0-9]+\\.[0-9]")); }

// Expected record: fields to compare exactly, "<time>" for a level time,
// "*" for anything (dates and clocks).
void expect_record(const std::string& line, const Fields& expected) {
    SCOPED_TRACE("record: " + line);
    // Empty fields are kept, so a GameEnd line with two leading tabs and three before its time
    // splits into six fields, which is why the expected rows spell out their empty strings.
    Fields fields = split_tabs(line);
    // The loop indexes both lists by the same i, so the sizes must agree first. A failed ASSERT
    // returns from this helper only; the caller goes on to the next record.
    ASSERT_EQ(fields.size(), expected.size());
    for (size_t i = 0; i < fields.size(); ++i) {
        if (expected[i] == "<time>") {
            EXPECT_TRUE(is_time(fields[i])) << "field " << i << " '" << fields[i] << "'";
        } else if (expected[i] != "*") {
            EXPECT_EQ(fields[i], expected[i]) << "field " << i;
        }
    }
}

class MatchLog : public MatchTest {};

TEST_F(MatchLog, AWholeMatchIsLoggedRecordByRecord) {
    // These settings are forced after the fixture's own dmflags and replace them, so the value has
    // to repeat the no-techs bit: 524288 + 16 = 524304. The same number is expected in the
    // LogDeathFlags record.
    start("spawns", {{"stdlogfile", "1"}, {"fraglimit", "2"}, {"dmflags", "524304"}});  // instant power-ups, no techs
    int alice = sv().connect("alice");
    int bob = sv().connect("bob");
    // 35 frames are 3.5 s of play, enough for the spawn protection to end before the shooting
    // starts.
    sv().run_frames(35);
    ASSERT_GE(shoot_until_dead(alice, bob), 0);
    sv().run_frames(15);

    // A suicide by command, a visitor who leaves, then the winning frag.
    sv().set_move(bob, host::make_move(0, 0, 0, integ::button_attack));
    // Bob is dead here, and the button press brings him back; the suicide below needs him alive.
    // The button is then released so that he doesn't go on shooting.
    sv().run_frames(2);
    sv().set_move(bob, host::make_move(0, 0, 0, 0));
    sv().run_frames(60);
    ASSERT_TRUE(sv().client_command(bob, "kill"));
    int carol = sv().connect("carol");
    ASSERT_NE(carol, 0);
    sv().run_frames(3);
    ASSERT_TRUE(sv().disconnect(carol));
    sv().set_move(bob, host::make_move(0, 0, 0, integ::button_attack));
    sv().run_frames(2);
    sv().set_move(bob, host::make_move(0, 0, 0, 0));
    // Bob has just respawned a second time, so his protection has to run out again before alice
    // can win.
    sv().run_frames(35);
    sv().clear_events();
    ASSERT_GE(shoot_until_dead(alice, bob), 0);
    sv().run_frames(2);
    // Reads the module's own global, which works because it is linked into this process. It has to
    // happen before stop() shuts the module down.
    EXPECT_NE(level.intermissiontime, 0.0f) << "fraglimit 2 reached";
    stop();  // the module shuts down: game end, file closed

    std::string text = integ::read_file(std::filesystem::path(scratch.path()) / "StdLog.log");
    ASSERT_FALSE(text.empty()) << "no StdLog.log in the working directory";
    // Checked on the raw text, because splitting into lines drops the final newline.
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\r'), std::string::npos);
    std::vector<std::string> lines = split_lines(text);
    // The order is the order of events above. Later checks pick rows by index: 2 and 3 are the
    // date and clock, 6 the game start, 9 and 13 the two kills. Alice's kills count 1 each, which
    // makes the fraglimit of 2.
    const std::vector<Fields> expected = {
        {"", "", "StdLog", "1.2"},
        {"", "", "PatchName", "ravok"},
        {"", "", "LogDate", "*"},
        {"", "", "LogTime", "*"},
        {"", "", "LogDeathFlags", "524304"},
        {"", "", "Map", "Four Corners"},
        {"", "", "GameStart", "", "", "<time>"},
        {"", "", "PlayerConnect", "alice", "UKNOWN", "<time>"},
        {"", "", "PlayerConnect", "bob", "UKNOWN", "<time>"},
        {"alice", "bob", "Kill", "AK42 Assault Pistol", "1", "<time>"},
        {"bob", "", "Suicide", "AK42 Assault Pistol", "-1", "<time>"},
        {"", "", "PlayerConnect", "carol", "UKNOWN", "<time>"},
        {"", "", "PlayerLeft", "carol", "", "<time>"},
        {"alice", "bob", "Kill", "AK42 Assault Pistol", "1", "<time>"},
        {"", "", "GameEnd", "", "", "<time>"},
    };
    // Must stop the test on a mismatch, since the loop and the fixed row numbers below index into
    // lines.
    ASSERT_EQ(lines.size(), expected.size()) << text;
    for (size_t i = 0; i < lines.size(); ++i) expect_record(lines[i], expected[i]);
    EXPECT_TRUE(std::regex_match(split_tabs(lines[2])[3], std::regex("[0-9]{2} [A-Z][a-z]{2} [0-9]{4}")));
    EXPECT_TRUE(std::regex_match(split_tabs(lines[3])[3], std::regex("[0-9]{2}:[0-9]{2}:[0-9]{2}")));

    // Times follow the level clock: the second kill comes after the first.
    EXPECT_LT(std::stod(split_tabs(lines[9])[5]), std::stod(split_tabs(lines[13])[5]));
    EXPECT_EQ(split_tabs(lines[6])[5], "0.0");
}

// A kill is played on purpose, so there is something that would have been logged. SetUp has
// already removed any older log, so a file found here could only come from this match.
TEST_F(MatchLog, NothingIsWrittenWhileTheLogIsOff) {
    start("spawns");
    int alice = sv().connect("alice");
    int bob = sv().connect("bob");
    sv().run_frames(35);
    ASSERT_GE(shoot_until_dead(alice, bob), 0);
    stop();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(scratch.path()) / "StdLog.log"));
}

}  // namespace
