/*
 * Plays generated clips through a fake engine and compares the rendered samples, the player's
 * state and its callbacks with what the region, fades and loop should give. Clip samples are a
 * ramp over the file's frames, so a sample's value tells which frame was heard. Time moves when a
 * test renders and advances the clock, which also drives the gain glide, delayed preparing and the
 * stall watch. Later tests break the file, the connection, the output or the rendering, and check
 * whether the player restarts on a fresh engine, ends or throws.
 */
#include "audio/clip_player.h"
#include "diagnostics/capture_error.h"
#include "library/normalize_enabled.h"

#include "fake_scheduled_player.h"
#include "support/temp_home.h"
#include "test_clip.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace kiv {
namespace {

using namespace std::chrono_literals;
using test::FakeScheduledPlayer;
using test::rampSample;

constexpr double rate = 48000;
// 3 ms at 48000 frames a second: 0.003 × 48000 = 144.
constexpr std::int64_t fade = 144;

// The player against the fake engine in virtual time: each step renders 10 ms, moves the clock and
// runs what the engine's handlers queued.
class ClipPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        player = std::make_unique<ClipPlayer>(
            [this] {
                // Counts the engines built, so a test can tell a restart on a fresh engine from a
                // play that kept the old one.
                ++enginesMade;
                return std::make_unique<FakeScheduledPlayer>(clock);
            },
            dir.path(), clock);
        player->onFinished = [this] { events.push_back("finished"); };
        player->onFailed = [this] { events.push_back("failed"); };
    }

    // Asks the player on each call, since it replaces its engine after an output change, a stall
    // or a failed connect. A reference kept across one of those would belong to the old engine,
    // and flags such as stalled or failConnect do not carry over to the new one.
    FakeScheduledPlayer& engine() { return static_cast<FakeScheduledPlayer&>(player->engine()); }

    // inF and outF are fractions of the file's length, so 0.25 of 48000 frames is frame 12000. The
    // counter gives each clip of a test a file of its own.
    Recording makeClip(std::int64_t frames, double inF = 0, double outF = 1, double clipRate = rate) {
        const QString name = QStringLiteral("%1.wav").arg(++files);
        test::writeClipFile(dir.file(name), clipRate, 2, frames);
        return test::clipRecord(name, frames, clipRate, inF, outF);
    }

    void run(Clock::Duration time, Clock::Duration step = 10ms) {
        for (Clock::Duration done{}; done < time; done += step) {
            // Rendering comes before the clock moves, so after a step the last render is one step
            // old. A 10 ms step renders 480 frames at the fixture's rate, whatever rate the clip
            // has.
            engine().render(std::llround(std::chrono::duration<double>(step).count() * rate));
            clock.advance(step);
            QCoreApplication::processEvents();
        }
    }

    // Left channel of everything rendered, as file frames (exact for unfaded samples).
    std::vector<float> left() const {
        std::vector<float> out;
        // Reads the current engine's output alone: after a restart, index 0 is the first frame
        // rendered by the new engine.
        auto& fake = const_cast<ClipPlayerTest*>(this)->engine();
        for (std::size_t i = 0; i < fake.output.size(); i += static_cast<std::size_t>(fake.channels())) out.push_back(fake.output[i]);
        return out;
    }

    // The clock and the folder are declared before the player, so they are destroyed after it; the
    // player and its engines are handed the clock.
    ManualClock clock;
    test::ScratchDir dir;
    int files = 0;
    int enginesMade = 0;
    std::unique_ptr<ClipPlayer> player;
    std::vector<std::string> events;
};

// Weight of frame j in a fade of n frames, from 0 at j = 0 to exactly 1 at j = n - 1. n must be at
// least 2, or the division is by zero.
float fadeIn(std::int64_t j, std::int64_t n) { return static_cast<float>(static_cast<double>(j) / static_cast<double>(n - 1)); }

