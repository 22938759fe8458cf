#include "library/beat_grid.h"
#include "library/recording.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kiv {
namespace {


Recording clip(double duration, std::optional<double> tempo, std::optional<double> firstBeat,
               std::int64_t barPhase = 0, double silenceStart = 0, double silenceEnd = 0) {
    Recording c;
    c.duration = duration;
    if (tempo) {
        c.bpm = std::isfinite(*tempo) ? static_cast<std::int64_t>(std::llround(*tempo)) : 120;
        if (*c.bpm <= 0) c.bpm = 120;
        c.tempo = tempo;
    }
    c.firstBeat = firstBeat;
    c.barPhase = barPhase;
    c.silenceStart = silenceStart;
    c.silenceEnd = silenceEnd;
    return c;
}

TEST(TrimGrid, StepIsTheFirstAtLeastEightPointsWide) {
    struct Case {
        const char* name;
        Recording clip;
        std::optional<std::int64_t> beatsPerStep;
        double first;
        double step;
        std::int64_t phase;
    };
    const Case cases[] = {
        {"10 s at 120: beats", clip(10, 120, 0.25, 1), 1, 0.025, 0.05, 1},
        {"100 s at 120: bars from the first downbeat", clip(100, 120, 0.25, 1), 4, 0.0075, 0.02, 0},
        {"400 s at 120: four bars", clip(400, 120, 0.25, 1), 16, 0.001875, 0.02, 0},
        {"2000 s at 120: none", clip(2000, 120, 0.25, 1), std::nullopt, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto grid = beatGrid(c.clip, std::nullopt);
        ASSERT_EQ(grid.has_value(), c.beatsPerStep.has_value());
        if (!grid) continue;
        EXPECT_EQ(grid->beatsPerStep, *c.beatsPerStep);
        EXPECT_NEAR(grid->first, c.first, 1e-12);
        EXPECT_NEAR(grid->step, c.step, 1e-12);
        EXPECT_EQ(grid->phase, c.phase);
        EXPECT_EQ(grid->end, 1.0);
    }
}

// First beat at 2.0 s, 0.5 s beats, sound from 0.3 s: ticks walk back while they stay at or after 0.24 s.
TEST(TrimGrid, FirstTickWalksBackToTheSound) {
    const auto grid = beatGrid(clip(10, 120, 2.0, 2, 0.03), std::nullopt);
    ASSERT_TRUE(grid);
    EXPECT_NEAR(grid->first, 0.05, 1e-12);
    EXPECT_EQ(grid->phase, (2 + 3) % 4);
}

// A zoomed axis is wider, so the same clip gets a finer step.
TEST(TrimGrid, ZoomedAxisRefinesTheStep) {
    const Recording c = clip(100, 120, 0.25, 1);
    WaveAxis zoomed;
    zoomed.geometry.count = 133;
    zoomed.scale = 10;
    const auto grid = beatGrid(c, zoomed);
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->beatsPerStep, 1);
}

// The beat comes from the tempo when there is one; a tempo that is not a finite positive number gives no
// grid rather than an endless step and NaN handle positions.
TEST(TrimGrid, UnusableTempoGivesNoGrid) {
    const double inf = std::numeric_limits<double>::infinity();
    for (const double tempo : {0.0, -90.0, std::nan(""), inf}) {
        SCOPED_TRACE(tempo);
        Recording c = clip(10, 120, 0.25);
        c.tempo = tempo;
        EXPECT_FALSE(beatGrid(c, std::nullopt));
    }
    EXPECT_FALSE(beatGrid(clip(10, 120, std::nullopt), std::nullopt));
    EXPECT_FALSE(beatGrid(clip(0, 120, 0.25), std::nullopt));
    EXPECT_FALSE(beatGrid(clip(10, std::nullopt, 0.25), std::nullopt));
}

TEST(TrimGrid, PointLookups) {
    const BeatGrid grid{.first = 0.1, .step = 0.1, .beatsPerStep = 1, .end = 0.85, .phase = 0};
    EXPECT_EQ(grid.last(), 7);

    struct IndexCase {
        double t;
        std::optional<std::int64_t> index;
    };
    const IndexCase indexCases[] = {{0.4 + 5e-7, 3}, {0.4 + 2e-6, std::nullopt}, {0.9, std::nullopt},
                                    {0.05, std::nullopt}, {0.1, 0}, {0.8, 7}};
    for (const auto& c : indexCases) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(gridIndex(grid, c.t), c.index);
    }

    struct AdjacentCase {
        double t;
        bool forward;
        std::int64_t index;
    };
    const AdjacentCase adjacentCases[] = {
        {0.3, true, 3},            // from exactly tick 2
        {0.3 - 5e-8, true, 3},     // a millionth of a step before tick 2 counts as on it
        {0.3, false, 1},
        {0.0, false, 0},           // before the grid
        {5.0, true, 7},            // past its end
        {0.35, false, 2},
    };
    for (const auto& c : adjacentCases) {
        SCOPED_TRACE(c.t);
        const GridPoint point = adjacentGridPoint(grid, c.t, c.forward);
        EXPECT_EQ(point.index, c.index);
        EXPECT_NEAR(point.fraction, grid.fraction(c.index), 1e-12);
    }

    const auto all = [](double) { return true; };
    const auto tie = nearestGridPoint(grid, 0.25, all);
    ASSERT_TRUE(tie);
    EXPECT_EQ(tie->index, 1);  // 0.2 and 0.3 are equally near: the lower index
    const auto limited = nearestGridPoint(grid, 0.25, [](double p) { return p >= 0.5; });
    ASSERT_TRUE(limited);
    EXPECT_EQ(limited->index, 4);
    EXPECT_FALSE(nearestGridPoint(grid, 0.25, [](double) { return false; }));
}

}  // namespace
}  // namespace kiv
