// Vector math, random helpers, the tokenizer, bounded formatting and info
// strings, driven with ordinary and hostile input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/records.h"
#include "shared/shared.h"

namespace {

// ---- console capture: Com_Printf reaches the host's debug_printf ----

std::string console;

// Formats into a fixed 4096 bytes, so a longer message is cut at 4095 characters. Text is
// appended, so messages pile up in console until a test clears it.
void capture_debug_printf(const char* fmt, ...) {
    char text[4096];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    console += text;
}

// Replaces the print hook in the global gi for the length of one test. Tests that expect an exact
// message, or none, need this fixture.
class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The copy must come before the hook is replaced; otherwise TearDown would put the capture
        // function back and leave it in place for later tests.
        saved = gi;
        gi.debug_printf = capture_debug_printf;
        console.clear();
    }
    void TearDown() override { gi = saved; }
    HostImports saved{};
};

// Compares each component within 1e-5, because roots and trigonometry leave rounding errors that
// an exact comparison would reject.
void expect_near(const vec3& got, const vec3& want, const char* what) {
    EXPECT_NEAR(got.x, want.x, 1e-5f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-5f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-5f) << what;
}

// ==== vector math ====

TEST(VectorMath, NormalizeReturnsLengthAndLeavesZeroAlone) {
    // A zero vector has no direction, and dividing by its length would give NaN. The return value
    // 0 is how a caller can tell.
    vec3 zero{};
    EXPECT_EQ(VectorNormalize(zero), 0.0f);
    EXPECT_TRUE(zero == vec3{});

    vec3 v{3, 4, 0};
    EXPECT_FLOAT_EQ(VectorNormalize(v), 5.0f);
    expect_near(v, {0.6f, 0.8f, 0}, "normalized");
    EXPECT_FLOAT_EQ(VectorLength(v), 1.0f);
}

TEST(VectorMath, OutputsMayAliasInputs) {
    vec3 a{1, 2, 3};
    VectorMA(a, 2, vec3{1, 1, 1}, a);
    EXPECT_TRUE(a == (vec3{3, 4, 5}));

    // The cross product must be worked out before x is written. Storing x.x = 0 first would make
    // the last component 0 * 1 - 0 * 0 = 0 instead of 1.
    vec3 x{1, 0, 0}, y{0, 1, 0};
    CrossProduct(x, y, x);
    EXPECT_TRUE(x == (vec3{0, 0, 1}));

    vec3 p{1, 0, 0};
    RotatePointAroundVector(p, vec3{0, 0, 1}, p, 90);
    expect_near(p, {0, 1, 0}, "rotated in place");
}

TEST(VectorMath, BoundsAndCompare) {
    vec3 mins{0, 0, 0}, maxs{0, 0, 0};
    // Each axis grows separately, so the final corners, (-1, -3, 0) and (2, 5, 1), are neither of
    // the points added.
    AddPointToBounds(vec3{-1, 5, 0}, mins, maxs);
    AddPointToBounds(vec3{2, -3, 1}, mins, maxs);
    EXPECT_TRUE(mins == (vec3{-1, -3, 0}));
    EXPECT_TRUE(maxs == (vec3{2, 5, 1}));
    EXPECT_EQ(VectorCompare(mins, mins), 1);
    // The comparison has no tolerance: a difference of 0.0001 on one axis already counts as
    // unequal.
    EXPECT_EQ(VectorCompare(mins, vec3{-1, -3, 0.0001f}), 0);
}

TEST(VectorMath, AnglemodWrapsIntoRange) {
    struct Case {
        float angle, want;
    };
    // Whole turns vanish, so 810 gives 90. A tiny negative angle must come out within 0.006 of 0;
    // a result of 359.999 would fail although it is nearly the same direction.
    const Case cases[] = {{-90, 270}, {360, 0}, {0, 0}, {45, 45}, {-360, 0}, {720 + 90, 90}, {-0.001f, 0}};
    for (const Case& c : cases) EXPECT_NEAR(anglemod(c.angle), c.want, 0.006f) << c.angle;

    // Angles far outside any integer range and non-numbers still land in range.
    for (float hostile : {1e30f, -1e30f, INFINITY, NAN}) {
        float got = anglemod(hostile);
        // The range is half open, so 360 itself fails. A NaN result fails too, since both
        // comparisons with it are false.
        EXPECT_TRUE(got >= 0 && got < 360) << hostile;
    }
}

