/*
 * Estimates the tempo, beat grid and bar phase of mono samples. Spectral flux is smoothed, thinned
 * to every second value, stripped of its local mean and autocorrelated; score() then reads that
 * autocorrelation at multiples of a beat, a sweep finds the best tempo, and its half and double
 * compete with it under the prior. analyze() adds the hint, the alternative reading and the bar
 * phase, while bpmOf() and bpmOfFlux() stop at the rounded tempo. All three run the flux through
 * fillFromFlux(), so a change there moves every result.
 */
#include "analysis/tempo_analysis.h"

#include "analysis/natural_logs.h"
#include "analysis/spectral_flux.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

namespace kiv::TempoAnalysis {

// Entry k belongs to 50 + 5k BPM, so the peak of 1.0 at entry 15 is 125 BPM.
const std::array<double, 31> tempoPrior = {
    0.001, 0.012, 0.053, 0.169, 0.34,  0.482, 0.668, 0.804, 0.876, 0.895, 0.869,
    0.8,   0.784, 0.872, 0.987, 1.0,   0.902, 0.785, 0.693, 0.607, 0.507, 0.398,
    0.294, 0.206, 0.14,  0.093, 0.061, 0.038, 0.023, 0.013, 0.007};

namespace {

constexpr double lowestTempo = 60.0;
// The small excess keeps 180 in the sweep even if adding 0.1 again and again lands a hair above
// it.
constexpr double highestTempo = 180.0001;
constexpr double sweepStep = 0.1;
constexpr double minimumScore = 0.15;
constexpr double gridWidth = 0.6;
constexpr double alternateRatio = 0.9;
constexpr double hintSeparation = 1.5;

// Thirteen taps with a standard deviation of two flux frames, cut off at three deviations.
// Dividing by their sum keeps the level of the curve.
std::vector<double> gaussianTaps() {
    std::vector<double> taps;
    for (int i = -6; i <= 6; ++i) {
        const double u = i * 0.5;
        taps.push_back(std::exp(-u * u / 2));
    }
    const double sum = std::accumulate(taps.begin(), taps.end(), 0.0);
    for (double& tap : taps) tap /= sum;
    return taps;
}

// The spectral flux (for each frame i >= 1, the sum over all 513 bins of the growth of
// ln(1 + 100 × magnitude) since frame i - 1, summed in bin order in 32 bits) and the low band of the
// log spectrogram, taken frame by frame: only the logs of the frames whose sums are under way are kept.
struct FluxFrames {
    std::vector<double> flux;
    Spectrogram lowBand;
};

FluxFrames spectralFlux(std::span<const float> samples, std::size_t hop, double rate) {
    constexpr std::size_t size = 1024;
    constexpr std::size_t bins = size / 2 + 1;
    // The max stops the unsigned subtraction from wrapping on input shorter than 1024 samples,
    // which counts as one frame and gives no flux. With a hop of 128, 1152 samples make two
    // frames.
    const std::size_t frames = (std::max(samples.size(), size) - size) / hop + 1;
    FluxFrames out;
    out.flux.reserve(frames - 1);
    out.lowBand.bins = lowBandTop(rate, bins) + 1;
    out.lowBand.values.reserve(frames * out.lowBand.bins);
    std::vector<float> logs(bins);
    SpectralFlux flux(bins);
    magnitudeFrames(samples, size, hop, true, [&](std::span<const float> magnitudes) {
        onsetLogs(magnitudes, logs);
        flux.add(logs, out.flux);
        // The next frame overwrites logs, so its low bins have to be copied out here.
        out.lowBand.values.insert(out.lowBand.values.end(), logs.begin(),
                                  logs.begin() + static_cast<std::ptrdiff_t>(out.lowBand.bins));
    });
    // Hands over the sums of a last batch of fewer than eight frames, which would otherwise be
    // missing.
    flux.finish(out.flux);
    return out;
}

// A[lag] = sum over i of c[i] × c[i + lag], for lags 0...count - 1. Four lags at a time: each keeps
// its own sum in the order of i, exactly as one inner product per lag, but the four run side by side
// instead of each waiting on its own last addition.
std::vector<double> autocorrelation(std::span<const double> c, std::size_t count) {
    constexpr std::size_t block = 4;
    const std::size_t n = c.size();
    std::vector<double> a(count);
    for (std::size_t lag = 0; lag < count; lag += block) {
        const std::size_t lags = std::min(block, count - lag);
        std::array<double, block> sums{};
        // Up to here every lag of the block has its term; after it only the shorter lags do.
        const std::size_t common = lags == block && n > lag + block - 1 ? n - (lag + block - 1) : 0;
        for (std::size_t i = 0; i < common; ++i) {
            for (std::size_t k = 0; k < block; ++k) sums[k] += c[i + lag + k] * c[i];
        }
        // With n = 10 and lag = 0, common is 7: lag 0 still needs i = 7, 8 and 9, lag 3 nothing
        // more. A block of fewer than four lags has common = 0 and is summed entirely here.
        for (std::size_t k = 0; k < lags; ++k) {
            for (std::size_t i = common; i + lag + k < n; ++i) sums[k] += c[i + lag + k] * c[i];
            a[lag + k] = sums[k];
        }
    }
    return a;
}

struct Candidate {
    double bpm = 0;
    // Ranks the candidates only; minimumScore is checked against the bare score.
    double weighted = 0;
};

// Expects the pair bestTempo() returned. For a best of 120 BPM, 60 competes and 240 is out of
// range. The list can be empty, when no score is above 0, and the stable sort leaves best ahead on
// a tie.
std::vector<Candidate> sortedCandidates(const Onsets& o, double best, double bestScore) {
    std::vector<Candidate> candidates;
    for (const double bpm : {best, best / 2, best * 2}) {
        if (bpm < 55 || bpm > 200) continue;
        const double s = bpm == best ? bestScore : score(o.autocorrelation, o.maxLag, o.hopSeconds, bpm);
        if (s <= 0) continue;
        candidates.push_back({bpm, s * (priorWeight(bpm) + 0.001)});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.weighted > b.weighted; });
    return candidates;
}

// The tempo of 60...180 BPM whose score is highest, the first of equals, and its score.
std::pair<double, double> bestTempo(const Onsets& o) {
    double best = lowestTempo;
    double bestScore = 0;
    bool first = true;
    for (double bpm = lowestTempo; bpm <= highestTempo; bpm += sweepStep) {
        const double s = score(o.autocorrelation, o.maxLag, o.hopSeconds, bpm);
        // The first tempo is taken whatever its score: scores can be negative, and a starting
        // value of 0 would hide them all.
        if (first || s > bestScore) {
            best = bpm;
            bestScore = s;
            first = false;
        }
    }
    return {best, bestScore};
}

// The runner-up counts as close from 90% of the leader's weight: against 0.50, a weight of 0.46 is
// returned and 0.44 is not.
std::optional<double> closeSecond(const std::vector<Candidate>& candidates) {
    if (candidates.size() < 2 || candidates[1].weighted < alternateRatio * candidates[0].weighted) {
        return std::nullopt;
    }
    return candidates[1].bpm;
}

}  // namespace

