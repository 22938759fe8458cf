// The chord bar over the real model: a clip with a real master on the test's sound server, the model's
// click timer in virtual time, pointer and keys sent to an offscreen window as a person would.
#include "support/model_fixture.h"
#include "support/sound_clip.h"
#include "view_harness.h"
#include "window_harness.h"

#include "views/models/chord_bar_model.h"
#include "views/theme/theme.h"
#include "views/theme/uncut_font.h"
#include "views/windows/window_environment.h"

#include <QAccessible>
#include <QQmlEngine>
#include <QTest>

#include <chrono>

namespace kiv::test {
namespace {

using namespace std::chrono_literals;

// The bar's top-left corner in the window; the waveform would start 40 points lower.
constexpr QPointF barOrigin{29, 40};
// Turns a point on the bar into a window point; the default y is the middle of the 32-point cells.
QPointF at(double x, double y = 16) { return barOrigin + QPointF(x, y); }

// The count and the width belong together: 133 bars at 5 points each, less the last 3-point gap,
// make 662. A 10-second clip therefore puts time t at x = 66.5·t − 2.5, the formula behind the
// cell positions in these tests.
const QByteArray host = R"(
import QtQuick
import Kiv.Views
Item {
    width: 720; height: 360
    ChordBar {
        objectName: "chordBar"
        x: 29; y: 40
        width: 662; height: 40
        count: 133
        waveHeight: 272
    }
}
)";

// The pixel of a rectangle that stands out most from the paper: the colour a label's text is drawn in.
QColor inkiest(const QImage& image, QRectF area) {
    // The search starts from the paper colour, so an area without any text yields paper rather
    // than a random pixel.
    const QColor paper = Theme::shared().paper;
    QColor best = paper;
    for (int y = int(area.top()); y < int(area.bottom()); ++y)
        for (int x = int(area.left()); x < int(area.right()); ++x) {
            // Samples one pixel per whole point. Glyph edges are blended with the paper, which is
            // why callers compare the result with a wide tolerance.
            const QColor c = ViewHarness::pixel(image, {double(x), double(y)});
            if (colourDistance(c, paper) > colourDistance(best, paper)) best = c;
        }
    return best;
}

// Joins a model with a loaded chord bar. A test builds a clip, passes it to show(), then acts
// through the window and reads the result from both the bar's properties and the model. Two clocks
// are in play: the inherited advance() moves the model's timers, while harness.clock() moves the
// animations.
class ChordBarView : public ModelTest {
protected:
    ChordBarView() : harness({720, 360}) {}
    ~ChordBarView() override {
        // Playback is stopped while the model still exists; a test that ended before show() has no
        // model.
        if (model) model->playback().stop();
    }

    // A 10 s clip at 120 BPM in C major (a bar is 2 s), kept up to 8 s, with a real master.
    Recording clipWith(std::vector<ChordSpan> chords) {
        Recording clip = clipWithFiles(QStringLiteral("Chords"), false);
        // Chords are really played, so the clip needs an audio file of the full ten seconds behind
        // it.
        writeSoundMaster(clip, 10);
        clip.outF = 0.8;
        clip.bpm = 120;
        clip.tempo = 120.0;
        // With the first beat at 0 and phase 0, bar n starts at 2·(n − 1) s.
        clip.firstBeat = 0.0;
        clip.barPhase = 0;
        clip.key = QStringLiteral("C major");
        clip.analyzed = true;
        clip.chords = std::move(chords);
        return clip;
    }
    // Cells at x 0–17 (too narrow for its name), 17–131, 131–264, 264–530 and 530–662 (not kept).
    Recording cellsClip() {
        // For example, 0.3 s lies at 66.5 · 0.3 − 2.5 = 17.45, rounded to 17, and 2 s at 130.5,
        // rounded to 131. The last chord starts just where the kept region ends.
        return clipWith({{QStringLiteral("E♭maj7"), 0, 0.3, {}},
                         {QStringLiteral("C"), 0.3, 2, {}},
                         {QStringLiteral("Am"), 2, 4, {}},
                         {QStringLiteral("F"), 4, 8, {}},
                         {QStringLiteral("G"), 8, 10, {}}});
    }

