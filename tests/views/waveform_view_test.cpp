#include "view_harness.h"
#include "app/handle_kind.h"
#include "views/geometry/waveform_layout.h"
#include "views/items/wave_bars_canvas.h"
#include "views/items/wave_ticks.h"
#include "views/theme/theme.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace kiv::test {
namespace {

// The handles as the view's drag and step signals name them.
constexpr int startHandle = static_cast<int>(kiv::HandleKind::Handle::Start);
constexpr int endHandle = static_cast<int>(kiv::HandleKind::Handle::End);

const Theme& theme() { return Theme::shared(); }

// The strip's top-left corner in the window.
constexpr QPointF stripOrigin{30, 60};
QPointF at(double x, double y) { return stripOrigin + QPointF(x, y); }

// 10 s at 120 BPM, first beat 0.25 s, bar phase 1: ticks every 33.25 points from x 14, bars starting
// at ticks 1, 5, 9 …; the handles on ticks 4 and 16 (x 147 and 546), twelve beats apart.
QByteArray waveform(const QByteArray& extra = {}) {
    return R"(
import QtQuick
import Kiv.Views
Item {
    width: 720; height: 420
    WaveformView {
        id: wave
        objectName: "wave"
        x: 30; y: 60
        clip: ({id: "5B0E7F4C-8E43-4A26-9E0B-4E0A9C1F7A11", duration: 10, silenceStart: 0, silenceEnd: 0,
                inF: 0.225, outF: 0.825, bpm: 120, firstBeat: 0.25, barPhase: 1,
                chords: [{name: "C", start: 0.5, end: 1.5}, {name: "G", start: 8.6, end: 9.6}]})
        levels: { const l = []; for (let i = 0; i < 133; ++i) l.push(0.5); return l }
        playhead: QtObject { objectName: "playheadModel"; property real position: 0 }
)" + extra + R"(
    }
}
)";
}

class WaveformViewTest : public ::testing::Test {
protected:
    WaveformViewTest() : harness({720, 420}) {}

    QQuickItem* load(const QByteArray& extra = {}) {
        harness.load(waveform(extra));
        wave = harness.find("wave");
        EXPECT_NE(wave, nullptr);
        return wave;
    }
    WaveformLayout* layout() const { return wave->property("layout").value<WaveformLayout*>(); }
    QColor pixel(const QImage& image, double x, double y) const { return ViewHarness::pixel(image, at(x, y)); }
    void press(QPointF point) { harness.pressExactly(point); }
    void dragTo(QPointF point) { harness.dragExactly(point); }
    void release(QPointF point) { harness.releaseExactly(point); }
    // Ctrl is held through the keyboard, where the view asks for it.
    void holdControl(bool held) {
        if (held) QTest::keyPress(&harness.view(), Qt::Key_Control, Qt::ControlModifier);
        else QTest::keyRelease(&harness.view(), Qt::Key_Control, Qt::NoModifier);
        harness.settle();
    }

    ViewHarness harness;
    QQuickItem* wave = nullptr;
};

TEST_F(WaveformViewTest, LayoutOfTheStrip) {
    load();
    WaveformLayout* l = layout();
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(wave->width(), 662);
    EXPECT_EQ(wave->height(), 272);
    EXPECT_TRUE(l->hasGrid());
    EXPECT_EQ(l->bandStart(), 147);
    EXPECT_EQ(l->bandEnd(), 546);
    EXPECT_EQ(l->keptBeats(), 12);
    EXPECT_EQ(l->startTagTime(), "0:02");
    EXPECT_EQ(l->startTagBeats(), "3 bars");
    EXPECT_EQ(l->endTagTime(), "0:08");
    EXPECT_EQ(l->accessibleValue(), "Kept 0:06.0 of 0:10.0");
    // While a span is selected the end tag shows the span: beats and the kept length.
    wave->setProperty("selectingSpan", true);
    EXPECT_EQ(l->endTagTime(), QString::fromUtf16(u"3 bars · 6.0\u00a0s"));
    EXPECT_EQ(l->endTagBeats(), "");
    // Handles 0.02 s off the ticks still count whole beats; 0.04 s off do not.
    struct Case { double inF; double outF; QString beats; };
    const Case cases[] = {{0.227, 0.823, "3 bars"}, {0.229, 0.825, ""}, {0.225, 0.225, ""}, {0.225, 0.325, "2 beats"}};
    wave->setProperty("selectingSpan", false);
    for (const auto& c : cases) {
        QVariantMap clip = wave->property("clip").toMap();
        clip["inF"] = c.inF;
        clip["outF"] = c.outF;
        wave->setProperty("clip", clip);
        EXPECT_EQ(l->startTagBeats(), c.beats) << c.inF << " " << c.outF;
    }
}

