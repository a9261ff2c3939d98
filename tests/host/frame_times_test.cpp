// The frame-time histogram behind the frame summary: exact means and a 99th
// percentile within one step of the exact one, however many frames ran.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "server_internal.h"

namespace {

double exact_p99(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[size_t(std::ceil(0.99 * double(v.size()))) - 1];
}

TEST(FrameTimes, MeanAndPercentileAgainstTheExactFigures) {
    struct Case {
        const char* name;
        std::vector<double> values;
        double tolerance;  // relative
    };
    std::vector<double> small, wide, one{250.0};
    for (int i = 1; i <= 1000; ++i) small.push_back(i * 0.7);                    // 0.7 .. 700 us
    for (int i = 0; i < 5000; ++i) wide.push_back(50.0 * std::pow(1.002, i));  // 50 us .. ~1 s
    const Case cases[] = {{"below 1 ms", small, 0.001}, {"up to a second", wide, 0.005}, {"one frame", one, 0}};
    for (const Case& c : cases) {
        host::FrameTimes t;
        double sum = 0;
        for (double v : c.values) {
            t.add(float(v));
            sum += float(v);
        }
        EXPECT_EQ(t.count(), long(c.values.size())) << c.name;
        EXPECT_NEAR(t.mean(), sum / double(c.values.size()), 1e-6 * sum) << c.name;
        double p = exact_p99(c.values);
        EXPECT_NEAR(t.percentile99(), p, std::max(0.05, c.tolerance * p)) << c.name;
    }
    host::FrameTimes empty;
    EXPECT_EQ(empty.mean(), 0);
    EXPECT_EQ(empty.percentile99(), 0);
    host::FrameTimes huge;  // beyond the last step: still within what was seen
    huge.add(5e9f);
    EXPECT_EQ(huge.percentile99(), double(5e9f));
    huge.clear();
    EXPECT_EQ(huge.count(), 0);
}

}  // namespace