    void show(const Recording& clip) {
        model = makeModel({clip});
        model->select(clip.id);
        // Set on the engine before the scene is loaded, so that the model is already there when
        // the bar is created.
        harness.view().engine()->setProperty("kivAppModel", QVariant::fromValue<QObject*>(model.get()));
        harness.load(host);
        bar = harness.find("chordBar");
        ASSERT_NE(bar, nullptr);
        // The layout is read from the bar itself, so the tests look at the very object that the
        // bar draws from.
        layout = bar->property("layout").value<ChordBarModel*>();
        ASSERT_NE(layout, nullptr);
    }

    QQuickItem* item(const QString& name) const { return WindowHarness::findIn(bar, name.toUtf8().constData()); }
    QQuickItem* cell(int index) const { return item(QStringLiteral("chordCell%1").arg(index)); }
    // Given in window coordinates, so that it can be compared directly with rectangles built from
    // at().
    QRectF rectOf(const QQuickItem* it) const { return it->mapRectToScene(QRectF(0, 0, it->width(), it->height())); }
    QString nameIn(const QQuickItem* it) const {
        // findIn takes a mutable item; the cast only serves the lookup, and nothing is changed.
        return WindowHarness::findIn(const_cast<QQuickItem*>(it), "chordName")->property("text").toString();
    }
    QString degreeIn(const QQuickItem* it) const {
        return WindowHarness::findIn(const_cast<QQuickItem*>(it), "chordDegree")->property("text").toString();
    }
    QVariant barValue(const char* name) const { return bar->property(name); }

    void click(QPointF point, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers modifiers = {}) {
        // Mouse events take whole points, so fractional slot positions are rounded here.
        QTest::mouseClick(&harness.view(), button, modifiers, point.toPoint());
        harness.settle();
    }

    const Theme& theme = Theme::shared();
    ViewHarness harness;
    std::unique_ptr<AppModel> model;
    QQuickItem* bar = nullptr;
    ChordBarModel* layout = nullptr;
};

TEST_F(ChordBarView, CellsInPlace) {
    show(cellsClip());
    // The first cell cannot show its name, but with five chords the first one does not have to
    // fit.
    EXPECT_TRUE(layout->inPlace());
    EXPECT_EQ(rectOf(bar), QRectF(29, 40, 662, 40));
    struct Expected { double x, width; const char* name; const char* degree; QColor nameColour; };
    const Expected expected[] = {
        {0, 17, "", "", theme.grey},
        {17, 114, "C", "I", theme.grey},
        {131, 133, "Am", "vi", theme.grey},
        {264, 266, "F", "IV", theme.grey},
        {530, 132, "G", "V", theme.quiet},  // outside the kept region
    };
    const QImage image = harness.grab("chord-bar-cells");
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        QQuickItem* c = cell(i);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(rectOf(c), QRectF(at(expected[i].x, 0), QSizeF(expected[i].width, 32)));
        EXPECT_EQ(nameIn(c), QString::fromUtf8(expected[i].name));
        EXPECT_EQ(degreeIn(c), QString::fromUtf8(expected[i].degree));
        // Each label begins with its faint rule.
        EXPECT_COLOUR_NEAR(ViewHarness::pixel(image, at(expected[i].x, 16)), blend(theme.ink, 0.14, theme.paper), 3);
        // The first cell is left out because it draws no text to sample.
        if (i > 0) {
            // The name begins 12 points right of the cell's rule, so this area holds only its
            // first letter or so and not the rule.
            const QRectF nameArea(at(expected[i].x + 12, 6), QSizeF(12, 20));
            EXPECT_COLOUR_NEAR(inkiest(image, nameArea), expected[i].nameColour, 40);
        }
    }
    // Nothing is drawn over the waveform while nothing plays.
    EXPECT_FALSE(item("playingBand")->isVisible());
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(image, at(200, 100)), theme.paper, 1);
}