TEST_F(ClipPlayerTest, PlaysTheRegionInOrderWithFadesAndEnds) {
    const auto clip = makeClip(48000, 0.25, 0.75);  // frames 12000 ..< 36000
    player->play(clip, 0, std::nullopt, false);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(player->inPoint(), 12000);
    run(1s);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(events, std::vector<std::string>{"finished"});

    const auto heard = left();
    ASSERT_GE(heard.size(), 24000u);
    // The region has 24000 frames: the first 144 fade in, and the fade-out runs from 23856 to
    // 23999. The run renders 48000 frames, so the rest must be silence.
    for (std::int64_t k = 0; k < 24000; ++k) {
        float expected = rampSample(12000 + k, 0);
        if (k < fade) expected *= fadeIn(k, fade);
        if (k >= 24000 - fade) expected *= 1.0f - fadeIn(k - (24000 - fade), fade);
        ASSERT_NEAR(heard[static_cast<std::size_t>(k)], expected, 1e-6) << "frame " << k;
    }
    for (std::size_t k = 24000; k < heard.size(); ++k) ASSERT_EQ(heard[k], 0.0f);
    EXPECT_EQ(heard[0], 0.0f);
    EXPECT_EQ(heard[23999], 0.0f);
}

TEST_F(ClipPlayerTest, KeepsAboutThreePiecesQueued) {
    const auto clip = makeClip(48000 * 3);
    player->play(clip, 0, std::nullopt, false);
    // queued() gives 3 although four buffers were scheduled, so it leaves the fade-in out.
    EXPECT_EQ(player->queued(), 3);
    // The fade-in, then three pieces of 0.2 s.
    EXPECT_EQ(engine().scheduledLengths, (std::vector<std::int64_t>{fade, 9600, 9600, 9600}));
    // 300 ms is 14400 frames, past the fade and the first piece (144 + 9600 = 9744), so a refill
    // must have brought the count back to three.
    run(300ms);
    EXPECT_EQ(player->queued(), 3);
}

struct ShortRegionCase {
    std::int64_t frames;
    bool fadedIn;
};

TEST_F(ClipPlayerTest, ShortRegionsSkipTheFadeInOrPlayAsOneTail) {
    // 288 frames is exactly two fades and starts unfaded; one frame more gets the fade-in. 100
    // frames is shorter than a fade and fades out over its own length, and a single frame plays
    // unchanged.
    const ShortRegionCase cases[] = {{288, false}, {289, true}, {100, false}, {1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames);
        const auto clip = makeClip(48000, 0.5, 0.5 + static_cast<double>(c.frames) / 48000.0);
        // The engine is shared by all cases, so its output is cleared to make index 0 the first
        // frame of this play.
        engine().output.clear();
        events.clear();
        player->play(clip, 0, std::nullopt, false);
        ASSERT_TRUE(player->isPlaying());
        run(500ms);
        EXPECT_EQ(events, std::vector<std::string>{"finished"});
        const auto heard = left();
        ASSERT_GE(heard.size(), static_cast<std::size_t>(c.frames));
        EXPECT_EQ(heard[0] == 0.0f, c.fadedIn);
        // A tail shorter than a fade is faded out over its own length, ending at exactly 0.
        if (c.frames >= 2) {
            EXPECT_EQ(heard[static_cast<std::size_t>(c.frames - 1)], 0.0f);
        } else {
            EXPECT_EQ(heard[0], rampSample(24000, 0));
        }
        if (!c.fadedIn && c.frames > 2) {
            // At 100 frames the fade-out starts with the first frame, so frame 1 already has
            // weight 1 - 1/99. At 288 it starts at frame 144, and frame 1 is at full level.
            const float tail = c.frames > fade ? 1.0f : 1.0f - fadeIn(1, c.frames);
            EXPECT_NEAR(heard[1], rampSample(24001, 0) * tail, 1e-6);
        }
    }
}

// Covers an empty region, a start exactly at the region's end (1.0 s of a 1 s file) and a start
// past the given end. In each case play returns without throwing, and no callback follows.
TEST_F(ClipPlayerTest, NothingToPlayIsNoError) {
    const auto clip = makeClip(48000, 0.5, 0.5);
    player->play(clip, 0, std::nullopt, true);
    EXPECT_FALSE(player->isPlaying());
    const auto other = makeClip(48000);
    player->play(other, 1.0, std::nullopt, false);
    EXPECT_FALSE(player->isPlaying());
    player->play(other, 5.0, 0.5, false);
    EXPECT_FALSE(player->isPlaying());
    run(3s);
    EXPECT_TRUE(events.empty());
}

