/*
 * Finds keys by correlation: what was heard is rotated so that each candidate tonic comes first,
 * and pearson compares it with fixed profiles. keyScores does this for chord probabilities and
 * chroma together and sorts the 24 results; chooseKey and matchLabel depend on that order, since
 * they take the first entry as the best. isTonal and keyFromNotes stand apart: one judges whether
 * the chord model is confident for long enough, the other finds a key from note activity alone.
 * The functions share no state beyond the constant tables.
 */
#include "analysis/key_analysis.h"

#include "analysis/key_names.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kiv::ChordAnalysis {

namespace {

// Both counts are seven rows of 12: chord qualities by root for the model's classes, octaves by
// pitch class for the spectrum.
constexpr int classCount = 84;
constexpr int noteRows = 84;
constexpr double hopSeconds = 512.0 / 22050.0;

// Weight of each pitch class, counted in semitones from the tonic. The thirds tell the modes
// apart: index 4 outweighs index 3 here (4.63 against 2.63), and the minor profile turns that
// round (2.90 against 4.39).
constexpr std::array<float, 12> majorKeyProfile{5.2397f, 2.75274f, 3.9723f,   2.62759f, 4.63389f, 3.29236f,
                                                2.74393f, 4.79541f, 2.68627f, 3.82904f, 2.66013f, 4.0053f};
constexpr std::array<float, 12> minorKeyProfile{5.06277f, 2.60583f, 4.11044f, 4.38982f, 2.90219f, 3.9238f,
                                                2.72951f, 5.30717f, 3.29827f, 2.79885f, 3.90098f, 2.86268f};

// How often each chord (quality row, root relative to the tonic) is heard in a major or minor key.
constexpr std::array<float, classCount> majorChordProfile{
    0.23089f, 0.00643f, 0.02249f, 0.00241f, 0.01343f, 0.07639f, 0.00147f, 0.09799f, 0.00503f, 0.01476f, 0.00758f, 0.00204f,
    0.02008f, 0.00157f, 0.0384f,  0.00056f, 0.04417f, 0.00632f, 0.00109f, 0.01794f, 0.00071f, 0.09218f, 0.00039f, 0.00853f,
    0.0081f,  0.00067f, 0.00582f, 0.00014f, 0.00482f, 0.00133f, 0.00015f, 0.00715f, 0.00026f, 0.00179f, 0.00015f, 0.00126f,
    0.06617f, 0.0019f,  0.00165f, 0.00198f, 0.00061f, 0.06472f, 0.00027f, 0.00292f, 0.00664f, 0.00121f, 0.00289f, 0.0001f,
    0.00417f, 0.00022f, 0.02216f, 0.0001f,  0.01859f, 0.00305f, 0.00032f, 0.01076f, 0.00016f, 0.03649f, 0.0002f,  0.00129f,
    0.00029f, 0.00136f, 0.00011f, 0.00024f, 0.0007f,  0.00016f, 0.00076f, 0.00013f, 0.00045f, 0.00054f, 0.00007f, 0.00054f,
    0.00011f, 0.00014f, 0.00015f, 0.00001f, 0.00014f, 0.00004f, 0.00009f, 0.00006f, 0.00002f, 0.00073f, 0.00002f, 0.00008f};
// The largest weight moves from the tonic chord of the first quality row in major (0.231) to the
// tonic chord of the second row here (0.203).
constexpr std::array<float, classCount> minorChordProfile{
    0.05431f, 0.0052f,  0.00502f, 0.07024f, 0.00063f, 0.04016f, 0.00103f, 0.02958f, 0.06431f, 0.0012f,  0.07151f, 0.00308f,
    0.20257f, 0.00072f, 0.01523f, 0.00171f, 0.00411f, 0.04391f, 0.00058f, 0.06903f, 0.00306f, 0.005f,   0.00369f, 0.00275f,
    0.00877f, 0.00038f, 0.00204f, 0.00145f, 0.00011f, 0.00376f, 0.00056f, 0.01838f, 0.0012f,  0.00068f, 0.00267f, 0.00034f,
    0.00572f, 0.00486f, 0.0007f,  0.02234f, 0.00012f, 0.00171f, 0.00074f, 0.00158f, 0.07826f, 0.00014f, 0.00358f, 0.00032f,
    0.06021f, 0.00058f, 0.00504f, 0.00063f, 0.00054f, 0.03416f, 0.00019f, 0.02703f, 0.00064f, 0.00176f, 0.00217f, 0.00018f,
    0.00042f, 0.00045f, 0.00119f, 0.00022f, 0.0009f,  0.00009f, 0.00026f, 0.0006f,  0.00044f, 0.00054f, 0.00004f, 0.00163f,
    0.00017f, 0.00002f, 0.00023f, 0.00002f, 0.00008f, 0.00011f, 0.00002f, 0.00015f, 0.00004f, 0.00019f, 0.00003f, 0.00004f};

// The sum of the spectrum over its notes at every frame.
std::vector<float> frameEnergy(std::span<const float> S, std::int64_t frames) {
    std::vector<float> E(std::size_t(std::max<std::int64_t>(frames, 0)), 0.0f);
    for (int r = 0; r < noteRows; ++r) {
        const float* row = S.data() + std::size_t(r) * std::size_t(frames);
        for (std::int64_t f = 0; f < frames; ++f) E[std::size_t(f)] += row[f];
    }
    return E;
}

// Brings the tonic to index 0 of each row of 12: with tonic 7, out[0] is values[7] and out[5] is
// values[0]. Chord classes stay in their quality row, so the same code serves 12 chroma values and
// 84 chord classes.
template <std::size_t N>
std::array<float, N> rotated(const std::array<float, N>& values, int tonic) {
    std::array<float, N> out{};
    for (std::size_t q = 0; q < N / 12; ++q)
        for (std::size_t r = 0; r < 12; ++r) out[12 * q + r] = values[12 * q + (r + std::size_t(tonic)) % 12];
    return out;
}

}  // namespace