TEST_F(ChordBarView, AccessibleChordsAndTips) {
    show(cellsClip());
    QAccessible::setActive(true);
    QAccessibleInterface* group = QAccessible::queryAccessibleInterface(bar);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->text(QAccessible::Name), "Chords");
    // The first chord is read out in full although its cell is too narrow to show a name.
    const char* labels[] = {"D♯maj7, flat three, bar 1", "C, one, bar 1", "Am, minor six, bar 2", "F, four, bars 3 to 4",
                            "G, five, bar 5"};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        QAccessibleInterface* chord = QAccessible::queryAccessibleInterface(cell(i));
        ASSERT_NE(chord, nullptr);
        EXPECT_EQ(chord->role(), QAccessible::Button);
        EXPECT_EQ(chord->text(QAccessible::Name), QString::fromUtf8(labels[i]));
        EXPECT_EQ(chord->text(QAccessible::Description), "Plays this chord");
    }
    // The press action plays the chord at once.
    QAccessible::queryAccessibleInterface(cell(2))->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // No time was advanced since the action, so it does not go through the quarter-second wait
    // that a mouse click has.
    EXPECT_TRUE(model->playback().isPlaying());
    EXPECT_EQ(model->playback().state().chord, 2);
    EXPECT_EQ(item("chordBarTip")->property("text").toString(),
              "Click a chord to hear it, double-click to keep just that chord");
}

TEST_F(ChordBarView, HoverLightsTheChordAndANarrowOneShowsItsWideLabel) {
    show(cellsClip());
    harness.hover(at(8));
    // Point 8 lies in the first cell, which ends at 17.
    EXPECT_EQ(barValue("hovered"), QVariant(0));
    EXPECT_TRUE(barValue("barHovered").toBool());
    EXPECT_TRUE(barValue("engaged").toBool());
    QQuickItem* wide = WindowHarness::findIn(cell(0), "wideLabel");
    ASSERT_TRUE(wide->isVisible());
    // At the bar's left end the label starts at 0; it is as wide as its name and degree need.
    const qreal nameWidth = UncutFont::textWidth("D♯maj7", {16, 0, false, 20});
    const qreal degreeWidth = UncutFont::textWidth("♭III", {14, 0, false, 17});
    // The width is name + 12 + degree + 6 + 6, rounded up to a whole point. Centred on the
    // 17-point cell the label would start left of the bar, so it is moved to 0.
    EXPECT_EQ(rectOf(wide), QRectF(at(0, 0), QSizeF(std::ceil(nameWidth + 12 + degreeWidth + 6 + 6), 32)));
    EXPECT_EQ(nameIn(wide), "D♯maj7");
    EXPECT_EQ(degreeIn(wide), "♭III");
    // The label reaches over the next cells, so its cell is raised above its siblings.
    EXPECT_EQ(cell(0)->z(), 1);
    QImage image = harness.grab("chord-bar-wide-label");
    // Two points from the label's right end, well beyond the 17-point cell: the card colour here
    // shows that the label covers the neighbour it overlaps.
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(image, at(rectOf(wide).width() - 2, 2)), theme.card, 2);

    harness.hover(at(200));
    EXPECT_EQ(barValue("hovered"), QVariant(2));
    EXPECT_FALSE(wide->isVisible());
    image = harness.grab("chord-bar-hover");
    // Am starts at 131, so its name is sampled from 143; C starts at 17, so its name is sampled
    // from 29 and must have stayed grey.
    EXPECT_COLOUR_NEAR(inkiest(image, QRectF(at(143, 6), QSizeF(20, 20))), theme.ink, 40);
    EXPECT_COLOUR_NEAR(inkiest(image, QRectF(at(29, 6), QSizeF(12, 20))), theme.grey, 40);

    // A point below the bar, whose lower edge is at 80 in the window.
    harness.hover({400, 300});
    EXPECT_TRUE(barValue("hovered").isNull());
    EXPECT_FALSE(barValue("barHovered").toBool());
}

