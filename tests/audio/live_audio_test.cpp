/*
 * Feeds interleaved stereo to LiveAudio and checks what it stores and what it counts as sound.
 * Audio is taken in whole 160-frame windows: silent ones before the first sound are discarded,
 * later ones are stored without adding to the total. The store is limited to the newest 30
 * seconds, while the total goes on growing.
 */
#include "analysis/live_audio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace kiv {
namespace {

constexpr double rate = 8000;  // 160-frame windows

std::vector<float> steady(std::int64_t frames, float level) {
    return std::vector<float>(2 * static_cast<std::size_t>(frames), level);
}

// Passes the frames on in blocks, the last one shorter. The default 512 is no multiple of 160, so
// windows straddle appends.
void feed(LiveAudio& live, const std::vector<float>& frames, std::int64_t block = 512) {
    const auto total = static_cast<std::int64_t>(frames.size() / 2);
    for (std::int64_t at = 0; at < total; at += block) live.append(frames.data() + 2 * at, std::min(block, total - at));
}

TEST(LiveAudio, SilenceBeforeTheFirstSoundIsNotKept) {
    LiveAudio live(rate);
    feed(live, steady(5 * 8000, 0));
    EXPECT_TRUE(live.recent().empty());
    EXPECT_EQ(live.total(), 0);
    std::vector<float> sound = steady(160, 0.5f);
    sound[0] = 0.25f;  // the mono value of the window's first frame
    sound[1] = 0.25f;
    feed(live, sound);
    const auto kept = live.recent();
    ASSERT_EQ(kept.size(), 160u);
    EXPECT_EQ(kept.front(), 0.25f);
    EXPECT_EQ(live.total(), 160);
}

// One loud window and two silent ones leave 480 frames stored, but only 160 count: 160 / 8000 =
// 0.02 s.
TEST(LiveAudio, SilenceAfterSoundIsKeptButNotCounted) {
    LiveAudio live(rate);
    feed(live, steady(160, 0.5f));
    feed(live, steady(320, 0));
    EXPECT_EQ(live.recent().size(), 480u);
    EXPECT_EQ(live.total(), 160);
    EXPECT_DOUBLE_EQ(live.soundSeconds(), 0.02);
}

// A window whose samples are all `level` except the rest, which are silent, over `loud` samples.
float meanSquare(float level, int loud) {
    float sum = 0;
    for (int i = 0; i < 160; ++i) sum += i < loud ? level * level : 0.0f;
    return sum / 160;
}

TEST(LiveAudio, AWindowAtTheThresholdCountsAsSound) {
    // Find a level whose window sums, in float as the mixer sums it, to exactly the threshold.
    std::optional<std::pair<float, int>> exact;
    // The square root gives the level only up to float rounding, so it is nudged by at most eight
    // float steps each way. If the sum still misses the threshold, the next count of loud samples
    // is tried.
    for (int loud = 1; loud <= 160 && !exact; ++loud) {
        float level = std::sqrt(LiveAudio::threshold * 160 / loud);
        for (int step = 0; step < 8 && meanSquare(level, loud) < LiveAudio::threshold; ++step) level = std::nextafter(level, 1.0f);
        for (int step = 0; step < 8 && meanSquare(level, loud) > LiveAudio::threshold; ++step) level = std::nextafter(level, 0.0f);
        if (meanSquare(level, loud) == LiveAudio::threshold) exact = {level, loud};
    }
    ASSERT_TRUE(exact);
    const auto [level, loud] = *exact;
    auto window = [&](float at) {
        std::vector<float> stereo;
        for (int i = 0; i < 160; ++i) stereo.insert(stereo.end(), 2, i < loud ? at : 0.0f);
        return stereo;
    };
    // The same window one float step quieter must not count, which pins the comparison as
    // inclusive.
    LiveAudio below(rate);
    feed(below, window(std::nextafter(level, 0.0f)));
    EXPECT_EQ(below.total(), 0);
    EXPECT_TRUE(below.recent().empty());
    LiveAudio at(rate);
    feed(at, window(level));
    EXPECT_EQ(at.total(), 160);
}

TEST(LiveAudio, KeepsExactlyThirtySecondsOfALongTake) {
    LiveAudio live(rate);
    feed(live, steady(40 * 8000, 0.1f), 4096);
    EXPECT_EQ(live.recent().size(), 30u * 8000);
    EXPECT_EQ(live.total(), 40 * 8000);
    EXPECT_DOUBLE_EQ(live.soundSeconds(), 40.0);
}

// The newest 30 s come back in order, sample for sample, before the store is full, when it has just
// filled and after it has been overwritten many times, whatever the mixer's block size.
TEST(LiveAudio, RecentIsTheNewestThirtySecondsInOrder) {
    // Neighbouring frames differ by about 1e-6, coarse enough for float to keep them distinct up
    // to 95 s, so a lost, repeated or swapped frame shows.
    const auto value = [](std::int64_t i) { return 0.01f + static_cast<float>(i) * 1e-6f; };
    for (const std::int64_t block : {100, 160, 4096}) {
        LiveAudio live(rate);
        std::int64_t fed = 0;
        for (const double seconds : {10.0, 30.0, 30.02, 47.3, 95.0}) {
            const auto until = static_cast<std::int64_t>(seconds * rate);
            std::vector<float> stereo;
            for (; fed < until; ++fed) stereo.insert(stereo.end(), 2, value(fed));
            feed(live, stereo, block);
            const LiveAudio::Recent recent = live.recentWithEnd();
            const std::int64_t stored = fed / 160 * 160;  // whole windows only
            std::vector<float> expected;
            // At 95 s, 760000 frames are stored in all, so the expected samples start at frame
            // 520000.
            for (std::int64_t i = std::max<std::int64_t>(0, stored - 30 * 8000); i < stored; ++i) expected.push_back(value(i));
            SCOPED_TRACE(testing::Message() << "block " << block << ", " << seconds << " s");
            EXPECT_EQ(recent.end, stored);
            EXPECT_EQ(recent.samples, expected);
            EXPECT_EQ(live.recent(), expected);
        }
    }
}

// The first 100 frames complete no window. The next 100 complete one and leave 40 waiting, which
// appear in neither the total nor the stored samples.
TEST(LiveAudio, PartialWindowsWaitForTheirRest) {
    LiveAudio live(rate);
    const auto sound = steady(100, 0.5f);
    feed(live, sound);
    EXPECT_EQ(live.total(), 0);
    feed(live, sound);
    EXPECT_EQ(live.total(), 160);
    EXPECT_EQ(live.recent().size(), 160u);
}

}  // namespace
}  // namespace kiv
