#include "support/model_fixture.h"
#include "support/sound_clip.h"
#include "animation_clock.h"
#include "view_harness.h"
#include "window_harness.h"

#include "library/peaks_file.h"
#include "views/models/export_prerender.h"
#include "views/models/player_pane_model.h"
#include "views/theme/theme.h"
#include "views/windows/window_environment.h"

#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QTest>
#include <QWheelEvent>

#include <chrono>
#include <cmath>

namespace kiv::test {
namespace {

// The player pane in the real main window over a real model and library.
class PlayerViewTest : public ModelTest {
protected:
    const Theme& theme = Theme::shared();

    // A 10-second clip with a shaped waveform; `analysed` gives it a key, a tempo grid and chords.
    Recording clip(const QString& title, bool analysed, float level = 1) {
        Recording made = clipWithFiles(title);
        std::vector<float> peaks(2000);
        for (std::size_t i = 0; i < peaks.size(); ++i)
            peaks[i] = level * static_cast<float>(0.15 + 0.6 * std::abs(std::sin(static_cast<double>(i) * 0.011)) *
                                                              (0.6 + 0.4 * std::sin(static_cast<double>(i) * 0.13)));
        writePeaks(peaksPath(made), peaks);
        made.inF = 0.1;
        made.outF = 0.9;
        if (analysed) {
            made.analyzed = true;
            made.key = "E minor";
            made.keyAlt = "G major";
            made.bpm = 120;
            made.bpmAlt = 60;
            made.tempo = 120;
            made.firstBeat = 0.25;
            made.barPhase = 1;
            made.chords = {{"Em", 0, 2, {}}, {"C", 2, 4, {}}, {"Em", 4, 6, {}}, {"D", 6, 8, {}}, {"Em", 8, 10, {}}};
        }
        return made;
    }

    std::unique_ptr<AppModel> modelWith(const Recording& shown) {
        auto model = makeModel({shown});
        model->select(shown.id);
        return model;
    }

    static PlayerPaneModel* paneModel(WindowHarness& window) {
        QQuickItem* view = window.find("playerView");
        return view ? view->property("paneModel").value<PlayerPaneModel*>() : nullptr;
    }
    static QString textOf(QQuickItem* item) { return item ? item->property("text").toString() : QString("<none>"); }