TEST_F(ChordBarView, CoveringTheWindowEndsHoverAndTips) {
    show(cellsClip());
    harness.hover(at(200));
    EXPECT_EQ(barValue("hovered"), QVariant(2));
    WindowEnvironment::of(&harness.view())->setCovered(true);
    harness.settle();
    EXPECT_TRUE(barValue("hovered").isNull());
    EXPECT_EQ(item("chordBarTip")->property("shownText").toString(), QString());
    // The pointer really moves, to a point over F, so this shows that moves are ignored while the
    // window is covered and not merely that the old hover was cleared.
    harness.hover(at(420));
    EXPECT_TRUE(barValue("hovered").isNull());
    WindowEnvironment::of(&harness.view())->setCovered(false);
    // Uncovering is followed by another move, and that move brings the hover back.
    harness.hover(at(430));
    EXPECT_EQ(barValue("hovered"), QVariant(3));
}

// Each change of the playing chord (as the playhead moves on through the clip) flashes the band from
// nothing back to full over 0.4 s; a band that first appears, and every band under reduced motion,
// stands at full at once.
TEST_F(ChordBarView, PlayingBandFlashesWhenThePlayingChordMoves) {
    show(cellsClip());
    QQuickItem* band = item("playingBand");
    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced);
        WindowEnvironment::of(&harness.view())->setReduceMotion(reduced);
        // Clearing the chord makes each pass begin with a band that first appears; otherwise the
        // second pass would begin with a change from the first pass's chord.
        bar->setProperty("playingChord", QVariant());
        harness.settle();
        EXPECT_FALSE(band->isVisible());
        bar->setProperty("playingChord", 1);
        ASSERT_TRUE(band->isVisible());
        // Going from no chord to chord 1 is an appearance and not a change, so there is no flash.
        EXPECT_EQ(band->property("level").toDouble(), 1);
        bar->setProperty("playingChord", 2);
        // Read before any time passes: the flash begins at nothing, while reduced motion leaves
        // the band at full.
        EXPECT_EQ(band->property("level").toDouble(), reduced ? 1 : 0);
        // The band takes its new place at once; only its level eases.
        EXPECT_EQ(band->x(), 131);
        if (!reduced) {
            // It comes back over 400 ms (and a frame to show the end).
            harness.clock().advance(std::chrono::milliseconds(200));
            const double halfWay = band->property("level").toDouble();
            // Only a value strictly between the ends is asked for, so the test does not depend on
            // the shape of the easing curve.
            EXPECT_TRUE(halfWay > 0 && halfWay < 1) << halfWay;
            harness.clock().advance(std::chrono::milliseconds(200 + 16));
            EXPECT_EQ(band->property("level").toDouble(), 1);
        }
    }
}

TEST_F(ChordBarView, ClickPlaysTheChordAQuarterSecondLater) {
    show(cellsClip());
    click(at(200));
    // The click is only remembered at first, which leaves time for a second click to turn it into
    // a double click.
    EXPECT_TRUE(model->pendingChordClick());
    EXPECT_FALSE(model->playback().isPlaying());
    // Stops one millisecond short of the quarter second, so that the next step pins the delay to
    // exactly 250 ms.
    advance(249ms);
    EXPECT_FALSE(model->playback().isPlaying());
    advance(1ms);
    ASSERT_TRUE(model->playback().isPlaying());
    EXPECT_EQ(model->playback().state().chord, 2);
    EXPECT_NEAR(model->playhead()->position(), 2.0, 1e-9);
    // Playback is bounded by the chord: Am runs from 2 s to 4 s and does not go on into F.
    EXPECT_EQ(*model->playback().state().end, 4.0);
    // The model has changed; this lets the bar follow before its items are read.
    harness.settle();

    // The band lies under the playing chord, over the waveform's height.
    QQuickItem* band = item("playingBand");
    ASSERT_TRUE(band->isVisible());
    // The band has the cell's 131 and 133 across, begins 40 points below the bar's top and is 272
    // high, the waveHeight given in the host scene.
    EXPECT_EQ(rectOf(band), QRectF(at(131, 40), QSizeF(133, 272)));
    const QImage image = harness.grab("chord-bar-playing");
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(image, at(200, 200)), blend(theme.ink, 0.025, theme.paper), 1);
    // Point 100 lies in the cell of C, left of the band, so the paper must be untouched there.
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(image, at(100, 200)), theme.paper, 0);
    // The playing chord is lit.
    EXPECT_COLOUR_NEAR(inkiest(image, QRectF(at(143, 6), QSizeF(20, 20))), theme.ink, 40);

    // A click on another chord within the quarter second plays only the second.
    click(at(50));
    advance(100ms);
    // Point 50 lies in C and 450 in F. The second click comes 100 ms after the first, while that
    // one is still waiting, and takes its place.
    click(at(450));
    advance(250ms);
    EXPECT_EQ(model->playback().state().chord, 3);
    // Listening to chords must leave no undo steps.
    EXPECT_TRUE(model->history()->undoStack().empty());
}