TEST_F(WaveformViewTest, BarsTicksHandlesAndPlayhead) {
    load("playbackActive: true");
    auto* model = harness.find<QObject>("playheadModel");
    ASSERT_NE(model, nullptr);
    model->setProperty("position", 1.75);  // f = 0.4: the line at x 266
    const QImage image = harness.grab("waveform-playing");
    const QColor paper = theme().paper;
    // Bars: 116 points high (level 0.5 of 222, plus 4), centred on the strip's middle line.
    EXPECT_COLOUR_NEAR(pixel(image, 10 * 5, 136), theme().waveOutside, 2);   // before the start handle
    EXPECT_COLOUR_NEAR(pixel(image, 53 * 5, 136), theme().waveKept, 2);      // behind the playhead
    EXPECT_COLOUR_NEAR(pixel(image, 54 * 5, 136), theme().waveAhead, 2);     // ahead of it
    EXPECT_COLOUR_NEAR(pixel(image, 120 * 5, 136), theme().waveOutside, 2);  // after the end handle
    EXPECT_COLOUR_NEAR(pixel(image, 60 * 5, 136 - 57), theme().waveAhead, 2);
    EXPECT_COLOUR_NEAR(pixel(image, 60 * 5, 136 - 59), paper, 2);
    EXPECT_COLOUR_NEAR(pixel(image, 61 * 5 + 2, 136), paper, 2);  // the gap between bars
    // The playhead, one point wide.
    EXPECT_COLOUR_NEAR(pixel(image, 266, 20), theme().red, 2);
    EXPECT_COLOUR_NEAR(pixel(image, 267, 20), paper, 2);
    // Ticks 33.25 points apart: 14 points on bar starts (ticks 1, 5 …), 8 on other beats, ending one
    // point above the bottom; tick 4 sits under the start handle and is left out.
    EXPECT_COLOUR_NEAR(pixel(image, 47, 270), theme().quiet, 2);
    EXPECT_COLOUR_NEAR(pixel(image, 47, 257), theme().quiet, 2);
    EXPECT_COLOUR_NEAR(pixel(image, 47, 256), paper, 2);
    EXPECT_COLOUR_NEAR(pixel(image, 47, 271), paper, 2);
    EXPECT_COLOUR_NEAR(pixel(image, 81, 263), theme().quiet, 2);
    EXPECT_COLOUR_NEAR(pixel(image, 81, 262), paper, 2);
    EXPECT_COLOUR_NEAR(pixel(image, 114, 266), theme().quiet, 2);
    // A beat of 33.25 points has quarter ticks, 4 points high at 60 % of the tick colour.
    EXPECT_COLOUR_NEAR(pixel(image, 22, 268), blend(theme().quiet, 0.6 * theme().quiet.alphaF(), paper), 3);
    EXPECT_COLOUR_NEAR(pixel(image, 22, 266), paper, 2);
    const auto ticks = WaveTicks::ticks(*layout(), -1, 272);
    std::vector<double> beatXs;
    for (const auto& tick : ticks)
        if (!tick.quarter) beatXs.push_back(tick.rect.x());
    ASSERT_GE(beatXs.size(), 4u);
    EXPECT_EQ(beatXs[0], 14);
    EXPECT_EQ(beatXs[1], 47);
    EXPECT_EQ(beatXs[2], 81);
    EXPECT_EQ(beatXs[3], 114);
    EXPECT_EQ(beatXs[4], 180);  // 147 is the start handle's
    // Handle lines on the band edges, drawn over the bars; flags point into the kept region.
    EXPECT_COLOUR_NEAR(pixel(image, 147, 240), theme().handle, 2);
    EXPECT_COLOUR_NEAR(pixel(image, 546, 240), theme().handle, 2);
    EXPECT_COLOUR_NEAR(pixel(image, 149, 1), theme().handle, 2);   // start flag, right of its line
    EXPECT_COLOUR_NEAR(pixel(image, 145, 1), paper, 2);
    EXPECT_COLOUR_NEAR(pixel(image, 544, 1), theme().handle, 2);   // end flag, left of its line
    EXPECT_COLOUR_NEAR(pixel(image, 548, 1), paper, 2);
    EXPECT_COLOUR_NEAR(pixel(image, 149, 8), paper, 2);            // under the start flag's slope
    // No tag is shown.
    EXPECT_COLOUR_NEAR(pixel(image, 160, -14), paper, 2);
}

