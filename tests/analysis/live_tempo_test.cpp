/*
 * Tests how LiveTempo turns a stream of BPM readings into one shown tempo. Close readings build up
 * a run, three showing a first tempo and five replacing it, while a reading near the shown tempo,
 * a missing one or too little sound drops the run.
 */
#include "analysis/live_tempo.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

// Works on a copy and returns it, so a test can carry the state from one call into the next.
LiveTempo feed(LiveTempo tempo, std::initializer_list<std::optional<std::int64_t>> readings, double seconds = 10) {
    for (const auto& bpm : readings) tempo.update({seconds, bpm});
    return tempo;
}

TEST(LiveTempo, DriftingReadingsAgree) {
    const LiveTempo tempo = feed({}, {120, 121, 122});
    EXPECT_EQ(tempo.bpm, 122);
    EXPECT_FALSE(tempo.run);
}

TEST(LiveTempo, TwoReadingsShowNothing) {
    const LiveTempo tempo = feed({}, {120, 120});
    EXPECT_FALSE(tempo.bpm);
    EXPECT_EQ(tempo.run, (LiveTempo::Run{120, 2}));
}

TEST(LiveTempo, ReadingsNearTheShownTempoClearTheRun) {
    LiveTempo tempo = feed({}, {120, 120, 120, 90, 90});
    ASSERT_EQ(tempo.bpm, 120);
    ASSERT_TRUE(tempo.run);
    tempo = feed(tempo, {121});
    EXPECT_FALSE(tempo.run);
    tempo = feed(tempo, {90, 119});
    EXPECT_FALSE(tempo.run);
    EXPECT_EQ(tempo.bpm, 120);
}

TEST(LiveTempo, AShownTempoChangesAfterFiveReadings) {
    LiveTempo tempo = feed({}, {120, 120, 120, 90, 90, 90, 90});
    EXPECT_EQ(tempo.bpm, 120);
    tempo = feed(tempo, {90});
    EXPECT_EQ(tempo.bpm, 90);
}

TEST(LiveTempo, NoBpmOrTooLittleSoundClearsTheRun) {
    LiveTempo tempo = feed({}, {120, 120});
    tempo = feed(tempo, {std::nullopt});
    EXPECT_FALSE(tempo.run);
    tempo = feed(tempo, {120, 120});
    // With enough sound this would be the third reading and show 120.
    tempo = feed(tempo, {120}, 3.9);
    EXPECT_FALSE(tempo.run);
    EXPECT_FALSE(tempo.bpm);
}

TEST(LiveTempo, ADisagreeingReadingStartsANewRun) {
    const LiveTempo tempo = feed({}, {120, 120, 125});
    EXPECT_EQ(tempo.run, (LiveTempo::Run{125, 1}));
}

}  // namespace
}  // namespace kiv