TEST_F(ChordBarView, DoubleClickKeepsJustThatChordAndUndoes) {
    show(cellsClip());
    QTest::mouseDClick(&harness.view(), Qt::LeftButton, {}, at(400).toPoint());
    harness.settle();
    const Recording* clip = model->selectedRecordingPointer();
    // Point 400 lies in F, which runs from 4 s to 8 s of 10 s, hence the fractions 0.4 and 0.8.
    EXPECT_DOUBLE_EQ(clip->inF, 0.4);
    EXPECT_DOUBLE_EQ(clip->outF, 0.8);
    ASSERT_EQ(model->history()->undoStack().size(), 1u);
    // Longer than the 250 ms wait, so a click left pending by the first half of the double click
    // would have started playback by now.
    advance(300ms);
    EXPECT_FALSE(model->playback().isPlaying());

    // Takes the pointer off the bar, because a hovered chord is lit and would hide the colour
    // being checked.
    harness.hover({400, 300});
    // Only F is kept now: the other names turn quiet.
    const QImage image = harness.grab("chord-bar-kept");
    EXPECT_COLOUR_NEAR(inkiest(image, QRectF(at(29, 6), QSizeF(12, 20))), theme.quiet, 40);
    EXPECT_COLOUR_NEAR(inkiest(image, QRectF(at(276, 6), QSizeF(12, 20))), theme.grey, 40);

    // A single undo brings the earlier kept region back, with its end at 0.8 as before the double
    // click.
    model->history()->undo();
    EXPECT_DOUBLE_EQ(model->selectedRecordingPointer()->inF, 0);
    EXPECT_DOUBLE_EQ(model->selectedRecordingPointer()->outF, 0.8);
}

TEST_F(ChordBarView, RightClickOrMetaClickOpensTheClipMenuWhereItWasPressed) {
    struct Case { Qt::MouseButton button; Qt::KeyboardModifiers modifiers; };
    const Case cases[] = {{Qt::RightButton, {}}, {Qt::LeftButton, Qt::MetaModifier}};
    show(cellsClip());
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.button));
        // Closed before each case, so that the second one cannot pass on the menu left open by the
        // first.
        model->popups().closePopup();
        click(at(300, 20), c.button, c.modifiers);
        EXPECT_EQ(model->popups().popup(), Popup::Clip);
        // The menu point is in window coordinates, (329, 60) here, and not relative to the bar.
        EXPECT_EQ(model->popups().clipMenuPoint(), at(300, 20));
        // A left click with Meta held belongs to the menu and must not also play the chord.
        EXPECT_FALSE(model->pendingChordClick());
    }
}

TEST_F(ChordBarView, WhileATagShowsTheChordsFadeAndTakeNoPointer) {
    show(cellsClip());
    // Played through the model rather than by a click, so the band is there without waiting.
    model->playback().playChord(1);
    harness.settle();
    EXPECT_TRUE(item("playingBand")->isVisible());
    bar->setProperty("tagShown", true);
    harness.settle();
    EXPECT_EQ(item("chordContent")->opacity(), 0);
    EXPECT_FALSE(item("playingBand")->isVisible());
    // Point 200 is in the middle of Am, where a click would normally be pending at once.
    click(at(200));
    harness.hover(at(210));
    EXPECT_FALSE(model->pendingChordClick());
    EXPECT_TRUE(barValue("hovered").isNull());
    bar->setProperty("tagShown", false);
    harness.settle();
    EXPECT_EQ(item("chordContent")->opacity(), 1);
    // The tag only hid the band; the chord went on playing, so the band returns without a new
    // start.
    EXPECT_TRUE(item("playingBand")->isVisible());
}