TEST_F(WaveformViewTest, PlayheadIsHeldInTheKeptBand) {
    load("playbackActive: true");
    auto* model = harness.find<QObject>("playheadModel");
    struct Case { double position; double x; };
    // In the leading silence, past the end, at the kept start.
    const Case cases[] = {{-1.0, 147}, {9, 546}, {0, 665 * 0.225}};
    for (const auto& c : cases) {
        model->setProperty("position", c.position);
        harness.settle();
        EXPECT_NEAR(wave->property("playheadX").toDouble(), c.x, 1e-9) << c.position;
    }
    // The line exactly on bar 54's left edge: that bar is behind it, the next ahead.
    model->setProperty("position", (270.0 / 665 - 0.225) * 10);
    harness.settle();
    EXPECT_NEAR(wave->property("playheadX").toDouble(), 270, 1e-9);
    EXPECT_EQ(wave->property("aheadFrom").toInt(), 55);
    // A chord playing alone: the line runs freely, and that chord's bars count as kept.
    wave->setProperty("playingChord", 1);
    model->setProperty("position", (0.92 - 0.225) * 10);
    harness.settle();
    EXPECT_NEAR(wave->property("playheadX").toDouble(), 665 * 0.92, 1e-6);
    const QImage image = harness.grab("waveform-chord");
    EXPECT_COLOUR_NEAR(pixel(image, 120 * 5, 136), theme().waveKept, 2);     // 9.06 s: in the chord, behind
    EXPECT_COLOUR_NEAR(pixel(image, 113 * 5, 136), theme().waveOutside, 2);  // 8.53 s: past the handle
    EXPECT_COLOUR_NEAR(pixel(image, 127 * 5, 136), theme().waveAhead, 2);    // 9.59 s: in the chord, ahead
    EXPECT_COLOUR_NEAR(pixel(image, 130 * 5, 136), theme().waveOutside, 2);
    // Not active: no line and every kept bar in the kept colour.
    wave->setProperty("playingChord", QVariant());
    wave->setProperty("playbackActive", false);
    const QImage idle = harness.grab("waveform-idle");
    EXPECT_COLOUR_NEAR(pixel(idle, 100 * 5, 136), theme().waveKept, 2);
    EXPECT_FALSE(harness.find("playhead")->isVisible());
}

