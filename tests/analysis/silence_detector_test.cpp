#include "analysis/silence_detector.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kiv {
namespace {

// Feeds a mono take of `seconds` whose frames are loud (full-scale square) inside [from, to).
SilenceDetector::Result trimOf(double rate, double seconds, double from, double to) {
    SilenceDetector detector(rate);
    const auto frames = static_cast<std::int64_t>(std::llround(seconds * rate));
    for (std::int64_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        detector.add(t >= from && t < to ? 1.0 : 0.0, 1);
    }
    return detector.result(frames);
}

struct Case {
    const char* name;
    double seconds, from, to, start, end;
};
const Case cases[] = {
    {"sound in the first window gives start 0", 10, 0, 9, 0, (10 - 9.06) / 10},
    {"sound in the last window gives end 0", 10, 2, 10, 0.197, 0},
    {"one window at 5 s is widened evenly", 10, 5.0, 5.02, 0.4625, 0.4575},
    {"a short sound at the head clamps start at 0", 10, 0.01, 0.02, 0, 0.92},
    {"no sound trims nothing", 10, 20, 30, 0, 0},
};

TEST(SilenceDetector, Trim) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = trimOf(48000, c.seconds, c.from, c.to);
        EXPECT_NEAR(result.start, c.start, 1e-9);
        EXPECT_NEAR(result.end, c.end, 1e-9);
        EXPECT_LE(result.start + result.end, 0.92 + 1e-12);
    }
}

TEST(SilenceDetector, WindowSizes) {
    EXPECT_EQ(SilenceDetector(44100).framesPerWindow(), 882);
    EXPECT_EQ(SilenceDetector(48000).framesPerWindow(), 960);
    EXPECT_EQ(SilenceDetector(10).framesPerWindow(), 1);
}

TEST(SilenceDetector, NoFramesTrimsNothing) {
    SilenceDetector detector(48000);
    EXPECT_EQ(detector.result(0), SilenceDetector::Result{});
}

TEST(SilenceDetector, MeanSquareAtTheThresholdIsLoud) {
    SilenceDetector detector(100);  // two-frame windows
    detector.add(1e-5, 1);
    detector.add(1e-5, 1);
    for (int i = 0; i < 998; ++i) detector.add(0, 1);
    const auto result = detector.result(1000);
    EXPECT_EQ(result.start, 0);
    EXPECT_GT(result.end, 0.9);
}

TEST(SilenceDetector, LoudPartialLastWindowIsClampedToTheEnd) {
    SilenceDetector detector(48000);
    const std::int64_t frames = 48000 + 100;  // the last window holds 100 frames
    for (std::int64_t i = 0; i < frames; ++i) detector.add(i >= 48000 ? 1.0 : 0.0, 2);
    const auto result = detector.result(frames);
    EXPECT_EQ(result.end, 0);
    EXPECT_GT(result.start, 0.9);
}

TEST(SilenceDetector, NaNSumsNeverMakeANaNTrim) {
    SilenceDetector detector(1000);
    for (int i = 0; i < 1000; ++i) detector.add(i == 500 ? NAN : (i > 600 ? 1.0 : 0.0), 1);
    const auto result = detector.result(1000);
    EXPECT_FALSE(std::isnan(result.start));
    EXPECT_FALSE(std::isnan(result.end));
}

}  // namespace
}  // namespace kiv
