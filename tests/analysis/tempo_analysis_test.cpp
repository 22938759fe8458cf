#include "analysis/tempo_analysis.h"

#include "support/test_audio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace kiv {
namespace {

using namespace TempoAnalysis;

constexpr int rate = 44100;

TEST(TempoAnalysis, ClickTrackAt120) {
    const auto clicks = test::clickTrack(120, 20, rate, 0.3, true);
    const auto beat = analyze(clicks, rate, std::nullopt, 20);
    ASSERT_TRUE(beat);
    EXPECT_EQ(beat->bpm, 120);
    EXPECT_NEAR(beat->tempo, 120, 0.6);
    EXPECT_FALSE(beat->alternate);
    // The click's onset lies at 0.3 s; the grid may sit up to a frame or two late on its attack.
    EXPECT_NEAR(beat->firstBeat, 0.3, 0.03);
}

TEST(TempoAnalysis, BarPhaseFollowsTheDownbeat) {
    for (int downbeat = 0; downbeat < 4; ++downbeat) {
        SCOPED_TRACE(downbeat);
        const auto music = test::barTrack(120, 20, rate, 0.3, downbeat);
        const auto beat = analyze(music, rate, std::nullopt, 20);
        ASSERT_TRUE(beat);
        EXPECT_EQ(beat->bpm, 120);
        EXPECT_NEAR(beat->firstBeat, 0.3, 0.03);
        EXPECT_EQ(beat->barPhase, downbeat);
    }
}

// A click track scores alike at its tempo and at half of it (every lag of the half is a lag of the
// tempo). Which the sweep finds first, the candidates and the prior then decide: up to 140 the
// clicks' own tempo wins; at 170 the half, 85, weighs about six times more and is the reading.
struct SweepCase {
    double clicks;
    std::int64_t bpm;
};
const SweepCase sweepCases[] = {{75, 75}, {90, 90}, {100, 100}, {128, 128}, {140, 140}, {170, 85}};

TEST(TempoAnalysis, ClickTracksAcrossTheSweep) {
    for (const SweepCase& c : sweepCases) {
        SCOPED_TRACE(c.clicks);
        const auto beat = analyze(test::clickTrack(c.clicks, 16, rate, 0.1), rate, std::nullopt, 16);
        ASSERT_TRUE(beat);
        EXPECT_EQ(beat->bpm, c.bpm);
    }
}

TEST(TempoAnalysis, TooShortOrSilentGivesNone) {
    EXPECT_FALSE(analyze(test::clickTrack(120, 1.9, rate), rate, std::nullopt, 1.9));
    EXPECT_FALSE(analyze(std::vector<float>(rate * 10, 0.0f), rate, std::nullopt, 10));
    EXPECT_FALSE(onsets(std::vector<float>(rate * 10, 0.0f), rate));
}

TEST(TempoAnalysis, NaNSamplesGiveNoNaN) {
    auto clicks = test::clickTrack(120, 10, rate, 0.2);
    clicks[5000] = NAN;
    clicks[9000] = INFINITY;
    const auto beat = analyze(clicks, rate, std::nullopt, 10);
    ASSERT_TRUE(beat);
    EXPECT_EQ(beat->bpm, 120);
    EXPECT_FALSE(std::isnan(beat->firstBeat));
}

TEST(TempoAnalysis, AStatedLabelOfWholeBarsIsTakenExactly) {
    // 7.5 s is exactly 4 bars at 128; the clicks themselves run at 100.
    const auto clicks = test::clickTrack(100, 7.5, rate, 0.1);
    const auto beat = analyze(clicks, rate, Hint{128, true}, 7.5);
    ASSERT_TRUE(beat);
    EXPECT_EQ(beat->tempo, 128);
    EXPECT_EQ(beat->bpm, 128);
    ASSERT_TRUE(beat->alternate);
    EXPECT_EQ(beat->alternate->bpm, 100);
}

TEST(TempoAnalysis, AGuessThatScoresPoorlyIsRejected) {
    const auto clicks = test::clickTrack(100, 10, rate, 0.1);
    const auto beat = analyze(clicks, rate, Hint{137, false}, 10);
    ASSERT_TRUE(beat);
    EXPECT_EQ(beat->bpm, 100);
}

TEST(TempoAnalysis, PriorWeights) {
    EXPECT_NEAR(priorWeight(62.5), 0.111, 1e-12);
    EXPECT_DOUBLE_EQ(priorWeight(240), 0.007);
    EXPECT_DOUBLE_EQ(priorWeight(120), 0.987);
    EXPECT_DOUBLE_EQ(priorWeight(40), 0.001);
}

TEST(TempoAnalysis, CenteredConvolution) {
    const std::vector<double> x{1, 2, 3, 4};
    const std::vector<double> g{1, 10, 100};
    // out[i] = x[i+1]·1 + x[i]·10 + x[i-1]·100
    EXPECT_EQ(centeredConvolution(x, g), (std::vector<double>{12, 123, 234, 340}));
    EXPECT_EQ(centeredConvolution(x, {}), x);
    EXPECT_TRUE(centeredConvolution({}, g).empty());
}

TEST(TempoAnalysis, ScoreAveragesTheMultiples) {
    // hopSeconds 0.1: 60 BPM is a lag of 10 frames; multiples 10, 20 fit under maxLag 25.
    std::vector<double> autocorrelation(26, 0.0);
    autocorrelation[10] = 0.8;
    autocorrelation[20] = 0.4;
    EXPECT_NEAR(score(autocorrelation, 25, 0.1, 60), 0.6, 1e-12);
    EXPECT_EQ(score(autocorrelation, 25, 0.1, 10), 0);  // lag 60 exceeds maxLag
}

TEST(BeatGrid, WidthZeroKeepsTheCentre) {
    std::vector<double> positive(1000, 0.0);
    for (std::size_t i = 7; i < positive.size(); i += 50) positive[i] = 1;
    const auto grid = beatPhase(positive, 0.01, 44100, 120, 0);
    EXPECT_EQ(grid.tempo, 120);
    EXPECT_NEAR(grid.firstBeat, 7 * 0.01 + 0.005 + 512.0 / 44100, 1e-9);
}

TEST(BeatGrid, AFirstBeatCloseToThePeriodWrapsBelowZero) {
    std::vector<double> positive(1000, 0.0);
    // Onsets at frame 47 + 50k: time 0.47 + 0.005 + 0.0116 is past 0.5 - 0.02.
    for (std::size_t i = 47; i < positive.size(); i += 50) positive[i] = 1;
    const auto grid = beatPhase(positive, 0.01, 44100, 120, 0);
    EXPECT_LT(grid.firstBeat, 0);
    EXPECT_GE(grid.firstBeat, -0.02);
}

TEST(BeatGrid, FewerThanEightBeatsGiveBarPhaseZero) {
    const auto clicks = test::clickTrack(120, 3.5, rate, 0.0, true);
    EXPECT_EQ(barPhase(clicks, {}, rate, 0.0058, 0.0, 0.5), 0);
    EXPECT_EQ(barPhase(std::vector<float>(rate * 10, 0.0f), {}, rate, 0.0058, 0.0, 0.5), 0);
}

TEST(BeatGrid, MagnitudeFrameCounts) {
    int frames = 0;
    const auto count = [&](std::span<const float> m) {
        EXPECT_EQ(m.size(), 513u);
        ++frames;
    };
    magnitudeFrames(std::vector<float>(1000, 0.1f), 1024, 256, true, count);
    EXPECT_EQ(frames, 1);
    frames = 0;
    magnitudeFrames(std::vector<float>(1024 + 256, 0.1f), 1024, 256, true, count);
    EXPECT_EQ(frames, 2);
}

TEST(BeatGrid, MagnitudesAreThePlainDft) {
    // A full-scale cosine on bin 8 of a 64-point Hann window: |X[8]| = 64 / 4 = 16.
    std::vector<float> cosine(64);
    for (std::size_t i = 0; i < cosine.size(); ++i) cosine[i] = static_cast<float>(std::cos(2 * M_PI * 8 * i / 64.0));
    std::vector<float> magnitudes;
    magnitudeFrames(cosine, 64, 64, false, [&](std::span<const float> m) { magnitudes.assign(m.begin(), m.end()); });
    ASSERT_EQ(magnitudes.size(), 32u);
    EXPECT_NEAR(magnitudes[8], 16, 1e-3);
    EXPECT_NEAR(magnitudes[7], 8, 1e-3);
    EXPECT_NEAR(magnitudes[0], 0, 1e-3);
}

// Only the low band of the spectrogram is kept, each value as the whole frame would have it.
TEST(TempoAnalysis, OnsetsKeepTheLowBandOfTheSpectrogram) {
    const auto music = test::barTrack(120, 10, rate, 0.3, 1);
    const auto o = onsets(music, rate);
    ASSERT_TRUE(o);
    EXPECT_EQ(lowBandTop(rate, 513), 4u);
    EXPECT_EQ(o->logs.bins, 5u);
    std::vector<float> expected;
    magnitudeFrames(music, 1024, 256, true, [&](std::span<const float> m) {
        for (std::size_t k = 0; k < 5; ++k) expected.push_back(std::log(1.0f + 100.0f * m[k]));
    });
    EXPECT_EQ(o->logs.values, expected);
}

// The autocorrelation is one inner product per lag, summed in order, whatever the lags share.
TEST(TempoAnalysis, AutocorrelationIsOneInnerProductPerLag) {
    for (const int length : {10, 16, 40}) {
        SCOPED_TRACE(length);
        const auto o = onsets(test::clickTrack(97, length, rate, 0.2), rate);
        ASSERT_TRUE(o);
        const double mean = std::accumulate(o->positive.begin(), o->positive.end(), 0.0) / static_cast<double>(o->positive.size());
        std::vector<double> centred;
        for (const double x : o->positive) centred.push_back(x - mean);
        std::vector<double> expected;
        for (std::int64_t lag = 0; lag <= o->maxLag; ++lag) {
            expected.push_back(std::inner_product(centred.begin() + lag, centred.end(), centred.begin(), 0.0));
        }
        const double zero = expected[0];
        for (double& a : expected) a /= zero;
        EXPECT_EQ(o->autocorrelation, expected);
    }
}

// The bar phase reads the same from the low band as from whole frames, and a second reading with
// the evidence kept from the first gives what a fresh one gives.
TEST(BeatGrid, BarPhaseFromTheLowBandAndFromKeptEvidence) {
    const auto music = test::barTrack(120, 20, rate, 0.3, 2);
    const auto o = onsets(music, rate);
    ASSERT_TRUE(o);
    Spectrogram whole;
    whole.bins = 513;
    magnitudeFrames(music, 1024, 256, true, [&](std::span<const float> m) {
        for (const float x : m) whole.values.push_back(std::log(1.0f + 100.0f * x));
    });
    const double frameSeconds = o->hopSeconds / 2;
    std::optional<BarEvidence> evidence;
    for (const double firstBeat : {0.3, 0.55, 0.8, 1.05}) {
        SCOPED_TRACE(firstBeat);
        const std::int64_t fresh = barPhase(music, whole, rate, frameSeconds, firstBeat, 0.5);
        EXPECT_EQ(barPhase(music, o->logs, rate, frameSeconds, firstBeat, 0.5), fresh);
        EXPECT_EQ(barPhase(music, o->logs, rate, frameSeconds, firstBeat, 0.5, evidence), fresh);
        EXPECT_TRUE(evidence);
    }
    EXPECT_EQ(barPhase(music, whole, rate, frameSeconds, 0.3, 0.5), 2);
}

TEST(TempoResult, FirstBeatsCountFromTheFile) {
    const Beat beat{120, 120.1, 0.25, 1, Beat::Alternate{60, 60.05, 0.75, 0}};
    const Result result = resultOf(beat, 2);
    EXPECT_EQ(result.bpm, 120);
    EXPECT_EQ(result.firstBeat, 2.25);
    ASSERT_TRUE(result.alternate);
    EXPECT_EQ(result.alternate->firstBeat, 2.75);
    EXPECT_EQ(resultOf(std::nullopt, 2), Result{});
}

}  // namespace
}  // namespace kiv
