/*
 * Holds the beat search to a slow reference that can be read line by line. For each tempo the
 * reference averages the onset curve at points one beat apart, tries each starting phase, and
 * turns the best pair into a tempo and a first beat. Both searches run over seeded curves and must
 * agree exactly, so the order of additions and the handling of ties in the reference are part of
 * what is tested.
 */
#include "analysis/tempo_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace kiv {
namespace {

// The grid search one phase at a time, one position after another: what the search must give bit for
// bit however it spreads its sums.
TempoAnalysis::BeatPhase phaseByPhase(const std::vector<double>& positive, double hopSeconds, double rate, double centre,
                                      double width) {
    const auto length = static_cast<std::int64_t>(positive.size());
    const double end = static_cast<double>(length - 1);
    // Linear interpolation between neighbours: x = 2.25 gives three quarters of value 2 and one
    // quarter of value 3.
    const auto valueAt = [&](double x) {
        const auto f = static_cast<std::int64_t>(x);
        const double v0 = positive[static_cast<std::size_t>(f)];
        const double v1 = f + 1 < length ? positive[static_cast<std::size_t>(f + 1)] : 0.0;
        return v0 + (x - static_cast<double>(f)) * (v1 - v0);
    };
    bool found = false;
    double bestStrength = 0, bestTempo = centre, bestPhase = 0;
    // The extra 0.0001 keeps the top tempo in when repeated adding of 0.02 lands slightly above
    // it. A width of 0 tries the centre alone.
    for (double tempo = centre - width; tempo <= centre + width + 0.0001; tempo += 0.02) {
        // The beat length in hops: at 120 BPM and the hop used below, about 43.2.
        const double period = 60 / (hopSeconds * tempo);
        if (!(period > 0) || !std::isfinite(period)) continue;
        double tempoStrength = -1, tempoPhase = 0;
        bool anyPositions = false;
        for (std::int64_t q = 0; static_cast<double>(q) * 0.25 < period; ++q) {
            const double phase = static_cast<double>(q) * 0.25;
            double sum = 0;
            std::int64_t count = 0;
            // Each position is computed afresh from the phase, so rounding errors do not pile up
            // along the curve; adding the period step by step would give other bits.
            for (double x = phase; x < end; x = phase + static_cast<double>(count) * period) {
                sum += valueAt(x);
                ++count;
            }
            double strength = 0;
            if (count > 0) {
                strength = sum / static_cast<double>(count);
                anyPositions = true;
            } else if (anyPositions) {
                // A phase at or past the curve's end has no positions. It is passed over once an
                // earlier phase had some; if none had, its strength of 0 still beats the initial
                // -1.
                continue;
            }
            // Strictly greater here and for the tempo below: among equals the lowest phase and the
            // lowest tempo win.
            if (strength > tempoStrength) {
                tempoStrength = strength;
                tempoPhase = phase;
            }
        }
        if (!found || tempoStrength > bestStrength) {
            found = true;
            bestStrength = tempoStrength;
            bestTempo = tempo;
            bestPhase = tempoPhase;
        }
    }
    const double time = bestPhase * hopSeconds + hopSeconds / 2 + 512 / rate;
    const double period = 60 / bestTempo;
    double firstBeat = std::fmod(time, period);
    if (firstBeat < 0) firstBeat += period;
    // A beat just short of a full period is taken as slightly early instead: at 120 BPM, 0.49 s
    // becomes -0.01 s, so the result lies from -0.02 up to the period less 0.02.
    if (firstBeat >= period - 0.02) firstBeat -= period;
    return {bestTempo, firstBeat};
}

// Onset curves of noise, of pulses and of near-ties, long and short (shorter than a beat as well),
// searched around slow and fast centres, narrowly and not at all.
TEST(BeatPhase, IsTheSearchPhaseByPhase) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> uniform(0, 1);
    const double rate = 48000;
    const double hopSeconds = 2 * 278 / rate;
    struct Curve {
        const char* name;
        std::vector<double> values;
    };
    std::vector<Curve> curves;
    // A beat is about 84 hops at 61.3 BPM and 29 at 180, so lengths 2 and 9 are shorter than any
    // beat here and 40 is shorter only at the slower centres.
    for (const std::size_t length : {std::size_t{2}, std::size_t{9}, std::size_t{40}, std::size_t{700}, std::size_t{2600}}) {
        std::vector<double> noise(length), pulses(length, 0.0), flat(length, 0.25);
        for (double& v : noise) v = uniform(random);
        for (std::size_t i = 0; i < length; i += 43) pulses[i] = 1 + uniform(random);
        curves.push_back({"noise", noise});
        curves.push_back({"pulses", pulses});
        // On a flat curve all averages are exactly 0.25, so the result depends on the tie rule
        // alone: the first tempo tried, at phase 0.
        curves.push_back({"flat", flat});
    }
    for (const Curve& curve : curves) {
        for (const double centre : {61.3, 100.0, 139.7, 180.0}) {
            for (const double width : {0.0, 0.6}) {
                SCOPED_TRACE(std::string(curve.name) + " of " + std::to_string(curve.values.size()) + " around " +
                             std::to_string(centre) + " ± " + std::to_string(width));
                const auto expected = phaseByPhase(curve.values, hopSeconds, rate, centre, width);
                const auto found = TempoAnalysis::beatPhase(curve.values, hopSeconds, rate, centre, width);
                // Exact comparison on purpose: a last-bit difference in a sum can tip a near-tie
                // to quite another phase.
                EXPECT_EQ(found.tempo, expected.tempo);
                EXPECT_EQ(found.firstBeat, expected.firstBeat);
            }
        }
    }
}

}  // namespace
}  // namespace kiv
