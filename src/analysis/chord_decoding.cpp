/*
 * Turns the model's per-frame chord log-probabilities into timed chords. decodeChords averages the
 * frames of each two-beat segment, picks a class for it and joins equal neighbours into spans;
 * when too little of the grid is confident it tries one-beat segments at two alignments, and
 * returns nothing if those fail too. The spans of the chosen grid go through finishSpan, which
 * takes bass and voicing from the note activity, or the bass alone from the low spectrum energy
 * gathered while the spans were built.
 */
#include "analysis/chord_decoding.h"

#include <algorithm>
#include <cmath>

namespace kiv::ChordAnalysis {

namespace {

constexpr int classCount = 84;
constexpr double hopSeconds = 512.0 / 22050.0;
constexpr double weak = 0.35;

// Qualities 0, 2 and 3 have the major third in chordIntervals; the other four have the minor
// third.
bool majorFamily(int quality) { return quality == 0 || quality == 2 || quality == 3; }

// The mean is taken over logarithms, so its exp is a geometric mean and a few frames that rule a
// class out pull it down hard. Needs hi > lo, or it divides by zero; decodeOnGrid skips empty
// segments first.
std::array<float, classCount> segmentMean(std::span<const float> P, std::int64_t lo, std::int64_t hi) {
    std::array<float, classCount> mean{};
    for (std::int64_t f = lo; f < hi; ++f)
        for (int c = 0; c < classCount; ++c) mean[std::size_t(c)] += P[std::size_t(f * classCount + c)];
    for (float& v : mean) v /= float(hi - lo);
    return mean;
}

std::array<float, 12> bassProfile(std::span<const float> S, std::int64_t frames, std::int64_t lo, std::int64_t hi) {
    std::array<float, 12> bass{};
    for (int j = 0; j < 24; ++j) {
        const float* row = S.data() + std::size_t(j) * std::size_t(frames);
        float sum = 0;
        for (std::int64_t f = lo; f < hi; ++f) sum += row[f];
        bass[std::size_t(j % 12)] += sum;
    }
    return bass;
}

// The best class of a segment, preferring the plain triad on the same root when it is nearly as likely.
int bestClass(const std::array<float, classCount>& mean) {
    int best = int(std::max_element(mean.begin(), mean.end()) - mean.begin());
    // Class 43 (root 7, quality 3) falls back to 7, the major triad; class 67 (root 7, quality 5)
    // falls back to 19, the minor one.
    const int triad = best % 12 + 12 * (majorFamily(best / 12) ? 0 : 1);
    if (triad != best && mean[std::size_t(best)] - mean[std::size_t(triad)] < 0.15f) best = triad;
    return best;
}

// The summed probability of the classes that share this root and kind of third. Two qualities at
// 0.2 each are both weak, yet together their 0.4 passes the 0.35 limit.
float familyMass(const std::array<float, classCount>& mean, int chordClass) {
    const bool major = majorFamily(chordClass / 12);
    float sum = 0;
    for (int q = 0; q < 7; ++q)
        if (majorFamily(q) == major) sum += std::exp(mean[std::size_t(chordClass % 12 + 12 * q)]);
    return sum;
}

}  // namespace

const std::array<std::vector<int>, 7>& chordIntervals() {
    static const std::array<std::vector<int>, 7> intervals{{
        {0, 4, 7}, {0, 3, 7}, {0, 4, 7, 10}, {0, 4, 7, 11}, {0, 3, 7, 10}, {0, 3, 6}, {0, 3, 6, 10}}};
    return intervals;
}

std::vector<double> halfBarGrid(std::int64_t barPhase, double length, double tempo, double firstBeat) {
    const double beat = 60.0 / tempo;
    const double step = 2 * beat;
    // Steps back from a bar line to the last boundary at or before zero. At 120 BPM with barPhase
    // 1 and firstBeat 0.2, e goes from 0.7 to -0.3, and the grid is 0, 0.7, 1.7 and so on.
    double e = double(barPhase) * beat + firstBeat;
    while (e > 1e-6) e -= step;
    std::vector<double> grid;
    // The margin keeps a boundary that rounding puts just short of the end from adding a sliver of
    // a segment.
    const double limit = length - 1e-6;
    if (limit > e) {
        do {
            grid.push_back(std::max(e, 0.0));
            e += step;
        } while (e < limit);
    }
    grid.push_back(length);
    return grid;
}

namespace {

// The spans of one grid, and how much of it was decoded with confidence, counted in bars of the
// reading's tempo.
struct GridDecoding {
    std::vector<Span> spans;
    double confidentBars = 0;
    double segmentsPerBar = 2;
    std::size_t segments = 0;

