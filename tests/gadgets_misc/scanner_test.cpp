// The scanner: switching it, the radar layout the host is sent, which
// players show as blips and how the layout is kept within its buffer.
#include <cstring>
#include <vector>

#include "gadgets_fixture.h"

namespace gadgettest {
namespace {

using ScannerTest = GadgetTest;

TEST_F(ScannerTest, SwitchesOnlyWithCellsAndClosesOtherDisplays) {
    start();
    int p = join("Alice", vec3{0, 0, 25});
    count(p, "Cells") = 0;
    type(p, "scanner");
    EXPECT_EQ(prints(p), "You don't have enough cells to run your scanner!\n");
    EXPECT_EQ(cl(p)->scanner_on, 0);

    count(p, "Cells") = 5;
    cl(p)->showscores = 1;
    cl(p)->showinventory = 1;
    type(p, "scanner");
    EXPECT_EQ(prints(p), "Scanner ON\n");
    EXPECT_EQ(cl(p)->scanner_on, 1);
    EXPECT_EQ(cl(p)->showscores, 0);
    EXPECT_EQ(cl(p)->showinventory, 0);

    type(p, "scanner");
    EXPECT_EQ(prints(p), "Scanner OFF\n");
    EXPECT_EQ(cl(p)->scanner_on, 0);

    // A dead player cannot switch it.
    ent(p)->health = 0;
    type(p, "scanner");
    EXPECT_EQ(prints(p), "");
    EXPECT_EQ(cl(p)->scanner_on, 0);
}

TEST_F(ScannerTest, SwitchingOnPaysAtOnceOnceTheLastPeriodHasRunOut) {
    start();
    int p = join("Alice", vec3{0, 0, 25});
    const std::string refusal = "You don't have enough cells to run your scanner!\n";

    // One cell: one 2-second period, then the scanner switches itself off.
    count(p, "Cells") = 1;
    type(p, "scanner");
    server->run_frames(1);
    EXPECT_EQ(count(p, "Cells"), 0);
    server->clear_events();
    server->run_frames(18);
    EXPECT_GT(cl(p)->scanner_on, 0);
    EXPECT_EQ(prints(p), "");
    server->run_frames(3);
    EXPECT_EQ(cl(p)->scanner_on, 0);
    EXPECT_EQ(prints(p), refusal);

    // Switching it on and off again is not free once the period is over.
    count(p, "Cells") = 5;
    type(p, "scanner");
    server->run_frames(1);
    type(p, "scanner");
    EXPECT_EQ(count(p, "Cells"), 4);
    server->run_frames(25);
    type(p, "scanner");
    server->run_frames(1);
    type(p, "scanner");
    EXPECT_EQ(count(p, "Cells"), 3);
    // ... but within the period already paid for it is.
    type(p, "scanner");
    server->run_frames(1);
    type(p, "scanner");
    EXPECT_EQ(count(p, "Cells"), 3);
}

TEST_F(ScannerTest, HostReceivesTheRadarWithSweepAndBlip) {
    start();
    int viewer = join("Alice", vec3{0, 0, 25});
    join("Bob", vec3{1024, 0, 25});
    count(viewer, "Cells") = 50;
    type(viewer, "scanner");
    server->run_frames(4);
    const std::string& layout = server->last_layout(viewer);
    EXPECT_NE(layout.find("xr -120 yt 0 picn scanner/scan01 "), std::string::npos) << layout;
    EXPECT_NE(layout.find("xr -62 yt 28 picn scanner/dot "), std::string::npos) << layout;
    EXPECT_EQ(cl(viewer)->scanner_on, 2);
}

struct BlipCase {
    const char* name;
    vec3 other;       // the other player's origin; the viewer stands at (0 0 25)
    float viewer_yaw;
    const char* blip;  // null: no blip at all
};

TEST_F(ScannerTest, BlipPlacesAndHeights) {
    const BlipCase cases[] = {
        {"ahead, level", {1024, 0, 25}, 0, "xr -62 yt 28 picn scanner/dot "},
        {"ahead, looking along +y", {0, 1024, 25}, 90, "xr -62 yt 28 picn scanner/dot "},
        {"to the right", {0, -1024, 25}, 0, "xr -32 yt 58 picn scanner/dot "},
        {"behind", {-2048, 0, 25}, 0, "xr -62 yt 118 picn scanner/dot "},
        {"40 lower", {1024, 0, -15}, 0, "xr -62 yt 28 picn scanner/down "},
        {"40 higher", {1024, 0, 65}, 0, "xr -62 yt 28 picn scanner/up "},
        {"20 higher counts as level", {1024, 0, 45}, 0, "xr -62 yt 28 picn scanner/dot "},
        {"3000 away", {3000, 0, 25}, 0, nullptr},
    };
    start();
    int viewer = join("Alice", vec3{0, 0, 25});
    int other = join("Bob", vec3{0, 0, 25});
    for (const BlipCase& c : cases) {
        SCOPED_TRACE(c.name);
        place(other, c.other);
        cl(viewer)->v_angle = vec3{0, c.viewer_yaw, 0};
        cl(viewer)->scanner_on = 99;  // no background: only blips
        char text[1400] = "";
        ShowScanner(ent(viewer), text, sizeof text);
        EXPECT_STREQ(text, c.blip ? c.blip : "");
        EXPECT_EQ(cl(viewer)->scanner_on, 1);
    }
}

TEST_F(ScannerTest, LeavesOutFakersTheDeadAndTheViewer) {
    start();
    int viewer = join("Alice", vec3{0, 0, 25});
    int faker = join("Bob", vec3{1024, 0, 25});
    int dead = join("Carol", vec3{0, -1024, 25});
    int live = join("Dave", vec3{-2048, 0, 25});
    cl(faker)->fakedeath_on = 1;
    ent(dead)->health = 0;
    cl(viewer)->scanner_on = 99;
    char text[1400] = "";
    ShowScanner(ent(viewer), text, sizeof text);
    EXPECT_STREQ(text, "xr -62 yt 118 picn scanner/dot ");
    (void)live;
}

TEST_F(ScannerTest, SweepCyclesThroughEighteenPictures) {
    start();
    int viewer = join("Alice", vec3{0, 0, 25});
    const struct {
        int before;
        const char* text;
        int after;
    } steps[] = {
        {1, "xr -120 yt 0 picn scanner/scan01 ", 2},
        {9, "xr -120 yt 0 picn scanner/scan09 ", 10},
        {18, "xr -120 yt 0 picn scanner/scan18 ", 1},
        {19, "", 1},
    };
    for (const auto& s : steps) {
        cl(viewer)->scanner_on = s.before;
        char text[1400] = "";
        ShowScanner(ent(viewer), text, sizeof text);
        EXPECT_STREQ(text, s.text) << s.before;
        EXPECT_EQ(cl(viewer)->scanner_on, s.after);
    }
}

TEST_F(ScannerTest, ElementsThatWouldPassTheLimitAreDropped) {
    start();
    int viewer = join("Alice", vec3{0, 0, 25});
    join("Bob", vec3{1024, 0, 25});      // "xr -62 yt 28 picn scanner/dot " (30 characters)
    join("Carol", vec3{-2048, 0, 25});   // "xr -62 yt 118 picn scanner/dot " (31 characters)
    const std::string first = "xr -62 yt 28 picn scanner/dot ";

    // The text ends exactly at 1399 characters after Bob's blip: Carol's is dropped.
    std::vector<char> text(1400, 'a');
    std::memset(text.data(), 'a', 1399 - first.size());
    text[1399 - first.size()] = '\0';
    cl(viewer)->scanner_on = 99;
    ShowScanner(ent(viewer), text.data(), text.size());
    std::string result = text.data();
    EXPECT_EQ(result.size(), 1399u);
    EXPECT_EQ(result.substr(result.size() - first.size()), first);

    // A buffer smaller than the layout limit is never overrun (the address
    // checker watches this exact-size heap block); nothing fits after 40.
    std::vector<char> small(41, '\0');
    std::memset(small.data(), 'b', 20);
    cl(viewer)->scanner_on = 1;
    ShowScanner(ent(viewer), small.data(), small.size());
    EXPECT_STREQ(small.data(), "bbbbbbbbbbbbbbbbbbbb");

}

}  // namespace
}  // namespace gadgettest
