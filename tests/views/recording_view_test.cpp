#include "support/model_fixture.h"
#include "view_harness.h"
#include "window_harness.h"

#include "app/live_levels.h"
#include "views/items/live_take_wave.h"
#include "views/models/recording_readings.h"
#include "views/theme/theme.h"
#include "views/windows/window_environment.h"

#include <QPainter>
#include <QTest>

#include <algorithm>
#include <cmath>

namespace kiv::test {
namespace {

using namespace std::chrono_literals;

const Theme& theme() { return Theme::shared(); }

// A level sequence that rises and falls: a slow swell with a faster ripple, 0 … 1.
QList<double> swell(int count) {
    QList<double> values;
    for (int i = 0; i < count; ++i)
        values.append(0.5 + 0.35 * std::sin(i * 0.21) + 0.15 * std::sin(i * 1.3));
    return values;
}

class RecordingViewTest : public ModelTest {
protected:
    // A take that began `seconds` ago with its first audio, and that many seconds of levels.
    void startTake(double seconds, std::optional<QString> key, std::optional<std::int64_t> bpm) {
        model->liveLevels()->setValues(swell(static_cast<int>(seconds * 12)));
        AppModel::Take take;
        take.audioStarted = seconds > 0;
        take.resumedAt = clock.wallNow().addMSecs(static_cast<qint64>(-seconds * 1000));
        take.liveKey.key = std::move(key);
        take.live.bpm = bpm;
        if (bpm) take.tempoFoundAt = seconds - 1;
        model->take().setCurrent(take);
        window->settle();
    }
    RecordingReadings* readings() const {
        QQuickItem* view = window->find("recordingView");
        return view ? view->property("readings").value<RecordingReadings*>() : nullptr;
    }
    QString text(const char* name, const char* child) const {
        QQuickItem* item = window->find(name);
        QQuickItem* found = item ? WindowHarness::findIn(item, child) : nullptr;
        return found && found->isVisible() ? found->property("text").toString() : QString();
    }
    // What keeps time in the window on its own, by class name: running timers, frame animations and
    // endless animations. A finite ease ends by itself.
    QStringList runningClocks() const {
        QStringList running;
        for (QObject* object : window->window().findChildren<QObject*>()) {
            const bool clock = object->inherits("QQmlTimer") || object->inherits("QQuickFrameAnimation") ||
                               (object->inherits("QQuickAbstractAnimation") && object->property("loops").toInt() < 0);
            if (clock && object->property("running").toBool())
                running.append(QString::fromUtf8(object->metaObject()->className()));
        }
        return running;
    }
    // Turns the reels and the pulse as without reduced motion, once the screen has appeared.
    void allowMotion() {
        WindowEnvironment::of(&window->window())->setReduceMotion(false);
        window->settle();
    }