    // Turns confident bars back into segments: 3 confident bars on a grid of 8 half-bar segments
    // give 2 × 3 / 8 = 0.75.
    double confidentShare() const { return segmentsPerBar * confidentBars / double(std::max<std::size_t>(segments, 1)); }
    // Confident segments cover at least two bars and about half of the grid.
    bool accepted() const { return confidentBars >= 2 && confidentShare() >= 0.5; }
};

GridDecoding decodeOnGrid(const DecodingInput& in, const std::vector<double>& G, double segmentsPerBar) {
    const std::size_t N = G.size();
    // Uses the reading's tempo for the finer grids too, so confidentBars means the same on each
    // grid.
    const double barLength = 4 * 60 / in.tempo;
    GridDecoding out;
    out.segmentsPerBar = segmentsPerBar;
    out.segments = N - 1;
    std::vector<Span>& spans = out.spans;
    // The initial 0 is never used as a chord: a weak segment is skipped while there are no spans.
    int previous = 0;

    for (std::size_t i = 0; i + 1 < N; ++i) {
        // Rounding both ends up makes neighbouring segments share no frame: a boundary at 1 s
        // falls at frame 43.07, so frame 43 goes to the left segment and 44 to the right.
        const std::int64_t lo = std::max<std::int64_t>(0, std::int64_t(std::ceil(G[i] / hopSeconds)));
        const std::int64_t hi = std::min<std::int64_t>(in.frames, std::int64_t(std::ceil(G[i + 1] / hopSeconds)));
        if (hi <= lo) continue;
        const std::array<float, classCount> mean = segmentMean(in.P, lo, hi);
        int best = bestClass(mean);
        const float p = std::exp(mean[std::size_t(best)]);
        if (p < weak) {
            if (spans.empty()) continue;
            // A weak segment continues the previous chord only if its own root and third are
            // doubtful as well and the previous class keeps some probability here. Otherwise it
            // keeps its own best class, without counting as confident.
            if (familyMass(mean, best) < weak && std::exp(mean[std::size_t(previous)]) >= 0.1f) best = previous;
        } else {
            out.confidentBars += (G[i + 1] - G[i]) / barLength;
        }
        previous = best;

        const std::array<float, 12> bass = bassProfile(in.S, in.frames, lo, hi);
        // The time check matters after a skipped segment: the same chord on the far side of the
        // gap starts a new span.
        if (!spans.empty() && spans.back().chordClass == best && std::abs(spans.back().end - G[i]) < 1e-6) {
            Span& last = spans.back();
            last.end = G[i + 1];
            last.frames += hi - lo;
            for (std::size_t j = 0; j < 12; ++j) last.bass[j] += bass[j];
        } else {
            spans.push_back({best, G[i], G[i + 1], bass, hi - lo});
        }
    }
    return out;
}

}  // namespace

std::vector<Decoded> decodeChords(const DecodingInput& in) {
    // Written as a negation so that a NaN tempo is turned away too.
    if (!(in.tempo > 0) || in.frames <= 0) return {};
    GridDecoding chosen = decodeOnGrid(in, halfBarGrid(in.barPhase, in.length, in.tempo, in.firstBeat), 2);
    if (!chosen.accepted()) {
        // A reading at half the real tempo, or with its beats on the off-beats, puts a chord change inside
        // every two-beat segment and nothing is confident. Segments of one beat of the reading, starting on
        // its beats or halfway between them, then follow the changes; the better of the two is kept.
        for (const std::int64_t shift : {0, 1}) {
            // Doubling both tempo and phase leaves the starting time where it was and halves the
            // step; shift then moves the grid by half a beat of the reading.
            GridDecoding finer = decodeOnGrid(in, halfBarGrid(2 * in.barPhase + shift, in.length, 2 * in.tempo, in.firstBeat), 4);
            if (finer.accepted() && (!chosen.accepted() || finer.confidentShare() > chosen.confidentShare())) chosen = std::move(finer);
        }
        if (!chosen.accepted()) return {};
    }
    std::vector<Decoded> decoded;
    decoded.reserve(chosen.spans.size());
    for (const Span& span : chosen.spans) decoded.push_back(finishSpan(span, in.activity));
    return decoded;
}

Decoded finishSpan(const Span& span, const NoteActivity::Activity* activity) {
    const int root = span.chordClass % 12;
    const std::vector<int>& tones = chordIntervals()[std::size_t(span.chordClass / 12)];
    Decoded d{span.chordClass, std::nullopt, span.start, span.end, std::nullopt};
    if (activity) {
        // With note activity at hand, the span's spectrum bass is not consulted.
        const auto means = NoteActivity::meanOver(activity->values, activity->frames, span.start, span.end);
        const NoteActivity::BassAndVoicing found = NoteActivity::bassAndVoicing(means, root, tones);
        if (found.bass != root) d.bass = found.bass;
        d.voicing = found.voicing;
        return d;
    }
    const int x = int(std::max_element(span.bass.begin(), span.bass.end()) - span.bass.begin());
    if (x == root) return d;
    // Without note activity an inversion needs a chord tone clearly louder than the root. For a C
    // major span, G at 3.0 against C at 1.9 passes (1.5 × 1.9 = 2.85); against C at 2.1 it does
    // not (3.15).
    const bool chordTone = std::any_of(tones.begin(), tones.end(), [&](int t) { return (root + t) % 12 == x; });
    // A span with no bass energy at all has no inversion to report.
    if (chordTone && span.bass[std::size_t(x)] > 0 && span.bass[std::size_t(x)] >= 1.5f * span.bass[std::size_t(root)]) d.bass = x;
    return d;
}

}  // namespace kiv::ChordAnalysis