// A playing line is drawn on whole pixels and reads the clock only when its pixel is due to change;
// a jump of the position or a new layout reads it at once.
TEST_F(WaveformViewTest, PlayingLineStepsByWholePixels) {
    load(R"(
        isPlaying: true
        playbackActive: true
        property real clockPosition: 1.75
        property int clockReads: 0
        frameClock: () => { clockReads += 1; return clockPosition })");
    auto* model = harness.find<QObject>("playheadModel");
    QQuickItem* line = harness.find("playhead");
    ASSERT_TRUE(model && line);
    const auto reads = [&] { return wave->property("clockReads").toInt(); };
    EXPECT_GE(reads(), 1);
    EXPECT_NEAR(wave->property("playheadX").toDouble(), 266, 1e-9);
    EXPECT_EQ(line->x(), 266);

    struct Case { const char* what; double modelPosition; double clock; bool reads; double lineX; };
    const Case cases[] = {
        // 0.67 points from the line as drawn: the next pixel's time reads the clock, not this.
        {"a step of the model within a pixel", 1.76, 1.76, false, 266},
        // 2.66 points: a seek shows at once, on the pixel the clock's position rounds to.
        {"a seek", 1.79, 1.758, true, 267},
        {"a loop's wrap", 0, 0.004, true, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = reads();
        wave->setProperty("clockPosition", c.clock);
        model->setProperty("position", c.modelPosition);
        harness.settle();
        EXPECT_EQ(reads() > before, c.reads);
        if (c.reads) {
            EXPECT_EQ(line->x(), c.lineX);
        }
    }
    // A new layout (here the window's bar count) reads it too.
    const int before = reads();
    wave->setProperty("count", 120);
    harness.settle();
    EXPECT_GT(reads(), before);
    // Stopped, the line follows the position itself.
    wave->setProperty("isPlaying", false);
    model->setProperty("position", 1.75);
    harness.settle();
    EXPECT_EQ(line->x(), std::round(wave->property("playheadX").toDouble()));
}

TEST_F(WaveformViewTest, TimeUntilTheLineStepsToItsNextPixel) {
    load();
    WaveformLayout* l = layout();
    // 665 points for 10 s: 66.5 a second; the line at 149.625 + 66.5 · position.
    struct Case { double position; double ratio; double ms; };
    const Case cases[] = {
        {0, 1, 1000 * 0.875 / 66.5},             // drawn at 150 until 150.5
        {0.875 / 66.5, 1, 1000 / 66.5},          // on the edge itself: a whole pixel to go
        {0, 2, 1000 * 0.25 / 133},               // 299.25 device pixels, 133 a second
        {(266 - 149.625) / 66.5, 1, 1000 * 0.5 / 66.5},
    };
    for (const Case& c : cases) EXPECT_NEAR(l->msToNextPixel(c.position, c.ratio), c.ms, 1e-9) << c.position << " " << c.ratio;
    EXPECT_TRUE(std::isinf(l->msToNextPixel(std::nan(""), 1)));
    EXPECT_TRUE(std::isinf(l->msToNextPixel(0, 0)));
    QVariantMap clip = wave->property("clip").toMap();
    clip["duration"] = 0;
    wave->setProperty("clip", clip);
    EXPECT_TRUE(std::isinf(l->msToNextPixel(0, 1)));
}

// The bars draw once per change of what they show: a playhead frame that passes no bar draws nothing.
TEST_F(WaveformViewTest, BarsRedrawOnlyWhenTheirPictureChanges) {
    load("playbackActive: true");
    auto* bars = harness.find<WaveBarsCanvas>("bars");
    auto* model = harness.find<QObject>("playheadModel");
    model->setProperty("position", 1.75);  // x 266: before bar 54
    harness.grab("waveform-redraw");
    const int before = bars->paintCount();
    EXPECT_GE(before, 1);
    model->setProperty("position", 1.76);  // x 266.7: still before bar 54
    harness.grab("waveform-redraw");
    EXPECT_EQ(bars->paintCount(), before);
    model->setProperty("position", 1.9);   // x 276: passes bar 54
    harness.grab("waveform-redraw");
    EXPECT_EQ(bars->paintCount(), before + 1);
    // A change of the clip that does not show in the bars (its title, tempo) draws nothing either.
    QVariantMap clip = wave->property("clip").toMap();
    clip["title"] = "Renamed";
    wave->setProperty("clip", clip);
    harness.grab("waveform-redraw");
    EXPECT_EQ(bars->paintCount(), before + 1);
    clip["outF"] = 0.7;
    wave->setProperty("clip", clip);
    harness.grab("waveform-redraw");
    EXPECT_EQ(bars->paintCount(), before + 2);
}

TEST_F(WaveformViewTest, LevelsAndSilence) {
    load("autoTrim: false");
    wave->setProperty("levels", QVariantList{1.0, 0.0, 0.5});
    QVariantMap clip = wave->property("clip").toMap();
    clip["silenceStart"] = 0.1;
    clip["silenceEnd"] = 0.1;
    wave->setProperty("clip", clip);
    const QImage image = harness.grab("waveform-silence");
    // Bars in the silence are absent even though the axis shows it; missing levels give 4 points.
    for (const int bar : {0, 1, 2, 12, 121, 132}) EXPECT_COLOUR_NEAR(pixel(image, bar * 5, 136), theme().paper, 2) << bar;
    EXPECT_COLOUR_NEAR(pixel(image, 14 * 5, 134), theme().waveOutside, 2);
    EXPECT_COLOUR_NEAR(pixel(image, 14 * 5, 137), theme().waveOutside, 2);
    EXPECT_COLOUR_NEAR(pixel(image, 14 * 5, 133), theme().paper, 2);
    EXPECT_COLOUR_NEAR(pixel(image, 14 * 5, 138), theme().paper, 2);
    // A level of 1 on a 272-point strip is 226 points high.
    BarsPicture picture;
    picture.axis = layout()->axis();
    picture.levels = {1.0, 0.0, std::nan("")};
    picture.silenceEnd = 0;
    QImage drawn(662, 272, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    QPainter painter(&drawn);
    WaveBarsCanvas::draw(painter, picture, 272);
    painter.end();
    EXPECT_EQ(drawn.pixelColor(0, 23).alpha(), 255);
    EXPECT_EQ(drawn.pixelColor(0, 248).alpha(), 255);
    EXPECT_EQ(drawn.pixelColor(0, 22).alpha(), 0);
    EXPECT_EQ(drawn.pixelColor(0, 249).alpha(), 0);
    EXPECT_EQ(drawn.pixelColor(5, 133).alpha(), 0);
    EXPECT_EQ(drawn.pixelColor(5, 134).alpha(), 255);
    EXPECT_EQ(drawn.pixelColor(10, 134).alpha(), 255);  // not a number counts as 0
}

TEST_F(WaveformViewTest, TagsShowOnHover) {
    load();
    QSignalSpy tags(wave, SIGNAL(tagShown(bool)));
    harness.hover(at(147, 150));
    const QImage image = harness.grab("waveform-tag-start");
    ASSERT_EQ(tags.count(), 1);
    EXPECT_TRUE(tags.at(0).at(0).toBool());
    auto* start = harness.find("startHandle");
    auto* tag = start->property("tag").value<QQuickItem*>();
    const QRectF box = tag->mapRectToScene(QRectF(0, 0, tag->width(), tag->height()));
    // The start tag stands on the strip with its left edge on the line and extends right.
    EXPECT_EQ(box.left(), at(147, 0).x());
    EXPECT_EQ(box.bottom(), at(0, 0).y());
    EXPECT_EQ(box.height(), 28);
    EXPECT_COLOUR_NEAR(pixel(image, 148, -2), theme().ink, 2);     // square corner above the line
    EXPECT_COLOUR_NEAR(pixel(image, 149, -14), theme().ink, 2);
    harness.hover({700, 400});
    ASSERT_EQ(tags.count(), 2);
    EXPECT_FALSE(tags.at(1).at(0).toBool());
    harness.hover(at(546, 150));
    const QImage end = harness.grab("waveform-tag-end");
    auto* endTag = harness.find("endHandle")->property("tag").value<QQuickItem*>();
    const QRectF endBox = endTag->mapRectToScene(QRectF(0, 0, endTag->width(), endTag->height()));
    EXPECT_EQ(endBox.right(), at(547, 0).x());
    EXPECT_COLOUR_NEAR(pixel(end, 545, -2), theme().ink, 2);
}


TEST_F(WaveformViewTest, ClicksSeekAndDragsSelect) {
    load();
    QSignalSpy seeks(wave, SIGNAL(seek(double)));
    QSignalSpy selects(wave, SIGNAL(select(double,double,bool)));
    QSignalSpy ends(wave, SIGNAL(dragEnded()));
    const WaveAxis axis = layout()->axis();
    // A press that moves 4 points sideways (and any distance up or down) is a click where it began.
    press(at(300, 100));
    dragTo(at(304, 180));
    dragTo(at(296, 20));
    release(at(296, 20));
    ASSERT_EQ(seeks.count(), 1);
    EXPECT_DOUBLE_EQ(seeks.at(0).at(0).toDouble(), axis.fractionAt(300));
    EXPECT_EQ(selects.count(), 0);
    // 4.5 points sideways selects a span from where it began, and goes on selecting even back near it.
    press(at(300, 100));
    dragTo(at(304.5, 100));
    holdControl(true);
    dragTo(at(420, 100));
    holdControl(false);
    dragTo(at(301, 100));
    release(at(301, 100));
    EXPECT_EQ(seeks.count(), 1);
    ASSERT_EQ(selects.count(), 3);
    EXPECT_DOUBLE_EQ(selects.at(0).at(0).toDouble(), axis.fractionAt(300));
    EXPECT_DOUBLE_EQ(selects.at(0).at(1).toDouble(), axis.fractionAt(304.5));
    EXPECT_FALSE(selects.at(0).at(2).toBool());
    EXPECT_TRUE(selects.at(1).at(2).toBool());
    EXPECT_FALSE(selects.at(2).at(2).toBool());
    EXPECT_DOUBLE_EQ(selects.at(1).at(1).toDouble(), axis.fractionAt(420));
    EXPECT_DOUBLE_EQ(selects.at(2).at(1).toDouble(), axis.fractionAt(301));
    EXPECT_EQ(ends.count(), 1);
    // Not trimmable: a drag never selects, but still seeks where it began; no bars, no handles.
    wave->setProperty("trimmable", false);
    press(at(300, 100));
    dragTo(at(400, 100));
    release(at(400, 100));
    EXPECT_EQ(selects.count(), 3);
    ASSERT_EQ(seeks.count(), 2);
    EXPECT_DOUBLE_EQ(seeks.at(1).at(0).toDouble(), axis.fractionAt(300));
    EXPECT_FALSE(harness.find("startHandle")->isVisible());
    EXPECT_FALSE(harness.find("bars")->isVisible());
}

TEST_F(WaveformViewTest, RightClickOpensTheMenu) {
    load("trimmable: false");
    QSignalSpy menus(wave, SIGNAL(menu(QPointF)));
    QSignalSpy seeks(wave, SIGNAL(seek(double)));
    QTest::mouseClick(&harness.view(), Qt::RightButton, Qt::NoModifier, at(200, 50).toPoint());
    QTest::mouseClick(&harness.view(), Qt::LeftButton, Qt::MetaModifier, at(210, 50).toPoint());
    harness.settle();
    ASSERT_EQ(menus.count(), 2);
    EXPECT_EQ(menus.at(0).at(0).toPointF(), at(200, 50));
    EXPECT_EQ(menus.at(1).at(0).toPointF(), at(210, 50));
    EXPECT_EQ(seeks.count(), 0);
}

TEST_F(WaveformViewTest, HandleDrags) {
    load();
    QSignalSpy drags(wave, SIGNAL(drag(int,double,bool)));
    QSignalSpy ends(wave, SIGNAL(dragEnded()));
    const WaveAxis axis = layout()->axis();
    // Grabbed 6 points right of its line, the start handle follows the pointer from the press on.
    press(at(153, 100));
    dragTo(at(200, 100));
    holdControl(true);
    dragTo(at(240, 30));
    release(at(240, 30));
    holdControl(false);
    ASSERT_EQ(drags.count(), 3);
    EXPECT_EQ(drags.at(0).at(0).toInt(), startHandle);
    EXPECT_DOUBLE_EQ(drags.at(0).at(1).toDouble(), axis.fractionAt(153));
    EXPECT_DOUBLE_EQ(drags.at(1).at(1).toDouble(), axis.fractionAt(200));
    EXPECT_FALSE(drags.at(1).at(2).toBool());
    EXPECT_TRUE(drags.at(2).at(2).toBool());  // Ctrl held: moves freely
    EXPECT_EQ(ends.count(), 1);
    // The end handle can be grabbed 12 points beyond the strip's end.
    QVariantMap clip = wave->property("clip").toMap();
    clip["outF"] = 1.0;
    wave->setProperty("clip", clip);
    harness.settle();
    EXPECT_EQ(layout()->bandEnd(), 661);
    press(at(672, 100));
    release(at(672, 100));
    ASSERT_EQ(drags.count(), 4);
    EXPECT_EQ(drags.at(3).at(0).toInt(), endHandle);
    EXPECT_DOUBLE_EQ(drags.at(3).at(1).toDouble(), 1.0);
    // A drag that outlives the window's focus ends with it.
    wave->setProperty("draggingHandle", endHandle);
    const int before = ends.count();
    QQuickWindow other;
    other.show();
    other.requestActivate();
    harness.view().requestActivate();
    harness.settle();
    EXPECT_GE(ends.count(), before);
}

// A handle drag ends when any of the application's windows resigns key, not only the strip's own.
TEST_F(WaveformViewTest, AHandleDragEndsWhenAnyWindowResignsKey) {
    load();
    QSignalSpy ends(wave, SIGNAL(dragEnded()));
    QQuickWindow first;
    QQuickWindow second;
    first.show();
    second.show();
    first.requestActivate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == &first; }));
    harness.settle();
    wave->setProperty("draggingHandle", endHandle);
    const int before = ends.count();
    // The strip's window is not key; another window hands the keyboard on.
    second.requestActivate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == &second; }));
    harness.settle();
    EXPECT_EQ(ends.count(), before + 1);
    // No drag, no end.
    wave->setProperty("draggingHandle", static_cast<int>(kiv::HandleKind::Handle::None));
    first.requestActivate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == &first; }));
    harness.settle();
    EXPECT_EQ(ends.count(), before + 1);
}

