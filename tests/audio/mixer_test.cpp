/*
 * Each test pushes interleaved stereo frames into a capture ring, lets the mixer drain them on a
 * tick, then ends the take and compares the file on disk with what was sent. Most go through
 * MixerRig, which supplies the clock and gathers levels, log lines and first-audio callbacks; the
 * last two tests build a Mixer directly. The take is read back only after finish or cancel. The
 * argument of finish is a minimum length in seconds, so tests that count captured frames exactly
 * pass 0 or send more than that minimum.
 */
#include "audio/song_clock.h"
#include "diagnostics/capture_error.h"
#include "mixer_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <limits>

namespace kiv {
namespace {

using test::constantFrames;
using test::MixerRig;

// Frames whose left sample is a running index (exact in float up to 2^24) and right its negative.
std::vector<float> indexedFrames(std::int64_t from, std::int64_t count) {
    // Samples are interleaved, so each frame needs two floats.
    std::vector<float> samples(2 * static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        // Dividing by 2^24 changes only the exponent, so the value stays exact and tests can
        // compare takes with ==. Index 960 becomes 960 / 16777216, about 0.00006.
        samples[2 * i] = static_cast<float>(from + i) / 16777216.0f;
        samples[2 * i + 1] = -samples[2 * i];
    }
    return samples;
}

// Fifty default ticks are one second of clock time. With no capture at all, finish(1.0) still has
// to deliver 48000 frames of silence, and the first-audio callback must stay unfired.
TEST(Mixer, NothingArrivingGivesOneSecondOfSilence) {
    MixerRig rig;
    for (int i = 0; i < 50; ++i) rig.tick();
    const auto result = rig.mixer.finish(1.0);
    EXPECT_EQ(result, (Mixer::Result{48000, 48000, std::nullopt}));
    EXPECT_EQ(rig.firstFrames, 0);
    const auto take = test::readTake(rig.path());
    ASSERT_TRUE(take);
    EXPECT_EQ(take->frames(), 48000);
    EXPECT_EQ(take->samples, std::vector<float>(96000, 0.0f));
    EXPECT_TRUE(rig.logged("[mixer] finished: 48000 frames, 1.00 s"));
}

// 100 chunks of 960 frames make 96000 frames, two seconds, so the one-second minimum adds no
// padding and the file must equal the input sample for sample.
TEST(Mixer, SystemAudioIsWrittenAsItArrived) {
    MixerRig rig;
    std::int64_t sent = 0;
    for (int i = 0; i < 100; ++i) {
        rig.capture(indexedFrames(sent, 960));
        sent += 960;
        rig.tick();
    }
    const auto result = rig.mixer.finish(1.0);
    EXPECT_EQ(result.frames, sent);
    EXPECT_EQ(rig.firstFrames, 1);
    EXPECT_TRUE(rig.logged("[mixer] first callback fired: 960 frames at 48000 Hz"));
    EXPECT_TRUE(rig.logged("[mixer] peak of first second: "));
    // One level covers 4000 frames at 48 kHz, so 96000 frames give 24 levels.
    EXPECT_EQ(rig.levels.size(), static_cast<std::size_t>(sent / 4000));
    const auto take = test::readTake(rig.path());
    ASSERT_TRUE(take);
    EXPECT_EQ(take->samples, indexedFrames(0, sent));
    // The ramp peaks at 95999 / 16777216, about 0.0057.
    EXPECT_EQ(rig.mixer.live()->recent().size(), 0u) << "a ramp this quiet is no sound yet";
}

TEST(Mixer, ALateTickCatchesUpInFullChunks) {
    MixerRig rig;
    rig.capture(indexedFrames(0, 20000));
    // 20000 frames last about 0.417 s, far more than the usual 20 ms between ticks.
    rig.tick(0.4);
    EXPECT_EQ(rig.mixer.finish(0).frames, 20000);
}

TEST(Mixer, LevelsComeTwelveTimesASecond) {
    // Each count is the rate divided by twelve: 44100 / 12 = 3675, 48000 / 12 = 4000, 96000 / 12 =
    // 8000.
    const std::pair<double, std::int64_t> cases[] = {{44100, 3675}, {48000, 4000}, {96000, 8000}};
    for (const auto& [rate, perBar] : cases) {
        SCOPED_TRACE(rate);
        MixerRig rig(rate);
        // One second of audio fills exactly twelve bars. A bar takes the larger absolute value of
        // the two channels, so 0.25 and -0.5 give 0.5.
        auto frames = constantFrames(static_cast<std::int64_t>(rate), 0.25f, -0.5f);
        frames[2 * perBar] = 2.0f;  // the second bar's first frame; the level is capped at 1
        // No bar length is a multiple of 4096, so bars have to carry over from one chunk to the
        // next. The last chunk is shorter: at 48 kHz, 48000 - 11 × 4096 = 2944 frames.
        for (std::size_t at = 0; at < frames.size(); at += 2 * 4096) {
            const auto end = std::min(frames.size(), at + 2 * 4096);
            rig.capture({frames.begin() + at, frames.begin() + end});
            rig.tick();
        }
        ASSERT_EQ(rig.levels.size(), 12u);
        EXPECT_EQ(rig.levels[0], 0.5f);
        EXPECT_EQ(rig.levels[1], 1.0f);
    }
}

TEST(Mixer, NonFiniteSamplesBecomeSilence) {
    MixerRig rig;
    auto frames = constantFrames(4000, 0.5f, 0.5f);
    // The left channel alternates between infinity and NaN, and the right holds negative infinity,
    // so every kind of non-finite value passes through.
    for (int i = 0; i < 4000; ++i) frames[2 * i] = i % 2 ? NAN : std::numeric_limits<float>::infinity();
    for (int i = 0; i < 4000; ++i) frames[2 * i + 1] = -std::numeric_limits<float>::infinity();
    rig.capture(frames);
    rig.tick();
    rig.mixer.finish(0);
    // 4000 frames are exactly one bar. Its level must be 0: an infinity that reached the meter
    // would show up as the cap of 1.
    ASSERT_EQ(rig.levels.size(), 1u);
    EXPECT_EQ(rig.levels[0], 0.0f);
    const auto take = test::readTake(rig.path());
    ASSERT_TRUE(take);
    EXPECT_EQ(take->samples, std::vector<float>(8000, 0.0f));
}

TEST(Mixer, AnOutputThatStopsIsFollowedInSilence) {
    MixerRig rig;
    std::int64_t sent = 0;
    // Ticks advance the clock whether or not audio is sent; `sent` counts only the real frames,
    // for the check at the end.
    auto run = [&](int ticks, bool sending) {
        for (int i = 0; i < ticks; ++i) {
            if (sending) {
                rig.capture(constantFrames(960, 0.5f, 0.5f));
                sent += 960;
            }
            rig.tick();
        }
    };
    run(50, true);    // 1 s of sound
    run(150, false);  // 3 s with nothing
    EXPECT_TRUE(rig.logged("[mixer] the output sent nothing for 5"));
    // The resume message may appear only once audio has really come back, so it is checked before
    // the third run as well as after it.
    EXPECT_FALSE(rig.logged("[mixer] the output sends again"));
    run(50, true);
    EXPECT_TRUE(rig.logged("[mixer] the output sends again"));
    const auto result = rig.mixer.finish(1.0);
    // The take follows the clock: 5 s of ticks, within one tick.
    EXPECT_NEAR(static_cast<double>(result.frames), 5 * 48000.0, 960);
    const auto take = test::readTake(rig.path());
    ASSERT_TRUE(take);
    EXPECT_EQ(take->frames(), result.frames);
    std::int64_t loud = 0;
    // Inserted silence is 0 and captured audio 0.5, so counting the 0.5 samples shows that no
    // captured frame was lost or doubled around the gap: 96000 loud frames in a take of about
    // 240000.
    for (std::int64_t f = 0; f < take->frames(); ++f) loud += take->samples[2 * f] == 0.5f;
    EXPECT_EQ(loud, sent);
}

TEST(Mixer, APausedChunkIsDroppedButMetered) {
    MixerRig rig;
    // The song lasts one second, so a phase of 0.02 means 960 song frames have been rendered, just
    // the length of one chunk. That puts the song's first frame on the chunk's first frame.
    SongTrack song{constantFrames(48000, 0.1f, 0.1f), 48000, [] { return 0.02; }};
    rig.mixer.setSong(song);
    rig.mixer.setPaused(true);
    rig.capture(constantFrames(960, 0.5f, 0.5f));
    rig.tick();
    // A paused chunk still counts as arriving audio, so the callback fires although nothing is
    // written.
    EXPECT_EQ(rig.firstFrames, 1);
    rig.mixer.setPaused(false);
    rig.capture(constantFrames(960, 0.5f, 0.5f));
    rig.tick();
    const auto result = rig.mixer.finish(0);
    // Two chunks were captured, but only the one after the pause is in the take.
    EXPECT_EQ(result.frames, 960);
    const auto take = test::readTake(rig.path());
    ASSERT_TRUE(take);
    // The song did not advance while paused: its first frame lands on the first written frame.
    EXPECT_FLOAT_EQ(take->samples[0], 0.6f);
}

// The player renders the song while the system captures, in step. The first chunk's first frame was
// captured `backlog` frames before the tick; the song frame rendered at that moment lands on it, and
// from there on every song frame lands on the take frame captured with it, whatever the chunk sizes.
// The alignment itself is tested on its own (mic_alignment_test.cpp); here only that the mixer
// holds the system audio back for it, mixes the microphone in and writes the held-back audio at the end.
TEST(Mixer, AMicrophoneIsMixedInBesideHeldBackSystemAudio) {
    MixerRig rig;
    auto mic = std::make_shared<CaptureRing>(2, 4, 96000);
    rig.mixer.attachMic(mic, {}, 0.01);
    for (int tick = 0; tick < 3 * 50; ++tick) {
        rig.capture(constantFrames(960, 0.25f, 0.25f));
        // The microphone delivers as many frames per tick as the system audio, so the two clocks
        // do not drift here.
        KIVRingBufferWrite(mic->pointer(), constantFrames(960, 0.5f, 0.5f).data(), 960);
        rig.tick();
    }
    EXPECT_TRUE(rig.logged("[mixer] mic: cushion "));
    EXPECT_EQ(rig.mixer.finish(0).frames, 3 * 48000);
    const auto take = test::readTake(rig.path());
    ASSERT_TRUE(take);
    ASSERT_EQ(take->frames(), 3 * 48000);
    // Index 2 × 48000 is the left sample one second in, after mixing has begun: 0.25 + 0.5 = 0.75.
    EXPECT_FLOAT_EQ(take->samples[2 * 48000], 0.75f);
}

TEST(Mixer, TheDemoSongLandsSampleExactlyOnTheSongClock) {
    struct Case {
        std::int64_t renderedAtFirstTick;  // song frames rendered when the first 960 frames are drained
        std::int64_t offset;               // take frame = song frame + offset
        bool hasRange;
    };
    // The offset is 960 minus the frames already rendered: 960 - 480 = 480, 960 - 960 = 0, 960 -
    // 2880 = -1920. In the last case the song began before the take did, so finish reports no song
    // range.
    const Case cases[] = {{480, 480, true}, {960, 0, true}, {2880, -1920, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.renderedAtFirstTick);
        MixerRig rig;
        constexpr std::int64_t songFrames = 30000;
        // Indexes start at 1 so that no song frame is zero and a missing frame can't pass for
        // silence.
        const auto samples = indexedFrames(1, songFrames);
        SongClock clock;
        clock.reset(48000, songFrames);
        auto block = std::make_unique<float[]>(samples.size());
        std::copy(samples.begin(), samples.end(), block.get());
        clock.handBuffer(std::move(block));
        clock.running = true;
        rig.mixer.setSong(SongTrack{samples, 48000, [&clock] { return clock.phase(); }});
        std::vector<float> left(4096), right(4096);
        // Rendering comes before the first tick because the mixer reads the clock's phase while
        // draining to place the song.
        clock.render(left.data(), right.data(), c.renderedAtFirstTick);
        rig.capture(constantFrames(960, 0, 0));
        rig.tick();
        std::int64_t captured = 960;
        // The sizes are uneven on purpose; the largest, 4096, is what `left` and `right` can hold.
        // Forty ticks bring the take to 64231 frames, well past the song's end, so the silence
        // after it is checked too.
        const int sizes[] = {960, 1000, 17, 4096, 2500, 960};
        for (int tick = 0; tick < 40; ++tick) {
            const int n = sizes[tick % 6];
            clock.render(left.data(), right.data(), n);
            rig.capture(constantFrames(n, 0, 0));
            captured += n;
            rig.tick();
        }
        const auto result = rig.mixer.finish(0);
        ASSERT_EQ(result.songFrames.has_value(), c.hasRange);
        if (c.hasRange) {
            // The end is exclusive: offset 480 gives the range 480 to 30480.
            EXPECT_EQ(*result.songFrames, std::make_pair(c.offset, c.offset + songFrames));
        }
        const auto take = test::readTake(rig.path());
        ASSERT_TRUE(take);
        ASSERT_EQ(take->frames(), captured);
        for (std::int64_t f = 0; f < captured; ++f) {
            // With offset -1920, take frame 0 must hold song frame 1920.
            const std::int64_t songFrame = f - c.offset;
            const bool inSong = songFrame >= 0 && songFrame < songFrames;
            ASSERT_EQ(take->samples[2 * f], inSong ? samples[2 * songFrame] : 0.0f) << f;
            ASSERT_EQ(take->samples[2 * f + 1], inSong ? samples[2 * songFrame + 1] : 0.0f) << f;
        }
    }
}

TEST(Mixer, ATakeStoppedBeforeTheSongEndedHasNoSongRange) {
    MixerRig rig;
    // The song needs 100000 frames and the take gets 960, so its end is never reached and no range
    // can be given.
    rig.mixer.setSong(SongTrack{constantFrames(100000, 0.1f, 0.1f), 48000, [] { return 0.0; }});
    rig.capture(constantFrames(960, 0, 0));
    rig.tick();
    EXPECT_FALSE(rig.mixer.finish(0).songFrames);
}

TEST(Mixer, ASongOfFewerThanTwoSamplesIsIgnored) {
    // A stereo frame needs two samples; an empty song and a lone sample both fall short of one
    // frame.
    for (const std::vector<float>& samples : {std::vector<float>{}, std::vector<float>{0.5f}}) {
        MixerRig rig;
        rig.mixer.setSong(SongTrack{samples, 48000, [] { return 0.0; }});
        rig.capture(constantFrames(960, 0, 0));
        rig.tick();
        EXPECT_FALSE(rig.mixer.finish(0).songFrames);
        const auto take = test::readTake(rig.path());
        ASSERT_TRUE(take);
        EXPECT_EQ(take->samples, std::vector<float>(1920, 0.0f));
    }
}

TEST(Mixer, FinishReportsAFullRing) {
    MixerRig rig;
    const auto frames = constantFrames(4096, 0.1f, 0.1f);
    // The ring holds 128 of these chunks, so two chunks' worth, 8192 frames, has no room.
    for (int i = 0; i < 130; ++i) rig.capture(frames);  // 532480 frames into a 524288-frame ring
    rig.tick();
    const auto result = rig.mixer.finish(1.0);
    EXPECT_EQ(result.frames, 524288);
    EXPECT_TRUE(rig.logged("[mixer] dropped 8192 frames (ring overflow)"));
    EXPECT_TRUE(rig.logged("[mixer] finished: 524288 frames, 10.92 s"));
}

TEST(Mixer, AfterFinishOrCancelTicksDoNothing) {
    MixerRig rig;
    // Cancel comes before any audio. The later tick must leave the captured frames alone, and the
    // file must still open as a valid take of zero frames.
    rig.mixer.cancel();
    rig.capture(constantFrames(960, 0.1f, 0.1f));
    rig.tick();
    EXPECT_EQ(rig.firstFrames, 0);
    const auto take = test::readTake(rig.path());
    ASSERT_TRUE(take);
    EXPECT_EQ(take->frames(), 0);
}

TEST(Mixer, RefusesRatesNoTakeCanHave) {
    // 1.0 and 1e7 are positive but still out of range. NaN compares false with every number, so a
    // simple "too low or too high" test would let it through.
    for (double rate : {0.0, 1.0, 1e7, -48000.0, double(NAN)}) {
        SCOPED_TRACE(rate);
        test::ScratchDir dir;
        auto ring = std::make_shared<CaptureRing>(2, 1, 1000);
        try {
            Mixer mixer(dir.file("take.caf"), rate, ring, CaptureLog(), {}, {}, [] { return 0.0; }, {});
            // ADD_FAILURE records the failure and carries on, so the file check below still runs.
            ADD_FAILURE() << "a mixer was made";
        } catch (const CaptureError& error) {
            EXPECT_EQ(error.step(), "sample rate");
        }
        // The rate has to be refused before the file is created, or a failed start would leave an
        // empty take behind.
        EXPECT_FALSE(QFile::exists(dir.file("take.caf")));
    }
}

TEST(Mixer, TheTimerTicksOnItsOwn) {
    test::ScratchDir dir;
    auto ring = std::make_shared<CaptureRing>(2, 1, 48000);
    // Declared before the mixer, so it outlives the callback that refers to it. A second set_value
    // would throw, so the callback must fire once at most.
    std::promise<void> arrived;
    Mixer mixer(dir.file("take.caf"), 48000, ring, CaptureLog(), [&] { arrived.set_value(); }, {},
                [] { return 0.0; }, {});
    const auto frames = constantFrames(960, 0.1f, 0.1f);
    // The audio is in the ring before the timer starts, and no test code calls a tick.
    KIVRingBufferWrite(ring->pointer(), frames.data(), 960);
    mixer.start();
    // The time limit turns a timer that never fires into a failure instead of a hang.
    EXPECT_EQ(arrived.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(mixer.finish(0).frames, 960);
}

}  // namespace
}  // namespace kiv