TEST_F(ChordBarView, KeyboardFocusIsHandedToTheModel) {
    show(cellsClip());
    // Key focus needs an active window, so the view asks for activation before the first Tab.
    harness.view().requestActivate();
    QTest::keyClick(&harness.view(), Qt::Key_Tab);
    harness.settle();
    ASSERT_TRUE(cell(0)->hasActiveFocus());
    EXPECT_EQ(model->keyboardFocusedChord(), 0);
    QTest::keyClick(&harness.view(), Qt::Key_Tab);
    // The model follows the focus as it moves, with no settling in between.
    EXPECT_EQ(model->keyboardFocusedChord(), 1);
    QTest::keyClick(&harness.view(), Qt::Key_Space);
    EXPECT_TRUE(model->playback().isPlaying());
    // Space plays the focused chord straight away, without a click's delay.
    EXPECT_EQ(model->playback().state().chord, 1);
    // Focus given by other means names no chord; losing it clears the chord.
    cell(3)->forceActiveFocus(Qt::MouseFocusReason);
    // Only focus that arrives by the keyboard is reported, so a chord focused by the mouse must
    // replace the earlier report with none.
    EXPECT_EQ(model->keyboardFocusedChord(), std::nullopt);
    QTest::keyClick(&harness.view(), Qt::Key_Tab);
    EXPECT_EQ(model->keyboardFocusedChord(), 4);
    cell(4)->setFocus(false);
    EXPECT_EQ(model->keyboardFocusedChord(), std::nullopt);
    QTest::keyClick(&harness.view(), Qt::Key_Tab);
    // Replaces the whole scene while a chord may hold the focus: the model must not keep naming a
    // chord whose item is gone. The bar and layout pointers must not be used after this.
    harness.load("import QtQuick\nItem {}");
    EXPECT_EQ(model->keyboardFocusedChord(), std::nullopt);
}

// Cmaj7 G7 Cmaj7 Fmaj7 four times over 10 s: the third chord's name does not fit its 42-point cell.
Recording loopChords(Recording clip) {
    const char* names[] = {"Cmaj7", "G7", "Cmaj7", "Fmaj7"};
    clip.chords.clear();
    // Sixteen chords of 0.625 s fill the 10 seconds exactly; at 66.5 points per second each cell
    // is about 42 wide.
    for (int i = 0; i < 16; ++i) clip.chords.push_back({QString::fromUtf8(names[i % 4]), i * 0.625, (i + 1) * 0.625, {}});
    return clip;
}

TEST_F(ChordBarView, SummaryRowOfALoop) {
    show(loopChords(clipWith({})));
    ASSERT_FALSE(layout->inPlace());
    EXPECT_TRUE(layout->isLoop());
    const char* names[] = {"Cmaj7", "G7", "Cmaj7", "Fmaj7"};
    // The labels describe the first occurrence of each name, so both Cmaj7 slots say bar 1. Fmaj7
    // lasts from 1.875 s to 2.5 s and crosses the bar line at 2 s.
    const char* labels[] = {"Cmaj7, one, bar 1", "G7, five, bar 1", "Cmaj7, one, bar 1", "Fmaj7, four, bars 1 to 2"};
    QAccessible::setActive(true);
    for (int u = 0; u < 4; ++u) {
        SCOPED_TRACE(u);
        QQuickItem* it = item(QStringLiteral("chordItem%1").arg(u));
        ASSERT_NE(it, nullptr);
        // Four names share the 662 points: 165.5 each.
        EXPECT_EQ(rectOf(it), QRectF(at(u * 165.5, 0), QSizeF(165.5, 32)));
        EXPECT_EQ(nameIn(it), QString::fromUtf8(names[u]));
        EXPECT_EQ(QAccessible::queryAccessibleInterface(it)->text(QAccessible::Name), QString::fromUtf8(labels[u]));
    }
    EXPECT_EQ(item("chordOverflow"), nullptr);

    // Hovering either Cmaj7 lights both; a click on the second plays the first occurrence.
    harness.hover(at(2 * 165.5 + 40));
    EXPECT_EQ(barValue("hoveredName"), QVariant("Cmaj7"));
    // In the row an item stands for a name and not for one chord, so the hover is told by name and
    // the chord index stays empty.
    EXPECT_TRUE(barValue("hovered").isNull());
    EXPECT_EQ(layout->rowHighlights(), (QVariantList{true, false, true, false}));
    const QImage image = harness.grab("chord-bar-summary-loop");
    EXPECT_COLOUR_NEAR(inkiest(image, QRectF(at(12, 6), QSizeF(14, 20))), theme.ink, 40);
    // G7 lies between the two lit slots and must keep its normal grey.
    EXPECT_COLOUR_NEAR(inkiest(image, QRectF(at(165.5 + 12, 6), QSizeF(14, 20))), theme.grey, 40);
    click(at(2 * 165.5 + 40));
    advance(250ms);
    // The third slot plays chord 0 and not chord 2, as the name's first kept occurrence is the one
    // played.
    EXPECT_EQ(model->playback().state().chord, 0);

    harness.hover({400, 300});
    EXPECT_TRUE(barValue("hoveredName").isNull());
}