TEST_F(WaveformViewTest, ArrowKeysStepAFocusedHandle) {
    load();
    QSignalSpy steps(wave, SIGNAL(step(int,bool,bool)));
    QSignalSpy tags(wave, SIGNAL(tagShown(bool)));
    harness.view().requestActivate();
    QTest::keyClick(&harness.view(), Qt::Key_Tab);
    harness.settle();
    auto* start = harness.find("startHandle");
    ASSERT_TRUE(start->hasActiveFocus());
    // Focus from Tab shows the tag.
    ASSERT_GE(tags.count(), 1);
    EXPECT_TRUE(tags.last().at(0).toBool());
    const QImage image = harness.grab("waveform-tag-focused");
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(image, at(149, -14)), theme().ink, 2);
    QTest::keyClick(&harness.view(), Qt::Key_Right);
    QTest::keyClick(&harness.view(), Qt::Key_Left, Qt::ControlModifier);
    ASSERT_EQ(steps.count(), 2);
    EXPECT_EQ(steps.at(0), (QList<QVariant>{startHandle, true, false}));
    EXPECT_EQ(steps.at(1), (QList<QVariant>{startHandle, false, true}));
    QTest::keyClick(&harness.view(), Qt::Key_Tab);
    EXPECT_TRUE(harness.find("endHandle")->hasActiveFocus());
    QTest::keyClick(&harness.view(), Qt::Key_Right);
    ASSERT_EQ(steps.count(), 3);
    EXPECT_EQ(steps.at(2), (QList<QVariant>{endHandle, true, false}));
    // Focus taken by a pointer drag shows no tag once the pointer has left.
    QTest::mouseClick(&harness.view(), Qt::LeftButton, Qt::NoModifier, at(147, 100).toPoint());
    harness.hover({700, 400});
    EXPECT_TRUE(start->hasActiveFocus());
    EXPECT_FALSE(start->property("hovered").toBool());
    EXPECT_FALSE(start->property("focusFromTab").toBool());
    EXPECT_FALSE(start->property("stepped").toBool());
    EXPECT_FALSE(harness.find("endHandle")->property("hovered").toBool());
    EXPECT_FALSE(wave->property("keyboardFocus").toBool());
    EXPECT_FALSE(wave->property("showsTag").toBool());
}

