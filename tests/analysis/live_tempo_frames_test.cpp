#include "analysis/live_audio.h"
#include "analysis/live_tempo.h"
#include "analysis/live_tempo_frames.h"
#include "analysis/tempo_analysis.h"

#include "live_take.h"
#include "support/test_audio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace kiv {
namespace {

constexpr int rate = test::LiveTake::rate;

// The kept frames sit on a grid counted from the take's first kept sample: every reading works from
// the flux of its window's frames from the first grid frame inside it, bit for bit as worked out from
// scratch, however the readings fall.
TEST(LiveTempoFrames, ReadsAsTheWindowFromItsFirstGridFrame) {
    const std::int64_t hop = static_cast<std::int64_t>(TempoAnalysis::onsetHop(rate));
    test::LiveTake take(test::fixtureAtSpeed(QStringLiteral("c-am-f-g-100bpm.ogg"), 1.12));
    LiveTempoFrames frames;
    // Uneven steps, some under a hop, some over the window, as a busy machine's readings would fall.
    const std::vector<double> steps = {1.5, 0.004, 2.5, 7, 0.3, 19, 1, 1, 35, 0.02, 1, 3};
    double sound = 0;
    int found = 0;
    for (const double step : steps) {
        sound += step;
        take.feedUntil(static_cast<std::int64_t>(sound * rate));
        const LiveAudio::Recent recent = take.live->recentWithEnd();
        const std::int64_t start = recent.end - static_cast<std::int64_t>(recent.samples.size());
        const std::int64_t aligned = (start + hop - 1) / hop * hop;
        const auto window = std::span<const float>(recent.samples).subspan(static_cast<std::size_t>(aligned - start));
        const std::optional<std::int64_t> expected =
            recent.samples.size() < 2 * rate ? std::nullopt : TempoAnalysis::bpmOf(window, rate);
        SCOPED_TRACE(sound);
        EXPECT_EQ(frames.read(recent.samples, recent.end, rate), expected);
        if (recent.samples.size() >= 2 * static_cast<std::size_t>(rate)) {
            const std::vector<double> flux = TempoAnalysis::onsetFlux(window, rate);
            EXPECT_TRUE(std::ranges::equal(frames.windowFlux(), flux));
        }
        found += expected.has_value();
    }
    EXPECT_GT(found, 6);
    // Only the new sound's frames were transformed: about one frame a hop of the take, not of every window.
    const double transformed = static_cast<double>(frames.work().frames);
    EXPECT_LT(transformed, (sound * rate) / static_cast<double>(hop) + 8);
}

// Samples that do not follow on from the last reading's (another take, or a jump past what the kept
// frames cover) start the frames over, and read as a fresh reader does.
TEST(LiveTempoFrames, StartsOverWhenTheSamplesDoNotFollowOn) {
    const std::vector<float> clicks = test::clickTrack(120, 12, rate);
    const std::vector<float> faster = test::clickTrack(150, 12, rate);
    LiveTempoFrames frames;
    EXPECT_EQ(frames.read(clicks, 12 * rate, rate), 120);
    // Earlier end: a new take.
    EXPECT_EQ(frames.read(faster, 12 * rate - 1000, rate), LiveTempoFrames().read(faster, 12 * rate - 1000, rate));
    // A gap after the last reading's end.
    EXPECT_EQ(frames.read(clicks, 40 * rate, rate), 120);
    // Another rate.
    const std::vector<float> slow = test::clickTrack(120, 12, 22050);
    EXPECT_EQ(frames.read(slow, 100 * 22050, 22050), 120);
}

TEST(LiveTempoFrames, ReadsNothingWithoutEnoughSound) {
    LiveTempoFrames frames;
    EXPECT_EQ(frames.read(test::clickTrack(120, 1.5, rate), static_cast<std::int64_t>(1.5 * rate), rate), std::nullopt);
    EXPECT_EQ(frames.read(std::vector<float>(10 * rate, 0.0f), 10 * rate, rate), std::nullopt);
    EXPECT_EQ(frames.read(std::vector<float>(), 0, rate), std::nullopt);
    EXPECT_EQ(frames.read(test::clickTrack(120, 4, rate), 4 * rate, 0), std::nullopt);
}

// Takes of the committed renders at several tempi, read once a second of sound as a take's readings
// run: the tempo shown from the kept frames is the one shown from scratch after every reading.
TEST(LiveTempoFrames, ShowsTheSameTempoAsReadingFromScratch) {
    struct Case {
        const char* file;
        double speed;
        std::int64_t shown;
    };
    const std::vector<Case> cases = {
        {"c-am-f-g-100bpm.ogg", 0.8, 80},
        {"c-am-f-g-100bpm.ogg", 1.25, 125},
        {"d-bm-charleston-180bpm.ogg", 0.8, 144},
        {"d-bm-charleston-180bpm.ogg", 1.25, 113},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(c.speed));
        test::LiveTake take(test::fixtureAtSpeed(QString::fromUtf8(c.file), c.speed));
        LiveTempoFrames frames;
        LiveTempo kept;
        LiveTempo scratch;
        for (int second = 1; second <= 36; ++second) {
            take.feedUntil(static_cast<std::int64_t>(second) * rate);
            const LiveAudio::Recent recent = take.live->recentWithEnd();
            scratch.update({take.live->soundSeconds(), TempoAnalysis::bpmOf(recent.samples, rate)});
            kept.update({take.live->soundSeconds(), frames.read(recent.samples, recent.end, rate)});
            ASSERT_EQ(kept.bpm, scratch.bpm) << "after " << second << " s";
        }
        EXPECT_EQ(scratch.bpm, c.shown);
    }
}

}  // namespace
}  // namespace kiv
