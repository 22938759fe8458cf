#include "analysis/chord_tempo.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kiv;
using namespace kiv::ChordAnalysis;

namespace {

constexpr double hop = 512.0 / 22050.0;

// Frame log-probabilities of a chord that changes every `barSeconds`, starting at `offset` seconds.
std::vector<float> changingChords(std::int64_t frames, double barSeconds, double offset) {
    std::vector<float> P(std::size_t(frames) * 84);
    for (std::int64_t f = 0; f < frames; ++f) {
        const double t = double(f) * hop - offset;
        const int chord = t < 0 ? 0 : (int(std::floor(t / barSeconds)) % 4 + 1) * 5 % 12;
        for (int c = 0; c < 84; ++c) P[std::size_t(f * 84 + c)] = std::log(0.05f / 83);
        P[std::size_t(f * 84 + chord)] = std::log(0.95f);
    }
    return P;
}

}  // namespace

TEST(TempoFromChords, TooFewFramesGiveNone) {
    const std::vector<float> P(32 * 84, std::log(1.0f / 84));
    EXPECT_EQ(tempoFromChords(P, 32, {}, 0, true), std::nullopt);
}

TEST(TempoFromChords, FindsTheBarsOfChordChanges) {
    // Chords changing every 2 s from 0.5 s on, no onsets (no samples): 120 BPM, a bar line at 0.5 s.
    const std::int64_t frames = 1000;
    const std::vector<float> P = changingChords(frames, 2.0, 0.5);
    const auto result = tempoFromChords(P, frames, {}, 0, true);
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->tempo);
    EXPECT_EQ(*result->tempo, 120.0);
    EXPECT_EQ(result->bpm, 120);
    ASSERT_TRUE(result->firstBeat);
    // 0.5 s is a whole beat after a beat at 0: either end of the beat is right.
    EXPECT_LT(std::min(*result->firstBeat, 0.5 - *result->firstBeat), 0.03);
    EXPECT_EQ(result->alternate, std::nullopt);
}

TEST(TempoFromChords, FramesPastThirtySecondsDoNotCount) {
    const std::int64_t frames = 1600;
    std::vector<float> P = changingChords(frames, 2.0, 0.5);
    const auto first = tempoFromChords(P, frames, {}, 0, true);
    // Scramble everything after frame 1291.
    for (std::int64_t f = 1291; f < frames; ++f)
        for (int c = 0; c < 84; ++c) P[std::size_t(f * 84 + c)] = c == f % 84 ? std::log(0.9f) : std::log(0.1f / 83);
    EXPECT_EQ(tempoFromChords(P, frames, {}, 0, true), first);
}

TEST(TempoFromChords, LoopBonusOnlyForAWholePiece) {
    // Chords changing every 1.5 s (160 BPM bars); an 8 s loop favours 120 or 60 BPM with its bonus,
    // and "no loop" turns the bonus off.
    const std::int64_t frames = 345;  // 8 s
    const std::vector<float> P = changingChords(frames, 1.5, 0);
    const auto free = tempoFromChords(P, frames, {}, 8.0, true);
    const auto loop = tempoFromChords(P, frames, {}, 8.0, false);
    ASSERT_TRUE(free && loop);
    const double bars = *loop->tempo * 8.0 / 240;
    EXPECT_TRUE(std::abs(bars - std::round(bars)) / std::round(bars) <= 0.015 &&
                (std::round(bars) == 1 || std::round(bars) == 2 || std::round(bars) == 4 || std::round(bars) == 8))
        << *loop->tempo;
    EXPECT_NE(free->tempo, loop->tempo);
}
