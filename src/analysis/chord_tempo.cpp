/*
 * Estimates tempo, first beat and bar phase from where the chords change. tempoFromChords turns
 * the frame probabilities into a curve of change, then tries tempos from 55 to 200 BPM in steps of
 * a half. For each it adds up how well a bar or half-bar grid lands on the changes, how well the
 * audio's onsets support the tempo, a prior, and a bonus when the loop comes out as a whole number
 * of bars. The best total wins, and the phase of its grid places the beats.
 */
#include "analysis/chord_tempo.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace kiv::ChordAnalysis {

namespace {

constexpr int classCount = 84;
constexpr double hopSeconds = 512.0 / 22050.0;
constexpr std::int64_t maxFrames = 1291;      // 29.98 s
constexpr std::size_t maxSamples = 661500;    // 30 s
constexpr int window = 8;                     // frames each side of a change
constexpr std::array<double, 6> loopBarCounts{1, 2, 4, 8, 16, 32};

struct GridScore {
    // Stays at this finite floor when no phase puts two grid lines on the curve, so the total can
    // still be compared.
    double z = -9.0;
    double phase = 0;
};

// One minus the cosine similarity of the summed probabilities of the eight frames before and the
// eight frames from each frame on.
std::vector<double> changeCurve(std::span<const float> P, std::int64_t n) {
    std::vector<double> p(std::size_t(n) * classCount);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = double(std::exp(P[i]));
    std::vector<double> novelty(std::size_t(n), 0.0);
    // Frames without a full window on both sides keep a novelty of 0, and those zeros count in the
    // mean and deviation.
    for (std::int64_t f = window; f < n - window; ++f) {
        std::array<double, classCount> a{}, b{};
        for (int j = 0; j < window; ++j)
            for (int c = 0; c < classCount; ++c) {
                a[std::size_t(c)] += p[std::size_t((f - window + j) * classCount + c)];
                b[std::size_t(c)] += p[std::size_t((f + j) * classCount + c)];
            }
        double ab = 0, aa = 0, bb = 0;
        for (int c = 0; c < classCount; ++c) {
            ab += a[std::size_t(c)] * b[std::size_t(c)];
            aa += a[std::size_t(c)] * a[std::size_t(c)];
            bb += b[std::size_t(c)] * b[std::size_t(c)];
        }
        // Near 0 when the chords stay the same, near 1 when the two sides share no class. The
        // small term avoids dividing by zero.
        novelty[std::size_t(f)] = 1 - ab / (std::sqrt(aa * bb) + 1e-9);
    }
    return novelty;
}

GridScore gridScore(const std::vector<double>& novelty, double period, double mean, double sd) {
    const auto n = std::int64_t(novelty.size());
    GridScore best;
    for (double phase = 0; phase < period; phase += 0.5) {
        if (!(phase < double(n - 1))) break;
        double sum = 0;
        std::int64_t count = 0;
        for (double x = phase; x < double(n - 1); x += period) {
            // x keeps its fraction and only the lookup is rounded, so a fractional period does not
            // drift. The best of three neighbouring frames counts, which forgives a change one
            // frame off the grid.
            const auto c = std::int64_t(std::round(x));
            double m = -std::numeric_limits<double>::infinity();
            for (std::int64_t j = std::max<std::int64_t>(c - 1, 0); j <= std::min(c + 1, n - 1); ++j)
                m = std::max(m, novelty[std::size_t(j)]);
            sum += m;
            ++count;
        }
        // A single line resting on one strong change would look like a perfect grid.
        if (count < 2) continue;
        const double z = (sum / double(count) - mean) / sd;
        if (z > best.z) best = {z, phase};
    }
    return best;
}

double priorTerm(double t) {
    const double v = t > 50 ? (std::min(t, 200.0) - 50) / 5 : 0;
    // The prior is interpolated between points 5 BPM apart: 92 BPM gives v = 8.4, so 0.6 of entry
    // 8 and 0.4 of entry 9. The cap at 29 keeps k + 1 at 30; 200 BPM then takes entry 30 in full.
    const auto k = std::min<std::int64_t>(std::int64_t(std::trunc(v)), 29);
    const double w = v - double(k);
    return std::log((1 - w) * TempoAnalysis::tempoPrior[std::size_t(k)] + w * TempoAnalysis::tempoPrior[std::size_t(k + 1)] + 0.001);
}

bool earnsLoopBonus(double t, double loopSeconds) {
    // Bars of four beats: an 8 s loop at 120 BPM is 4 bars. At 121.5 BPM it is 4.05, within 1.5 %;
    // at 122 it is 4.07 and earns nothing.
    const double bars = t * loopSeconds / 240;
    return std::any_of(loopBarCounts.begin(), loopBarCounts.end(), [&](double L) { return std::abs(bars - L) / L <= 0.015; });
}

}  // namespace