TEST(VectorMath, AngleVectorsDirectionsAndNullOutputs) {
    struct Case {
        vec3 angles, forward, right, up;
    };
    // With all angles zero, forward is +x, right is -y and up is +z. The second angle turns
    // forward from x toward y; the third leaves forward alone and tips right downward.
    const Case cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
        {{0, 90, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
        {{90, 0, 0}, {0, 0, -1}, {0, -1, 0}, {1, 0, 0}},  // positive pitch looks down
        {{0, 0, 90}, {1, 0, 0}, {0, 0, -1}, {0, -1, 0}},
    };
    for (const Case& c : cases) {
        vec3 f, r, u;
        AngleVectors(c.angles, &f, &r, &u);
        expect_near(f, c.forward, "forward");
        expect_near(r, c.right, "right");
        expect_near(u, c.up, "up");
    }
    // Only one output is requested, and it must match the right vector of the 90 degree row above;
    // null outputs are skipped.
    vec3 only_right;
    AngleVectors(vec3{0, 90, 0}, nullptr, &only_right, nullptr);
    expect_near(only_right, {1, 0, 0}, "right alone");
}

TEST(VectorMath, PerpendicularIsUnitAndPerpendicular) {
    // All sources have length 1 within rounding (three times 0.57735 squared is about 1), so other
    // lengths are not covered here.
    const vec3 sources[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.6f, 0.8f, 0}, {0.57735f, 0.57735f, 0.57735f}};
    for (const vec3& src : sources) {
        vec3 out;
        PerpendicularVector(out, src);
        EXPECT_NEAR(DotProduct(out, src), 0, 1e-5f);
        EXPECT_NEAR(VectorLength(out), 1, 1e-5f);
    }
    // Ties keep the earlier axis: (0, 0, 1) is shortest along x and y alike.
    vec3 out;
    // Choosing y instead would still give a unit perpendicular and pass the loop above, so the
    // exact direction needs its own check.
    PerpendicularVector(out, vec3{0, 0, 1});
    expect_near(out, {1, 0, 0}, "tie");
}

TEST(VectorMath, RotationAboutAxes) {
    struct Case {
        vec3 axis, point;
        float degrees;
        vec3 want;
    };
    // A positive angle turns counter-clockwise seen from the tip of the axis: +90 about z takes x
    // to y, and -90 takes it to -y. The full turn checks that rounding stays within the tolerance.
    const Case cases[] = {
        {{0, 0, 1}, {1, 0, 0}, 90, {0, 1, 0}},
        {{0, 0, 1}, {1, 0, 0}, -90, {0, -1, 0}},
        {{1, 0, 0}, {0, 1, 0}, 90, {0, 0, 1}},
        {{0, 0, 1}, {0, 0, 5}, 37, {0, 0, 5}},  // points on the axis stay put
        {{0, 1, 0}, {2, 3, 4}, 360, {2, 3, 4}},
    };
    for (const Case& c : cases) {
        vec3 out;
        RotatePointAroundVector(out, c.axis, c.point, c.degrees);
        expect_near(out, c.want, "rotation");
    }
}

TEST(VectorMath, ProjectionRemovesTheNormalPart) {
    vec3 out;
    // The normal is deliberately not unit length. The dot product 10 over the squared length 4
    // gives 2.5, and 2.5 times the normal takes 5 off z. Without the division the result would be
    // wrong.
    ProjectPointOnPlane(out, vec3{3, 4, 5}, vec3{0, 0, 2});
    expect_near(out, {3, 4, 0}, "projection");
}