    void wheel(WindowHarness& window, QPointF at, QPoint pixels, QPoint angle,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWheelEvent event(at, window.window().mapToGlobal(at), pixels, angle, Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&window.window(), &event);
        window.settle();
    }
};

TEST_F(PlayerViewTest, PaneWithChordsAtItsPoints) {
    const Recording shown = clip("With chords", true);
    auto model = modelWith(shown);
    WindowHarness window(*model);
    const QImage grab = window.grab("player-chords-1200");
    ASSERT_TRUE(window.find("playerView"));
    EXPECT_FALSE(window.find("emptyState")->isVisible());
    EXPECT_EQ(window.rectOf("playerWaveform"), QRectF(496, 300, 662, 272));
    EXPECT_EQ(window.rectOf("playerTimer").topLeft(), QPointF(493, 114));
    EXPECT_EQ(window.rectOf("playerStats"), QRectF(496, 138, 664, 24));
    EXPECT_EQ(window.rectOf("chordBar"), QRectF(496, 260, 662, 40));
    EXPECT_TRUE(window.find("chordBar")->isVisible());
    EXPECT_EQ(window.rectOf("transport"), QRectF(488, 670, 680, 48));
    EXPECT_EQ(window.rectOf("playerTimeLabels").topLeft(), QPointF(496, 580));
    EXPECT_EQ(window.rectOf("playerZoomRow"), QRectF(496, 572, 664, 36));
    EXPECT_FALSE(window.find("playerNavigator")->isVisible());
    EXPECT_FALSE(window.find("silentNote")->isVisible());
    // The timer shows the kept 8 seconds; the readings their short forms and alternatives.
    PlayerPaneModel* pane = paneModel(window);
    ASSERT_TRUE(pane);
    EXPECT_EQ(pane->timerMain(), "0:08");
    EXPECT_EQ(pane->timerFraction(), ".0");
    QQuickItem* key = window.find("keyReading");
    QQuickItem* tempo = window.find("tempoReading");
    ASSERT_TRUE(key && tempo);
    EXPECT_EQ(key->property("value").toString(), "E min");
    EXPECT_EQ(key->property("secondary").toString(), "G maj");
    EXPECT_EQ(key->property("spoken").toString(), "E minor");
    EXPECT_EQ(tempo->property("value").toString(), "120 BPM");
    EXPECT_EQ(tempo->property("secondary").toString(), "60");
    EXPECT_EQ(tempo->property("secondaryHelp").toString(), "Could be half time. Click to use 60 BPM");
    // The readings end at the pane's right edge, the key first.
    EXPECT_NEAR(window.rectOf(tempo).right(), 496 + 664, 0.5);
    EXPECT_LT(window.rectOf(key).right(), window.rectOf(tempo).left());
    // Transport: hints at 680 wide, buttons 8 apart, the right group ending at the row's end.
    EXPECT_EQ(textOf(window.find("playButton")), "Play");
    EXPECT_EQ(window.find("playButton")->property("hint").toString(), "Space");
    EXPECT_EQ(window.find("autoTrimButton")->property("hint").toString(), "On");
    EXPECT_EQ(window.find("exportButton")->property("hint").toString(), "Ctrl+E");
    EXPECT_EQ(window.rectOf("exportButton").right(), 488 + 680);
    EXPECT_EQ(window.rectOf("exportButton").left() - window.rectOf("shareButton").right(), 8);
    EXPECT_EQ(window.rectOf("autoTrimButton").left() - window.rectOf("playButton").right(), 8);
    EXPECT_EQ(window.rectOf("playButton").left(), 488);
    // Bars in the kept colour inside the handles, the outside colour before the start handle.
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, {496 + 5 * 60, 436}), theme.waveKept, 2);
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, {496 + 5 * 4, 436}), theme.waveOutside, 2);

    // Hovering a summary name paints a band behind every chord of that name.
    window.find("playerView")->setProperty("hoveredChordName", "Em");
    window.settle();
    EXPECT_EQ(pane->chordAreas().size(), 3);
    const QImage bands = window.grab("player-chord-bands");
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(bands, {496 + 60, 310}), theme.chordArea, 2);
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(bands, {496 + 200, 310}), theme.card, 2);  // the ticket behind
    // A handle's tag hides them.
    window.find("playerView")->setProperty("tagShown", true);
    EXPECT_EQ(pane->chordAreas().size(), 0);
    window.find("playerView")->setProperty("tagShown", false);
    window.find("playerView")->setProperty("hoveredChordName", QVariant());

    // With the chord bar's summary row shown, the pointer over the waveform picks the chord under it.
    QQuickItem* view = window.find("playerView");
    view->setProperty("chordCells", QVariantList{QVariantMap{{"index", 1}, {"x", 131}, {"x1", 264}}});
    view->setProperty("chordInPlace", false);
    window.hover({496 + 200, 400});
    EXPECT_EQ(view->property("hoveredChord"), QVariant(1));
    EXPECT_EQ(pane->chordAreas(), (QVariantList{QVariant(QVariantList{131.0, 264.0})}));
    window.hover({496 + 300, 400});
    EXPECT_TRUE(view->property("hoveredChord").isNull());
    window.hover({496 + 200, 400});
    window.hover({496 + 200, 200});  // off the waveform
    EXPECT_TRUE(view->property("hoveredChord").isNull());
    // In place, the bar follows the pointer itself.
    view->setProperty("chordInPlace", true);
    window.hover({496 + 200, 400});
    EXPECT_TRUE(view->property("hoveredChord").isNull());

    // The pane's wheel and hover layers leave the handles their own hover: a hovered handle shows its tag.
    const QRectF startHandle = window.rectOf(WindowHarness::findIn(window.find("playerWaveform"), "startHandle"));
    window.hover({startHandle.center().x(), 450});
    EXPECT_TRUE(view->property("tagShown").toBool());
    window.hover({496 + 300, 450});
    EXPECT_FALSE(view->property("tagShown").toBool());

    // While playing the timer follows the playhead.
    model->playback().setState(PlaybackState{true, std::nullopt, std::nullopt, true});
    model->playhead()->setPosition(5.34);
    EXPECT_EQ(pane->timerMain(), "0:05");
    EXPECT_EQ(pane->timerFraction(), ".3");
    window.grab("player-playing");
    EXPECT_EQ(textOf(window.find("playButton")), "Pause");
    model->playback().setState(PlaybackState{});
    EXPECT_EQ(pane->timerMain(), "0:08");

    // A click on the tempo's alternative swaps it; a click on Auto-trim turns it off.
    const QRectF tempoRect = window.rectOf(tempo);
    window.click({tempoRect.right() - 8, tempoRect.center().y()});
    EXPECT_EQ(model->selectedRecording()->bpm, 60);
    EXPECT_EQ(model->selectedRecording()->bpmAlt, 120);
    window.click(window.rectOf("autoTrimButton").center());
    EXPECT_FALSE(model->autoTrim());
    EXPECT_EQ(window.find("autoTrimButton")->property("hint").toString(), "Off");
}