double priorWeight(double bpm) {
    const double v = bpm <= 50 ? 0.0 : (std::min(bpm, 200.0) - 50) / 5;
    // Stopping at 29 keeps k + 1 inside the table: 200 BPM gives v = 30, k = 29 and f = 1, which
    // is exactly the last entry. For 122 BPM, v = 14.4 blends 0.6 × 0.987 + 0.4 × 1.0 = 0.9922.
    const auto k = std::min<std::size_t>(static_cast<std::size_t>(v), 29);
    const double f = v - static_cast<double>(k);
    return (1 - f) * tempoPrior[k] + f * tempoPrior[k + 1];
}

// The sums are not rescaled where taps fall outside x, so values near both ends come out lower for
// a constant input. An even m reaches one sample further back than ahead.
std::vector<double> centeredConvolution(std::span<const double> x, std::span<const double> g) {
    if (x.empty() || g.empty()) return {x.begin(), x.end()};
    const auto n = static_cast<std::int64_t>(x.size());
    const auto m = static_cast<std::int64_t>(g.size());
    const std::int64_t half = (m - 1) / 2;
    std::vector<double> out(x.size());
    for (std::int64_t i = 0; i < n; ++i) {
        // Only the taps whose x index lies inside 0...n-1.
        const std::int64_t jFirst = std::max<std::int64_t>(0, i + half - (n - 1));
        const std::int64_t jLast = std::min(m - 1, i + half);
        double sum = 0;
        for (std::int64_t j = jFirst; j <= jLast; ++j) {
            sum += x[static_cast<std::size_t>(i + half - j)] * g[static_cast<std::size_t>(j)];
        }
        out[static_cast<std::size_t>(i)] = sum;
    }
    return out;
}

