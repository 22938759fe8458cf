#include "library/beat_grid.h"
#include "library/time_labels.h"
#include "library/wave_axis.h"
#include "library_test_clips.h"

#include <gtest/gtest.h>

#include <limits>

namespace kiv {
namespace {

using TimeLabels::Alignment;
using TimeLabels::Label;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();


Recording clip(double duration, std::optional<std::int64_t> bpm = std::nullopt, std::optional<double> firstBeat = {},
               std::optional<std::int64_t> barPhase = {}) {
    Recording r = test::plainClip();
    r.duration = duration;
    r.silenceStart = r.silenceEnd = 0;
    r.inF = 0;
    r.outF = 1;
    r.bpm = bpm;
    r.firstBeat = firstBeat;
    r.barPhase = barPhase;
    return r;
}

// 10 s at 120 BPM, first beat 0.25 s, bar phase 1: a beat is 0.05 of the clip, 33.1 points.
Recording tenSeconds() { return clip(10, 120, 0.25, 1); }

WaveAxis unzoomed(const Recording& r, bool autoTrim = true) { return WaveAxis::make(r, autoTrim, std::nullopt); }

TEST(WaveAxis, Make) {
    Recording r = clip(20);
    r.silenceStart = 0.1;
    r.silenceEnd = 0.2;
    const WaveAxis trimmed = unzoomed(r);
    EXPECT_EQ(trimmed, (WaveAxis{{133, 272}, 0.1, 0.8, 1 / (0.8 - 0.1), true, 0.1, std::nullopt}));
    EXPECT_EQ(trimmed.width(), 662);
    EXPECT_EQ(unzoomed(r, false), (WaveAxis{{133, 272}, 0.1, 0.8, 1, false, 0, std::nullopt}));
    const WaveAxis zoomed = WaveAxis::make(r, true, std::pair{0.25, 0.5});
    EXPECT_EQ(zoomed, (WaveAxis{{133, 272}, 0.1, 0.8, 4, false, 0.25, std::pair{0.25, 0.5}}));
    // A window of no width is no zoom.
    EXPECT_EQ(WaveAxis::make(r, true, std::pair{0.25, 0.25 + 5e-10}), trimmed);
    EXPECT_EQ(WaveAxis::make(r, true, std::pair{nan, nan}), trimmed);
    // Silence readings outside the clip are clamped; a whole-clip silence trims nothing.
    r.silenceStart = -0.5;
    r.silenceEnd = 1.5;
    EXPECT_EQ(unzoomed(r), (WaveAxis{{133, 272}, 0, 0, 1, false, 0, std::nullopt}));
    WaveAxis bad = trimmed;
    bad.origin = nan;
    EXPECT_NE(bad, bad);
}

TEST(WaveAxis, Mapping) {
    const WaveAxis whole = unzoomed(clip(10));
    EXPECT_EQ(whole.xOf(0), -2.5);
    EXPECT_EQ(whole.xOf(1), 662.5);
    EXPECT_DOUBLE_EQ(whole.xOf(whole.barFraction(10)), 50);
    struct Case { double x; double fraction; };
    const Case cases[] = {{-2.5, 0}, {-40, 0}, {662.5, 1}, {900, 1}, {330, 332.5 / 665}, {nan, 0}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(whole.fractionAt(c.x), c.fraction) << c.x;
    const WaveAxis zoomed = WaveAxis::make(clip(10), true, std::pair{0.5, 0.75});
    EXPECT_DOUBLE_EQ(zoomed.fractionAt(-2.5), 0.5);
    EXPECT_DOUBLE_EQ(zoomed.fractionAt(662.5), 0.75);
    EXPECT_EQ(whole.barIndex(0), -1);
    EXPECT_EQ(whole.barIndex(0.1), 12);
    EXPECT_EQ(whole.barIndex(2), 132);
    EXPECT_EQ(whole.barIndex(-inf), whole.barIndex(-1e300));
}

TEST(BeatGrid, StepChoiceAndWalkBack) {
    struct Case { const char* name; Recording clip; std::optional<BeatGrid> grid; };
    Recording late = clip(10, 120, 2.0, 0);
    late.silenceStart = 0.03;  // audible from 0.3 s: ticks walk back while they stay at or after 0.24 s
    const Case cases[] = {
        {"beats", tenSeconds(), BeatGrid{0.025, 0.05, 1, 1, 1}},
        {"bars", clip(100, 120, 0.25, 1), BeatGrid{0.0075, 0.02, 4, 1, 0}},
        {"four bars", clip(400, 120, 0.25, 1), BeatGrid{0.001875, 0.02, 16, 1, 0}},
        {"too fine", clip(2000, 120, 0.25, 1), std::nullopt},
        {"walked back three beats", late, BeatGrid{0.05, 0.05, 1, 1, 3}},
        {"no tempo", clip(10, std::nullopt, 0.25), std::nullopt},
        {"no first beat", clip(10, 120), std::nullopt},
        {"no duration", clip(0, 120, 0.25), std::nullopt},
        {"first beat past the end", clip(10, 120, 30, 0), BeatGrid{0.0, 0.05, 1, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto grid = beatGrid(c.clip, std::nullopt);
        ASSERT_EQ(grid.has_value(), c.grid.has_value());
        if (!grid) continue;
        EXPECT_NEAR(grid->first, c.grid->first, 1e-12);
        EXPECT_NEAR(grid->step, c.grid->step, 1e-12);
        EXPECT_EQ(grid->beatsPerStep, c.grid->beatsPerStep);
        EXPECT_EQ(grid->end, c.grid->end);
        EXPECT_EQ(grid->phase, c.grid->phase);
    }
    const auto beats = beatGrid(tenSeconds(), std::nullopt);
    EXPECT_EQ(beats->last(), 19);
    // Ticks 1, 5, 9 … start bars.
    EXPECT_TRUE(beats->startsBar(1));
    EXPECT_TRUE(beats->startsBar(5));
    EXPECT_FALSE(beats->startsBar(0));
    EXPECT_TRUE(beats->startsBar(-3));
    // Zooming in shrinks the chosen step.
    const Recording long100 = clip(100, 120, 0.25, 1);
    EXPECT_EQ(beatGrid(long100, WaveAxis::make(long100, true, std::pair{0.0, 0.25}))->beatsPerStep, 1);
}

// A tempo read from library.json may be anything; only a finite tempo above 0 makes a grid, and
// without one nothing else divides by it.
TEST(BeatGrid, TempoThatIsNoTempo) {
    // A huge tempo is a tempo, but its beats are too fine for a grid and its bars too many to count.
    struct Case { double tempo; bool beats; };
    const Case cases[] = {{0, false},   {-120, false},    {nan, false},    {inf, false},
                          {-inf, false}, {1e300, true}, {4.9e-324, false}, {1e-310, false}};
    for (const auto& [tempo, beats] : cases) {
        SCOPED_TRACE(tempo);
        Recording r = tenSeconds();
        r.tempo = tempo;
        EXPECT_EQ(beatGrid(r, std::nullopt), std::nullopt);
        EXPECT_EQ(beatGrid(r, unzoomed(r)), std::nullopt);
        EXPECT_EQ(barRange(r, 1, 3), std::nullopt);
        EXPECT_EQ(beatSeconds(r).has_value(), beats);
        // Labels fall back to the seconds of a clip without tempo.
        EXPECT_EQ(timeLabels(r, unzoomed(r), beatGrid(r, unzoomed(r))),
                  timeLabels(clip(10), unzoomed(clip(10)), std::nullopt));
    }
    Recording r = tenSeconds();
    r.bpm = 0;
    r.tempo = 120;
    EXPECT_EQ(beatGrid(r, std::nullopt), std::nullopt);
    r = tenSeconds();
    r.firstBeat = nan;
    EXPECT_EQ(beatGrid(r, std::nullopt), std::nullopt);
    EXPECT_EQ(barRange(r, 1, 3), std::nullopt);
}

TEST(BeatGrid, FirstBeatFarAwayIsWalkedBackAtOnce) {
    Recording r = tenSeconds();
    r.firstBeat = 1e9;
    r.barPhase = std::numeric_limits<std::int64_t>::max();
    const auto grid = beatGrid(r, std::nullopt);
    ASSERT_TRUE(grid);
    EXPECT_GE(grid->first, -0.006);
    EXPECT_LT(grid->first - grid->step, -0.006);
    EXPECT_GE(grid->phase, -3);
    EXPECT_LE(grid->phase, 3);
}

TEST(BeatGrid, Points) {
    const BeatGrid grid = *beatGrid(tenSeconds(), std::nullopt);  // ticks at 0.025 + 0.05·k, k ≤ 19
    const double tick3 = grid.fraction(3);
    EXPECT_EQ(gridIndex(grid, tick3 + 5e-7), 3);
    EXPECT_EQ(gridIndex(grid, tick3 + 2e-6), std::nullopt);
    EXPECT_EQ(gridIndex(grid, grid.fraction(20)), std::nullopt);  // one step past the last
    EXPECT_EQ(gridIndex(grid, grid.fraction(19)), 19);
    EXPECT_EQ(gridIndex(grid, -0.025), std::nullopt);
    EXPECT_EQ(gridIndex(grid, nan), std::nullopt);

    struct Step { const char* name; double t; bool forward; std::int64_t index; };
    const Step steps[] = {
        {"forward from a tick", grid.fraction(2), true, 3},
        {"forward from just before a tick", grid.fraction(2) - 0.5e-6 * grid.step, true, 3},
        {"backward from a tick", grid.fraction(2), false, 1},
        {"backward from before the grid", -0.5, false, 0},
        {"forward past the end", 2.0, true, 19},
        {"forward from nothing", nan, true, 0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        const GridPoint point = adjacentGridPoint(grid, s.t, s.forward);
        EXPECT_EQ(point.index, s.index);
        EXPECT_EQ(point.fraction, grid.fraction(s.index));
    }

    const BeatGrid exact{0.25, 0.125, 1, 1, 0};  // ticks 0.25, 0.375, 0.5 … 1
    const auto all = [](double) { return true; };
    EXPECT_EQ(nearestGridPoint(exact, 0.4375, all), (GridPoint{1, 0.375}));  // a tie keeps the lower
    EXPECT_EQ(nearestGridPoint(exact, 0.4375, [](double f) { return f >= 0.5; }), (GridPoint{2, 0.5}));
    EXPECT_EQ(nearestGridPoint(exact, 0.4375, [](double) { return false; }), std::nullopt);
    EXPECT_EQ(nearestGridPoint(exact, 7, all), (GridPoint{6, 1}));
    // A grid whose end comes before its first tick still has tick 0.
    const BeatGrid single{0.5, 0.25, 1, 0.4, 0};
    EXPECT_EQ(single.last(), -1);
    EXPECT_EQ(nearestGridPoint(single, 0, all), (GridPoint{0, 0.5}));
    EXPECT_EQ(adjacentGridPoint(single, 0, true), (GridPoint{0, 0.5}));
    EXPECT_EQ(gridIndex(single, 0.5), 0);
}

TEST(BeatGrid, BarRangeAndLengthWords) {
    const Recording r = tenSeconds();  // downbeat at 0.75 s, bars of 2 s
    struct Case { double start; double end; std::int64_t first; std::int64_t last; };
    const Case cases[] = {
        {0.75, 2.75, 1, 1},  // starts on a downbeat, ends on the next: one bar
        {2.75, 4.75, 2, 2},
        {0, 0.5, 1, 1},      // before the first downbeat counts as bar 1
        {1.0, 5.0, 1, 3},
        {2.75 - 1e-7, 3, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        EXPECT_EQ(barRange(r, c.start, c.end), (std::pair{c.first, c.last}));
    }
    EXPECT_EQ(barRange(clip(10, std::nullopt, 0.25), 0, 1), std::nullopt);
    EXPECT_EQ(barRange(r, 0, 1e300), std::nullopt);  // no integer holds that bar

    struct Words { std::int64_t beats; const char* text; };
    const Words words[] = {{1, "1 beat"}, {2, "2 beats"}, {4, "1 bar"}, {12, "3 bars"}, {0, "0 bars"},
                           {8, "2 bars"}, {6, "6 beats"}};
    for (const auto& w : words) EXPECT_EQ(beatLengthText(w.beats), w.text);
}

TEST(RegionEdges, TicksRoundAndBarsEnclose) {
    const Recording r = tenSeconds();
    const WaveAxis axis = unzoomed(r);
    const auto grid = beatGrid(r, axis);
    struct Case { const char* name; double t; std::optional<BeatGrid> grid; double start; double end; };
    const Case cases[] = {
        {"on tick 3", grid->fraction(3), grid, 114, 114},       // 665·0.175 − 2.5 = 113.875
        {"off the grid", 0.1, grid, 65, 65},                    // the bars around 0.1
        {"without a grid", grid->fraction(3), std::nullopt, 115, 115},
        {"clip start", 0, grid, 0, 0},
        {"clip end", 1, grid, 665, 661},
        {"before the window", -1, grid, 0, -665},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(regionStartX(axis, c.grid, c.t), c.start);
        EXPECT_EQ(regionEndX(axis, c.grid, c.t), c.end);
    }
    EXPECT_EQ(regionSpanX(axis, grid, 0.1, 0.1), (std::pair{65.0, 66.0}));
    EXPECT_EQ(regionSpanX(axis, grid, 0.5, 0.1), (std::pair{330.0, 330.0}));
    EXPECT_EQ(regionSpanX(axis, grid, grid->fraction(1), grid->fraction(5)), (std::pair{47.0, 181.0}));
}

TEST(TimeLabels, WithoutTempo) {
    const Recording whole = clip(25);
    EXPECT_EQ(timeLabels(whole, unzoomed(whole), std::nullopt),
              (std::vector<Label>{{"0:00", 0, Alignment::leading},
                                  {"0:05", 133, Alignment::center},
                                  {"0:10", 266, Alignment::center},
                                  {"0:15", 399, Alignment::center},
                                  {"0:20", 532, Alignment::center},
                                  {"0:25", 662, Alignment::trailing}}));
    Recording quiet = clip(25);
    quiet.silenceStart = quiet.silenceEnd = 0.1;  // audible 2.5 s … 22.5 s, 20 s long
    EXPECT_EQ(timeLabels(quiet, unzoomed(quiet), std::nullopt),
              (std::vector<Label>{{"0:00", 0, Alignment::leading},
                                  {"0:05", 166.25, Alignment::center},
                                  {"0:10", 332.5, Alignment::center},
                                  {"0:15", 498.75, Alignment::center},
                                  {"0:20", 662, Alignment::trailing}}));
    EXPECT_TRUE(timeLabels(clip(0), unzoomed(clip(0)), std::nullopt).empty());
    EXPECT_TRUE(timeLabels(clip(-4), unzoomed(clip(-4)), std::nullopt).empty());
    // A short strip has room for the start label alone.
    WaveAxis narrow = unzoomed(whole);
    narrow.geometry.count = 12;
    EXPECT_EQ(timeLabels(whole, narrow, std::nullopt), (std::vector<Label>{{"0:00", 0, Alignment::leading}}));
    // A clip of 10^15 s is labelled at once, without walking its seconds one step at a time.
    const auto huge = timeLabels(clip(1e15), unzoomed(clip(1e15)), std::nullopt);
    ASSERT_GE(huge.size(), 3u);
    EXPECT_EQ(huge[1].alignment, Alignment::center);
    EXPECT_GE(huge[1].x, 60);
    EXPECT_EQ(huge.back().x, 662);
}

TEST(TimeLabels, OnBars) {
    const Recording r = tenSeconds();
    const WaveAxis axis = unzoomed(r);
    // Bars start at ticks 1, 5, 9, 13, 17: x 47, 180, 313, 446, 579. The first is pushed right by the
    // start label; the last would come too close to the end label.
    EXPECT_EQ(timeLabels(r, axis, beatGrid(r, axis)),
              (std::vector<Label>{{"0:00", 0, Alignment::leading},
                                  {"0:01", 42, Alignment::leading},
                                  {"0:03", 180, Alignment::center},
                                  {"0:05", 313, Alignment::center},
                                  {"0:07", 446, Alignment::center},
                                  {"0:10", 662, Alignment::trailing}}));
    // Bars 13.24 points apart are labelled every eighth bar (8 · 13.24 ≥ 112).
    const Recording hundred = clip(100, 120, 0.25, 1);
    const auto labels = timeLabels(hundred, unzoomed(hundred), beatGrid(hundred, unzoomed(hundred)));
    ASSERT_GE(labels.size(), 4u);
    EXPECT_EQ(labels[1], (Label{"0:17", 109, Alignment::center}));
    EXPECT_EQ(labels[2], (Label{"0:33", 215, Alignment::center}));
    EXPECT_EQ(labels[3], (Label{"0:49", 322, Alignment::center}));
    EXPECT_EQ(labels.back(), (Label{"1:40", 662, Alignment::trailing}));
}

TEST(TimeLabels, Zoomed) {
    const Recording r = clip(30);
    // 3 s on 662 points: 220 points a second, so half seconds (110 ≥ 90; 0.2 s gives 44), in tenths.
    const WaveAxis axis = WaveAxis::make(r, true, std::pair{0.1, 0.2});
    const auto at = [&](double seconds) { return axis.pointsPerClip() * (seconds / 30 - 0.1); };
    const std::vector<Label> expected{{"0:03.5", at(3.5), Alignment::center},
                                      {"0:04.0", at(4.0), Alignment::center},
                                      {"0:04.5", at(4.5), Alignment::center},
                                      {"0:05.0", at(5.0), Alignment::center},
                                      {"0:05.5", at(5.5), Alignment::center}};
    EXPECT_NEAR(at(3.5), 110.83, 0.01);
    EXPECT_EQ(zoomedTimeLabels(r, axis), expected);
    EXPECT_EQ(timeLabels(r, axis, std::nullopt), expected);
    // Times count from the audible start; whole seconds once a step is a second or more.
    Recording quiet = clip(100);
    quiet.silenceStart = 0.05;
    const auto wide = zoomedTimeLabels(quiet, WaveAxis::make(quiet, true, std::pair{0.0, 0.5}));
    ASSERT_FALSE(wide.empty());
    EXPECT_EQ(wide.front().text, "0:00");  // at 5 s, the audible start
    EXPECT_EQ(wide[1].text, "0:10");
}

}  // namespace
}  // namespace kiv
