#include "views/items/live_take_wave_shape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kiv {
namespace {

using LiveTakeWaveShape::marks;
using Paint = LiveWaveMark::Paint;

// A strip of 40 bars 272 high: canvas 197 wide, the pen at x 196, 40 slots.
constexpr WaveGeometry strip{40, 272};

TEST(LiveTakeWaveShape, BarHeightIsEvenAndAtLeastFour) {
    struct Case { double level; double height; double expected; };
    const Case cases[] = {
        {0, 272, 4},       {-0.5, 272, 4},  {1, 272, 226},   {7, 272, 226},
        {0.5, 272, 116},   {0.01, 272, 6},  {0.5, 136, 60},  {0.004, 272, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.level << " at " << c.height);
        EXPECT_EQ(LiveTakeWaveShape::barHeight(c.level, c.height), c.expected);
        EXPECT_EQ(std::fmod(LiveTakeWaveShape::barHeight(c.level, c.height), 2), 0);
    }
}

TEST(LiveTakeWaveShape, SmoothingBlursWithNeighboursAndClamps) {
    const std::vector<double> levels{0.2, 1.0, 0.6, 2.0, -1.0};
    struct Case { int bars; int k; double expected; };
    const Case cases[] = {
        {5, -1, 0},                            // before the first value
        {5, 0, (0.2 + 0.4 + 1.0) / 4},         // the first value stands in for the one before it
        {5, 1, (0.2 + 2.0 + 0.6) / 4},
        {5, 2, 1},                             // clamped from above (1.05)
        {5, 4, 0},                             // clamped from below (2 − 2 − 1)
        {3, 2, (1.0 + 1.2 + 0.6) / 4},         // the newest value stands in for the one after it
        {7, 6, 0},                             // past the end reads as 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "bars " << c.bars << " k " << c.k);
        EXPECT_NEAR(LiveTakeWaveShape::smoothedLevel(levels, c.bars, c.k), c.expected, 1e-12);
    }
}

TEST(LiveTakeWaveShape, GrowthOvershootsUnlessMotionIsReduced) {
    struct Case { double age; bool reduce; double expected; };
    const Case cases[] = {
        {0, false, 0},          {0.22, false, 1},     {1, false, 1},       {-1, false, 0},
        {0.11, false, 1 + 1.7 * -0.125 + 0.7 * 0.25},  // halfway: 0.9625
        {0.11, true, 0.5},      {0.0, true, 0},       {0.3, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.age << (c.reduce ? " reduced" : ""));
        EXPECT_NEAR(LiveTakeWaveShape::easedGrowth(LiveTakeWaveShape::growth(c.age), c.reduce), c.expected, 1e-12);
    }
    // The overshoot peaks near G 0.73 at about 1.018 and crosses 1 near G 0.59.
    double peak = 0;
    for (int i = 0; i <= 1000; ++i) peak = std::max(peak, LiveTakeWaveShape::easedGrowth(i / 1000.0, false));
    EXPECT_NEAR(peak, 1.018, 0.001);
    EXPECT_LT(LiveTakeWaveShape::easedGrowth(0.58, false), 1);
    EXPECT_GT(LiveTakeWaveShape::easedGrowth(0.60, false), 1);
}

TEST(LiveTakeWaveShape, LeftEdgeShrinksSmoothly) {
    struct Case { double x; double expected; };
    const Case cases[] = {{0, 0}, {-3, 0}, {20, 0.5}, {10, 0.15625}, {40, 1}, {200, 1}};
    for (const Case& c : cases) EXPECT_NEAR(LiveTakeWaveShape::edgeFactor(c.x), c.expected, 1e-12) << c.x;
}

TEST(LiveTakeWaveShape, NoValuesYetShowsFlatMarksPenAndBaseline) {
    const std::vector<LiveWaveMark> shape = marks(strip, 0, 0, false, {});
    ASSERT_EQ(shape.size(), 40u + 2);
    for (int j = 0; j < 40; ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(shape[j].rect, QRectF(196 - 5 * j, 135, 1, 2));
        EXPECT_EQ(shape[j].paint, Paint::ink);
        EXPECT_EQ(shape[j].opacity, 0.5);
    }
    EXPECT_EQ(shape[40], (LiveWaveMark{QRectF(0, 271, 197, 1), Paint::lineSoft, 1}));
    EXPECT_EQ(shape[41], (LiveWaveMark{QRectF(196, 134, 1, 4), Paint::red, 1}));
}

TEST(LiveTakeWaveShape, PenFollowsTheTwoNewestValues) {
    const std::vector<double> levels{0.5, 1.0};
    struct Case { int bars; double glide; double penLevel; };
    const Case cases[] = {
        {1, 0, 0},                                   // only s(0) by the glide, which is 0
        {1, 0.5, 0.5 * (0.5 + 1.0 + 0.5) / 4},       // s(0) with one value: (0.5 + 1 + 0.5) / 4
        {2, 0, (0.5 + 1.0 + 1.0) / 4},               // s(0) with two values
        {2, 0.25, 0.75 * 0.625 + 0.25 * (0.5 + 2.0 + 1.0) / 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bars << " / " << c.glide);
        const LiveWaveMark pen = marks(strip, c.bars, c.glide, false, levels).back();
        const double height = LiveTakeWaveShape::barHeight(c.penLevel, 272);
        EXPECT_EQ(pen.rect, QRectF(196, (272 - height) / 2, 1, height));
        EXPECT_EQ(pen.paint, Paint::red);
    }
}

// Slot j stands at x = 196 − 5 (j + glide) on half points and shows value bars − 2 − j; the newest
// bars grow in over 0.22 s of age and fade in, bars shrink towards the left edge.
TEST(LiveTakeWaveShape, SlotsScrollGrowAndShrink) {
    const std::vector<double> levels(200, 1.0);
    struct Case { int bars; double glide; bool reduce; int slot; QRectF rect; double opacity; };
    const double full = 226;
    const auto centred = [](double x, double h) { return QRectF(x, std::round(2 * (136 - h / 2)) / 2, 1, h); };
    const auto grown = [&](double g, bool reduce) { return (full - 2) * LiveTakeWaveShape::easedGrowth(g, reduce) + 2; };
    const Case cases[] = {
        {200, 0, false, 0, centred(196, 2), 0},                         // age 0: 2 points, unseen
        {200, 0, false, 1, centred(191, grown(1 / 12.0 / 0.22, false)), 1.6 / 12 / 0.22},
        {200, 0, true, 1, centred(191, grown(1 / 12.0 / 0.22, true)), 1.6 / 12 / 0.22},
        {200, 0, false, 3, centred(181, full), 1},                      // 0.25 s old: full grown
        {200, 0.3, false, 3, centred(179.5, full), 1},                  // x 179.5 stays on its half point
        {200, 0.5, false, 3, centred(178.5, full), 1},                  // x 178.5
        {200, 0.12, false, 3, centred(180.5, full), 1},                 // x 180.4 rounds to the half point
        {200, 0, false, 36, centred(16, (full - 2) * LiveTakeWaveShape::edgeFactor(16) + 2), 1},
        {200, 0, false, 39, centred(1, (full - 2) * LiveTakeWaveShape::edgeFactor(1) + 2), 1},
        {3, 0, false, 1, centred(191, grown(1 / 12.0 / 0.22, false)), 1.6 / 12 / 0.22},  // value 0
        {3, 0, false, 2, QRectF(186, 135, 1, 2), 0.5},                                     // value −1: flat
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "bars " << c.bars << " glide " << c.glide << " slot " << c.slot);
        const std::vector<LiveWaveMark> shape = marks(strip, c.bars, c.glide, c.reduce, levels);
        const LiveWaveMark& mark = shape.at(static_cast<std::size_t>(c.slot));
        EXPECT_NEAR(mark.rect.x(), c.rect.x(), 1e-9);
        EXPECT_NEAR(mark.rect.y(), c.rect.y(), 1e-9);
        EXPECT_NEAR(mark.rect.height(), c.rect.height(), 1e-9);
        EXPECT_NEAR(mark.opacity, std::min(c.opacity, 1.0), 1e-9);
    }
}

// The loop ends before the first slot left of x 0, so a glide drops the last slot.
TEST(LiveTakeWaveShape, AtMostCountSlotsAndNoneLeftOfTheEdge) {
    EXPECT_EQ(marks(strip, 100, 0, false, std::vector<double>(100, 0.5)).size(), 40u + 2);
    EXPECT_EQ(marks(strip, 100, 0.4, false, std::vector<double>(100, 0.5)).size(), 39u + 2);
    EXPECT_EQ(marks({1, 272}, 5, 0, false, std::vector<double>(5, 0.5)).size(), 1u + 2);
}

}  // namespace
}  // namespace kiv