TEST_F(PlayerViewTest, PaneWithoutChordsAndNarrowerWindows) {
    const Recording shown = clip("A take", false);
    auto model = modelWith(shown);
    WindowHarness window(*model);
    window.grab("player-plain-1200");
    EXPECT_FALSE(window.find("chordBar")->isVisible());
    EXPECT_FALSE(window.find("keyReading"));
    ASSERT_TRUE(window.find("tempoReading"));
    EXPECT_EQ(window.find("tempoReading")->property("value").toString(), "");

    model->setListHidden(true);
    window.grab("player-list-hidden-1200");
    EXPECT_EQ(window.rectOf("playerWaveform"), QRectF(40, 300, 1117, 272));
    EXPECT_EQ(window.rectOf("transport"), QRectF(32, 670, 1136, 48));

    model->setListHidden(false);
    window.resize({1000, 700});
    window.grab("player-1000x700");
    EXPECT_EQ(window.rectOf("playerWaveform"), QRectF(420, 300, 537, 212));
    EXPECT_EQ(window.find("playButton")->property("hint").toString(), "");
    EXPECT_EQ(window.find("exportButton")->property("hint").toString(), "");
    EXPECT_EQ(window.rectOf("exportButton").left() - window.rectOf("shareButton").right(), 6);
    EXPECT_EQ(window.rectOf("transport"), QRectF(412, 610, 556, 48));

    // An imported file waiting for analysis: two pulsing placeholders instead of readings.
    model->updateRecording(shown.id, [](Recording& r) { r.fromFile = true; });
    window.grab("player-listening");
    QQuickItem* row = WindowHarness::findIn(window.find("playerStats"), "statsRow");
    int placeholders = 0;
    for (QQuickItem* part : row->childItems())
        placeholders += WindowHarness::findIn(part, "listeningStat") != nullptr;
    EXPECT_EQ(placeholders, 2);
    EXPECT_FALSE(window.find("tempoReading"));
}

TEST_F(PlayerViewTest, SilentClipShowsItsNote) {
    Recording shown = clip("Quiet", false, 0);
    auto model = modelWith(shown);
    WindowHarness window(*model);
    window.grab("player-silent");
    QQuickItem* note = window.find("silentNote");
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(window.rectOf(note), QRectF(496, 327, 664, 200));
    EXPECT_EQ(textOf(window.find("silentTitle")), QString::fromUtf8("Only silence in this\u00a0take"));
    EXPECT_FALSE(window.find("silentAdvice")->isVisible());
    EXPECT_FALSE(window.find("openSettingsButton")->isVisible());
    EXPECT_FALSE(window.find("playerTimeLabels")->isVisible());
    EXPECT_FALSE(window.find("playerZoomRow")->isVisible());
    QQuickItem* wave = window.find("playerWaveform");
    EXPECT_FALSE(WindowHarness::findIn(wave, "bars")->isVisible());
    EXPECT_FALSE(WindowHarness::findIn(wave, "handleSpace")->isVisible());

    // Recorded without capture access: the way to the settings.
    model->inputs().setAudioAccessOff(true);
    const QImage grab = window.grab("player-silent-no-access");
    EXPECT_EQ(textOf(window.find("silentTitle")), QString::fromUtf8("Allow KIV to record your Mac\u2019s\u00a0audio"));
    EXPECT_TRUE(window.find("silentAdvice")->isVisible());
    EXPECT_LE(window.rectOf("silentAdvice").width(), 400);
    EXPECT_TRUE(window.find("openSettingsButton")->isVisible());
    EXPECT_NEAR(window.rectOf("silentNote").center().x(), window.rectOf("openSettingsButton").center().x(), 0.5);

    // From an input alone: the input's name on one unbroken line.
    model->inputs().setAudioAccessOff(false);
    model->updateRecording(shown.id, [](Recording& r) {
        r.inputOnly = true;
        r.sourceName = "USB Audio Device";
    });
    window.grab("player-silent-input");
    EXPECT_EQ(textOf(window.find("silentTitle")), QString::fromUtf8("Nothing came in from USB\u00a0Audio\u00a0Device"));
    EXPECT_FALSE(window.find("openSettingsButton")->isVisible());
}