// ==== random helpers ====

TEST(Random, UnitReachesBothEndsAndSignedStaysInRange) {
    // Find a draw whose masked value is 32767, then replay it through random_unit.
    srand(7);
    // Stays -1 if no such draw turns up. With about one draw in 32768 matching, two million tries
    // should find one, and the assertion below stops the test if not.
    int index = -1;
    for (int i = 0; i < 2000000 && index < 0; i++)
        if ((rand() & 0x7fff) == 32767) index = i;
    ASSERT_GE(index, 0);
    // The same seed repeats the sequence, so dropping the first index draws leaves the wanted one
    // for random_unit. This relies on random_raw taking exactly one rand() per call.
    srand(7);
    for (int i = 0; i < index; i++) random_raw();
    // The largest masked draw must give exactly 1, so the range includes its upper end; callers
    // cannot assume a result below 1.
    EXPECT_EQ(random_unit(), 1.0f);

    for (int i = 0; i < 10000; i++) {
        float u = random_unit(), s = random_signed();
        ASSERT_TRUE(u >= 0 && u <= 1);
        ASSERT_TRUE(s >= -1 && s <= 1);
    }
}

// ==== tokenizer ====

// Every token up to the end of the text; the call that ends it must return "".
std::vector<std::string> tokens_of(const char* text) {
    std::vector<std::string> tokens;
    const char* cursor = text;
    // Stops a tokenizer that never reaches the end from looping forever. A case with 100 or more
    // tokens would fail here too.
    for (int guard = 0; guard < 100; guard++) {
        const char* token = COM_Parse(&cursor);
        // The null cursor is the end mark, not the empty token: a pair of quotes with nothing
        // inside, or a dropped long word, also returns "" while the cursor is still set.
        if (!cursor) {
            EXPECT_STREQ(token, "") << text;
            return tokens;
        }
        // The token is copied into a string here, so the list does not depend on how long
        // COM_Parse keeps its result.
        tokens.push_back(token);
    }
    ADD_FAILURE() << "no end of text: " << text;
    return tokens;
}