void onsetLogs(std::span<const float> magnitudes, std::span<float> logs) {
    // Adding 1 maps silence to ln 1 = 0 instead of minus infinity. magnitudes must hold at least
    // logs.size() values.
    for (std::size_t k = 0; k < logs.size(); ++k) logs[k] = 1.0f + 100.0f * magnitudes[k];
    naturalLogs(logs);
}

// At 22050 Hz, 127.89 rounds to 128 samples. The minimum of 1 keeps the divisions by the hop valid
// at very low rates.
std::size_t onsetHop(double rate) { return static_cast<std::size_t>(std::max(1.0, std::round(0.0058 * rate))); }

namespace {

// Everything onsets works out after the spectral flux; false when it finds the curve too short or flat.
bool fillFromFlux(Onsets& o, std::span<const double> flux, std::size_t hop, double rate) {
    const std::vector<double> smoothed = centeredConvolution(flux, gaussianTaps());
    std::vector<double> onset;
    onset.reserve(smoothed.size() / 2 + 1);
    for (std::size_t i = 0; i < smoothed.size(); i += 2) onset.push_back(smoothed[i]);
    // Only every second smoothed value was kept, so an onset frame spans two hops: 256 / 22050,
    // about 0.0116 s.
    o.hopSeconds = 2 * static_cast<double>(hop) / rate;
    if (onset.size() < 9) return false;

    const auto boxLength = static_cast<std::size_t>(std::max(1.0, std::round(0.5 / o.hopSeconds)));
    const std::vector<double> box(boxLength, 1.0 / static_cast<double>(boxLength));
    const std::vector<double> localMean = centeredConvolution(onset, box);
    o.positive.resize(onset.size());
    // Subtracting the mean of the surrounding half second (43 frames at 22050 Hz) and clipping at
    // 0 leaves only what rises above its neighbourhood.
    for (std::size_t i = 0; i < onset.size(); ++i) o.positive[i] = std::max(0.0, onset[i] - localMean[i]);

    const auto frames = static_cast<std::int64_t>(onset.size());
    // Reaches 8 s, or 689 lags at 22050 Hz, but at most half the curve, so that each lag still
    // sums at least half the frames.
    o.maxLag = std::min(frames / 2, static_cast<std::int64_t>(8 / o.hopSeconds));
    if (o.maxLag < 2) return false;

    const double mean = std::accumulate(o.positive.begin(), o.positive.end(), 0.0) / static_cast<double>(frames);
    std::vector<double> centred(o.positive.size());
    for (std::size_t i = 0; i < centred.size(); ++i) centred[i] = o.positive[i] - mean;
    o.autocorrelation = autocorrelation(centred, static_cast<std::size_t>(o.maxLag) + 1);
    const double zero = o.autocorrelation[0];
    // Lag 0 is the curve's energy. Written this way, the test rejects a flat curve and also a NaN,
    // before the division that scales entry 0 to 1 and lets minimumScore apply whatever the
    // curve's scale.
    if (!(zero > 0)) return false;
    for (double& a : o.autocorrelation) a /= zero;
    return true;
}

// Has to match analyze() without a hint in its threshold, candidate order and grid width, or the
// two would report different tempi.
std::optional<std::int64_t> bpmOfOnsets(const Onsets& o, double rate) {
    const auto [best, bestScore] = bestTempo(o);
    if (bestScore < minimumScore) return std::nullopt;
    const std::vector<Candidate> candidates = sortedCandidates(o, best, bestScore);
    if (candidates.empty()) return std::nullopt;
    const BeatPhase grid = beatPhase(o.positive, o.hopSeconds, rate, candidates.front().bpm, gridWidth);
    return static_cast<std::int64_t>(std::round(grid.tempo));
}

}  // namespace

