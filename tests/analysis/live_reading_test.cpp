#include "analysis/live_audio.h"
#include "analysis/live_reading.h"
#include "analysis/chord_analysis.h"
#include "analysis/live_key_frames.h"
#include "analysis/live_tempo_frames.h"
#include "analysis/tempo_analysis.h"

#include "live_take.h"
#include "support/test_audio.h"

#include <gtest/gtest.h>

#include <vector>

namespace kiv {
namespace {

// 22050 Hz, the key analysis's own rate, so the reading does not spend the test's time converting.
constexpr int rate = 22050;

// Clicks at 120 BPM over a quiet A, so every 20 ms window counts as sound.
std::vector<float> stretchOfMusic() {
    std::vector<float> mono = test::clickTrack(120, 8, rate);
    const std::vector<float> tone = test::sine(220, 8, rate, 0.05f);
    for (std::size_t i = 0; i < mono.size(); ++i) mono[i] += tone[i];
    return test::interleave(mono, 2);
}

// Feeds the take in the mixer's 20 ms blocks, one 8-second stretch after another.
void feedSeconds(LiveAudio& live, const std::vector<float>& stretch, double seconds) {
    constexpr std::int64_t block = rate / 50;
    const auto stretchFrames = static_cast<std::int64_t>(stretch.size() / 2);
    const auto frames = static_cast<std::int64_t>(seconds * rate);
    for (std::int64_t at = 0; at < frames; at += block)
        live.append(stretch.data() + 2 * (at % stretchFrames), std::min(block, frames - at));
}

// However long the take has run, one reading works on at most the last 30 s, and a steady take reads
// the same at half a minute as at five minutes.
TEST(LiveReading, WorkPerReadingStaysBoundedAsTheTakeGrows) {
    const std::vector<float> stretch = stretchOfMusic();
    LiveAudio live(rate);
    struct Step {
        double untilSeconds;
        std::int64_t analysedFrames;
        bool keyRead;
    };
    const std::vector<Step> steps = {{5, 5 * rate, false}, {35, 30 * rate, true}, {120, 30 * rate, true}, {300, 30 * rate, true}};
    double fed = 0;
    std::optional<LiveTempo::Reading> first;
    for (const Step& step : steps) {
        feedSeconds(live, stretch, step.untilSeconds - fed);
        fed = step.untilSeconds;
        const LiveReading reading = LiveReading::of(live, live.soundSeconds());
        SCOPED_TRACE(step.untilSeconds);
        EXPECT_EQ(reading.analysedFrames, step.analysedFrames);
        EXPECT_EQ(reading.key.has_value(), step.keyRead);
        EXPECT_EQ(reading.tempo.soundSeconds, step.untilSeconds);
        EXPECT_EQ(reading.tempo.bpm, 120);
    }
}

// The live reading takes only the tempo of the clip analysis' reading, without its bar phase and
// alternative: it must be the same tempo, or none when that finds none.
TEST(LiveReading, TempoIsTheClipAnalysisTempo) {
    struct Case {
        const char* name;
        std::vector<float> samples;
        bool found;
    };
    std::vector<float> uneven = test::clickTrack(97, 30, rate, 0.13, true);
    const std::vector<float> tone = test::sine(330, 30, rate, 0.2f);
    for (std::size_t i = 0; i < uneven.size(); ++i) uneven[i] += tone[i];
    const std::vector<Case> cases = {
        {"clicks at 120", test::clickTrack(120, 30, rate), true},
        {"accented clicks at 150", test::clickTrack(150, 12, rate, 0.2, true), true},
        {"clicks at 97 over a tone", uneven, true},
        {"silence", std::vector<float>(30 * rate, 0.0f), false},
        {"one second", test::clickTrack(120, 1, rate), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto beat = TempoAnalysis::analyze(c.samples, rate, std::nullopt, static_cast<double>(c.samples.size()) / rate);
        EXPECT_EQ(beat.has_value(), c.found);
        EXPECT_EQ(TempoAnalysis::bpmOf(c.samples, rate), beat ? std::optional(beat->bpm) : std::nullopt);
    }
}

// A take's reader copies out of the buffer only the samples its kept frames do not cover yet, and
// reads as the kept frames do when they are handed the whole window every time: through the buffer
// filling, the window moving, and the key's first reading at 6 s.
TEST(LiveReading, ReaderReadsAsTheKeptFramesOfTheWholeWindow) {
    test::LiveTake take(test::fixtureAtSpeed(QStringLiteral("c-am-f-g-100bpm.ogg"), 1));
    constexpr std::int64_t takeRate = test::LiveTake::rate;
    LiveReader reader;
    LiveTempoFrames tempo;
    LiveKeyFrames key;
    int keys = 0;
    for (int second = 3; second <= 34; ++second) {
        take.feedUntil(second * takeRate);
        SCOPED_TRACE(second);
        const double soundSeconds = take.live->soundSeconds();
        const LiveAudio::Recent recent = take.live->recentWithEnd();
        const LiveReading reading = reader.read(take.live, soundSeconds);
        EXPECT_EQ(reading.analysedFrames, static_cast<std::int64_t>(recent.samples.size()));
        EXPECT_EQ(reading.tempo.bpm, tempo.read(recent.samples, recent.end, takeRate));
        if (soundSeconds < 6) {
            EXPECT_FALSE(reading.key);
            continue;
        }
        const std::optional<QString> expected = key.read(recent.samples, recent.end, takeRate, ChordAnalysis::chordModel());
        ASSERT_TRUE(reading.key);
        EXPECT_EQ(*reading.key, expected);
        keys += expected.has_value();
    }
    EXPECT_GT(keys, 20);
    // The reader made each onset frame once, as the kept frames did.
    EXPECT_EQ(reader.tempoWork().frames, tempo.work().frames);
}

}  // namespace
}  // namespace kiv