TEST(Tokenizer, TokensOfOrdinaryAndHostileText) {
    const std::string w127(127, 'a'), w128(128, 'b'), w200(200, 'c');
    const std::string q200 = "\"" + std::string(200, 'q') + "\" next";
    struct Case {
        std::string text;
        std::vector<std::string> want;
    };
    // Length limits differ by kind: an unquoted word of 128 characters becomes "", while quoted
    // text of 200 is cut to 128 and the rest skipped up to the closing quote, so "next" still
    // follows. A comment mark starts a comment only as a double slash; "a/b" and "/c" are words.
    const Case cases[] = {
        {"{ \"classname\" \"light\" }", {"{", "classname", "light", "}"}},
        {w127 + " x", {w127, "x"}},
        {w128 + " x", {"", "x"}},  // too long for the buffer: dropped, not cut
        {w200 + "\ty", {"", "y"}},
        {q200, {std::string(128, 'q'), "next"}},
        {"\"unterminated text", {"unterminated text"}},
        {"\"\" after", {"", "after"}},
        {"a\n// comment on the last line", {"a"}},
        {"a // comment\n b", {"a", "b"}},
        {"//", {}},
        {"a/b /c", {"a/b", "/c"}},
        {"\"say \\\"hi\" x", {"say \\", "hi\"", "x"}},  // no escapes inside quotes
        {"\xe9t\xe9 \x7f", {"\xe9t\xe9", "\x7f"}},      // bytes above 127 are word characters
        {"  \n\r\t ", {}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(tokens_of(c.text.c_str()), c.want) << c.text;
}

TEST(Tokenizer, NullCursorStaysNull) {
    const char* cursor = nullptr;
    // A null cursor is what the end of the text leaves behind, so calling once more after the last
    // token must be harmless.
    EXPECT_STREQ(COM_Parse(&cursor), "");
    EXPECT_EQ(cursor, nullptr);
    EXPECT_STREQ(COM_Parse(nullptr), "");
}

TEST(Tokenizer, CursorStopsOnWhiteSpaceAfterWord) {
    const char* text = "word rest";
    const char* cursor = text;
    COM_Parse(&cursor);
    // The space at offset 4 is left unread; the next call skips it.
    EXPECT_EQ(cursor, text + 4);
}

// ==== formatting and comparison ====

TEST_F(ConsoleTest, SprintfCutsAndReportsOverflow) {
    // Eight bytes hold seven characters and the terminator, so "0123456" just fits and nothing is
    // reported.
    char small[8];
    Com_sprintf(small, sizeof small, "%s", "0123456");
    EXPECT_STREQ(small, "0123456");
    EXPECT_EQ(console, "");

    Com_sprintf(small, sizeof small, "%s", "0123456789");
    EXPECT_STREQ(small, "0123456");
    // The message gives the full length wanted, 10, not the 7 characters kept, followed by the
    // buffer size.
    EXPECT_EQ(console, "Com_sprintf: overflow of 10 in 8\n");

    // Output longer than the scratch buffer is still cut safely.
    console.clear();
    std::string huge(70000, 'h');
    auto dest = std::make_unique<char[]>(100);
    Com_sprintf(dest.get(), 100, "%s", huge.c_str());
    EXPECT_EQ(std::string(dest.get()), std::string(99, 'h'));
    EXPECT_EQ(console, "Com_sprintf: overflow of 70000 in 100\n");
}

TEST(Formatting, VaCutsAt1023) {
    std::string huge(3000, 'v');
    // The cut falls inside the long argument, so the exclamation mark after it is lost. No message
    // is expected, unlike Com_sprintf.
    EXPECT_EQ(std::string(va("%s!", huge.c_str())), std::string(1023, 'v'));
    EXPECT_STREQ(va("%d-%s", 42, "x"), "42-x");
}

TEST(Formatting, StrncpyzAlwaysTerminates) {
    auto dest = std::make_unique<char[]>(4);
    Q_strncpyz(dest.get(), "abcdef", 4);
    EXPECT_STREQ(dest.get(), "abc");
    Q_strncpyz(dest.get(), "ab", 4);
    EXPECT_STREQ(dest.get(), "ab");
    Q_strncpyz(dest.get(), nullptr, 4);
    EXPECT_STREQ(dest.get(), "");
    // A size of 1 leaves room for the terminator alone, so the result is empty whatever the
    // source.
    Q_strncpyz(dest.get(), "xyz", 1);
    EXPECT_STREQ(dest.get(), "");
}

TEST(Comparison, CaseInsensitiveTables) {
    struct Case {
        const char *a, *b;
        int n;  // < 0: Q_stricmp
        int want;
    };
    // Q_strncasecmp gives -1 for a difference in either direction ("abc" with "ab" and the
    // reverse), so it can test equality but not sort. Q_stricmp does order: byte 0xe9 ranks above
    // "a", so bytes compare as unsigned, and "[" differs from "{" because only letters are folded.
    const Case cases[] = {
        {"ABCdef", "abcXYZ", 3, 0}, {"ABCdef", "abcXYZ", 4, -1}, {"ab", "AB", 10, 0},
        {"abc", "ab", 3, -1},       {"ab", "abc", 3, -1},       {"zzz", "aaa", 0, 0},
        {"Hello", "hELLO", -1, 0},  {"a", "B", -1, -1},         {"B", "a", -1, 1},
        {"ab", "abc", -1, -1},      {"\xe9", "a", -1, 1},       {"[", "{", -1, -1},
    };
    for (const Case& c : cases) {
        int got = c.n < 0 ? Q_stricmp(c.a, c.b) : Q_strncasecmp(c.a, c.b, c.n);
        EXPECT_EQ(got, c.want) << c.a << " / " << c.b << " n " << c.n;
    }
}

// ==== info strings ====

TEST(InfoString, ValueForKeyTable) {
    const std::string long_value = "\\name\\" + std::string(2000, 'x');
    struct Case {
        std::string info;
        const char* key;
        std::string want;
    };
    // Keys match whole and by case, and only in key position. After a doubled backslash the pairs
    // shift: the first key is empty, "name" becomes its value, and looking up "name" finds
    // nothing. Values longer than 511 characters are cut.
    const Case cases[] = {
        {"\\name\\Bob\\skin\\male/grunt", "skin", "male/grunt"},
        {"\\name\\Bob\\skin\\male/grunt", "Skin", ""},
        {"\\name\\Bob\\skin\\male/grunt", "name", "Bob"},
        {"\\name\\Bob\\skin\\male/grunt", "hand", ""},
        {"name\\Bob", "name", "Bob"},  // the first backslash may be missing
        {"\\name", "name", ""},        // text ends inside a key
        {"\\name\\Bob\\skin", "skin", ""},
        {"\\name\\", "name", ""},
        {"\\\\name\\Bob", "name", ""},  // a doubled backslash makes an empty key
        {"\\\\name\\Bob", "", "name"},
        {"\\na\\me\\name\\Bob", "name", "Bob"},
        {"", "name", ""},
        {long_value, "name", std::string(511, 'x')},
    };
    for (const Case& c : cases) EXPECT_EQ(Info_ValueForKey(c.info.c_str(), c.key), c.want) << c.info;
}

TEST(InfoString, TwoResultsHeldAtOnce) {
    const char* info = "\\a\\first\\b\\second";
    const char* a = Info_ValueForKey(info, "a");
    const char* b = Info_ValueForKey(info, "b");
    EXPECT_STREQ(a, "first");
    EXPECT_STREQ(b, "second");
}

TEST(InfoString, RemoveKeyTable) {
    struct Case {
        const char *info, *key, *want;
    };
    // The key and its value go together with their backslashes, and the rest closes up. A key
    // without a value is left as it is, and a key containing a backslash matches nothing.
    const Case cases[] = {
        {"\\name\\Bob\\skin\\male", "name", "\\skin\\male"},
        {"\\name\\Bob\\skin\\male", "skin", "\\name\\Bob"},
        {"\\a\\1\\b\\2\\c\\3", "b", "\\a\\1\\c\\3"},
        {"\\a\\1\\a\\2", "a", "\\a\\2"},  // only the first match
        {"name\\Bob\\skin\\male", "name", "\\skin\\male"},
        {"\\name\\Bob", "nam", "\\name\\Bob"},
        {"\\name\\Bob", "na\\me", "\\name\\Bob"},
        {"\\name", "name", "\\name"},
    };
    for (const Case& c : cases) {
        char info[MAX_INFO_STRING];
        // Info_RemoveKey edits the text in place, so the literal is first copied into a writable
        // buffer.
        Q_strncpyz(info, c.info, sizeof info);
        Info_RemoveKey(info, c.key);
        EXPECT_STREQ(info, c.want) << c.info << " - " << c.key;
    }
}

TEST(InfoString, ValidateRefusesQuotesAndSemicolons) {
    EXPECT_TRUE(Info_Validate("\\name\\Bob"));
    EXPECT_TRUE(Info_Validate(""));
    EXPECT_FALSE(Info_Validate("\\name\\B\"ob"));
    EXPECT_FALSE(Info_Validate("\\name\\Bob;quit"));
}

TEST_F(ConsoleTest, SetValueRefusalsLeaveTextUnchanged) {
    const std::string k64(64, 'k'), k63(63, 'k');
    struct Case {
        std::string key, value;
        const char* message;
    };
    // The length limit applies to key and value separately. For the high-bit rows, 0xdc without
    // its top bit is 0x5c, the backslash. The literal before "99" is split because the digits
    // would otherwise be read as part of the hex escape.
    const Case cases[] = {
        {"na\\me", "x", "Can't use keys or values with a \\\n"},
        {"name", "x\\y", "Can't use keys or values with a \\\n"},
        {"name", "a;quit", "Can't use keys or values with a semicolon\n"},
        {"name", "say \"hi\"", "Can't use keys or values with a \"\n"},
        {k64, "x", "Keys and values must be < 64 characters.\n"},
        {"name", k64, "Keys and values must be < 64 characters.\n"},
        // Stored bytes lose their high bit, so these would become \ ; and ".
        {"name", "\xdcrate\xdc" "99", "Can't use keys or values with a \\\n"},
        {"name", "x\xbbquit", "Can't use keys or values with a semicolon\n"},
        {"name", "x\xa2", "Can't use keys or values with a \"\n"},
    };
    for (const Case& c : cases) {
        char info[MAX_INFO_STRING] = "\\name\\Bob";
        console.clear();
        Info_SetValueForKey(info, c.key.c_str(), c.value.c_str());
        EXPECT_STREQ(info, "\\name\\Bob") << c.key << " = " << c.value;
        // The console must match in full, so a refused call prints one message and stops there.
        EXPECT_EQ(console, c.message) << c.key << " = " << c.value;
    }

    char info[MAX_INFO_STRING] = "";
    console.clear();
    Info_SetValueForKey(info, k63.c_str(), k63.c_str());
    EXPECT_EQ(std::string(info), "\\" + k63 + "\\" + k63);
    EXPECT_EQ(console, "");
}

TEST_F(ConsoleTest, SetValueReplacesRemovesAndFilters) {
    char info[MAX_INFO_STRING] = "\\name\\Bob\\skin\\male";
    // The old pair is removed and the new one appended, so "name" moves behind "skin"; replacing a
    // value does not keep its position.
    Info_SetValueForKey(info, "name", "Alice");
    EXPECT_STREQ(info, "\\skin\\male\\name\\Alice");
    Info_SetValueForKey(info, "name", "");
    EXPECT_STREQ(info, "\\skin\\male");
    // Bytes are stored as 7 bits and kept only when printable.
    Info_SetValueForKey(info, "hand", "\x01R\xc9g\x7f\t\xe8");
    EXPECT_STREQ(info, "\\skin\\male\\hand\\RIgh");
    EXPECT_EQ(console, "");
}

TEST_F(ConsoleTest, SetValueNeverGrowsPastTheBuffer) {
    // An exactly sized heap buffer, so any write past it is caught.
    auto info = std::make_unique<char[]>(MAX_INFO_STRING);
    // The text before the padding is 14 characters, so 489 of padding make 503 and leave exactly 8
    // free below the limit of 511.
    std::string base = "\\name\\Bob\\pad\\" + std::string(511 - 14 - 8, 'p');
    ASSERT_EQ(base.size(), 503u);
    Q_strncpyz(info.get(), base.c_str(), MAX_INFO_STRING);

    Info_SetValueForKey(info.get(), "k", "123456");  // \k\123456: 9 more, one too many
    EXPECT_EQ(console, "Info string length exceeded\n");
    EXPECT_EQ(std::string(info.get()), base);

    console.clear();
    Info_SetValueForKey(info.get(), "k", "12345");  // exactly 511
    EXPECT_EQ(console, "");
    EXPECT_EQ(strlen(info.get()), 511u);

    // Replacing a key whose new pair no longer fits leaves the key removed.
    console.clear();
    // Removing the old pair frees 9 characters, leaving 502, but the new pair needs 11 and would
    // reach 513. The removal comes before the length check, so the old value is lost.
    Info_SetValueForKey(info.get(), "name", "Bobby");
    EXPECT_EQ(console, "Info string length exceeded\n");
    EXPECT_STREQ(Info_ValueForKey(info.get(), "name"), "");

    // A text that fills its whole buffer without a terminator is left alone.
    memset(info.get(), 'z', MAX_INFO_STRING);
    console.clear();
    Info_SetValueForKey(info.get(), "k", "v");
    EXPECT_EQ(console, "Info string length exceeded\n");
}

}  // namespace