TEST_F(ClipPlayerTest, LoopWrapsWithACrossfadeSeam) {
    const auto clip = makeClip(48000 * 2, 0.25, 0.75);  // 1 s region: frames 24000 ..< 72000
    player->play(clip, 0, std::nullopt, true);
    run(5200ms);
    EXPECT_TRUE(player->isPlaying());
    const auto heard = left();
    const std::int64_t in = 24000, out = 72000, length = out - in;
    // Repetition r starts at r × length; after the first, each starts with the seam.
    for (int r = 1; r < 5; ++r) {
        const std::int64_t start = r * length;
        for (std::int64_t j = 0; j < fade; ++j) {
            const float w = fadeIn(j, fade);
            // The seam blends the 144 frames after the region's end, 72000 to 72143, into the
            // region's first 144. Its weight goes from 0 to 1, so it joins the last frame before
            // the wrap and hands over to frame 24143 at full level. The file must reach past the
            // region's end for this.
            const float expected = (1.0f - w) * rampSample(out + j, 0) + w * rampSample(in + j, 0);
            ASSERT_NEAR(heard[static_cast<std::size_t>(start + j)], expected, 1e-6) << r << " " << j;
        }
        for (std::int64_t k = fade; k < length; k += 997)
            ASSERT_EQ(heard[static_cast<std::size_t>(start + k)], rampSample(in + k, 0)) << r << " " << k;
        // The frame before the seam is the region's last frame, unfaded.
        ASSERT_EQ(heard[static_cast<std::size_t>(start - 1)], rampSample(out - 1, 0));
    }
    player->stop();
    EXPECT_TRUE(events.empty());
}

// With no frames past the end to blend, the last 144 frames of the pass (23856 to 23999) fade out
// before the wrap.
TEST_F(ClipPlayerTest, LoopEndingNearTheFileEndFadesOutBeforeTheWrap) {
    const auto clip = makeClip(48000, 0.5, 1.0);  // the region ends at the file's end
    player->play(clip, 0, std::nullopt, true);
    run(1100ms);
    const auto heard = left();
    const std::int64_t length = 24000;
    for (std::int64_t j = 0; j < fade; ++j) {
        const auto k = length - fade + j;
        ASSERT_NEAR(heard[static_cast<std::size_t>(k)], rampSample(24000 + k, 0) * (1.0f - fadeIn(j, fade)), 1e-6);
    }
    // The seam has nothing old to blend: it fades the region's start in.
    for (std::int64_t j = 0; j < fade; ++j)
        ASSERT_NEAR(heard[static_cast<std::size_t>(length + j)], rampSample(24000 + j, 0) * fadeIn(j, fade), 1e-6);
}