// What a screen reader reads: the strip as one element with the kept length as its value; each handle
// as a slider named with its time, whose every adjustment (an action or a value set, whatever the
// value) is one step of the model.
TEST_F(WaveformViewTest, AccessibleStripAndSliders) {
    load();
    QAccessible::setActive(true);
    QAccessibleInterface* strip = QAccessible::queryAccessibleInterface(harness.find("strip"));
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->role(), QAccessible::Graphic);
    EXPECT_EQ(strip->text(QAccessible::Name), "Waveform");
    EXPECT_EQ(strip->text(QAccessible::Value), "Kept 0:06.0 of 0:10.0");
    EXPECT_EQ(strip->text(QAccessible::Description), "Click to jump to a position");
    EXPECT_EQ(strip->childCount(), 0);
    EXPECT_EQ(strip->rect().size(), QSize(662, 272));
    EXPECT_EQ(strip->rect().topLeft(), harness.view().mapToGlobal(at(0, 0).toPoint()));
    ASSERT_NE(strip->parent(), nullptr);

    auto* start = harness.find("startHandle");
    QAccessibleInterface* handle = QAccessible::queryAccessibleInterface(start);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->role(), QAccessible::Slider);
    EXPECT_EQ(handle->text(QAccessible::Name), "Trim start, 0:02");
    EXPECT_EQ(handle->text(QAccessible::Value), "0:02");
    EXPECT_TRUE(handle->state().focusable);
    ASSERT_NE(handle->valueInterface(), nullptr);
    EXPECT_DOUBLE_EQ(handle->valueInterface()->currentValue().toDouble(), 0.225);
    EXPECT_DOUBLE_EQ(handle->valueInterface()->minimumValue().toDouble(), 0);
    EXPECT_DOUBLE_EQ(handle->valueInterface()->maximumValue().toDouble(), 1);
    EXPECT_DOUBLE_EQ(handle->valueInterface()->minimumStepSize().toDouble(), 0.01);
    QSignalSpy steps(wave, SIGNAL(step(int,bool,bool)));
    ASSERT_NE(handle->actionInterface(), nullptr);
    EXPECT_EQ(handle->actionInterface()->actionNames(),
              (QStringList{QAccessibleActionInterface::increaseAction(), QAccessibleActionInterface::decreaseAction()}));
    handle->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    handle->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    handle->valueInterface()->setCurrentValue(0.9);
    handle->valueInterface()->setCurrentValue(0.1);
    handle->valueInterface()->setCurrentValue(0.225);
    ASSERT_EQ(steps.count(), 5);
    EXPECT_EQ(steps.at(0), (QList<QVariant>{startHandle, true, false}));
    EXPECT_EQ(steps.at(1), (QList<QVariant>{startHandle, false, false}));
    EXPECT_EQ(steps.at(2), (QList<QVariant>{startHandle, true, false}));
    EXPECT_EQ(steps.at(3), (QList<QVariant>{startHandle, false, false}));
    EXPECT_EQ(steps.at(4), (QList<QVariant>{startHandle, false, false}));
    // Nothing moved: the view only reports; the model moves the handle.
    EXPECT_DOUBLE_EQ(handle->valueInterface()->currentValue().toDouble(), 0.225);

    // The end handle reads its own time, and the span while one is being selected.
    QAccessibleInterface* end = QAccessible::queryAccessibleInterface(harness.find("endHandle"));
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->text(QAccessible::Name), "Trim end, 0:08");
    EXPECT_EQ(end->text(QAccessible::Value), "0:08");
    end->valueInterface()->setCurrentValue(1.0);
    ASSERT_EQ(steps.count(), 6);
    EXPECT_EQ(steps.at(5), (QList<QVariant>{endHandle, true, false}));
    wave->setProperty("selectingSpan", true);
    EXPECT_EQ(end->text(QAccessible::Value), QString::fromUtf16(u"3 bars · 6.0\u00a0s"));
    EXPECT_EQ(end->text(QAccessible::Name), QString::fromUtf16(u"Trim end, 3 bars · 6.0\u00a0s"));

    // The kept length follows the clip.
    QVariantMap clip = wave->property("clip").toMap();
    clip["outF"] = 0.525;
    wave->setProperty("clip", clip);
    EXPECT_EQ(strip->text(QAccessible::Value), "Kept 0:03.0 of 0:10.0");
}

