// The viewer in a real browser: headless chromium opens a recorded match's
// bundle, seeks to a frame, and the drawn canvas and the scoreboard are read
// back. The screenshots stay in the build directory as test artefacts.
#include <unistd.h>

#include <regex>

#include "tools_support.h"

namespace toolstest {
namespace {

// Gives back the first candidate that exists and may be executed; an empty string tells SetUp that
// there is no browser.
std::string find_chromium() {
    for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
        if (access(path, X_OK) == 0) return path;
    return "";
}

// Each test gets its own fixture object, so the match is played, drawn and bundled anew for each
// one and no test sees another's files.
class ViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        chromium = find_chromium();
        // A skip returns from SetUp at once and the test body is not run, so a machine without the
        // browser reports a skip instead of a failure.
        if (chromium.empty()) GTEST_SKIP() << "chromium is not installed (scripts/setup.sh installs it)";
        artefacts = std::string(RAVOK_BUILD_DIR) + "/test-artefacts";
        std::filesystem::create_directories(artefacts);
        scratch.write("ravok/maps/yard.lvl", yard_level);
        std::vector<std::string> match = yard_match(scratch, 60);
        // The option goes in at index 1, right behind the program path and ahead of the arguments
        // that yard_match put there.
        match.insert(match.begin() + 1, {"--record", scratch.path("yard.jsonl")});
        Outcome played = run(scratch.dir, match);
        ASSERT_EQ(played.status, 0) << played.err;
        // One run writes the plain picture, the layout and the bundle from the same recording, so
        // the pixel positions worked out from the layout fit what the viewer shows.
        Outcome drawn = run(scratch.dir, {RAVOK_DMPICTURE_PATH, "--basedir", scratch.dir, "yard", "--png",
                                          scratch.path("yard.png"), "--layout", scratch.path("yard.json"),
                                          "--recording", scratch.path("yard.jsonl"), "--bundle",
                                          scratch.path("yard.js")});
        ASSERT_EQ(drawn.status, 0) << drawn.err;
        layout = read_json(scratch.path("yard.json"));
        // read_json parses without exceptions, so a missing or broken layout comes back as a
        // discarded value. It is stopped here, before browse and PixelMap index into it.
        ASSERT_TRUE(layout.is_object());
    }

    // The query is appended as it stands, without any escaping.
    std::string page(const std::string& query) const {
        return "file://" + std::string(RAVOK_VIEWER_DIR) + "/index.html?" + query;
    }

    // One headless chromium run with a fresh profile; "--dump-dom" or
    // "--screenshot=FILE" says what it gives back.
    Outcome browse(const std::string& url, const std::string& what, int budget_ms = 10000) {
        std::string profile = scratch.path("profile-" + std::to_string(++runs));
        // The timeout command ends a hung browser after 120 real seconds. The scale factor of 1
        // keeps one page pixel to one screenshot pixel, which lets layout coordinates index the
        // screenshot directly. The window is 420 pixels wider than the picture and at least 700
        // high: a layout of 600 by 400 would give 1020 by 700.
        std::vector<std::string> args = {"timeout", "120", chromium, "--headless", "--disable-gpu", "--no-first-run",
                                         "--disable-background-networking", "--disable-component-update",
                                         "--disable-sync", "--user-data-dir=" + profile, "--hide-scrollbars",
                                         "--force-device-scale-factor=1",
                                         "--virtual-time-budget=" + std::to_string(budget_ms),
                                         "--window-size=" + std::to_string(layout["width"].get<int>() + 420) + "," +
                                             std::to_string(std::max(layout["height"].get<int>(), 700))};
        if (geteuid() == 0) args.push_back("--no-sandbox");  // chromium refuses root without it
        args.push_back(what);
        args.push_back(url);
        return run(scratch.dir, args);
    }

    // The recorded position of a player at a frame.
    vec3 position(const std::string& name, long frame) {
        for (const nlohmann::json& l : read_lines(scratch.path("yard.jsonl")))
            if (l.value("t", "") == "frame" && l["f"] == frame)
                for (const nlohmann::json& p : l["players"])
                    if (p["name"] == name) return {p["p"][0].get<float>(), p["p"][1].get<float>(), p["p"][2].get<float>()};
        ADD_FAILURE() << name << " is not in frame " << frame;
        return {};
    }

    // Takes a hash sign and six hex digits, two for each channel: #ff8000 gives 255, 128, 0. Text
    // of another length gives black.
    static Rgb parse_colour(const std::string& hex) {
        Rgb c;
        if (hex.size() == 7) {
            c.r = std::stoi(hex.substr(1, 2), nullptr, 16);
            c.g = std::stoi(hex.substr(3, 2), nullptr, 16);
            c.b = std::stoi(hex.substr(5, 2), nullptr, 16);
        }
        return c;
    }

    std::string chromium, artefacts;
    Scratch scratch;
    nlohmann::json layout;
    // Counts the browser starts of one test, giving each its own profile directory: profile-1,
    // profile-2 and so on.
    int runs = 0;
};

