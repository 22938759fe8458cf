/*
 * Checks the player's layout and pointer arithmetic as plain functions, without a window. The
 * layout turns a window size into the pane's rows and a bar count. A wave axis built on such a
 * count maps between positions in the strip and fractions of the clip, which the pinch and chord
 * band tests rely on. Scroll and zoom tests feed in raw deltas and expect either a change or
 * nothing, the latter leaving the event to others.
 */
#include "views/geometry/chord_areas.h"
#include "views/geometry/pane_gestures.h"
#include "views/geometry/player_geometry.h"

#include <gtest/gtest.h>

namespace kiv::test {
namespace {

MainLayout layout(qreal w, qreal h, bool listHidden) { return MainLayout{{w, h}, listHidden, false}; }

TEST(PlayerGeometry, RowsAtTheirPoints) {
    struct Case {
        MainLayout layout;
        qreal l, x, paneWidth;
        int bars;
        qreal waveHeight, timeLabelsY, navigatorX, navigatorY, navigatorWidth, transportX, transportY, transportWidth;
        bool wide;
        qreal silentY;
    };
    // With the list shown it takes 0.38 of the window, and the pane keeps 40 points on either
    // side: 1200 gives 456, then x 496 and width 1200 - 456 - 80 = 664. The navigator sits 56
    // points inside the pane at both ends, the transport 8 points outside it. Extra height goes to
    // the waveform, so rows below it move by the full amount and the silent note by half.
    const Case cases[] = {
        // 1200 × 760, list shown: 133 bars in a 664-point pane.
        {layout(1200, 760, false), 456, 496, 664, 133, 272, 580, 552, 622, 552, 488, 670, 680, true, 327},
        // The list hidden: 224 bars from x 40.
        {layout(1200, 760, true), 0, 40, 1120, 224, 272, 580, 96, 622, 1008, 32, 670, 1136, true, 327},
        // 900 high: the lower rows 140 points down, the silent note 70.
        {layout(1200, 900, false), 456, 496, 664, 133, 412, 720, 552, 762, 552, 488, 810, 680, true, 397},
        // 1000 wide with the list: the transport 556 wide, no hints, spacing 6.
        {layout(1000, 760, false), 380, 420, 540, 108, 272, 580, 476, 622, 428, 412, 670, 556, false, 327},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.layout.size.width() << "x" << c.layout.size.height() << " hidden "
                                        << c.layout.listHidden);
        const auto g = PlayerGeometry::make(c.layout);
        EXPECT_EQ(g.listWidth, c.l);
        EXPECT_EQ(g.paneX, c.x);
        EXPECT_EQ(g.paneWidth, c.paneWidth);
        EXPECT_EQ(g.barCount, c.bars);
        // Bars repeat every 5 points and the last one needs no 3-point gap after it. These two
        // lines together say that the count is the largest that fits: for 664 points, 133 bars
        // take 662 and 134 would take 667.
        EXPECT_LE(5 * g.barCount - 3, g.paneWidth);
        EXPECT_GT(5 * (g.barCount + 1) - 3, g.paneWidth);
        EXPECT_EQ(g.waveHeight, c.waveHeight);
        EXPECT_EQ(g.timer, QPointF(c.x - 3, 114));
        EXPECT_EQ(g.stats, QPointF(c.x, 138));
        EXPECT_EQ(g.hint, QPointF(c.x, 252));
        EXPECT_EQ(g.chordBar, QPointF(c.x, 260));
        EXPECT_EQ(g.wave, QPointF(c.x, 300));
        EXPECT_EQ(g.timeLabels, QPointF(c.x, c.timeLabelsY));
        EXPECT_EQ(g.zoomRow, QPointF(c.x, c.timeLabelsY - 8));
        EXPECT_EQ(g.navigator, QPointF(c.navigatorX, c.navigatorY));
        EXPECT_EQ(g.navigatorWidth, c.navigatorWidth);
        EXPECT_EQ(g.transport, QPointF(c.transportX, c.transportY));
        EXPECT_EQ(g.transportWidth, c.transportWidth);
        EXPECT_EQ(g.transportWide, c.wide);
        EXPECT_EQ(g.transportSpacing, c.wide ? 8 : 6);
        EXPECT_EQ(g.silentNote, QPointF(c.x, c.silentY));
    }
}

TEST(PlayerGeometry, ANarrowPaneStillHasOneBar) {
    // With the list hidden the pane is 80 points narrower than the window, so these widths leave
    // 6, 0 and -70 points. Only the first has room for a bar; the other two need the lower limit
    // of one.
    for (const qreal w : {86.0, 80.0, 10.0}) EXPECT_EQ(PlayerGeometry::make(layout(w, 640, true)).barCount, 1) << w;
}

// Origin, scale and zoom describe the same window and must agree. For 0.2 … 0.6 the scale is 1 /
// 0.4 = 2.5. The upper bound must lie above the lower one, or the division fails.
WaveAxis zoomedAxis(int count, double lower, double upper) {
    WaveAxis axis;
    axis.geometry = {count, 272};
    axis.origin = lower;
    axis.scale = 1 / (upper - lower);
    axis.zoom = WaveAxis::Range{lower, upper};
    return axis;
}

TEST(PaneGestures, PinchAnchorsWhereTheFingersStarted) {
    const WaveAxis axis = zoomedAxis(133, 0.2, 0.6);
    struct Case { double startX; double anchor; };
    // The strip counts as 5 × 133 = 665 points wide, starting at -2.5. A start at 330 is 332.5
    // points in, exactly half, so the anchor is 0.2 + 0.5 × 0.4 = 0.4.
    const Case cases[] = {
        {-2.5, 0.2}, {-40, 0.2},                   // at or left of the strip: the window's left edge
        {5 * 133 - 2.5, 0.6}, {900, 0.6},          // at or right of it: the right edge
        {330, 0.2 + (332.5 / 665) * 0.4},          // in between, by the 2.5-point shifted rule
    };
    for (const auto& c : cases) {
        const auto step = PaneGestures::pinchStep(axis, 1.5, 1.0, c.startX);
        EXPECT_NEAR(step.anchor, c.anchor, 1e-12) << c.startX;
    }
    // Each change zooms by the change since the last one: 1 → 2 doubles, then 2 → 3 by 1.5.
    EXPECT_EQ(PaneGestures::pinchStep(axis, 2, 1, 0).factor, 2);
    // The arguments are the pinch's total scale now and at the last change. The returned pinch is
    // the value to pass as the previous one next time; passing 1 each time would compound the
    // zoom.
    const auto second = PaneGestures::pinchStep(axis, 3, 2, 0);
    EXPECT_EQ(second.factor, 1.5);
    EXPECT_EQ(second.pinch, 3);
    EXPECT_EQ(PaneGestures::zoomBarCount, 133);
}

TEST(PaneGestures, ScrollPansOnlySidewaysOverAZoomedWaveform) {
    using PaneGestures::Scroll;
    struct Case {
        const char* name;
        Scroll scroll;
        bool hovered;
        bool zoomed;
        double width;
        std::optional<double> pan;
    };
    // A pan is a fraction of the visible width, with its sign opposite to the scroll. Touchpad
    // deltas count as points, while a wheel notch of 120 counts as 10 points. Sideways movement
    // must outweigh vertical movement: 5 across and 6 down is left alone.
    const Case cases[] = {
        {"a 12-point touchpad scroll", {12, 0, 0, 0, true}, true, true, 664, -12.0 / 664},
        {"to the other side", {-12, 3, 0, 0, true}, true, true, 664, 12.0 / 664},
        {"one wheel line", {0, 0, 120, 0, false}, true, true, 664, -10.0 / 664},
        {"after a resize the current width", {12, 0, 0, 0, true}, true, true, 540, -12.0 / 540},
        {"vertical goes on", {0, 12, 0, 0, true}, true, true, 664, std::nullopt},
        {"diagonal, more down than across, goes on", {5, 6, 0, 0, true}, true, true, 664, std::nullopt},
        {"a vertical wheel goes on", {0, 0, 0, -120, false}, true, true, 664, std::nullopt},
        {"not zoomed goes on", {12, 0, 0, 0, true}, true, false, 664, std::nullopt},
        {"not over the waveform goes on", {12, 0, 0, 0, true}, false, true, 664, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pan = PaneGestures::scrollPan(c.scroll, c.hovered, c.zoomed, c.width);
        ASSERT_EQ(pan.has_value(), c.pan.has_value());
        if (pan) {
            EXPECT_NEAR(*pan, *c.pan, 1e-15);
        }
    }
}

TEST(PaneGestures, ControlWheelZooms) {
    using PaneGestures::Scroll;
    // Zoom is exponential, so equal scrolls up and down cancel: 100 points double and -100 halve.
    // A wheel needs 480 units to double, about 1.19 per notch, which is not the 10 points per
    // notch used for panning.
    EXPECT_DOUBLE_EQ(*PaneGestures::wheelZoomFactor({0, 100, 0, 0, true}), 2);
    EXPECT_DOUBLE_EQ(*PaneGestures::wheelZoomFactor({0, -100, 0, 0, true}), 0.5);
    EXPECT_DOUBLE_EQ(*PaneGestures::wheelZoomFactor({0, 0, 0, 480, false}), 2);  // four notches
    EXPECT_FALSE(PaneGestures::wheelZoomFactor({30, 0, 0, 0, true}));           // sideways only
}

Recording chordClip() {
    Recording clip;
    clip.duration = 10;
    // Five chords of two seconds each cover a fifth of the clip apiece, and "Am" returns at
    // indexes 0, 2 and 4.
    clip.chords = {{"Am", 0, 2, {}}, {"F", 2, 4, {}}, {"Am", 4, 6, {}}, {"G", 6, 8, {}}, {"Am", 8, 10, {}}};
    return clip;
}

TEST(ChordAreas, BandsOfTheChordUnderThePointer) {
    const Recording clip = chordClip();
    WaveAxis whole;
    whole.geometry = {133, 272};
    using Bands = std::vector<std::pair<double, double>>;
    struct Case {
        const char* name;
        WaveAxis axis;
        std::optional<int> hovered;
        std::optional<QString> name_;
        bool tag;
        Bands bands;
    };
    // A name selects every chord that carries it, an index alone just that one. The last "Am" band
    // ends at 662, the end of the last bar, although 665 − 2.5 would round to 663. In the zoomed
    // cases a chord outside the window still gets a band one point wide: (0.8 − 0.1) / 0.2 × 665 −
    // 2.5 = 2325, up to 2326.
    const Case cases[] = {
        {"nothing hovered", whole, {}, {}, false, {}},
        {"one chord", whole, 1, {}, false, {{131, 264}}},  // 665 × 0.2 − 2.5 = 130.5 → 131
        {"a summary name three times", whole, 4, "Am", false, {{0, 131}, {264, 397}, {530, 662}}},
        {"a tag shows", whole, 1, "Am", true, {}},
        {"an index the clip has not", whole, 7, {}, false, {}},
        {"zoomed: left of the window is the band 0 … 1", zoomedAxis(133, 0.5, 0.7), 0, {}, false, {{0, 1}}},
        {"zoomed: right of it lies beyond the strip", zoomedAxis(133, 0.1, 0.3), 4, {}, false, {{2325, 2326}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChordAreas::bands(clip, c.axis, c.hovered, c.name_, c.tag), c.bands);
    }
    Recording empty = clip;
    // Chord times are placed as fractions of the duration, which a clip of zero length cannot
    // give.
    empty.duration = 0;
    EXPECT_TRUE(ChordAreas::bands(empty, whole, 1, {}, false).empty());
}

TEST(ChordAreas, ChordUnderThePointerOverTheWaveform) {
    // The third cell carries index 3, so the result has to be the stored index and not the
    // position in the list.
    const std::vector<ChordAreas::Cell> cells = {{0, 0, 131}, {1, 131, 264}, {3, 400, 500}};
    struct Case { double x; std::optional<int> index; };
    // A cell includes its left edge and excludes its right one, so 131 belongs to the second cell
    // alone. 300 falls in the gap between 264 and 400.
    const Case cases[] = {{0, 0}, {130.9, 0}, {131, 1}, {300, std::nullopt}, {499.9, 3}, {500, std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(ChordAreas::chordAt(cells, c.x), c.index) << c.x;
}

}  // namespace
}  // namespace kiv::test