// The labels under a 25 s clip without tempo: the start, every 5 s, and the audible length at the end,
// placed by their alignment (a trailing label ends at its x).
TEST(TimeLabelsView, PlacesTheLabelsByTheirAlignment) {
    ViewHarness harness({720, 80});
    harness.load(R"(
import QtQuick
import Kiv.Views
Item {
    width: 720; height: 80
    WaveformLayout {
        id: layout
        clip: ({id: "5B0E7F4C-8E43-4A26-9E0B-4E0A9C1F7A11", duration: 25, silenceStart: 0, silenceEnd: 0,
                inF: 0, outF: 1})
    }
    TimeLabelsView { objectName: "labels"; x: 30; y: 30; layout: layout }
}
)");
    auto* row = harness.find("labels");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->width(), 662);
    EXPECT_EQ(row->height(), 17);
    QList<QQuickItem*> labels;
    for (QQuickItem* child : row->childItems())
        if (child->objectName() == "timeLabel") labels.append(child);
    ASSERT_EQ(labels.size(), 6);
    const QStringList texts{"0:00", "0:05", "0:10", "0:15", "0:20", "0:25"};
    for (int i = 0; i < labels.size(); ++i) EXPECT_EQ(labels[i]->property("text").toString(), texts[i]);
    EXPECT_EQ(labels[0]->x(), 0);
    EXPECT_NEAR(labels[1]->x() + labels[1]->width() / 2, 133, 1e-9);
    EXPECT_NEAR(labels[5]->x() + labels[5]->width(), 662, 1e-9);
    const QImage image = harness.grab("time-labels");
    bool inked = false;
    for (int x = 0; x < 30 && !inked; ++x)
        for (int y = 30; y < 47; ++y)
            if (colourDistance(ViewHarness::pixel(image, {30.0 + x, double(y)}), theme().paper) > 40) inked = true;
    EXPECT_TRUE(inked);
}

