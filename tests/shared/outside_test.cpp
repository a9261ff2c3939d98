// The checks applied to values from outside the module.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include "shared/shared.h"

namespace {

TEST(Outside, FloatsBecomeIntegersWithoutOverflow) {
    struct Case {
        double value;
        int lo, hi, fallback, expected;
    };
    // A row gives value, lo, hi, fallback and expected result. Fractions drop toward zero, so
    // -12.9 gives -12, and a value past a bound, infinity included, gives that bound. NaN takes
    // the fallback, set to 7 so it cannot be mistaken for a zero.
    const Case cases[] = {
        {12.9, INT_MIN, INT_MAX, 0, 12},      {-12.9, INT_MIN, INT_MAX, 0, -12},
        {1e40, INT_MIN, INT_MAX, 0, INT_MAX}, {-HUGE_VAL, INT_MIN, INT_MAX, 0, INT_MIN},
        {NAN, INT_MIN, INT_MAX, 7, 7},        {3e9, INT_MIN, INT_MAX, 0, INT_MAX},
        {40000.0, -32768, 32767, 0, 32767},   {-40000.0, -32768, 32767, 0, -32768},
        {5.0, 1, 3, 0, 3},                    {0.5, 1, 3, 0, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(clamped_int(c.value, c.lo, c.hi, c.fallback), c.expected) << c.value;
    // INT_MAX is exact as a double, so the bound itself must pass through when range and fallback
    // are left to their defaults.
    EXPECT_EQ(clamped_int(2147483647.0), INT_MAX);
}

TEST(Outside, OnlyPlainRelativeNamesAreResourceNames) {
    for (const char* good : {"*1", "models/items/armor/tris.md2", "world/bell.wav", "unit1_", "a.b-c_d"})
        EXPECT_TRUE(is_plain_resource_name(good)) << good;
    // 64 characters is the shortest length refused; the 63-character name below is still accepted.
    const std::string long_name(64, 'a');
    for (const char* bad : {"", "/etc/passwd", "../../../etc/passwd", "sound/../x", "a\\b", "c:boot", "line\nbreak",
                            "tab\there", "del\x7f", long_name.c_str()})
        EXPECT_FALSE(is_plain_resource_name(bad)) << bad;
    EXPECT_FALSE(is_plain_resource_name(nullptr));
    EXPECT_TRUE(is_plain_resource_name(std::string(63, 'a').c_str()));
}

TEST(Outside, PrintableTextHasNoControlCharacters) {
    EXPECT_STREQ(printable("two\nlines\r\tand\x1b[2J"), "two?lines??and?[2J");
    EXPECT_STREQ(printable(nullptr), "");
    std::string long_text(400, 'x');
    EXPECT_EQ(std::string(printable(long_text.c_str())).size(), 255u);
    // Both pointers are taken before either is checked, so a single reused result buffer would
    // make the first read "second".
    const char* a = printable("first");
    const char* b = printable("second");
    EXPECT_STREQ(a, "first") << "two results may be held at once";
    EXPECT_STREQ(b, "second");
}

}  // namespace
