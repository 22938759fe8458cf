/*
 * Computes bar heights from sines and a hash of bar index and clip seed, so the same clip, axis
 * and seed give the same picture again. mockWaveform turns the silence fractions into bar
 * positions once, then takes a beat-shaped level for each bar if the clip has a positive bpm and a
 * phrase-shaped one otherwise. The seeds sit in one shared map, which inheritMockSeed updates and
 * seedOf reads.
 */
#include "library/placeholder_waveform.h"

#include "library/recording.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kiv {

namespace {

double frac(double v) { return v - std::floor(v); }
double hash(double a, double b) { return frac(std::sin(12.9898 * a + 78.233 * b) * 43758.5453); }

// A clip without an entry gets the sum of the character codes of its identifier, which stays the
// same between launches and is not stored in the map.
std::int64_t seedOf(const QUuid& id) {
    const auto found = mockSeeds().find(id);
    if (found != mockSeeds().end()) return found->second;
    std::int64_t sum = 0;
    for (const QChar c : id.toString(QUuid::WithoutBraces).toUpper()) sum += c.unicode();
    return sum;
}

// A value that can be held in a 64-bit integer, for the rounding of bar positions.
bool representable(double v) {
    return std::isfinite(v) && std::abs(v) < static_cast<double>(std::numeric_limits<std::int64_t>::max() / 2);
}

struct Bars {
    double n;     // bar count
    double s;     // seed
    double seed;  // seed as the hash's second argument
    double h;     // bar where sound starts
    double e;     // bar where sound ends
};

double beforeSound(double x, double s) {
    return 0.55 * std::abs(std::sin(0.16 * x + s)) + 0.3 * std::abs(std::sin(1.3 * s + 0.047 * x)) +
           0.15 * std::abs(std::sin(2.1 * s + 0.9 * x));
}

// Phrases switch between full strength and about 0.1 to 0.2 of it. Before the sound the ramp turns
// negative, so the 0.02 floor shows; over the last three bars the level fades, down to a factor of
// 0.08.
double levelWithoutTempo(const Bars& g, double x) {
    const double u = x / g.n;
    const double tail = g.e - x;
    const double t = 0.7 * std::sin(1.7 * g.s + 9.7 * u) + std::sin(23 * u + g.s) > -0.25
                         ? 1.0
                         : 0.1 + 0.1 * hash(x, g.seed + 5);
    const double body = 0.04 * hash(x, g.seed) +
                        t * (0.12 + 0.55 * (0.3 + 0.7 * std::abs(std::sin(0.95 * x + g.s))) *
                                        (0.75 + 0.25 * std::sin(5.3 * u + g.s)));
    const double ramp = std::min((x - g.h + 1) * 0.5, 1.0);
    const double env = tail / 3 >= 0.08 ? std::min(tail / 3, 1.0) : 0.08;
    return std::max(std::min((env * ramp) * body, 1.0), 0.02);
}

double levelWithTempo(const Bars& g, double x, const Recording& clip, const WaveAxis& axis) {
    if (x < g.h - 0.5) return beforeSound(x, g.s);
    // Beat length in bars: 120 bpm in a 10 s clip over 200 bars at scale 1 gives 0.5 / 10 * 200 =
    // 10.
    const double beat = axis.scale * (60 / static_cast<double>(*clip.bpm) / clip.duration * g.n);
    const double k = std::floor((x - g.h + 0.5) / beat);
    // Checked before the casts and llround below, whose results are not defined for NaN or values
    // outside the integer range.
    if (!(beat > 0) || !representable(k) || !representable(g.h + (k + 1) * beat)) return beforeSound(x, g.s);
    const auto i = static_cast<std::int64_t>(x);
    // Finds the last beat whose rounded bar is not after this one. With h = 0 and beats 2.5 bars
    // apart, beat 1 rounds to bar 3, so bar 2 starts from k = 1 but ends with b = 0.
    auto b = static_cast<std::int64_t>(k) + 1;
    if (i < std::llround(g.h + (k + 1) * beat)) b = static_cast<std::int64_t>(k);
    if (i < std::llround(g.h + static_cast<double>(b) * beat)) b -= 1;
    if (b < 0) return beforeSound(x, g.s);

    const double u = x / g.n;
    const double p = static_cast<double>(std::llround(g.h + static_cast<double>(b) * beat));
    const double dist = x - p;
    // Beats 0 to 3 of a group of four weigh 0.2, 0.13, 0.17 and 0.13, and the accent decays until
    // the next beat.
    const double accent = b % 4 == 0 ? 0.2 : (b % 4 == 2 ? 0.17 : 0.13);
    const double total = 0.56 + 0.07 * std::sin(6.3 * u + g.s) + 0.035 * std::sin(2.3 * g.s + 15.1 * u) +
                         (0.85 + 0.3 * hash(static_cast<double>(b), g.seed + 3)) * accent *
                             std::exp(-3.5 * dist / beat) +
                         0.05 * (hash(x, g.seed) - 0.5);
    const double ramp = std::min((x - g.h + 1) / 2.5, 1.0);
    const double tail = g.e - x;
    const double env = tail / 6 >= 0.08 ? std::min(tail / 6, 1.0) : 0.08;
    return std::max(std::min(env * (ramp * total), 1.0), 0.03);
}

}  // namespace

std::map<QUuid, std::int64_t>& mockSeeds() {
    static std::map<QUuid, std::int64_t> seeds;
    return seeds;
}

void inheritMockSeed(const QUuid& newClip, const QUuid& sourceClip) {
    const auto found = mockSeeds().find(sourceClip);
    if (found == mockSeeds().end()) {
        mockSeeds().erase(newClip);
    } else {
        // Inserting into a std::map leaves its iterators valid, so found can still be read here.
        mockSeeds()[newClip] = found->second;
    }
}

std::vector<double> mockWaveform(const Recording& clip, const WaveAxis& axis) {
    const std::int64_t count = axis.geometry.count;
    if (count <= 0) return {};
    const auto n = static_cast<double>(count);
    const auto seed = static_cast<double>(seedOf(clip.id));
    // With origin 0, scale 1 and 200 bars, silence of 0.1 at the start and 0.2 at the end puts the
    // sound between bars 20 and 160.
    const Bars bars{n, seed, seed, (clip.silenceStart - axis.origin) * axis.scale * n,
                    (1 - clip.silenceEnd - axis.origin) * axis.scale * n};
    const bool withTempo = clip.bpm && *clip.bpm > 0;
    std::vector<double> levels;
    levels.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        const auto x = static_cast<double>(i);
        levels.push_back(withTempo ? levelWithTempo(bars, x, clip, axis) : levelWithoutTempo(bars, x));
    }
    return levels;
}

}  // namespace kiv