QString keyNameOf(const Key& key) { return keyName(key.tonic, key.minor); }

// The result lies in −1...1 apart from rounding, whatever the positive scale or the offset of the
// inputs, so sums and averages can be compared with the profiles as they are. Of unequal lengths
// the shorter counts, and empty input gives 0.
float pearson(std::span<const float> x, std::span<const float> y) {
    const std::size_t n = std::min(x.size(), y.size());
    if (n == 0) return 0;
    float mx = 0, my = 0;
    for (std::size_t i = 0; i < n; ++i) {
        mx += x[i];
        my += y[i];
    }
    mx /= float(n);
    my /= float(n);
    float cov = 0, vx = 0, vy = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const float dx = x[i] - mx, dy = y[i] - my;
        cov += dx * dy;
        vx += dx * dx;
        vy += dy * dy;
    }
    // A constant input has no variance; the floor keeps the division from giving NaN.
    return cov / std::max(std::sqrt(vx * vy), 1e-12f);
}

bool isTonal(std::span<const float> P, std::span<const float> S, std::int64_t frames) {
    if (frames <= 0) return false;
    const std::vector<float> E = frameEnergy(S, frames);
    // Frames at or below 5% of the loudest are left out, so pauses do not count against the model.
    // In full silence the threshold is 0 and no frame exceeds it, which ends in false.
    const float threshold = 0.05f * *std::max_element(E.begin(), E.end());
    std::int64_t active = 0, confident = 0;
    for (std::int64_t f = 0; f < frames; ++f) {
        if (!(E[std::size_t(f)] > threshold)) continue;
        ++active;
        const float* row = P.data() + f * classCount;
        // P holds logarithms, hence the exp before comparing with a probability.
        if (std::exp(*std::max_element(row, row + classCount)) >= 0.45f) ++confident;
    }
    // Half of the active frames must be confident, and those must add up to 4 s: at about 23.2 ms
    // a frame, 173 frames. Testing active first keeps 0 / 0 out.
    return active > 0 && double(confident) / double(active) >= 0.5 && double(confident) * hopSeconds >= 4.0;
}