    std::unique_ptr<AppModel> model = makeModel({});
    std::unique_ptr<WindowHarness> window = std::make_unique<WindowHarness>(*model);
};

// A paused take: the list's row and the big timer read the same seconds, at every rounding edge.
TEST_F(RecordingViewTest, PausedTakeRowAndBigTimerAgree) {
    struct Case { double accumulated; const char* row; const char* main; const char* fraction; };
    const Case cases[] = {{2.96, "0:03", "0:03", ".0"}, {2.94, "0:02", "0:02", ".9"},
                          {59.97, "1:00", "1:00", ".0"}, {0.04, "0:00", "0:00", ".0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.accumulated);
        AppModel::Take take;
        take.audioStarted = true;
        take.accumulated = c.accumulated;
        ASSERT_TRUE(take.isPaused());
        model->take().setCurrent(take);
        window->settle();
        QQuickItem* row = window->find("takeTimer");
        ASSERT_TRUE(row);
        EXPECT_EQ(row->property("text").toString(), c.row);
        EXPECT_EQ(readings()->timerMain(), c.main);
        EXPECT_EQ(readings()->timerFraction(), c.fraction);
        model->take().setCurrent(std::nullopt);
        window->settle();
    }
}

// 1200 × 760 with the list docked: the list part is 456, the left edge 496; the strip has 133 bars,
// 662 × 272; the controls are 680 wide, so the pause button shows its hint.
TEST_F(RecordingViewTest, ScreenAtTheStartOfATake) {
    EXPECT_EQ(window->find("recordingView"), nullptr);
    startTake(0, std::nullopt, std::nullopt);
    ASSERT_NE(window->find("recordingView"), nullptr);
    EXPECT_FALSE(window->find("emptyState")->isVisible());
    EXPECT_EQ(window->rectOf("timerGroup").topLeft(), QPointF(493, 114));
    EXPECT_EQ(window->rectOf("reels"), QRectF(window->rectOf("bigTimer").right() + 32, 130, 88, 40));
    EXPECT_EQ(window->rectOf("liveWave"), QRectF(496, 300, 662, 272));
    EXPECT_EQ(window->rectOf("recordingControls"), QRectF(488, 670, 680, 48));
    EXPECT_EQ(window->rectOf("pauseButton").topLeft(), QPointF(488, 670));
    EXPECT_EQ(window->rectOf("discardButton").right(), 1168);
    // The values row ends 40 points from the window's right edge.
    EXPECT_EQ(window->rectOf("liveKey").right(), 1160);
    EXPECT_FALSE(window->find("liveTempo")->isVisible());
    EXPECT_EQ(readings()->timerMain(), "0:00");
    EXPECT_EQ(readings()->timerFraction(), ".0");
    EXPECT_EQ(text("liveKey", "listeningText"), "Listening");
    EXPECT_EQ(window->find("pauseButton")->property("text").toString(), "Pause");

    allowMotion();
    EXPECT_EQ(readings()->reelAngle(), 0);  // no audio yet: the reels stand still
    const QImage grab = window->grab("recording-0-00");
    // The reels' upright lines, the strip's flat marks at half ink, the pen's 4-point red bar, the baseline.
    const QRectF reels = window->rectOf("reels");
    EXPECT_GT(colourDistance(ViewHarness::pixel(grab, reels.topLeft() + QPointF(20, 10)), theme().card), 20);
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, reels.topLeft() + QPointF(30, 10)), theme().card, 4);
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, {496 + 661 - 5 * 10, 300 + 136}), blend(theme().ink, 0.5, theme().card), 12);
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, {496 + 661, 300 + 135}), theme().red, 8);
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, {496 + 661, 300 + 131}), theme().card, 8);
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, {496 + 300, 300 + 271}), theme().lineSoft, 8);
}

TEST_F(RecordingViewTest, ScreenAfterAMinuteWithLiveReadings) {
    startTake(65.3, QString("A minor"), 120);
    allowMotion();
    EXPECT_EQ(readings()->timerMain(), "1:05");
    EXPECT_EQ(readings()->timerFraction(), ".3");
    EXPECT_EQ(text("liveKey", "liveValueText"), "A min");
    EXPECT_EQ(window->find("liveKey")->property("spoken").toString(), "A minor");
    EXPECT_EQ(text("liveTempo", "liveValueText"), "120 BPM");
    EXPECT_TRUE(window->find("liveTempo")->isVisible());
    EXPECT_EQ(window->rectOf("liveTempo").right(), 1160);
    EXPECT_EQ(window->rectOf("liveKey").right() + 24, window->rectOf("liveTempo").left());
    EXPECT_NEAR(readings()->reelAngle(), 360 + (65.3 - 0.24) * 60, 1e-6);
    // The strip has jumped to the newest of 783 values.
    EXPECT_EQ(window->find("liveWave")->property("bars").toInt(), 783);
    const QImage grab = window->grab("recording-1-05");
    // The pulse beats at the tempo beside the BPM: a full bar in ink and the pen in red.
    // A second after the tempo was found it beats: the 4-point circle scaled by 1 … 1.3.
    const QRectF pulse = window->rectOf("tempoPulse");
    EXPECT_NEAR(pulse.width(), 4 * readings()->pulseScale(), 1e-9);
    EXPECT_GE(readings()->pulseScale(), 1);
    EXPECT_LE(readings()->pulseScale(), 1.3);
    EXPECT_TRUE(readings()->pulseMoves());
    EXPECT_GT(pulse.left(), window->rectOf("liveTempo").left() + 40);
    const auto* wave = qobject_cast<LiveTakeWave*>(window->find("liveWave"));
    const LiveWaveMark& slot5 = wave->picture().at(5);
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, QPointF(496, 300) + slot5.rect.center()), theme().ink, 8);
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, QPointF(496, 300) + slot5.rect.topLeft() - QPointF(0, 2)), theme().card, 8);
    const LiveWaveMark& pen = wave->picture().back();
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, QPointF(496, 300) + pen.rect.center()), theme().red, 8);
    // The strip paints the card it lies on: bare strip and bare card meet without a seam.
    EXPECT_EQ(ViewHarness::pixel(grab, {497, 310}), ViewHarness::pixel(grab, {494, 310}));
    EXPECT_EQ(ViewHarness::pixel(grab, {1150, 560}), ViewHarness::pixel(grab, {1150, 580}));
}

