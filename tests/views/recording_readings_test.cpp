#include "support/model_fixture.h"

#include "app/live_levels.h"
#include "views/models/recording_readings.h"
#include "views/theme/tempo_pulse.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace kiv::test {
namespace {

using namespace std::chrono_literals;

TEST(RecordingReadings, TimerParts) {
    struct Case { double elapsed; QString main; QString fraction; };
    const Case cases[] = {
        {0, "0:00", ".0"},          {0.04, "0:00", ".0"},        {0.05, "0:00", ".1"},
        {65.3, "1:05", ".3"},       {59.96, "1:00", ".0"},       {3660, "61:00", ".0"},
        {3599.94, "59:59", ".9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elapsed);
        const auto [main, fraction] = RecordingReadings::timerParts(c.elapsed);
        EXPECT_EQ(main, c.main);
        EXPECT_EQ(fraction, c.fraction);
    }
}

TEST(RecordingReadings, ReelsTurnFastThenSlowly) {
    struct Case { double elapsed; bool reduce; double degrees; };
    const Case cases[] = {
        {0, false, 0},      {-1, false, 0},   {0.12, false, 180},  {0.24, false, 360},
        {3.24, false, 540}, {6.24, false, 720}, {65, true, 0},      {0.12, true, 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(RecordingReadings::reelAngle(c.elapsed, c.reduce), c.degrees, 1e-9) << c.elapsed;
}

TEST(RecordingReadings, KeyAsShown) {
    struct Case { std::optional<QString> key; QString shown; };
    const Case cases[] = {
        {std::nullopt, ""},
        {"A minor", "A min"},
        {"C major", "C maj"},
        {"E♭ major", "D♯ maj"},
        {"F♯ minor", "F♯ min"},
        {"B♭ minor", "A♯ min"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(RecordingReadings::displayKey(c.key), c.shown) << c.key.value_or("none").toStdString();
    EXPECT_EQ(RecordingReadings::bpmText(128), "128 BPM");
    EXPECT_EQ(RecordingReadings::bpmText(std::nullopt), "");
}

TEST(RecordingReadings, StripAtRest) {
    struct Case { double shown; qsizetype values; bool frozen; int bars; double glide; };
    const Case cases[] = {
        {0, 30, false, 30, 0},  // paused before it ever moved: at the end
        {12.25, 30, false, 12, 0.25},
        {12.25, 30, true, 30, 0},
        {0, 0, true, 0, 0},
    };
    for (const Case& c : cases) {
        const auto [bars, glide] = RecordingReadings::restingScroll(c.shown, c.values, c.frozen);
        EXPECT_EQ(bars, c.bars);
        EXPECT_DOUBLE_EQ(glide, c.glide);
    }
}

TEST(TempoPulse, BreathesBeatsThenFades) {
    struct Case { const char* story; double e; std::optional<std::int64_t> bpm; std::optional<double> found; bool reduce; double scale; double opacity; };
    const Case cases[] = {
        {"seeking, start of a breath", 0, std::nullopt, std::nullopt, false, 1, 0.2},
        {"seeking, mid in-breath", 0.35, std::nullopt, std::nullopt, false, 1, 0.6},
        {"seeking, top of the breath", 0.7, std::nullopt, std::nullopt, false, 1, 1.0},
        {"seeking, mid out-breath", 1.05, std::nullopt, std::nullopt, false, 1, 0.6},
        {"seeking, next breath", 1.4, std::nullopt, std::nullopt, false, 1, 0.2},
        {"bpm without a found time is still seeking", 0.7, 120, std::nullopt, false, 1, 1.0},
        {"seeking, reduced", 0.7, std::nullopt, std::nullopt, true, 1, 0.6},
        {"beat start", 10, 120, 10, false, 1.3, 1},
        {"next beat start", 10.5, 120, 10, false, 1.3, 1},
        {"before it was found counts as 0", 9, 120, 10, false, 1.3, 1},
        {"found, reduced", 12, 120, 10, true, 1, 0.6},
        {"fade start", 15, 120, 10, false, 1, 0.6},
        {"faded", 15.4, 120, 10, false, 1, 0},
        {"reduced: gone at once", 15, 120, 10, true, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        const TempoPulse::Look look = TempoPulse::at(c.e, c.bpm, c.found, c.reduce);
        EXPECT_NEAR(look.scale, c.scale, 1e-6);
        EXPECT_NEAR(look.opacity, c.opacity, 1e-6);
    }
    // Within a beat it shrinks and dims: v at the middle of a 0.5 s beat lies on the beat curve.
    const TempoPulse::Look mid = TempoPulse::at(10.25, 120, 10, false);
    EXPECT_LT(mid.scale, 1.3);
    EXPECT_GT(mid.scale, 1.0);
    EXPECT_NEAR(mid.opacity, 1 - 0.75 * (1.3 - mid.scale) / 0.3, 1e-9);
}

TEST(TempoPulse, StopsWhenThereIsNothingToMove) {
    struct Case { double e; bool paused; std::optional<double> found; bool reduce; bool moves; };
    const Case cases[] = {
        {3, false, std::nullopt, false, true},  {3, true, std::nullopt, false, false},
        {3, false, std::nullopt, true, false},  {14, false, 10, true, true},
        {15.4, false, 10, false, true},         {15.41, false, 10, false, false},
    };
    for (const Case& c : cases) EXPECT_EQ(TempoPulse::moves(c.e, c.paused, c.found, c.reduce), c.moves) << c.e;
}

class RecordingReadingsModelTest : public ModelTest {
protected:
    // A take whose audio has begun now, with a full strip of levels at half scale; `tweak` sets the rest.
    void startSoundingTake(AppModel& model, const std::function<void(AppModel::Take&)>& tweak = {}) {
        model.liveLevels()->setValues(QList<double>(40, 0.5));
        AppModel::Take take;
        take.resumedAt = clock.wallNow();
        take.audioStarted = true;
        if (tweak) tweak(take);
        model.take().setCurrent(take);
    }
};

// The readings follow the take on the model's clock: nothing before the first audio, then the time
// since the run began plus what earlier runs recorded; a pause holds them.
TEST_F(RecordingReadingsModelTest, FollowTheTakeOnTheModelClock) {
    auto model = makeModel({});
    RecordingReadings readings;
    readings.setModel(model.get());
    EXPECT_FALSE(readings.hasTake());
    AppModel::Take take;
    take.resumedAt = clock.wallNow();
    take.accumulated = 60;
    model->take().setCurrent(take);
    EXPECT_TRUE(readings.hasTake());
    EXPECT_EQ(readings.timerMain(), "0:00");
    EXPECT_EQ(readings.reelAngle(), 0);
    EXPECT_FALSE(readings.clockRuns());
    EXPECT_EQ(readings.keyValue(), "");
    EXPECT_EQ(readings.bpmText(), "");

    model->take().updateCurrent([](AppModel::Take& t) {
        t.audioStarted = true;
        t.liveKey.key = "A minor";
        t.live.bpm = 120;
        t.tempoFoundAt = 59;
    });
    EXPECT_TRUE(readings.clockRuns());
    advance(5300ms);
    readings.tick();
    EXPECT_EQ(readings.timerMain(), "1:05");
    EXPECT_EQ(readings.timerFraction(), ".3");
    EXPECT_EQ(readings.elapsedText(), "1:05.3");
    EXPECT_NEAR(readings.reelAngle(), 360 + (65.3 - 0.24) * 60, 1e-6);
    EXPECT_EQ(readings.keyValue(), "A min");
    EXPECT_EQ(readings.keySpoken(), "A minor");
    EXPECT_EQ(readings.bpmText(), "120 BPM");
    readings.pulseFrame();
    EXPECT_FALSE(readings.pulseMoves());  // faded out 0.9 s ago
    EXPECT_EQ(readings.pulseOpacity(), 0);

    model->take().togglePause();
    EXPECT_TRUE(readings.paused());
    EXPECT_FALSE(readings.clockRuns());
    EXPECT_FALSE(readings.waveMoves());
    advance(10s);
    readings.tick();
    EXPECT_EQ(readings.elapsedText(), "1:05.3");
}

// The strip advances 12 values a second on a 60-a-second grid, jumps when far behind and rests while
// paused.
TEST_F(RecordingReadingsModelTest, StripScrollsWithTheFrames) {
    auto model = makeModel({});
    RecordingReadings readings;
    readings.setModel(model.get());
    startSoundingTake(*model);
    EXPECT_EQ(readings.waveBars(), 40);  // more than 24 behind: a jump
    EXPECT_EQ(readings.waveGlide(), 0);
    model->liveLevels()->setValues(QList<double>(41, 0.5));
    const auto frame = [&] {
        clock.advance(std::chrono::microseconds(16667));
        readings.waveFrame();
        return readings.waveBars() + readings.waveGlide();
    };
    for (int i = 0; i < 4; ++i) frame();
    EXPECT_NEAR(frame(), 41.0, 1e-9);  // five frames move one value
    EXPECT_NEAR(frame(), 41.2, 1e-9);
    EXPECT_EQ(readings.waveBars(), 41);
    // A display faster than 60 frames a second gets the same picture for the frames in between.
    clock.advance(std::chrono::microseconds(8333));
    readings.waveFrame();
    EXPECT_NEAR(readings.waveBars() + readings.waveGlide(), 41.2, 1e-9);
    clock.advance(std::chrono::microseconds(8334));
    readings.waveFrame();
    EXPECT_NEAR(readings.waveBars() + readings.waveGlide(), 41.4, 1e-9);
    model->take().togglePause();
    EXPECT_FALSE(readings.waveMoves());
    advance(1s);
    readings.waveFrame();
    EXPECT_EQ(readings.waveBars(), 41);
    EXPECT_NEAR(readings.waveGlide(), 0.4, 1e-9);
}

// While the strip moves, its frames also advance the timer and reels (every third frame of the 60 a
// second) and the pulse (every second one), so that no timer of their own wakes the program between
// frames; paused, the frames advance neither.
TEST_F(RecordingReadingsModelTest, TheStripsFramesAdvanceTheTimerAndThePulse) {
    auto model = makeModel({});
    RecordingReadings readings;
    readings.setModel(model.get());
    startSoundingTake(*model, [](AppModel::Take& take) {
        take.live.bpm = 120;
        take.tempoFoundAt = 0;
    });
    ASSERT_TRUE(readings.waveMoves());
    ASSERT_TRUE(readings.pulseMoves());
    QSignalSpy reeled(&readings, &RecordingReadings::reelChanged);
    QSignalSpy pulsed(&readings, &RecordingReadings::pulseChanged);
    for (int i = 0; i < 60; ++i) {
        clock.advance(std::chrono::microseconds(16667));
        readings.waveFrame();
    }
    EXPECT_NEAR(reeled.count(), 20, 1);
    EXPECT_NEAR(pulsed.count(), 30, 1);
    EXPECT_EQ(readings.elapsedText(), "0:01.0");
    EXPECT_NEAR(readings.reelAngle(), RecordingReadings::reelAngle(1, false), 360.0 / 6 * 0.05);

    model->take().togglePause();
    reeled.clear();
    pulsed.clear();
    for (int i = 0; i < 30; ++i) {
        clock.advance(std::chrono::microseconds(16667));
        readings.waveFrame();
    }
    EXPECT_EQ(reeled.count(), 0);
    EXPECT_EQ(readings.elapsedText(), "0:01.0");
}

// With the window not visible the take's changes reach no view: no signal at all, whatever the take,
// its levels or the clock do. Shown again, the screen is told once and reads the take as it is now,
// the strip at the newest values rather than where it stood.
TEST_F(RecordingReadingsModelTest, HiddenTellsNothingAndCatchesUpWhenShown) {
    auto model = makeModel({});
    RecordingReadings readings;
    readings.setModel(model.get());
    startSoundingTake(*model);
    EXPECT_EQ(readings.waveBars(), 40);

    readings.setActive(false);
    QSignalSpy taken(&readings, &RecordingReadings::takeChanged);
    QSignalSpy timed(&readings, &RecordingReadings::timeChanged);
    QSignalSpy reeled(&readings, &RecordingReadings::reelChanged);
    QSignalSpy waved(&readings, &RecordingReadings::waveChanged);
    QSignalSpy pulsed(&readings, &RecordingReadings::pulseChanged);
    for (int i = 0; i < 60; ++i) {
        advance(250ms);
        model->liveLevels()->append(0.25);
        model->liveLevels()->append(0.75);
        model->liveLevels()->append(0.5);
        if (i == 30) model->take().updateCurrent([](AppModel::Take& t) { t.liveKey.key = "A minor"; });
        if (i == 40) model->take().updateCurrent([](AppModel::Take& t) { t.live.bpm = 96; t.tempoFoundAt = 10; });
    }
    for (const QSignalSpy* spy : {&taken, &timed, &reeled, &waved, &pulsed}) EXPECT_EQ(spy->count(), 0);

    readings.setActive(true);
    EXPECT_EQ(taken.count(), 1);
    EXPECT_EQ(readings.keyValue(), "A min");
    EXPECT_EQ(readings.bpmText(), "96 BPM");
    EXPECT_EQ(readings.elapsedText(), "0:15.0");
    EXPECT_NEAR(readings.reelAngle(), RecordingReadings::reelAngle(15, false), 1e-9);
    EXPECT_EQ(readings.waveBars(), 40 + 180);
    EXPECT_EQ(readings.waveGlide(), 0);
    // Nothing changed while it was shown: going hidden and back tells nothing again.
    readings.setActive(false);
    readings.setActive(true);
    EXPECT_EQ(taken.count(), 1);
}

// The take's levels grow in place: the drawing's view of them follows every value.
TEST(LiveLevels, AppendGrowsTheListTheDrawingReads) {
    LiveLevels levels;
    QSignalSpy changed(&levels, &LiveLevels::valuesChanged);
    levels.setValues({0.1, 0.2});
    const QList<double> drawnBefore = levels.unwatched;
    levels.append(0.3);
    EXPECT_EQ(levels.values(), (QList<double>{0.1, 0.2, 0.3}));
    EXPECT_EQ(levels.unwatched, levels.values());
    EXPECT_EQ(drawnBefore, (QList<double>{0.1, 0.2}));  // a copy taken for a frame keeps its values
    EXPECT_EQ(changed.count(), 2);
}

}  // namespace
}  // namespace kiv::test
