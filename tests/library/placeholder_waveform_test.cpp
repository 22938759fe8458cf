/*
 * Checks mockWaveform on a fixed clip and a 200-bar axis: levels repeat from call to call, stay
 * within bounds and stay finite at zero duration. Seeds live in the shared mockSeeds map, keyed by
 * recording id, and the tests write to it directly. A test that adds a seed must erase it again,
 * or later tests in the same process could see another waveform.
 */
#include "library/placeholder_waveform.h"

#include "library/recording.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kiv {
namespace {

Recording clip(std::optional<std::int64_t> bpm) {
    Recording r;
    // The id is the same in every clip, so a seed stored under it reaches all of them.
    r.id = QUuid::fromString(QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"));
    r.duration = 20;
    r.silenceStart = 0.1;
    r.silenceEnd = 0.1;
    r.bpm = bpm;
    return r;
}

WaveAxis wholeClip(std::int64_t bars) {
    WaveAxis axis;
    axis.geometry.count = bars;
    return axis;
}

const WaveAxis axis = wholeClip(200);

TEST(PlaceholderWaveform, StableAndWithinItsFloors) {
    for (const auto bpm : {std::optional<std::int64_t>{}, std::optional<std::int64_t>{120}}) {
        const auto levels = mockWaveform(clip(bpm), axis);
        ASSERT_EQ(levels.size(), 200u);
        EXPECT_EQ(levels, mockWaveform(clip(bpm), axis));
        const double floor = bpm ? 0.03 : 0.02;
        // Inside the sound (bars 20 to 180) nothing drops below the floor; no level passes 1.
        for (std::size_t i = 20; i < 180; ++i) EXPECT_GE(levels[i], floor - 1e-12) << i;
        for (const double level : levels) EXPECT_LE(level, 1.0);
    }
}

TEST(PlaceholderWaveform, NoBarsNoLevels) {
    EXPECT_TRUE(mockWaveform(clip(120), wholeClip(0)).empty());
}

TEST(PlaceholderWaveform, ZeroDurationStaysFinite) {
    Recording r = clip(120);
    r.duration = 0;
    for (const double level : mockWaveform(r, axis)) EXPECT_TRUE(std::isfinite(level));
}

TEST(PlaceholderWaveform, SeedsAreInherited) {
    const QUuid source = QUuid::createUuid();
    const QUuid made = QUuid::createUuid();
    mockSeeds()[source] = 42;
    inheritMockSeed(made, source);
    EXPECT_EQ(mockSeeds().at(made), 42);
    // A source without a seed takes away the seed that made already had, so only source is left to
    // erase.
    inheritMockSeed(made, QUuid::createUuid());
    EXPECT_FALSE(mockSeeds().contains(made));
    mockSeeds().erase(source);
}

TEST(PlaceholderWaveform, TheSeedChangesTheShape) {
    Recording r = clip(std::nullopt);
    const auto unseeded = mockWaveform(r, axis);
    mockSeeds()[r.id] = 7;
    EXPECT_NE(mockWaveform(r, axis), unseeded);
    mockSeeds().erase(r.id);
}

}  // namespace
}  // namespace kiv