std::optional<Onsets> onsets(std::span<const float> samples, double rate) {
    if (!(rate > 0) || static_cast<double>(samples.size()) < 2 * rate) return std::nullopt;
    const std::size_t hop = onsetHop(rate);

    Onsets o;
    FluxFrames spectrum = spectralFlux(samples, hop, rate);
    o.logs = std::move(spectrum.lowBand);
    if (o.logs.size() < 9) return std::nullopt;
    if (!fillFromFlux(o, spectrum.flux, hop, rate)) return std::nullopt;
    return o;
}

double score(std::span<const double> autocorrelation, std::int64_t maxLag, double hopSeconds, double bpm) {
    if (autocorrelation.empty()) return 0;
    // One beat in onset frames, rarely a whole number: 120 BPM at 22050 Hz gives about 43.07,
    // hence the interpolation between lags 43 and 44 below.
    const double lag = 60 / (bpm * hopSeconds);
    const auto last = static_cast<std::int64_t>(autocorrelation.size()) - 1;
    double sum = 0;
    int count = 0;
    for (int i = 1; i <= 8; ++i) {
        const double x = i * lag;
        // Multiples beyond maxLag are left out, and the mean is taken over those that remain, so
        // slow tempi are not marked down. At 22050 Hz the eighth beat of 60 BPM falls at 689.06,
        // just past 689, and seven count.
        if (!(x <= static_cast<double>(maxLag))) continue;
        const auto f = static_cast<std::int64_t>(std::floor(x));
        if (f + 1 <= last) {
            const double a0 = autocorrelation[static_cast<std::size_t>(f)];
            const double a1 = autocorrelation[static_cast<std::size_t>(f + 1)];
            sum += a0 + (x - static_cast<double>(f)) * (a1 - a0);
        } else {
            sum += autocorrelation[static_cast<std::size_t>(std::min(f, last))];
        }
        ++count;
    }
    return count > 0 ? sum / count : 0;
}