// The seam of a file too slow for a 3 ms fade cannot be made: the play ends as at its region's end
// instead of going on in silence.
TEST_F(ClipPlayerTest, LoopWhoseSeamCannotBeMadeEnds) {
    const auto clip = makeClip(200, 0.0, 0.5, 100.0);
    player->play(clip, 0, std::nullopt, true);
    // 3 ms at 100 frames a second is 0.3 of a frame, which leaves no whole frame to fade over.
    EXPECT_EQ(player->fadeFrames(), 0);
    EXPECT_TRUE(player->isPlaying());
    for (int i = 0; i < 300 && player->isPlaying(); ++i) {
        // One frame is 10 ms at this clip's rate. run() would render 480 frames a step and race
        // through the 100-frame region.
        engine().render(1);
        clock.advance(10ms);
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(events, std::vector<std::string>{"finished"});
}

// A play given an end of its own goes from 0.1 s to 0.7 s, frames 4800 to 33600, although the kept
// region stops at 24000. It ignores the loop argument and a later setLooping(true), and after
// 28800 frames there is silence.
TEST_F(ClipPlayerTest, ChordPlayEndsAtItsEndAndNeverLoops) {
    const auto clip = makeClip(48000, 0.0, 0.5);
    player->play(clip, 0.1, 0.7, true);  // its end lies past the kept region
    EXPECT_FALSE(player->looping());
    player->setLooping(true);
    EXPECT_FALSE(player->looping());
    run(1s);
    EXPECT_EQ(events, std::vector<std::string>{"finished"});
    const auto heard = left();
    const std::int64_t frames = 33600 - 4800;
    EXPECT_EQ(heard[static_cast<std::size_t>(frames / 2)], rampSample(4800 + frames / 2, 0));
    EXPECT_EQ(heard[static_cast<std::size_t>(frames)], 0.0f);
}

TEST_F(ClipPlayerTest, LoopSwitchedOffAfterTheWrapStopsAtTheRegionEnd) {
    const auto clip = makeClip(48000, 0.0, 0.5);  // 0.5 s region
    player->play(clip, 0, std::nullopt, true);
    run(700ms);  // the schedule has wrapped; heard ≈ 0.2 s into the second pass
    player->setLooping(false);
    // This reaches 0.95 s. The second pass ends at 1.0 s, so the play must still be on here and
    // over at the next check, 1.1 s.
    run(250ms);
    EXPECT_TRUE(player->isPlaying());
    run(150ms);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(events, std::vector<std::string>{"finished"});
}

TEST_F(ClipPlayerTest, LoopSwitchedOffBeforeTheWrapEndsNormally) {
    const auto clip = makeClip(96000, 0.0, 1.0);  // 2 s region
    player->play(clip, 0, std::nullopt, true);
    run(300ms);
    // The heard frame is at 0.3 s and the queue reaches about 0.6 s further, well short of the
    // wrap at 2 s. The region's end can therefore still get the ordinary fade-out.
    player->setLooping(false);
    run(1600ms);
    EXPECT_TRUE(player->isPlaying());
    run(300ms);
    EXPECT_EQ(events, std::vector<std::string>{"finished"});
    const auto heard = left();
    EXPECT_EQ(heard[96000 - 1], 0.0f);  // faded out
    EXPECT_EQ(heard[96000 + 500], 0.0f);
}

TEST_F(ClipPlayerTest, PositionFollowsTheRenderAndNeverRunsAheadByMoreThanAFifth) {
    const auto clip = makeClip(48000 * 3, 0.25, 1.0);
    player->play(clip, 0.5, std::nullopt, false);
    // Positions count from the in point, not from the file's start: this region begins 0.75 s into
    // the file, yet the position reads 0.5.
    EXPECT_DOUBLE_EQ(player->position(clock.now()), 0.5);  // no render yet: the start position
    run(1s);
    const double heard = player->position(clock.now());
    EXPECT_NEAR(heard, 1.5, 0.011);
    // Between renders the position goes on with the clock from the last render, for at most 0.2 s.
    // run() leaves that render 10 ms in the past, so 0.19 s remains, even when asked 5 s ahead.
    EXPECT_NEAR(player->position(clock.now() + 100ms), heard + 0.1, 0.001);
    EXPECT_NEAR(player->position(clock.now() + 5s), heard + 0.19, 0.001);  // rendered 10 ms ago
    clock.advance(1s);  // the output stops rendering
    EXPECT_NEAR(player->position(clock.now()), heard + 0.19, 0.001);
}

TEST_F(ClipPlayerTest, GainGlidesOverFourTenthsOfASecond) {
    auto clip = makeClip(48000 * 3);
    player->play(clip, 0, std::nullopt, false);
    EXPECT_TRUE(engine().bypass);
    EXPECT_EQ(engine().gainDecibels, 0.0f);
    // 20 × log10(10) = 20 dB, so the glide moves 0.05 dB per millisecond and stands at 10 dB after
    // half its time.
    player->setGain(10.0f);  // +20 dB
    EXPECT_FALSE(engine().bypass);
    // A 4 ms step moves the gain by 0.2 dB, inside the 0.25 dB tolerance; the default 10 ms step
    // would move it by 0.5 dB.
    run(200ms, 4ms);
    EXPECT_NEAR(engine().gainDecibels, 10.0f, 0.25f);
    run(240ms, 4ms);
    EXPECT_FLOAT_EQ(engine().gainDecibels, 20.0f);
    EXPECT_EQ(clock.pendingTimers() > 0, true);  // the stall watch, not the glide
}

TEST_F(ClipPlayerTest, NormalisationRaisesAQuietClipToMinusOneDecibel) {
    auto clip = makeClip(4800);
    clip.masterPeak = 0.1f;
    setNormalizeEnabled(true);
    player->play(clip, 0, std::nullopt, false);
    // Switched off right after play, and the raised gain still holds, so this play took the
    // setting when it started. The next play reads it anew and goes back to bypass.
    setNormalizeEnabled(false);
    EXPECT_FALSE(engine().bypass);
    // A peak of 0.1 is -20 dB, so reaching -1 dB takes a gain of 19 dB.
    EXPECT_NEAR(engine().gainDecibels, 19.0f, 0.001f);
    player->play(clip, 0, std::nullopt, false);
    EXPECT_TRUE(engine().bypass);
}

TEST_F(ClipPlayerTest, MovingTheEndHandleWhileLoopingChangesTheLoop) {
    auto clip = makeClip(96000, 0.0, 1.0);
    player->play(clip, 0, std::nullopt, true);
    run(300ms);
    clip.outF = 0.5;  // the loop now ends at 1 s, which the schedule has not reached
    player->updateRegion(clip);
    run(2500ms);
    const auto heard = left();
    // Second pass begins at 48000 with a seam from frame 48000 into frame 0.
    EXPECT_EQ(heard[48000 - 1], rampSample(48000 - 1, 0));
    // The seam's last frame has weight 1 for the new pass, so it is frame 143 alone.
    EXPECT_NEAR(heard[48000 + fade - 1], rampSample(fade - 1, 0), 1e-6);
    EXPECT_EQ(heard[48000 + 1000], rampSample(1000, 0));
    // The third pass starts at 96000, which shows that the moved end holds for later wraps too.
    EXPECT_EQ(heard[96000 + 1000], rampSample(1000, 0));
}

TEST_F(ClipPlayerTest, MovingTheEndHandleBehindTheScheduleSeamsAtOnce) {
    auto clip = makeClip(96000, 0.0, 1.0);
    player->play(clip, 0, std::nullopt, true);
    run(500ms);
    clip.outF = 0.8;  // 1.6 s: the schedule stands at ≈1.1 s, inside
    player->updateRegion(clip);
    EXPECT_TRUE(player->isPlaying());
    clip.outF = 0.55;  // 1.1 s: the heard frame (≈0.5 s) is inside, the cursor past it
    player->updateRegion(clip);
    // Long enough for several more wraps. Pieces queued before the trim may still sound, so the
    // bound below allows two pieces past the new end: 52800 + 19200 = frame 72000.
    run(2s);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_TRUE(events.empty());
    // The heard material never goes past 1.1 s + what was already scheduled.
    for (float sample : left()) ASSERT_LT(sample, rampSample(52800 + 9600 * 2, 0));
}

// The new region ends at 0.6 s, so the heard frame has no place in it and the play starts over
// from the in point instead of seaming.
TEST_F(ClipPlayerTest, TrimThatLeavesTheHeardFrameRestartsTheLoop) {
    auto clip = makeClip(96000, 0.0, 1.0);
    player->play(clip, 0, std::nullopt, true);
    run(1500ms);
    clip.inF = 0.0;
    clip.outF = 0.3;  // heard ≈1.5 s lies outside
    player->updateRegion(clip);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_DOUBLE_EQ(player->startPosition(), 0.0);
    run(100ms);
    EXPECT_NEAR(player->position(clock.now()), 0.1, 0.02);
}

// 20 s in pieces of 0.2 s makes about 100, so the limit of 66 holds only if old pieces are dropped
// during the play.
TEST_F(ClipPlayerTest, PiecesListIsTrimmed) {
    const auto clip = makeClip(48000 * 20);
    player->play(clip, 0, std::nullopt, false);
    for (int i = 0; i < 20; ++i) {
        run(1s);
        player->playedFrame();
        ASSERT_LE(player->pieces().size(), 66u);
    }
}

TEST_F(ClipPlayerTest, StopEndsAtOnceWithoutCallbackAndPausesTheEngineLater) {
    const auto clip = makeClip(48000 * 3);
    player->play(clip, 0, std::nullopt, false);
    run(100ms);
    player->stop();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(engine().scheduledCount(), 0u);
    // Stopping drops the scheduled buffers at once but leaves the engine running; it is paused
    // some time within the next 1.1 s.
    EXPECT_TRUE(engine().running);
    run(1100ms);
    EXPECT_FALSE(engine().running);
    EXPECT_TRUE(events.empty());
}

// A play that throws must leave the player idle, not half started.
TEST_F(ClipPlayerTest, MissingOrUnsafeMasterFileThrows) {
    auto clip = makeClip(4800);
    QFile::remove(dir.file(clip.masterFile));
    EXPECT_ANY_THROW(player->play(clip, 0, std::nullopt, false));
    EXPECT_FALSE(player->isPlaying());
    clip.id = QUuid::createUuid();
    clip.masterFile = QStringLiteral("../1.wav");
    EXPECT_ANY_THROW(player->play(clip, 0, std::nullopt, false));
}

TEST_F(ClipPlayerTest, FileCutShortWhilePlayingEndsThePlay) {
    const auto clip = makeClip(48000 * 4);
    player->play(clip, 0, std::nullopt, false);
    run(200ms);
    // 44 bytes of WAV header, then 8 bytes a frame: two channels of 4-byte samples. The play is at
    // 0.2 s, so it runs into the new end at 1 s and finishes as at a region's end, without
    // onFailed.
    QFile::resize(dir.file(clip.masterFile), 44 + 48000 * 8);  // one second left
    run(1500ms);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(events, std::vector<std::string>{"finished"});
}

TEST_F(ClipPlayerTest, FailedConnectMakesAFreshEngineAndThrows) {
    const auto clip = makeClip(4800);
    engine().failConnect = true;
    try {
        player->play(clip, 0, std::nullopt, false);
        FAIL() << "no error";
    } catch (const CaptureError& error) {
        EXPECT_EQ(error.description(), "connect failed: the output is gone");
    }
    // The engine that failed to connect has been replaced already, so the next play works without
    // any reset by the caller.
    EXPECT_EQ(enginesMade, 2);
    player->play(clip, 0, std::nullopt, false);
    EXPECT_TRUE(player->isPlaying());
}

// Prepared ahead, the output is connected silent and the play that follows only starts it; a failure
// on the way is left for the play, which reports it.
TEST_F(ClipPlayerTest, PreparingConnectsTheOutputSilentlyAndThePlayOnlyStartsIt) {
    const auto clip = makeClip(48000);
    const auto other = makeClip(48000);
    // prepareSoon waits between 200 and 400 ms before it connects. The two requests made together
    // lead to a single connect.
    player->prepareSoon(other);
    player->prepareSoon(clip);
    run(200ms);
    EXPECT_EQ(engine().connects, 0);
    run(200ms);
    EXPECT_EQ(engine().connects, 1);
    EXPECT_FALSE(engine().running);
    EXPECT_FALSE(engine().nodePlaying);
    EXPECT_TRUE(engine().output.empty());
    // Asking again for the clip that is already prepared does not connect a second time.
    player->prepareSoon(clip);
    run(400ms);
    EXPECT_EQ(engine().connects, 1);

    player->play(clip, 0, std::nullopt, false);
    EXPECT_EQ(engine().connects, 1);
    EXPECT_TRUE(engine().running);
    EXPECT_TRUE(player->isPlaying());
    run(100ms);
    player->prepare(other);  // nothing while playing
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(engine().connects, 1);
    EXPECT_EQ(enginesMade, 1);
}

TEST_F(ClipPlayerTest, PreparingThatFailsLeavesTheErrorToThePlay) {
    auto missing = makeClip(4800);
    QFile::remove(dir.file(missing.masterFile));
    EXPECT_NO_THROW(player->prepare(missing));
    // The missing file stops the preparation before it reaches the output.
    EXPECT_EQ(engine().connects, 0);
    EXPECT_ANY_THROW(player->play(missing, 0, std::nullopt, false));

    const auto clip = makeClip(4800);
    engine().failConnect = true;
    EXPECT_NO_THROW(player->prepare(clip));
    // prepare swallows the connect error but still replaces the engine. engine() now gives the
    // second one, whose single connect below is the play's own.
    EXPECT_EQ(enginesMade, 2);
    player->play(clip, 0, std::nullopt, false);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(engine().connects, 1);
}

// MARK: output changes and stalls

TEST_F(ClipPlayerTest, OutputChangeRestartsWhereItWasHeardStillLooping) {
    const auto clip = makeClip(96000, 0.0, 0.5);
    player->play(clip, 0, std::nullopt, true);
    run(700ms);
    engine().changeConfiguration();
    // The engine's handler queues its work, so the restart happens when events are processed, not
    // inside changeConfiguration().
    QCoreApplication::processEvents();
    EXPECT_EQ(enginesMade, 2);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_TRUE(player->looping());
    EXPECT_EQ(player->outputRestarts(), 1);
    // The region lasts 1 s, so after 700 ms the first pass is still being heard and the restart
    // picks up at about 0.7 s.
    EXPECT_NEAR(player->startPosition(), 0.7, 0.011);
    run(1s);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_TRUE(events.empty());
}

TEST_F(ClipPlayerTest, FourthOutputChangeWithinTwoSecondsEndsThePlay) {
    const auto clip = makeClip(48000 * 10);
    player->play(clip, 0, std::nullopt, false);
    // The changes come at 0.3, 0.6 and 0.9 s and each restarts the play. The fourth, at 1.2 s,
    // falls within 2 s of the first and ends it, reported as finished, not failed.
    for (int i = 0; i < 3; ++i) {
        run(300ms);
        engine().changeConfiguration();
        QCoreApplication::processEvents();
        ASSERT_TRUE(player->isPlaying()) << i;
    }
    run(300ms);
    engine().changeConfiguration();
    QCoreApplication::processEvents();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(events, std::vector<std::string>{"finished"});
    EXPECT_EQ(player->outputRestarts(), 3);
}

TEST_F(ClipPlayerTest, OutputChangesSpreadOverMoreThanTwoSecondsEachRestart) {
    const auto clip = makeClip(48000 * 10);
    player->play(clip, 0, std::nullopt, false);
    for (int i = 0; i < 6; ++i) {
        // At 0.7 s apart, the change three back is 2.1 s old, so no 2 s span holds four and the
        // limit is not reached.
        run(700ms);
        engine().changeConfiguration();
        QCoreApplication::processEvents();
        ASSERT_TRUE(player->isPlaying()) << i;
    }
    EXPECT_EQ(player->outputRestarts(), 6);
    EXPECT_TRUE(events.empty());
}

// With nothing playing there is nothing to restart or report, but the old engine is still
// replaced.
TEST_F(ClipPlayerTest, OutputChangeWhileIdleOnlyMakesAFreshEngine) {
    engine().changeConfiguration();
    QCoreApplication::processEvents();
    EXPECT_EQ(enginesMade, 2);
    EXPECT_TRUE(events.empty());
}

TEST_F(ClipPlayerTest, StallRestartsOnceAndASecondStallFails) {
    const auto clip = makeClip(48000 * 10);
    player->play(clip, 0, std::nullopt, false);
    run(1s);
    engine().stalled = true;
    // After 1.9 s without a render the player still waits; by 2.3 s it has restarted.
    run(1900ms);
    EXPECT_EQ(enginesMade, 1);
    run(400ms);
    EXPECT_EQ(enginesMade, 2);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(player->recoveries(), 1);
    // The restart goes back to the last frame heard, at 1 s, so the silent wait skips nothing.
    EXPECT_NEAR(player->startPosition(), 1.0, 0.011);
    run(1s);
    EXPECT_TRUE(events.empty());
    // The fresh engine started out rendering, so it has to be stalled anew. One play gets one
    // recovery: this stall ends it with finished, then failed, and the count goes back to 0.
    engine().stalled = true;
    run(2300ms);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(events, (std::vector<std::string>{"finished", "failed"}));
    EXPECT_EQ(player->recoveries(), 0);

    // The user's next play may recover from a stall again.
    events.clear();
    player->play(clip, 0, std::nullopt, false);
    run(500ms);
    engine().stalled = true;
    run(2300ms);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_TRUE(events.empty());
}

TEST_F(ClipPlayerTest, RenderThatNeverStartsIsAStall) {
    const auto clip = makeClip(48000 * 10);
    // Set before play, so not one render arrives. The watch must therefore count from the start of
    // the play, not from a last render.
    engine().stalled = true;
    player->play(clip, 0, std::nullopt, false);
    run(2300ms);
    EXPECT_EQ(enginesMade, 2);
    EXPECT_EQ(player->recoveries(), 1);
}

TEST_F(ClipPlayerTest, OutputChangeKeepsThePlaysStallRecoveries) {
    const auto clip = makeClip(48000 * 20);
    player->play(clip, 0, std::nullopt, false);
    run(500ms);
    engine().stalled = true;
    run(2300ms);
    ASSERT_EQ(player->recoveries(), 1);
    run(500ms);
    engine().changeConfiguration();
    QCoreApplication::processEvents();
    // The restart for an output change builds a new engine but belongs to the same play, so the
    // recovery already used still counts. The next stall therefore ends the play instead of
    // earning another restart.
    EXPECT_EQ(player->recoveries(), 1);
    run(500ms);
    engine().stalled = true;
    run(2300ms);
    EXPECT_EQ(events, (std::vector<std::string>{"finished", "failed"}));
}

}  // namespace
}  // namespace kiv