TEST_F(RecordingViewTest, ScreenAfterAnHour) {
    startTake(3660, QString("E♭ major"), 96);
    allowMotion();
    EXPECT_EQ(readings()->timerMain(), "61:00");
    EXPECT_EQ(readings()->timerFraction(), ".0");
    EXPECT_EQ(text("liveKey", "liveValueText"), "D♯ maj");
    EXPECT_EQ(text("liveTempo", "liveValueText"), "96 BPM");
    const QImage grab = window->grab("recording-61-00");
    // The timer's text reaches no further than the reels, which keep their 32-point gap.
    EXPECT_EQ(window->rectOf("reels").left(), window->rectOf("bigTimer").right() + 32);
    EXPECT_LT(window->rectOf("reels").right(), window->rectOf("liveKey").left());
}

// Hidden (minimised), the window keeps no clock of its own running while a take goes on: not the
// strip's frames, the timer's tick, the tape or the list's blinking light. Shown again, they run.
TEST_F(RecordingViewTest, NoClockRunsWhileTheWindowIsHidden) {
    startTake(20, QString("A minor"), std::nullopt);
    allowMotion();
    window->settle();
    const QStringList shown = runningClocks();
    // The strip's frames, which also carry the big timer and reels, the row's timer and the tape's.
    EXPECT_GE(shown.size(), 3) << shown.join(' ').toStdString();
    EXPECT_TRUE(shown.contains("QQuickFrameAnimation")) << shown.join(' ').toStdString();
    window->window().hide();
    window->settle();
    EXPECT_EQ(runningClocks(), QStringList());
    // The take goes on: levels arrive, a reading lands, the clock moves. Still nothing runs.
    model->liveLevels()->append(0.5);
    model->take().updateCurrent([](AppModel::Take& t) { t.live.bpm = 120; t.tempoFoundAt = 20; });
    advance(2s);
    window->settle();
    EXPECT_EQ(runningClocks(), QStringList());
    window->window().show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return runningClocks().size() >= shown.size(); }, 2000))
        << runningClocks().join(' ').toStdString();
    EXPECT_EQ(text("liveTempo", "liveValueText"), "120 BPM");
    // Shown again, the frames move the big timer with no timer of its own.
    QQuickItem* bigTimer = window->find("bigTimer");
    ASSERT_NE(bigTimer, nullptr);
    EXPECT_EQ(bigTimer->property("main").toString(), "0:22");
    advance(3s);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bigTimer->property("main").toString() == "0:25"; }, 2000))
        << bigTimer->property("main").toString().toStdString();
}

