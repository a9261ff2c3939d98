// dmhost --record: the recording of a seeded match, and that recording it
// changes nothing the match does.
#include <algorithm>

#include "tools_support.h"

namespace toolstest {
namespace {

class RecordingTest : public ::testing::Test {
protected:
    // Each test gets its own scratch directory, so the level has to be written afresh before
    // dmhost can load it by name.
    void SetUp() override { scratch.write("ravok/maps/yard.lvl", yard_level); }
    Scratch scratch;
};

// The same command line is run twice with the same seed, once plain and once with --record, and
// the console output of the two must match. The recording is then checked against the plain run,
// which ties it to a match that was never recorded.
TEST_F(RecordingTest, RecordingChangesNothingTheMatchDoes) {
    // The bundled arena with bots and two scripted players, as match.sh runs it.
    std::vector<std::string> args = {RAVOK_DMHOST_PATH, "--basedir", scratch.dir, "--seed", "3", "+set", "timelimit", "1", "+map", "arena",
                                     "+sv", "addbots", "3", "+connect", "Alice", "+connect", "Bob",
                                     "+move", "Alice", "300", "0", "0", "1", "0", "45",
                                     "+move", "Bob", "300", "-150", "0", "1", "0", "225", "+wait", "700", "+status",
                                     "+quit"};
    Outcome plain = run(scratch.dir, args);
    std::vector<std::string> recorded_args = args;
    // The option goes in straight after the program path, ahead of the + commands; the copy leaves
    // args as the plain run used it.
    recorded_args.insert(recorded_args.begin() + 1, {"--record", scratch.path("arena.jsonl")});
    Outcome recorded = run(scratch.dir, recorded_args);
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(recorded.status, 0) << recorded.err;
    EXPECT_EQ(without_summary(plain.out), without_summary(recorded.out));
    // The wait of 700 frames is 70 s at ten frames a second, longer than the one-minute limit, so
    // the comparison also covers the end of the match.
    EXPECT_NE(plain.out.find("Timelimit hit."), std::string::npos);

    std::vector<nlohmann::json> lines = read_lines(scratch.path("arena.jsonl"));
    ASSERT_GT(lines.size(), 700u);
    long frames = 0, kills = 0, last = 0;
    for (const nlohmann::json& l : lines) {
        ASSERT_TRUE(l.is_object());
        if (l.value("t", "") == "frame") {
            // Starting from last = 0, this demands frame numbers 1, 2, 3 and so on, with no gap or
            // repeat.
            EXPECT_EQ(l["f"].get<long>(), last + 1);
            last = l["f"].get<long>();
            ++frames;
        }
        if (l.value("t", "") == "kill") {
            ++kills;
            // Every kill the host recognised was printed as it says.
            EXPECT_NE(plain.out.find(l["text"].get<std::string>() + "\n"), std::string::npos) << l.dump();
            EXPECT_NE(l["means"], "unknown") << l.dump();
        }
    }
    EXPECT_EQ(frames, 700);
    EXPECT_GT(kills, 0);
}

TEST_F(RecordingTest, HeaderFramesAndEventsOfAScriptedRun) {
    std::vector<std::string> args = yard_match(scratch, 120);
    // The setting is placed before +map so that it is already in force when the level loads. The
    // odd value lets the header check below tell it from a default.
    args.insert(std::find(args.begin(), args.end(), "+map"), {"+set", "fraglimit", "7"});
    args.insert(args.begin() + 1, {"--record", scratch.path("yard.jsonl")});
    Outcome r = run(scratch.dir, args);
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    std::vector<nlohmann::json> lines = read_lines(scratch.path("yard.jsonl"));
    ASSERT_FALSE(lines.empty());

    const nlohmann::json& header = lines[0];
    EXPECT_EQ(header["format"], "ravok-recording");
    EXPECT_EQ(header["version"], 1);
    EXPECT_EQ(header["map"], "yard");
    EXPECT_EQ(header["seed"], 7);
    EXPECT_EQ(header["settings"]["fraglimit"], "7");
    EXPECT_EQ(header["module"]["gamename"], "Ravok Deathmatch v1.1");
    EXPECT_GT(header["module"]["bytes"].get<long>(), 0);

    // These hold pointers into lines, so that vector must not be changed or resized while they are
    // in use.
    std::vector<const nlohmann::json*> frames, kills, pickups;
    bool alice_projectile = false;
    for (const nlohmann::json& l : lines) {
        std::string t = l.value("t", "");
        if (t == "frame") frames.push_back(&l);
        if (t == "kill") kills.push_back(&l);
        if (t == "pickup") pickups.push_back(&l);
        // A projectile's "o" is compared with Alice's player number, 1, so rockets fired by the
        // bot do not count.
        if (t == "frame")
            for (const nlohmann::json& p : l["proj"]) alice_projectile |= p["o"] == 1;
    }
    ASSERT_EQ(frames.size(), 120u);

    // Alice starts at the one spawn spot facing east, then runs east.
    const nlohmann::json* alice = nullptr;
    for (const nlohmann::json& p : (*frames[1])["players"])
        if (p["name"] == "Alice") alice = &p;
    ASSERT_NE(alice, nullptr);
    EXPECT_EQ((*alice)["n"], 1);
    EXPECT_EQ((*alice)["bot"], false);
    EXPECT_EQ((*alice)["state"], "alive");
    EXPECT_EQ((*alice)["health"], 100);
    // Index 1 is y in "p" and yaw in "a". Both stay near 0 while she runs east; x changes with
    // every step, so it is left unchecked.
    EXPECT_NEAR((*alice)["p"][1].get<double>(), 0, 1);
    EXPECT_NEAR((*alice)["a"][1].get<double>(), 0, 1);
    EXPECT_EQ((*alice)["weapon"], "ak42");
    bool bot_seen = false;
    for (const nlohmann::json& p : (*frames[1])["players"])
        if (p["bot"] == true) {
            bot_seen = true;
            EXPECT_TRUE(p["health"].is_null());  // bots keep no status bar
        }
    // Without this the null health check above would pass unnoticed if no bot were in the frame.
    EXPECT_TRUE(bot_seen);

    // She takes the launcher on her way, fires, and dies in the lava.
    bool launcher = false;
    for (const nlohmann::json* p : pickups)
        if ((*p)["player"] == 1 && (*p)["item"] == "Rocket Launcher") launcher = true;
    EXPECT_TRUE(launcher);
    EXPECT_TRUE(alice_projectile);
    const nlohmann::json* lava = nullptr;
    for (const nlohmann::json* k : kills)
        if ((*k)["victim"] == 1) lava = k;
    // The loop keeps the last kill with Alice as victim, so what follows describes her final death
    // in the recording.
    ASSERT_NE(lava, nullptr);
    EXPECT_EQ((*lava)["means"], "lava");
    // Player numbers start at 1, so 0 stands for a death with no player behind it.
    EXPECT_EQ((*lava)["attacker"], 0);
    EXPECT_EQ((*lava)["text"], "Alice does a back flip into the lava.");
    EXPECT_GT((*lava)["p"][0].get<double>(), 256);
    EXPECT_LT((*lava)["p"][0].get<double>(), 384);
    // The bot that joined first stood on the one spawn spot.
    ASSERT_FALSE(kills.empty());
    EXPECT_EQ((*kills[0])["means"], "telefrag");
    EXPECT_EQ((*kills[0])["attacker"], 1);
    // Her frags are those of the status bar: one for the telefrag, and the
    // lava cost her one.
    auto frags_at = [&](size_t i) {
        // If Alice is missing from the frame the result is -100, a score neither check below
        // expects, so the test fails instead of reading a missing entry.
        for (const nlohmann::json& p : frames[i]->at("players"))
            if (p["name"] == "Alice") return p["frags"].get<int>();
        return -100;
    };
    // Index 20 is the 21st frame, which must fall after the telefrag and before the lava: 1 there,
    // then 1 - 1 = 0 in the last frame. Changing the yard's layout or her speed can move these
    // moments.
    EXPECT_EQ(frags_at(20), 1);
    EXPECT_EQ(frags_at(frames.size() - 1), 0);
}

TEST_F(RecordingTest, TextIsEscapedLevelsChangeAndAFileThatCannotBeWrittenIsAnError) {
    // A name with a quote and a backslash-free high-bit byte survives as JSON.
    std::vector<std::string> args = {RAVOK_DMHOST_PATH, "--basedir", scratch.dir, "--record",
                                     scratch.path("names.jsonl"), "+map", "yard", "+connect", "Al\xe9x", "+wait", "5",
                                     "+cmd", "Al\xe9x", "say", "a \"quoted\" word", "+wait", "2", "+map", "box",
                                     "+wait", "3", "+quit"};
    Outcome r = run(scratch.dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    bool said = false;
    for (const nlohmann::json& l : read_lines(scratch.path("names.jsonl"))) {
        // A quote written without its escape would break the line as JSON, so this check covers
        // every line, not just the chat message.
        ASSERT_TRUE(l.is_object());
        if (l.value("t", "") == "console" && l["text"].get<std::string>().find("a \"quoted\" word") != std::string::npos) {
            said = true;
            EXPECT_NE(l["text"].get<std::string>().find("Al\xc3\xa9x"), std::string::npos);  // U+00E9
        }
    }
    EXPECT_TRUE(said);
    // The second level is announced, then its frames follow.
    bool level = false;
    long frames_after = 0;
    for (const nlohmann::json& l : read_lines(scratch.path("names.jsonl"))) {
        if (l.value("t", "") == "level") {
            // This holds for each "level" line, so the first map must not produce one: "yard"
            // would fail here.
            EXPECT_EQ(l["map"], "box");
            level = true;
        }
        // The count depends on the order of lines in the file. The 5 + 2 frames waited on yard
        // come before the level line and are skipped, which leaves the 3 waited on box.
        if (level && l.value("t", "") == "frame") ++frames_after;
    }
    EXPECT_TRUE(level);
    EXPECT_EQ(frames_after, 3);

    // The parent directories do not exist, and the host is expected to give up with status 2 and
    // name the path, not create them or run on without a recording.
    Outcome bad = run(scratch.dir, {RAVOK_DMHOST_PATH, "--record", scratch.path("no/such/dir/x.jsonl"), "+quit"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("dmhost: --record: cannot write"), std::string::npos) << bad.err;
    EXPECT_NE(bad.err.find("no/such/dir/x.jsonl"), std::string::npos);
    // Here --record is the last argument and has no file name after it, which ends in the same
    // status.
    Outcome missing = run(scratch.dir, {RAVOK_DMHOST_PATH, "--record"});
    EXPECT_EQ(missing.status, 2);
}

}  // namespace
}  // namespace toolstest