std::optional<Beat> analyze(std::span<const float> samples, double rate, std::optional<Hint> hint,
                            double fileSeconds) {
    const std::optional<Onsets> o = onsets(samples, rate);
    if (!o) return std::nullopt;
    const auto scoreOf = [&](double bpm) { return score(o->autocorrelation, o->maxLag, o->hopSeconds, bpm); };
    const auto [best, bestScore] = bestTempo(*o);

    std::optional<double> hinted;
    if (hint && hint->bpm > 0) {
        const auto h = static_cast<double>(hint->bpm);
        const double bars = fileSeconds * h / 240;
        const double n = std::round(bars);
        // A bar of four beats lasts 240 / h seconds, and the file may miss a whole number of bars
        // by 0.02 s. At 120 BPM, 8.01 s is 4.005 bars, 0.01 s off, and passes; 8.05 s does not.
        const bool wholeBars = n >= 1 && std::abs(bars - n) * 240 / h <= 0.02;
        // A stated label needs 30% of the best score, a guess 70%. Either this or the whole-bar
        // test is enough to accept the hint.
        const bool scoresWell = bestScore > 0 && scoreOf(h) / bestScore >= (hint->isLabel ? 0.3 : 0.7);
        if (wholeBars || scoresWell) hinted = h;
    }
    if (!hinted && bestScore < minimumScore) return std::nullopt;

    const std::vector<Candidate> candidates = sortedCandidates(*o, best, bestScore);
    if (!hinted && candidates.empty()) return std::nullopt;
    const double centre = hinted ? *hinted : candidates.front().bpm;

    std::optional<double> alternateCentre;
    if (!hinted) {
        alternateCentre = closeSecond(candidates);
    } else {
        const double top = candidates.empty() ? best : candidates.front().bpm;
        // A measured tempo within 1.5 BPM of the hint is the same reading, so the runner-up gets
        // its chance instead: with a hint of 75 and a top of 75.1, 150.2 becomes the alternative
        // if its weight is close enough.
        if (bestScore >= minimumScore && std::abs(top - *hinted) > hintSeparation) {
            alternateCentre = top;
        } else if (const auto second = closeSecond(candidates);
                   second && std::abs(*second - *hinted) > hintSeparation) {
            alternateCentre = second;
        }
    }

    std::optional<BarEvidence> evidence;
    const auto reading = [&](double around, double width) {
        // Halving hopSeconds below turns the onset frame spacing back into that of the spectrogram
        // frames, which barPhase() counts in.
        const BeatPhase grid = beatPhase(o->positive, o->hopSeconds, rate, around, width);
        const std::int64_t phase =
            barPhase(samples, o->logs, rate, o->hopSeconds / 2, grid.firstBeat, 60 / grid.tempo, evidence);
        return Beat::Alternate{static_cast<std::int64_t>(std::round(grid.tempo)), grid.tempo, grid.firstBeat, phase};
    };

    // Width 0 holds the grid at the hinted tempo and leaves only its phase to search; a measured
    // tempo is refined within 0.6 BPM.
    const Beat::Alternate main = reading(centre, hinted ? 0.0 : gridWidth);
    Beat beat{main.bpm, main.tempo, main.firstBeat, main.barPhase, std::nullopt};
    if (alternateCentre) beat.alternate = reading(*alternateCentre, gridWidth);
    return beat;
}

std::optional<std::int64_t> bpmOf(std::span<const float> samples, double rate) {
    const std::optional<Onsets> o = onsets(samples, rate);
    if (!o) return std::nullopt;
    return bpmOfOnsets(*o, rate);
}

std::vector<double> onsetFlux(std::span<const float> samples, double rate) {
    if (!(rate > 0)) return {};
    return spectralFlux(samples, onsetHop(rate), rate).flux;
}

std::optional<std::int64_t> bpmOfFlux(std::span<const double> flux, double rate) {
    // n frames give n - 1 flux values, so this is the nine-frame minimum of onsets(). rate must be
    // the one the flux was made at, since the hop is derived from it again.
    if (!(rate > 0) || flux.size() + 1 < 9) return std::nullopt;
    Onsets o;
    if (!fillFromFlux(o, flux, onsetHop(rate), rate)) return std::nullopt;
    return bpmOfOnsets(o, rate);
}

Result resultOf(const std::optional<Beat>& beat, double offsetSeconds) {
    if (!beat) return {};
    Result result{beat->bpm, beat->tempo, beat->firstBeat + offsetSeconds, beat->barPhase, beat->alternate};
    // Both readings move by the same offset: a beat at 0.12 s in a region starting at 30 s lands
    // at 30.12 s. Bar phases count from the first beat and stay as they are.
    if (result.alternate) result.alternate->firstBeat += offsetSeconds;
    return result;
}

}  // namespace kiv::TempoAnalysis