std::optional<KeyScores> keyScores(std::span<const float> P, std::span<const float> S, std::int64_t frames) {
    if (frames <= 0) return std::nullopt;
    const std::vector<float> E = frameEnergy(S, frames);
    float T = 0;
    for (const float e : E) T += e;
    // Written as a negation so that a NaN sum is refused along with zero; T is the divisor below.
    if (!(T > 0)) return std::nullopt;

    std::array<float, classCount> W{};
    for (std::int64_t f = 0; f < frames; ++f) {
        // The shares add up to 1, so W becomes the loudness-weighted mean probability of each
        // chord class.
        const float share = E[std::size_t(f)] / T;
        const float* row = P.data() + f * classCount;
        for (int c = 0; c < classCount; ++c) W[std::size_t(c)] += std::exp(row[c]) * share;
    }

    float m = 1e-9f;
    for (const float v : S) m = std::max(m, v);
    std::array<float, 12> chroma{};
    // Starts at row 24 to skip the two lowest octaves. Levels are taken relative to the loudest
    // cell and compressed, so that a few loud notes do not decide alone: the loudest adds ln 101 ≈
    // 4.6, one at a hundredth of it still ln 2 ≈ 0.69.
    for (int r = 24; r < noteRows; ++r) {
        const float* row = S.data() + std::size_t(r) * std::size_t(frames);
        float sum = 0;
        for (std::int64_t f = 0; f < frames; ++f) sum += std::log1p(100.0f * row[f] / m);
        chroma[std::size_t(r % 12)] += sum / float(frames);
    }

    KeyScores scores;
    for (const bool minor : {false, true}) {
        const auto& chordProfile = minor ? minorChordProfile : majorChordProfile;
        const auto& keyProfile = minor ? minorKeyProfile : majorKeyProfile;
        for (int t = 0; t < 12; ++t) {
            // Two correlations of equal weight, so a score runs from about −2 to 2. The margins of
            // 0.05 in chooseKey and 0.5 in matchLabel are on this scale.
            const float score = pearson(rotated(W, t), chordProfile) + pearson(rotated(chroma, t), keyProfile);
            scores.push_back({{t, minor}, score});
        }
    }
    std::stable_sort(scores.begin(), scores.end(), [](const KeyScore& a, const KeyScore& b) { return a.score > b.score; });
    return scores;
}

// scores must be sorted and not empty. A match overrides the best key, which then becomes the
// alternative. Without a match, or when it agrees with the best, the runner-up is offered if it
// trails by less than 0.05, as with 1.42 against 1.39.
KeyChoice chooseKey(const KeyScores& scores, const std::optional<Key>& match) {
    const KeyScore& best = scores[0];
    std::optional<Key> candidate;
    if (scores.size() > 1 && best.score - scores[1].score < 0.05f) candidate = scores[1].key;
    KeyChoice choice;
    choice.key = match.value_or(best.key);
    choice.alternative = choice.key != best.key ? std::optional<Key>(best.key) : candidate;
    return choice;
}

std::optional<Key> matchLabel(const KeyScores& scores, const QString& label, bool eitherMode) {
    if (scores.empty()) return std::nullopt;
    // The label has to equal the spelling of keyNameOf exactly: D♯ minor finds nothing, because
    // that key is called E♭ minor.
    const auto named = std::find_if(scores.begin(), scores.end(), [&](const KeyScore& s) { return keyNameOf(s.key) == label; });
    if (named == scores.end()) return std::nullopt;
    KeyScore decider = *named;
    // In sorted scores the first entry with this tonic is its better mode, and named itself has
    // the tonic, so the search cannot fail. A label of A minor gives A major when that scores
    // higher.
    if (eitherMode)
        decider = *std::find_if(scores.begin(), scores.end(), [&](const KeyScore& s) { return s.key.tonic == named->key.tonic; });
    if (scores[0].score - decider.score > 0.5f) return std::nullopt;
    return Key{named->key.tonic, decider.key.minor};
}

std::optional<Key> keyFromNotes(std::span<const float> activity, std::int64_t frames) {
    constexpr int keys = 88;
    if (frames <= 0) return std::nullopt;
    std::array<float, 12> chroma{};
    std::int64_t active = 0;
    for (std::int64_t f = 0; f < frames; ++f) {
        bool any = false;
        for (int k = 0; k < keys; ++k) {
            const float a = activity[std::size_t(f * keys + k)];
            // Key 0 is MIDI note 21, an A: (0 + 21) % 12 = 9. Activity up to 0.3 stays out of the
            // chroma, while a frame counts as active only when some key passes the stricter 0.5.
            if (a > 0.3f) chroma[std::size_t((k + 21) % 12)] += a;
            any = any || a > 0.5f;
        }
        if (any) ++active;
    }
    // With under a fifth of the frames active there is no key, however well the chroma would fit.
    if (double(active) / double(frames) < 0.2) return std::nullopt;

    std::optional<Key> best;
    float bestR = -INFINITY;
    for (const bool minor : {false, true}) {
        for (int t = 0; t < 12; ++t) {
            const float r = pearson(rotated(chroma, t), minor ? minorKeyProfile : majorKeyProfile);
            // The strict comparison lets a tie keep the earlier key, so major goes before minor.
            if (r > bestR) {
                bestR = r;
                best = Key{t, minor};
            }
        }
    }
    // The best of 24 always exists, so a minimum fit is needed; an all-zero chroma correlates at 0
    // and ends as none.
    if (bestR >= 0.6f) return best;
    return std::nullopt;
}

}  // namespace kiv::ChordAnalysis