// Export progress over a 300-point band from x 100: half fills 150 points with its edge at 250; the
// whole fills it with the edge on its last point. A copy wipe (a fade under reduced motion) covers
// the band at once.
TEST(WaveformOverlays, ExportFillAndCopyWipe) {
    ViewHarness harness({720, 300});
    harness.load(R"(
import QtQuick
import Kiv.Views
Item {
    width: 720; height: 300
    ExportFill { objectName: "fill"; bandLower: 100; bandUpper: 400; stripHeight: 272; wait: ({fraction: 0.5, finished: false}) }
    CopyWipe { objectName: "wipe"; bandLower: 100; bandUpper: 400; stripHeight: 272 }
}
)");
    auto* fill = harness.find("fill");
    auto* body = fill->findChild<QQuickItem*>("exportFill");
    auto* edge = fill->findChild<QQuickItem*>("exportEdge");
    EXPECT_EQ(body->x(), 100);
    EXPECT_EQ(body->width(), 150);
    EXPECT_EQ(edge->x(), 250);
    fill->setProperty("wait", QVariantMap{{"fraction", 1.0}, {"finished", false}});
    EXPECT_EQ(body->width(), 300);
    EXPECT_EQ(edge->x(), 399);
    const QImage image = harness.grab("export-fill");
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(image, {399, 100}), Theme::shared().grey, 3);
    auto* wipe = harness.find("wipe");
    auto* wipeFill = wipe->findChild<QQuickItem*>("wipeFill");
    EXPECT_FALSE(wipeFill->isVisible());
    wipe->setProperty("count", 1);
    EXPECT_TRUE(wipe->property("running").toBool());
    EXPECT_TRUE(wipeFill->isVisible());
    EXPECT_EQ(wipeFill->x(), 100);
    EXPECT_EQ(wipeFill->width(), 300);
    EXPECT_NEAR(wipeFill->opacity(), 0.05, 1e-6);
}
}  // namespace
}  // namespace kiv::test
