// The digit display and the clock that drives it.
#include "misc_fixture.h"

namespace misctest {
namespace {

// A display of `characters` glyphs (counts 1..n, left to right) under the
// target name "disp", then whatever else the test adds.
std::string display(int characters, int first_count = 1) {
    // The shared team ties the characters to the target_string. A first_count below 1 makes
    // characters whose count gives no place in the text.
    std::string text = R"({ "classname" "target_string" "targetname" "disp" "team" "digits" }
)";
    for (int i = 0; i < characters; ++i) {
        // Characters are 16 units wide and start 20 units apart, so the first spans x -128 to -112
        // and the second -108 to -92, and their boxes never overlap.
        int x = -128 + 20 * i;
        text += "{ \"classname\" \"target_character\" \"team\" \"digits\" \"count\" \"" +
                std::to_string(first_count + i) + "\" \"_box\" \"" + std::to_string(x) + " 200 100 " +
                std::to_string(x + 16) + " 204 124\" }\n";
    }
    return text;
}

// Glyphs of the characters in map order.
std::vector<int> glyphs() {
    // Frames 0 to 9 are the digits, 10 is the minus sign, 11 the colon and 12 the blank.
    std::vector<int> frames;
    for (Edict* e = nullptr; (e = G_Find(e, FOFS(classname), "target_character"));) frames.push_back(e->frame);
    return frames;
}

TEST_F(MiscTest, TargetStringShowsItsMessageByPosition) {
    start(display(6));
    EXPECT_EQ(glyphs(), (std::vector<int>{12, 12, 12, 12, 12, 12})) << "characters start blank";
    Edict* str = by_class("target_string");
    ASSERT_NE(str, nullptr);
    str->message = const_cast<char*>("12:3");
    use(str);
    // Count n shows character n - 1 of the text. Four characters fill the first four places, and
    // the two past the end turn blank.
    EXPECT_EQ(glyphs(), (std::vector<int>{1, 2, 11, 3, 12, 12}));
    str->message = const_cast<char*>("-9x0");
    use(str);
    // The letter x has no glyph and shows as blank, while the character after it still keeps its
    // own place.
    EXPECT_EQ(glyphs(), (std::vector<int>{10, 9, 12, 0, 12, 12}));
}

TEST_F(MiscTest, CharactersWithoutAPlaceAreLeftAloneOrBlank) {
    start(display(3, -1));  // counts -1, 0, 1
    Edict* str = by_class("target_string");
    std::vector<Edict*> chars;
    for (Edict* e = nullptr; (e = G_Find(e, FOFS(classname), "target_character"));) chars.push_back(e);
    ASSERT_EQ(chars.size(), 3u);
    // Neither preset is the blank frame 12, so a character that was blanked can be told from one
    // that was not touched.
    chars[0]->frame = 5;
    chars[1]->frame = 7;
    str->message = const_cast<char*>("4");
    use(str);
    EXPECT_EQ(chars[0]->frame, 12) << "a negative position reads nothing before the text";
    EXPECT_EQ(chars[1]->frame, 7) << "count 0 is left alone";
    EXPECT_EQ(chars[2]->frame, 4);
}

TEST_F(MiscTest, ClockFormatsByStyle) {
    start("");
    struct Case {
        int style;
        int count;
        const char* text;
    };
    // Style 0 prints plain seconds, style 1 minutes and seconds, style 2 hours as well: 3725 is 1
    // * 3600 + 2 * 60 + 5. The leading field is padded with a space and the later ones with a
    // zero. The lowest int gives the longest text, 12 characters: -35791394 minutes and -8
    // seconds.
    const Case cases[] = {
        {0, 5, " 5"},         {0, -3, "-3"},           {1, 65, " 1:05"},      {1, 600, "10:00"},
        {2, 3725, " 1:02:05"}, {2, 59, " 0:00:59"},     {1, -2147483647 - 1, "-35791394:-8"},
        {9, 42, "unchanged"},
    };
    char buffer[16];
    Edict* clock = G_Spawn();
    // The formatter writes through message, so the bare entity needs a writable buffer with room
    // for the longest text and its terminator.
    clock->message = buffer;
    for (const Case& c : cases) {
        // The buffer is refilled for each case, so a style that writes nothing, such as 9, leaves
        // this word and not the previous result.
        std::strcpy(buffer, "unchanged");
        clock->style = c.style;
        // The running count is kept in health.
        clock->health = c.count;
        func_clock_format_countdown(clock);
        EXPECT_STREQ(buffer, c.text) << "style " << c.style << " count " << c.count;
    }
}

TEST_F(MiscTest, CountdownClockDrivesTheDisplayThenFiresItsPathTarget) {
    start(display(2) + R"({ "classname" "func_clock" "target" "disp" "pathtarget" "done" "spawnflags" "2" "count" "2" }
{ "classname" "func_wall" "targetname" "done" "spawnflags" "1" "_box" "-32 100 0 32 164 64" }
)");
    Edict* clock = by_class("func_clock");
    Edict* w = by_class("func_wall");
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(clock->health, 2);
    std::vector<std::vector<int>> shown;
    // The clock ticks once a second, which is ten server frames, so one sample is taken per tick.
    // A tick shows the count and then lowers it: after 0 is shown the count is -1, which is past
    // the limit.
    for (int second = 0; second < 6; ++second) {
        server->run_frames(10);
        shown.push_back(glyphs());
    }
    // " 2", " 1", " 0", then the clock has stopped at the limit.
    EXPECT_EQ(shown[0], (std::vector<int>{12, 2}));
    EXPECT_EQ(shown[1], (std::vector<int>{12, 1}));
    EXPECT_EQ(shown[2], (std::vector<int>{12, 0}));
    EXPECT_EQ(shown[5], (std::vector<int>{12, 0}));
    EXPECT_EQ(w->solid, SOLID_BSP) << "the path target fired once the count passed 0";
    EXPECT_STREQ(clock->target, "disp") << "the target is restored after firing";
    EXPECT_EQ(clock->health, -1);
    EXPECT_LT(clock->nextthink, level.time) << "a single-use clock stops";
    EXPECT_EQ(server->find_events<host::CenterPrintEvent>().size(), 0u) << "the clock's text is not centre-printed";
}

TEST_F(MiscTest, ReusableClockStartsOnUseAndResetsAtItsLimit) {
    // Up from 0 to 1, off until used, reusable.
    start(display(2) + R"({ "classname" "func_clock" "targetname" "c" "target" "disp" "spawnflags" "13" "count" "1" }
)");
    // The spawnflags value 13 is 1 + 4 + 8: count up, start off and reusable.
    Edict* clock = by_class("func_clock");
    server->run_frames(20);
    EXPECT_EQ(glyphs(), (std::vector<int>{12, 12})) << "off until used";
    // This use shows 0 and steps the count to 1 without waiting for a server frame.
    use(clock);
    EXPECT_EQ(glyphs(), (std::vector<int>{12, 0})) << "the first think runs at once";
    EXPECT_NE(clock->use, nullptr) << "a reusable clock keeps its use";
    use(clock);  // already running: nothing more
    // A second think would have moved the count on to 2.
    EXPECT_EQ(clock->health, 1);
    server->run_frames(10);
    EXPECT_EQ(glyphs(), (std::vector<int>{12, 1}));
    server->run_frames(10);
    EXPECT_EQ(clock->health, 0) << "reset at the limit";
    // The activator is cleared along with the reset, and the use further down then starts the
    // clock again.
    EXPECT_EQ(clock->activator, nullptr);
    const float stopped = clock->nextthink;
    server->run_frames(20);
    EXPECT_EQ(clock->nextthink, stopped) << "a start-off clock waits for the next use";
    use(clock);
    // As on the first use, 0 is shown and the count moves to 1.
    EXPECT_EQ(clock->health, 1);
}

TEST_F(MiscTest, ClockSpawnChecksItsKeys) {
    start(R"({ "classname" "func_clock" "origin" "8 16 32" }
{ "classname" "func_clock" "target" "x" "spawnflags" "2" "origin" "1 2 3" }
{ "classname" "func_clock" "targetname" "up" "target" "nowhere" "spawnflags" "1" }
)");
    EXPECT_TRUE(server->console_contains("func_clock with no target at (8 16 32)\n"));
    EXPECT_TRUE(server->console_contains("func_clock with no count at (1 2 3)\n"));
    Edict* up = by_name("up");
    ASSERT_NE(up, nullptr);
    // A clock that counts up may omit its count and gets 3600, whereas one that counts down is
    // removed without it.
    EXPECT_EQ(up->count, 3600);
    EXPECT_FLOAT_EQ(up->wait, 3600);
    // The search returns the first match in slot order, so finding this clock means the two
    // spawned before it are gone.
    EXPECT_EQ(by_class("func_clock"), up) << "only the clock with its keys is left";
    server->run_frames(15);
    EXPECT_EQ(up->health, 0) << "without a display the clock stops before counting";
    EXPECT_LT(up->nextthink, level.time);
}

TEST_F(MiscTest, UpClockWithoutCountRunsPast3600) {
    start(display(2) + R"({ "classname" "func_clock" "target" "disp" "spawnflags" "1" }
)");
    Edict* clock = by_class("func_clock");
    // The next tick shows 3599 and stores 3600, which is still within the limit. The one after
    // shows 3600 and stores 3601, and only then does the clock stop.
    clock->health = 3599;  // skip the first hour
    server->run_frames(10);
    EXPECT_EQ(clock->health, 3600);
    EXPECT_GT(clock->nextthink, level.time);
    server->run_frames(10);
    EXPECT_EQ(clock->health, 3601);
    EXPECT_LT(clock->nextthink, level.time) << "stops once the count passes the limit";
}

TEST_F(MiscTest, TimeOfDayClockShowsTheHostClockWhenGiven) {
    start(display(8) + R"({ "classname" "func_clock" "target" "disp" }
)");
    // Seconds since 1970 in local time: " 1:46:40", then 59 s later.
    for (auto [clock, shown] : {std::pair{"1000000000", std::vector<int>{12, 1, 11, 4, 6, 11, 4, 0}},
                                std::pair{"1000000059", std::vector<int>{12, 1, 11, 4, 7, 11, 3, 9}}}) {
        // The value must be in place before the ten frames run, since the tick among them reads
        // it. 1000000000 leaves 6400 seconds after whole days, which is 1:46:40.
        server->force_cvar("localclock", clock);
        server->run_frames(10);
        EXPECT_EQ(glyphs(), shown) << clock;
    }
}

}  // namespace
}  // namespace misctest