TEST_F(PlayerViewTest, ExportProgressInsideTheButtons) {
    const Recording shown = clip("Exporting", true);
    auto model = modelWith(shown);
    WindowHarness window(*model);
    model->clipExport().setExportWait(ExportWait{ExportWait::Kind::copying, shown.id, shown.title, 0.42, {}});
    const QImage grab = window.grab("player-exporting");
    QQuickItem* exportButton = window.find("exportButton");
    EXPECT_EQ(textOf(exportButton), "Copying");
    EXPECT_EQ(exportButton->property("hint").toString(), "");
    EXPECT_EQ(textOf(WindowHarness::findIn(exportButton, "percentText")), "42%");
    PlayerPaneModel* pane = paneModel(window);
    EXPECT_EQ(pane->exportValue(), "Copying 42%");
    // The kept band fills with the export's progress.
    EXPECT_TRUE(window.find("exportFill")->isVisible());

    model->clipExport().setExportWait(ExportWait{ExportWait::Kind::preparing, shown.id, shown.title, 0.42, {}});
    window.grab("player-preparing");
    EXPECT_EQ(textOf(window.find("shareButton")), "Preparing");
    EXPECT_EQ(pane->shareValue(), "Preparing 42%");
    EXPECT_EQ(textOf(window.find("exportButton")), "Export");

    model->clipExport().setExportWait(ExportWait{ExportWait::Kind::drag, shown.id, shown.title, 0.42, {}});
    window.settle();
    EXPECT_EQ(textOf(window.find("shareButton")), "Share");
    EXPECT_EQ(textOf(window.find("exportButton")), "Export");

    // With the share popup open its button keeps its place, unseen and unread.
    model->clipExport().setExportWait(std::nullopt);
    // The row lays its buttons out again for the shorter title before it is drawn.
    window.grab("player-export-done");
    const QRectF before = window.rectOf("shareButton");
    EXPECT_EQ(window.rectOf("exportButton").left() - before.right(), 8);
    model->popups().togglePopup(Popup::Share);
    window.settle();
    EXPECT_EQ(window.find("shareButton")->opacity(), 0);
    EXPECT_EQ(window.rectOf("shareButton"), before);
    model->popups().closePopup();
}