std::optional<TempoAnalysis::Result> tempoFromChords(std::span<const float> P, std::int64_t frames,
                                                     std::span<const float> samples, double loopSeconds, bool noLoop) {
    // 33 frames leave 17 that have a full window on both sides.
    if (frames < 33) return std::nullopt;
    const std::int64_t n = std::min(frames, maxFrames);
    const std::vector<double> novelty = changeCurve(P, n);
    double mean = 0;
    for (const double v : novelty) mean += v;
    mean /= double(n);
    double variance = 0;
    for (const double v : novelty) variance += (v - mean) * (v - mean);
    // The added term keeps the scores finite when the curve is flat.
    const double sd = std::sqrt(variance / double(n)) + 1e-9;

    const std::optional<TempoAnalysis::Onsets> onsets =
        TempoAnalysis::onsets(samples.first(std::min(samples.size(), maxSamples)), 22050);

    double bestTotal = -std::numeric_limits<double>::infinity();
    double bestTempo = 0, bestPhase = 0;
    for (int step = 0;; ++step) {
        const double t = 55.0 + 0.5 * step;
        if (!(t <= 200.0001)) break;
        GridScore grid = gridScore(novelty, (240 / t) / hopSeconds, mean, sd);
        const GridScore half = gridScore(novelty, (120 / t) / hopSeconds, mean, sd);
        // The half-bar grid has to win by more than 0.3 deviations, and it carries that penalty
        // into the total.
        if (half.z - 0.3 > grid.z) grid = {half.z - 0.3, half.phase};

        // Missing onsets or a tiny score cost about -6.9 instead of minus infinity, so the other
        // terms can still decide.
        double onsetTerm = std::log(0.001);
        if (onsets) {
            const double s = TempoAnalysis::score(onsets->autocorrelation, onsets->maxLag, onsets->hopSeconds, t);
            if (s > 0.001) onsetTerm = std::log(s);
        }
        double total = grid.z + onsetTerm + priorTerm(t);
        if (!noLoop && earnsLoopBonus(t, loopSeconds)) total += 3.0;
        // The strict comparison gives a tie to the slower tempo.
        if (total > bestTotal) {
            bestTotal = total;
            bestTempo = t;
            bestPhase = grid.phase;
        }
    }
    if (bestTempo <= 0) return std::nullopt;

    const double beat = 60 / bestTempo;
    const double s = bestPhase * hopSeconds;
    // The grid's phase marks a chord change, taken as a bar line. At 120 BPM a phase of 60 frames
    // is 1.393 s, so the first beat is at 0.393 s and k is 2: the bar starts two beats later, as
    // halfBarGrid expects.
    const double firstBeat = std::fmod(s, beat);
    const auto k = std::int64_t(std::round((s - firstBeat) / beat));
    TempoAnalysis::Result result;
    result.bpm = std::int64_t(std::round(bestTempo));
    result.tempo = bestTempo;
    result.firstBeat = firstBeat;
    result.barPhase = ((k % 4) + 4) % 4;
    return result;
}

}  // namespace kiv::ChordAnalysis
