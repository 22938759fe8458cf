/*
 * Checks how the detector turns per-frame energy into the fractions of a take to trim from its
 * head and tail. Each test feeds frames in order, as sums of squares over the channels or as
 * interleaved blocks, then asks for the result with the total frame count. The expected numbers
 * pin the rules: 20 ms windows, a threshold on the mean square, a margin around the sound and a
 * least share that is kept.
 */
#include "analysis/silence_detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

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

// Times are in seconds, but `start` and `end` are fractions of the take's length.
struct Case {
    const char* name;
    double seconds, from, to, start, end;
};
// The kept part runs from 0.03 s before the first loud window to 0.06 s after the last, and is at
// least 8% of the take. Sound in 5.00 to 5.02 s gives 4.97 to 5.08, centred on 5.025; widened to
// 0.8 s that is 4.625 to 5.425, hence 0.4625 and 0.4575.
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
    // 20 ms at 10 Hz is 0.2 of a frame, so the size is held at one.
    EXPECT_EQ(SilenceDetector(10).framesPerWindow(), 1);
}

TEST(SilenceDetector, NoFramesTrimsNothing) {
    SilenceDetector detector(48000);
    EXPECT_EQ(detector.result(0), SilenceDetector::Result{});
}

// The first window's mean is exactly 1e-5, so the comparison must include equality. That lone
// window is widened to 8% of the take, which leaves `end` near 0.92.
TEST(SilenceDetector, MeanSquareAtTheThresholdIsLoud) {
    SilenceDetector detector(100);  // two-frame windows
    detector.add(1e-5, 1);
    detector.add(1e-5, 1);
    for (int i = 0; i < 998; ++i) detector.add(0, 1);
    const auto result = detector.result(1000);
    EXPECT_EQ(result.start, 0);
    EXPECT_GT(result.end, 0.9);
}

// The 51st window starts at frame 48000; counted at its full 960 frames, or with the margin added,
// it would pass the take's end and make `end` negative.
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

// Whole blocks of interleaved frames give the same trim as the frames one at a time. The levels sit
// just either side of the threshold, so a sum formed in another order could tip a window over.
struct BlockCase {
    int channels;
    double rate;
};
const BlockCase blockCases[] = {{1, 48000}, {2, 44100}, {3, 8000}, {8, 48000}};

TEST(SilenceDetector, FramesInBlocksMatchFramesOneByOne) {
    for (const BlockCase& c : blockCases) {
        SCOPED_TRACE(c.channels);
        std::mt19937 random(c.channels);
        std::uniform_real_distribution<float> jitter(-1e-6f, 1e-6f);
        const auto frames = static_cast<std::size_t>(c.rate * 2.5);
        std::vector<float> samples(frames * static_cast<std::size_t>(c.channels));
        const auto window = static_cast<std::size_t>(SilenceDetector(c.rate).framesPerWindow());
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const std::size_t w = i / static_cast<std::size_t>(c.channels) / window;
            // Quiet windows first and last, then levels around the threshold's root (0.00316).
            const float level = w < 10 || w + 10 > frames / window ? 0.0f : 0.00316f + 0.00001f * static_cast<float>(w % 3);
            samples[i] = (i % 2 == 0 ? level : -level) + jitter(random);
        }
        // Both paths must judge the window holding this NaN alike; a NaN in either result would
        // also fail the comparison below, since NaN equals nothing.
        samples[samples.size() / 2] = NAN;

        SilenceDetector oneByOne(c.rate);
        for (std::size_t f = 0; f < frames; ++f) {
            double q = 0;
            for (int k = 0; k < c.channels; ++k) {
                const float x = samples[f * static_cast<std::size_t>(c.channels) + static_cast<std::size_t>(k)];
                // Squared as a float and only then widened: the results are compared exactly, so
                // the rounding matters.
                q += static_cast<double>(x * x);
            }
            oneByOne.add(q, c.channels);
        }

        SilenceDetector blocks(c.rate);
        // Uneven sizes make blocks end inside a window, and 16384 frames span several windows at
        // once.
        const std::size_t sizes[] = {1, 7, 1000, 16384, 333};
        for (std::size_t f = 0, i = 0; f < frames; ++i) {
            const std::size_t n = std::min(sizes[i % std::size(sizes)], frames - f);
            blocks.addFrames(std::span<const float>(samples).subspan(f * static_cast<std::size_t>(c.channels),
                                                                     n * static_cast<std::size_t>(c.channels)),
                             c.channels);
            f += n;
        }
        const auto expected = oneByOne.result(static_cast<std::int64_t>(frames));
        // Rules out a match between two detectors that both found no sound.
        EXPECT_GT(expected.start, 0);
        EXPECT_EQ(blocks.result(static_cast<std::int64_t>(frames)), expected);
    }
}

}  // namespace
}  // namespace kiv