// The Share and Export popups hang from their buttons: bottom-right corner 8 points above the button's top right.
TEST_F(PlayerViewTest, SharingAndExportPopupsHangAboveTheirButtons) {
    const Recording shown = clip("Hanging", true);
    auto model = modelWith(shown);
    WindowHarness window(*model);
    for (const auto& [button, popup] : {std::pair{"shareButton", "sharePopup"}, std::pair{"exportButton", "exportPopup"}}) {
        SCOPED_TRACE(button);
        const QRectF anchor = window.rectOf(button);
        window.click(anchor.center());
        QQuickItem* card = nullptr;
        const QPointF corner(anchor.right(), anchor.top() - 8);
        // Once its transition has run.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            card = window.find(popup);
            const QQuickItem* appear = card && card->parentItem() ? card->parentItem()->parentItem() : nullptr;
            return card && card->isVisible() && appear && appear->property("progress").toDouble() == 1 &&
                   window.rectOf(card).bottomRight() == corner;
        }, 3000)) << ::testing::PrintToString(card ? window.rectOf(card) : QRectF());
        // A copy of the button stands above the scrim where the button is, expanded; beside it the
        // scrim dims the pane.
        const bool exporting = std::string(button) == "exportButton";
        QQuickItem* copy = window.find(exporting ? "exportButtonAbove" : "shareButtonAbove");
        ASSERT_TRUE(copy);
        EXPECT_TRUE(copy->isVisible());
        EXPECT_EQ(window.rectOf(copy), anchor);
        const QImage grab = window.grab(exporting ? "player-export-popup-hanging" : "player-share-popup-hanging");
        // Its fill is the pill's own (it may still be easing to the lit fill), not dimmed by the scrim.
        const QColor fill = ViewHarness::pixel(grab, anchor.topLeft() + QPointF(24, 4));
        EXPECT_GE(fill.red(), theme.raised.red() - 2);
        EXPECT_LE(fill.red(), theme.raisedHover.red() + 2);
        const QColor title = ViewHarness::pixel(grab, anchor.topLeft() + QPointF(24, 24));
        bool inked = false;
        for (qreal x = 20; x < 60 && !inked; ++x)
            for (qreal y = 14; y < 34 && !inked; ++y)
                inked = colourDistance(ViewHarness::pixel(grab, anchor.topLeft() + QPointF(x, y)), theme.raisedHover) > 120;
        EXPECT_TRUE(inked) << ::testing::PrintToString(title.name().toStdString());
        EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, {anchor.left() - 4, anchor.center().y()}),
                           blend(theme.scrim, theme.scrim.alphaF(), theme.paper), 6);
        const QString hint = WindowHarness::findIn(copy, "pillHint")->property("text").toString();
        EXPECT_EQ(hint, exporting ? QString("Ctrl+E") : QString());
        // A click on the copy closes the popup, as on the button.
        window.click(anchor.center());
        EXPECT_EQ(model->popups().popupWord(), "");
        model->popups().closePopup();
        window.settle();
    }
}

// The first chord begins a second before the start handle: clicked, it plays, and the timer reads from
// the start of the kept part instead of a negative time.
TEST_F(PlayerViewTest, AChordBeginningBeforeTheStartHandleReadsWithinTheKeptPart) {
    const Recording shown = clip("Early chord", true);
    writeSoundMaster(shown, 10);
    auto model = modelWith(shown);
    WindowHarness window(*model);
    QQuickItem* cell = window.find("chordCell0");
    ASSERT_TRUE(cell);
    window.click(window.rectOf(cell).center());
    advance(std::chrono::milliseconds(250));
    window.settle();
    ASSERT_TRUE(model->playback().isPlaying());
    EXPECT_EQ(model->playback().state().chord, 0);
    EXPECT_LT(model->playhead()->position(), 0);
    PlayerPaneModel* pane = paneModel(window);
    ASSERT_TRUE(pane);
    EXPECT_EQ(pane->timerMain(), "0:00");
    EXPECT_EQ(pane->timerFraction(), ".0");
    model->playback().stop();
}

TEST_F(PlayerViewTest, WheelPansByTheCurrentPaneWidth) {
    const Recording shown = clip("Pan", true);
    auto model = modelWith(shown);
    WindowHarness window(*model);
    model->edits().zoomAround(std::optional(0.5), 133, 4.0);
    ASSERT_TRUE(model->edits().zoomWindow());
    const auto lowerNow = [&] { return model->edits().zoomWindow()->first; };
    const double width = model->edits().zoomWindow()->second - model->edits().zoomWindow()->first;
    const QPointF over{496 + 300, 400};

    double before = lowerNow();
    wheel(window, over, {12, 0}, {0, 0});  // a touchpad's 12 points sideways
    EXPECT_NEAR(lowerNow() - before, -12.0 / 664 * width, 1e-12);
    before = lowerNow();
    wheel(window, over, {0, 0}, {120, 0});  // one line of a wheel
    EXPECT_NEAR(lowerNow() - before, -10.0 / 664 * width, 1e-12);
    before = lowerNow();
    wheel(window, over, {0, 12}, {0, 0});  // vertical: not the pane's
    EXPECT_EQ(lowerNow(), before);
    wheel(window, {496 + 300, 200}, {12, 0}, {0, 0});  // not over the waveform
    EXPECT_EQ(lowerNow(), before);

    // After a resize the pan is a fraction of the pane's width now.
    window.resize({1000, 760});
    ASSERT_TRUE(model->edits().zoomWindow());
    before = lowerNow();
    wheel(window, {420 + 300, 400}, {12, 0}, {0, 0});
    EXPECT_NEAR(lowerNow() - before, -12.0 / 540 * width, 1e-12);
    window.grab("player-zoomed-1000");
    EXPECT_TRUE(window.find("playerNavigator")->isVisible());
    EXPECT_EQ(window.rectOf("playerNavigator"), QRectF(476, 760 - 138, 428, 20));
}