// The tape's dots stand 10 points apart from its phase on: each dot inked, the gaps between them bare.
TEST_F(RecordingViewTest, TapeDotsStandAtTheirPhase) {
    startTake(5, std::nullopt, std::nullopt);
    // Under reduced motion the tape's clock stands, so the phase stays where it is set.
    WindowEnvironment::of(&window->window())->setReduceMotion(true);
    window->settle();
    QQuickItem* tape = window->find("tape");
    ASSERT_NE(tape, nullptr);
    const QRectF place = window->rectOf(tape);
    for (const double phase : {0.0, 3.0, 7.0}) {
        SCOPED_TRACE(phase);
        tape->setProperty("phase", phase);
        const QImage grab = window->grab(QString("tape-phase-%1").arg(phase));
        const QColor under = ViewHarness::pixel(grab, place.topLeft() + QPointF(100 + phase + 5, 13));
        int dots = 0;
        for (double x = place.left() + 80 + phase; x < place.right() - 80 - 2; x += 10, ++dots) {
            EXPECT_GT(colourDistance(ViewHarness::pixel(grab, {x + 1, place.top() + 13}), under), 8) << x;
            EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, {x + 5, place.top() + 13}), under, 2);
        }
        EXPECT_GT(dots, 40);
    }
}

// Pause turns to Resume and holds the timer; Discard drops the take and the screen goes.
TEST_F(RecordingViewTest, PauseResumeAndDiscard) {
    startTake(10, std::nullopt, std::nullopt);
    QQuickItem* pause = window->find("pauseButton");
    window->click(window->rectOf(pause).center());
    EXPECT_TRUE(model->take().current()->isPaused());
    EXPECT_EQ(pause->property("text").toString(), "Resume");
    advance(3s);
    readings()->tick();
    EXPECT_EQ(readings()->elapsedText(), "0:10.0");
    window->grab("recording-paused");
    window->click(window->rectOf(pause).center());
    EXPECT_FALSE(model->take().current()->isPaused());
    EXPECT_EQ(pause->property("text").toString(), "Pause");
    window->click(window->rectOf("discardButton").center());
    EXPECT_FALSE(model->take().current().has_value());
    window->settle();
    EXPECT_EQ(window->find("recordingView"), nullptr);
}

// Without room for it (the content less than 620 wide) the pause button has no hint.
TEST_F(RecordingViewTest, HintOnlyWithRoom) {
    startTake(1, std::nullopt, std::nullopt);
    struct Case { QSize size; bool listHidden; bool hint; };
    const Case cases[] = {{{1200, 760}, false, true}, {{1000, 700}, false, false}, {{800, 700}, true, true},
                          {{720, 640}, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width());
        model->setListHidden(c.listHidden);
        window->resize(c.size);
        const qreal width = window->rectOf("recordingControls").width();
        const qreal listPart = c.listHidden ? 0 : std::max(325.0, std::round((c.size.width() - 48) * 0.382)) + 16;
        EXPECT_EQ(width, c.size.width() - listPart - 64);
        QQuickItem* hint = WindowHarness::findIn(window->find("pauseButton"), "pauseHint");
        ASSERT_NE(hint, nullptr);
        EXPECT_EQ(hint->isVisible(), c.hint);
        EXPECT_EQ(window->find("liveWave")->property("count").toInt(),
                  std::max(1, int(std::floor((c.size.width() - listPart - 77) / 5))));
        EXPECT_EQ(window->rectOf("liveWave").height(), c.size.height() - 760 + 272);
    }
}

// A live strip of 40 slots, 136 high, at (20, 20) in a 260 × 180 harness, over `under` (QML laid
// beneath it), with `extra` properties, fed a swell of `bars` levels that `levels` keeps.
LiveTakeWave* loadStrip(ViewHarness& harness, LiveLevels& levels, int bars, const QByteArray& under,
                        const QByteArray& extra) {
    harness.load("import QtQuick\nimport Kiv.Views\nItem {\n    width: 260; height: 180\n    " + under +
                 "\n    LiveTakeWave { objectName: \"wave\"; x: 20; y: 20; width: implicitWidth; height: implicitHeight\n"
                 "                   count: 40; stripHeight: 136; bars: " + QByteArray::number(bars) + "; " + extra +
                 " }\n}\n");
    auto* wave = harness.find<LiveTakeWave>("wave");
    if (!wave) return nullptr;
    levels.setValues(swell(bars));
    wave->setLevels(&levels);
    return wave;
}