TEST_F(ViewerTest, SeekShowsThePlayersAndTheScoreboard) {
    // The checks below spell out 15 in their strings, so they must change together with this
    // value.
    const long frame = 15;
    std::string url = page("bundle=file://" + scratch.path("yard.js") + "&frame=" + std::to_string(frame));

    Outcome dom = browse(url, "--dump-dom");
    ASSERT_EQ(dom.status, 0) << dom.err;
    EXPECT_NE(dom.out.find("data-ready=\"1\""), std::string::npos) << dom.out;
    EXPECT_NE(dom.out.find("data-frame=\"15\""), std::string::npos);
    EXPECT_NE(dom.out.find("yard, frame 15"), std::string::npos);
    // Alice's scoreboard row: one frag (she telefragged the bot at the
    // start), full health, the rocket launcher she took.
    std::smatch row;
    // The first group is the player's colour, the second the row's cells. The lazy match stops at
    // the first closing row tag, so another player's cells cannot slip in. The match points into
    // dom.out, which must stay unchanged while row is used.
    ASSERT_TRUE(std::regex_search(dom.out, row,
                                  std::regex("<tr data-player=\"Alice\" data-colour=\"(#[0-9a-f]{6})\">(.*?)</tr>")))
        << dom.out;
    EXPECT_NE(row[2].str().find("<td>1</td><td>100</td><td>0</td><td>rocket</td>"), std::string::npos) << row[2];
    EXPECT_NE(dom.out.find("lotus has been telefragged by Alice !"), std::string::npos);  // the kill feed
    Rgb alice = parse_colour(row[1]);

    std::string shot = artefacts + "/viewer_seek.png";
    // The artefacts directory outlives the run. Without this removal an old screenshot could stand
    // in for one that was not written.
    std::filesystem::remove(shot);
    Outcome took = browse(url, "--screenshot=" + shot);
    ASSERT_EQ(took.status, 0) << took.err;
    Picture png(shot);
    ASSERT_TRUE(png.ok()) << shot;
    PixelMap px(layout);
    vec3 at = position("Alice", frame);
    Rgb drawn = png.at(px.x(at.x), px.y(at.y));
    // The three channel differences are summed, so 24 allows for instance 8 in each channel.
    EXPECT_LE(std::abs(drawn.r - alice.r) + std::abs(drawn.g - alice.g) + std::abs(drawn.b - alice.b), 24)
        << "at " << at.x << "," << at.y << ": " << drawn.r << "," << drawn.g << "," << drawn.b;
    // Elsewhere on the open floor the level picture shows through.
    Rgb floor = png.at(px.x(-100), px.y(-150));
    Picture picture(scratch.path("yard.png"));
    Rgb expected = picture.at(px.x(-100), px.y(-150));
    EXPECT_LE(std::abs(floor.r - expected.r) + std::abs(floor.g - expected.g) + std::abs(floor.b - expected.b), 6);
}

TEST_F(ViewerTest, FollowingAPlayerKeepsHerInTheMiddle) {
    std::string url = page("bundle=file://" + scratch.path("yard.js") + "&frame=25&follow=Alice");
    std::string shot = artefacts + "/viewer_follow.png";
    std::filesystem::remove(shot);
    ASSERT_EQ(browse(url, "--screenshot=" + shot).status, 0);
    Picture png(shot);
    ASSERT_TRUE(png.ok());
    // The middle is taken from map_width, the map's own part of the page, and not from the wider
    // window. A point outside the screenshot reads as -1 in each channel and fails the red test.
    Rgb centre = png.at(layout["map_width"].get<int>() / 2, layout["height"].get<int>() / 2);
    EXPECT_TRUE(centre.r > 200 && centre.g < 110 && centre.b < 110) << centre.r << "," << centre.g << "," << centre.b;
}

TEST_F(ViewerTest, PlaysAtItsSpeedAndStopsAtTheEnd) {
    // Two seconds of the browser's clock at normal speed: some twenty frames.
    std::string base = "bundle=file://" + scratch.path("yard.js") + "&frame=1&play=1";
    // The budget is the browser's virtual time in milliseconds, not real time. At ten frames a
    // second, two seconds lead from frame 1 to about 21, so the upper bound of 22 leaves one to
    // spare; the lower bound is loose to allow for loading.
    Outcome normal = browse(page(base), "--dump-dom", 2000);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(normal.out, m, std::regex("data-frame=\"([0-9]+)\""))) << normal.out;
    int reached = std::stoi(m[1]);
    EXPECT_GT(reached, 5);
    EXPECT_LE(reached, 22);
    EXPECT_NE(normal.out.find(">Pause</button>"), std::string::npos);
    // At four times the speed the sixty frames are over well within three
    // seconds, and playing stops.
    Outcome fast = browse(page(base + "&speed=4"), "--dump-dom", 3000);
    // Frame 60 goes with the 60 frames SetUp asks of yard_match. At forty frames a second the 59
    // steps from frame 1 take about one and a half seconds.
    EXPECT_NE(fast.out.find("data-frame=\"60\""), std::string::npos) << fast.out;
    EXPECT_NE(fast.out.find(">Play</button>"), std::string::npos);
}

TEST_F(ViewerTest, ABundleWithoutARecordingIsRefused) {
    // This file is a well-formed script that calls the viewer's function, so it loads and it is
    // the content that gets refused. The absent file further down fails earlier, at loading, and
    // has its own message.
    scratch.write("wrong.js", "ravokViewerBundle({\"layout\":{},\"picture\":\"\",\"recording\":[{\"t\":\"frame\"}]});\n");
    Outcome dom = browse(page("bundle=file://" + scratch.path("wrong.js")), "--dump-dom");
    ASSERT_EQ(dom.status, 0) << dom.err;
    EXPECT_NE(dom.out.find("data-ready=\"error\""), std::string::npos) << dom.out;
    EXPECT_NE(dom.out.find("Cannot open: not a match recording"), std::string::npos);
    Outcome missing = browse(page("bundle=file://" + scratch.path("absent.js")), "--dump-dom");
    EXPECT_NE(missing.out.find("could not be loaded"), std::string::npos) << missing.out;
}

}  // namespace
}  // namespace toolstest