TEST_F(PlayerViewTest, ControlWheelAndPinchZoomAroundTheirPoint) {
    const Recording shown = clip("Zoom", true);
    auto model = modelWith(shown);
    model->setListHidden(true);  // 224 bars: the pane's bar count is not the zoom's
    // A touchpad of the test's own; it outlives the window, which keeps track of the devices it saw.
    const auto touchpad = std::make_unique<QPointingDevice>(
        "test touchpad", 4242, QInputDevice::DeviceType::TouchPad, QPointingDevice::PointerType::Finger,
        QInputDevice::Capability::Position, 5, 0);
    WindowHarness window(*model);
    auto* layout = window.find("playerWaveform")->property("layout").value<WaveformLayout*>();
    ASSERT_TRUE(layout);
    ASSERT_EQ(layout->count(), 224);

    // Ctrl and four wheel notches up double the magnification around the pointer.
    const double x = 330;
    const double anchor = layout->fractionAt(x);
    wheel(window, {40 + x, 400}, {0, 0}, {0, 480}, Qt::ControlModifier);
    ASSERT_TRUE(model->edits().zoomWindow());
    EXPECT_NEAR(model->edits().zoomWindow()->second - model->edits().zoomWindow()->first, 0.5, 1e-12);
    EXPECT_NEAR(model->edits().zoomWindow()->first, anchor * 0.5, 1e-12);
    model->edits().setZoomWindow(std::nullopt);
    window.settle();

    // A pinch from 1 to 2 on a touchpad halves the window around where the fingers started.
    auto gesture = [&](Qt::NativeGestureType type, double value) {
        const QPointF at{40 + x, 400};
        QNativeGestureEvent event(type, touchpad.get(), 2, at, at, window.window().mapToGlobal(at), value, {});
        QCoreApplication::sendEvent(&window.window(), &event);
        window.settle();
    };
    gesture(Qt::BeginNativeGesture, 0);
    gesture(Qt::ZoomNativeGesture, 1.0);  // the magnification goes from 1 to 2
    ASSERT_TRUE(model->edits().zoomWindow());
    EXPECT_NEAR(model->edits().zoomWindow()->second - model->edits().zoomWindow()->first, 0.5, 1e-9);
    EXPECT_NEAR(model->edits().zoomWindow()->first, anchor * 0.5, 1e-9);
    // Far in: the narrowest window is that of 133 bars, as the zoom strip's.
    gesture(Qt::ZoomNativeGesture, 200);
    gesture(Qt::EndNativeGesture, 0);
    ASSERT_TRUE(model->edits().zoomWindow());
    EXPECT_NEAR(model->edits().zoomWindow()->second - model->edits().zoomWindow()->first, 133.0 / 200 / 10, 1e-9);
    window.grab("player-pinched");
}