// A known level sequence drawn alone: a swell of 60 values on a 40-bar strip at four glides; the bars
// at their heights, the pen red, the left edge shrinking.
TEST(LiveTakeWaveView, ShapeOfAKnownSequence) {
    ViewHarness harness({260, 180});
    LiveLevels levels;
    auto* wave = loadStrip(harness, levels, 60, "", "glide: 0");
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(QSizeF(wave->width(), wave->height()), QSizeF(197, 136));
    QList<std::pair<QString, QImage>> sheet;
    for (const double glide : {0.0, 0.25, 0.5, 0.75}) {
        wave->setGlide(glide);
        sheet.append({QString("glide %1").arg(glide), harness.grab(QString("live-wave-glide-%1").arg(glide))});
    }
    ViewHarness::saveSheet("live-wave-glides", sheet, QRect(0, 0, 260, 180));
    wave->setGlide(0);
    const QImage grab = harness.grab("live-wave-known");
    const QPointF origin(20, 20);
    const std::vector<LiveWaveMark>& shape = wave->picture();
    ASSERT_EQ(shape.size(), 42u);
    // Slots 3 … 30 are full grown and away from the edge: ink inside, paper just above and below.
    for (int j = 3; j <= 30; j += 9) {
        SCOPED_TRACE(j);
        const QRectF bar = shape[j].rect;
        EXPECT_EQ(bar.x(), 196 - 5 * j);
        const double level = LiveTakeWaveShape::smoothedLevel(std::span(levels.values().data(), 60), 60, 58 - j);
        EXPECT_EQ(bar.height(), LiveTakeWaveShape::barHeight(level, 136));
        EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, origin + QPointF(bar.x(), bar.top() + 1)), theme().ink, 8);
        EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, origin + QPointF(bar.x(), bar.bottom() - 1)), theme().ink, 8);
        EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, origin + QPointF(bar.x(), bar.top() - 2)), theme().paper, 8);
        EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, origin + QPointF(bar.x() + 2, bar.center().y())), theme().paper, 8);
    }
    // Near the left edge the bars shrink to a 2-point mark.
    EXPECT_LT(shape[38].rect.height(), 12);
    // The pen: a red bar at x 196 of the interpolated level.
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, origin + QPointF(196, 68)), theme().red, 8);
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, origin + QPointF(100, 135)), theme().lineSoft, 8);
    // On a 1× screen a bar on a half point snaps to one whole pixel column, drawn in full.
    wave->setGlide(0.5);
    const QImage half = harness.grab("live-wave-half");
    const QRectF bar = wave->picture()[10].rect;
    EXPECT_EQ(bar.x(), 196 - 52.5);
    const QColor left = ViewHarness::pixel(half, origin + QPointF(bar.x() - 0.5, bar.center().y()));
    const QColor right = ViewHarness::pixel(half, origin + QPointF(bar.x() + 0.5, bar.center().y()));
    EXPECT_TRUE((colourDistance(left, theme().ink) <= 8 && colourDistance(right, theme().paper) <= 8) ||
                (colourDistance(left, theme().paper) <= 8 && colourDistance(right, theme().ink) <= 8))
        << left.name().toStdString() << " " << right.name().toStdString();
}