TEST_F(ChordBarView, SummaryRowWithMoreNamesThanSlots) {
    std::vector<ChordSpan> chords;
    const char* names[] = {"C", "Dm", "Em", "F", "G", "Am", "B♭"};
    // Each of the seven chords lasts 0.1 s and is under 7 points wide, so their names cannot fit
    // in place.
    for (int i = 0; i < 7; ++i) chords.push_back({QString::fromUtf8(names[i]), i * 0.1, (i + 1) * 0.1, {}});
    // A second C fills the rest of the clip. It makes eight chords but still only seven names, and
    // the row counts names.
    chords.push_back({QStringLiteral("C"), 0.7, 10, {}});
    show(clipWith(chords));
    ASSERT_FALSE(layout->inPlace());
    EXPECT_FALSE(layout->isLoop());
    // Seven names exceed the six slots, so five names are shown and the sixth slot, from 5·w on,
    // stands for Am and B♭.
    const double w = 662.0 / 6;
    for (int u = 0; u < 5; ++u) EXPECT_EQ(rectOf(item(QStringLiteral("chordItem%1").arg(u))).x(), at(u * w).x());
    QQuickItem* more = item("chordOverflow");
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(rectOf(more), QRectF(at(5 * w, 0), QSizeF(w, 32)));
    EXPECT_EQ(nameIn(more), "+2 more");
    EXPECT_EQ(WindowHarness::findIn(more, "overflowTip")->property("text").toString(), "Also: Am, A♯");
    QAccessible::setActive(true);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(more)->text(QAccessible::Name), "and 2 more: Am, A♯");
    // The overflow item plays nothing, so Tab passes it by.
    EXPECT_FALSE(more->activeFocusOnTab());
    // The mouse answers for the chord items only; under the bar the cells still tell which chord a
    // point of the waveform lies in.
    EXPECT_EQ(item("chordMouseArea")->width(), 5 * w);
    // The first cell runs from 0 to 4 and the last chord's from 44 to 662, so 2 falls in cell 0
    // and 300 in cell 7. The end is exclusive: 662 itself lies in no cell.
    EXPECT_EQ(layout->cellIndexAt(2), QVariant(0));
    EXPECT_EQ(layout->cellIndexAt(300), QVariant(7));
    EXPECT_EQ(layout->cellIndexAt(662), QVariant());

    const QImage image = harness.grab("chord-bar-summary-more");
    EXPECT_COLOUR_NEAR(inkiest(image, QRectF(at(5 * w + 12, 6), QSizeF(40, 20))), theme.faint, 40);
    harness.hover(at(5 * w + 30));
    // Lands in the overflow slot, to the right of the mouse area's end at 5·w.
    click(at(5 * w + 30));
    advance(300ms);
    EXPECT_FALSE(model->playback().isPlaying());
    // One entry for each of the six slots, the overflow item included, and none is lit by the
    // pointer resting there.
    EXPECT_TRUE(layout->rowHighlights() == (QVariantList{false, false, false, false, false, false}));
}

}  // namespace
}  // namespace kiv::test
