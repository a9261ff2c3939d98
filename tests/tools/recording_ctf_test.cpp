// Flag events and team colours in a recording of capture the flag on the
// bundled ctfbase, with the recorder fed by the host as dmhost feeds it.
#include "recorder.h"
#include "teams_ctf/ctf_fixture.h"
#include "tools_support.h"

namespace toolstest {
namespace {

class RecordingCtfTest : public ctftest::CtfTest {};

TEST_F(RecordingCtfTest, FlagTakenCapturedAndTeamsNamed) {
    start();
    std::string path = scratch + "/ctf.jsonl";
    host::Recorder recorder;
    std::string error;
    ASSERT_TRUE(recorder.open(path, error)) << error;
    int alice = join("Alice", CTF_TEAM1);
    int bob = join("Bob", CTF_TEAM2);
    park(alice, 300);
    park(bob, -300);
    server->run_frames(1);
    recorder.after_frame(*server);
    place(alice, ctftest::blue_flag_spot);
    recorder.after_frame(*server);
    place(alice, ctftest::red_flag_spot);
    recorder.after_frame(*server);
    ASSERT_TRUE(recorder.finish(*server, error)) << error;

    std::vector<nlohmann::json> flags;
    nlohmann::json last_frame;
    for (const nlohmann::json& l : read_lines(path)) {
        ASSERT_TRUE(l.is_object());
        if (l.value("t", "") == "flag") flags.push_back(l);
        if (l.value("t", "") == "frame") last_frame = l;
    }
    ASSERT_EQ(flags.size(), 2u);
    EXPECT_EQ(flags[0]["action"], "take");
    EXPECT_EQ(flags[0]["team"], "blue");
    EXPECT_EQ(flags[0]["player"], alice);
    EXPECT_EQ(flags[0]["player_name"], "Alice");
    EXPECT_NEAR(flags[0]["p"][0].get<double>(), ctftest::blue_flag_spot.x, 40);
    EXPECT_EQ(flags[1]["action"], "capture");
    EXPECT_EQ(flags[1]["team"], "blue");
    EXPECT_EQ(flags[1]["player"], alice);

    ASSERT_TRUE(last_frame.is_object());
    for (const nlohmann::json& p : last_frame["players"]) {
        if (p["name"] == "Alice") {
            EXPECT_EQ(p["team"], "red");
            EXPECT_EQ(p["frags"], 15);  // the capture's points, on her status bar
        }
        if (p["name"] == "Bob") {
            EXPECT_EQ(p["team"], "blue");
        }
    }
}

}  // namespace
}  // namespace toolstest