// Standing on an opaque ground, the strip paints that ground itself behind its bars and pen, with the
// half-ink marks blended with it, so whatever lies beneath does not show between the bars; above the
// tallest bar, where it draws nothing, what lies beneath shows as before. The baseline stays.
TEST(LiveTakeWaveView, PaintsItsGround) {
    ViewHarness harness({260, 180});
    LiveLevels levels;
    auto* wave = loadStrip(harness, levels, 30, R"(Rectangle { x: 10; y: 10; width: 240; height: 160; color: "#00ff00" })",
                           R"(glide: 0.4; ground: "#dde4ee")");
    ASSERT_NE(wave, nullptr);
    const QColor ground("#dde4ee");
    const QColor beneath("#00ff00");
    const QImage grab = harness.grab("live-wave-ground");
    const QPointF origin(20, 20);
    const std::vector<LiveWaveMark>& shape = wave->picture();
    // The shortest of the grown bars, and the tallest mark but the baseline.
    int shortest = 5;
    for (int j = 5; j < 25; ++j)
        if (shape[j].rect.height() < shape[shortest].rect.height()) shortest = j;
    int tallest = 0;
    for (int j = 0; j < static_cast<int>(shape.size()); ++j)
        if (shape[j].paint != LiveWaveMark::Paint::lineSoft && shape[j].rect.height() > shape[tallest].rect.height())
            tallest = j;
    ASSERT_GT(shape[tallest].rect.height(), shape[shortest].rect.height() + 8);
    for (const QPointF at : {shape[5].rect.center() + QPointF(2.5, 0), shape[shortest].rect.topLeft() - QPointF(0, 3),
                             shape[35].rect.center() + QPointF(2.5, 0)})
        EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, origin + at), ground, 2) << at.x() << " " << at.y();
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, origin + shape[tallest].rect.topLeft() - QPointF(0, 3)), beneath, 2);
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, origin + shape[5].rect.center()), theme().ink, 8);
    // The slots with no value yet: flat marks at half ink over the ground.
    const QRectF flat = shape[35].rect;
    EXPECT_EQ(flat.height(), 2);
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, origin + flat.center()), blend(theme().ink, 0.5, ground), 8);
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, origin + QPointF(100, 135)), blend(theme().lineSoft, theme().lineSoft.alphaF(), beneath), 8);
}

// On a 1× window the strip writes its ground and opaque bars row by row into the window's image rather
// than filling mark by mark: every pixel must come out as the marks painted one by one over the ground
// would leave it, fading young bars, half-ink flat marks and the pen over the newest bar included.
TEST(LiveTakeWaveView, RowByRowMatchesMarksPaintedOneByOne) {
    ViewHarness harness({260, 180});
    LiveLevels levels;
    auto* wave = loadStrip(harness, levels, 30, R"(Rectangle { anchors.fill: parent; color: "#00ff00" })",
                           R"(glide: 0; ground: "#dde4ee")");
    ASSERT_NE(wave, nullptr);
    // At glide 0.05 the newest bar, barely faded in, stands in the pen's pixel column.
    for (const double glide : {0.0, 0.05, 0.3, 0.55, 0.9}) {
        SCOPED_TRACE(glide);
        wave->setGlide(glide);
        const QImage grab = harness.grab(QString("live-wave-rows-%1").arg(glide));
        std::vector<LiveWaveMark> marks;
        std::vector<LiveWaveMark> baseline;
        QRectF box;
        for (const LiveWaveMark& mark : wave->picture()) {
            if (mark.paint == LiveWaveMark::Paint::lineSoft) {
                baseline.push_back(mark);
                continue;
            }
            marks.push_back(mark);
            box = box.united(mark.rect);
        }
        ASSERT_EQ(baseline.size(), 1u);
        ASSERT_TRUE(std::any_of(marks.begin(), marks.end(), [](const LiveWaveMark& m) { return m.opacity > 0 && m.opacity < 1; }));
        QImage expected = grab.copy();
        {
            QPainter painter(&expected);
            painter.translate(20, 20);
            painter.fillRect(QRectF(QPointF(std::floor(box.left()), std::floor(box.top())),
                                    QPointF(std::ceil(box.right()), std::ceil(box.bottom()))),
                             QColor("#dde4ee"));
            LiveTakeWave::draw(painter, marks);
            LiveTakeWave::draw(painter, baseline);
        }
        int differing = 0;
        for (int y = 0; y < grab.height(); ++y)
            for (int x = 0; x < grab.width(); ++x) differing += grab.pixel(x, y) != expected.pixel(x, y);
        EXPECT_EQ(differing, 0);
    }
}

}  // namespace
}  // namespace kiv::test