TEST_F(PlayerViewTest, ExportIsRenderedAheadOnceAfterTheLastChange) {
    const Recording shown = clip("Ahead", true);
    auto model = modelWith(shown);
    WindowHarness window(*model);
    auto* prerender = window.findObject<ExportPrerender>("exportPrerender");
    ASSERT_TRUE(prerender);
    EXPECT_EQ(prerender->starts(), 0);
    advance(std::chrono::milliseconds(149));
    EXPECT_EQ(prerender->starts(), 0);
    advance(std::chrono::milliseconds(1));
    EXPECT_EQ(prerender->starts(), 1);
    // Five trims within 0.1 s: one render, 0.15 s after the last.
    for (int i = 1; i <= 5; ++i) {
        model->setTrimEdge(shown.id, TrimRules::Handle::start, 0.1 + 0.01 * i);
        advance(std::chrono::milliseconds(20));
    }
    advance(std::chrono::milliseconds(129));
    EXPECT_EQ(prerender->starts(), 1);
    advance(std::chrono::milliseconds(1));
    EXPECT_EQ(prerender->starts(), 2);
    // A change that leaves the render the same (a loop toggle) starts nothing.
    model->playback().toggleLoop();
    advance(std::chrono::milliseconds(300));
    EXPECT_EQ(prerender->starts(), 2);
    // Another format is another render.
    model->setExportFormat(ExportFormat::aiff);
    advance(std::chrono::milliseconds(150));
    EXPECT_EQ(prerender->starts(), 3);
}

TEST_F(PlayerViewTest, FreeMoveHintDuringATrimDrag) {
    const Recording shown = clip("Hint", true);
    auto model = modelWith(shown);
    WindowHarness window(*model);
    QQuickItem* text = window.find("freeMoveText");
    QQuickItem* said = window.find("freeMoveAnnouncement");
    ASSERT_TRUE(text && said);
    EXPECT_EQ(textOf(text), "");
    model->edits().setTrimDrag(TrimRules::DragSession{TrimRules::Handle::start, {}});
    window.grab("player-free-move-hint");
    EXPECT_EQ(textOf(text), "Hold Ctrl to move freely");
    EXPECT_EQ(window.rectOf("freeMoveHint").topLeft(), QPointF(496, 252));
    EXPECT_EQ(said->property("said").toString(), "Hold Ctrl to move freely");
    model->edits().setMovingFreely(true);
    window.settle();
    EXPECT_EQ(textOf(text), "Moving freely");
    EXPECT_EQ(said->property("said").toString(), "Moving freely");
    EXPECT_EQ(paneModel(window)->draggingHandle(), HandleKind::Handle::Start);
    model->edits().setTrimDrag(std::nullopt);
    model->edits().setMovingFreely(false);
    window.settle();
    EXPECT_EQ(paneModel(window)->draggingHandle(), HandleKind::Handle::None);
    EXPECT_EQ(textOf(text), "");
    EXPECT_EQ(said->property("said").toString(), "Moving freely");  // going away says nothing
}

TEST_F(PlayerViewTest, LandedClipFadesInAndReadingsFadeUnderAToast) {
    // The fade's time stands still until moved on: a loaded machine shows the same frames.
    const auto animations = AnimationClock::shared();
    auto model = makeModel({});
    WindowHarness window(*model);
    EXPECT_FALSE(window.find("playerView"));
    WindowEnvironment::of(&window.window())->setReduceMotion(false);
    Recording landed = clip("Landed", true);
    model->insertNewRecording(landed);
    window.settle();
    QQuickItem* view = window.find("playerView");
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->property("landing").toBool());
    EXPECT_LT(view->opacity(), 1);
    animations->advance(std::chrono::milliseconds(120));
    window.settle();
    EXPECT_GT(view->opacity(), 0);
    EXPECT_LT(view->opacity(), 1);
    animations->advance(std::chrono::milliseconds(140));
    window.settle();
    EXPECT_EQ(view->opacity(), 1);
    EXPECT_FALSE(view->property("landing").toBool());
    // Another clip landing in the same pane does not fade it again.
    const Recording first = clip("First", true);
    model->insertNewRecording(first);
    window.settle();
    EXPECT_EQ(model->selectedID(), first.id);
    EXPECT_EQ(window.find("playerView"), view);
    EXPECT_EQ(view->opacity(), 1);

    WindowEnvironment::of(&window.window())->setReduceMotion(true);
    model->setListHidden(true);
    model->showUndoToast("Trimmed", "", "Trimmed");
    window.grab("player-toast-list-hidden");
    EXPECT_EQ(window.find("playerStats")->opacity(), 0);
    model->toasts()->setUndoToast(std::nullopt);
    window.settle();
    EXPECT_EQ(window.find("playerStats")->opacity(), 1);
}

}  // namespace
}  // namespace kiv::test
