// Beat grid and bar phase of the tempo analysis: the spectrogram frames both spectrograms are made
// of, the grid search around a centre tempo, and the bar phase from bass accents and chord changes.
#include "analysis/real_fft.h"
#include "analysis/tempo_analysis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kiv::TempoAnalysis {

namespace {

// A NaN or infinite sample would turn every bin of its frame into NaN.
float finiteOrZero(float x) { return std::isfinite(x) ? x : 0.0f; }

std::vector<float> periodicHann(std::size_t n) {
    std::vector<float> window(n);
    for (std::size_t i = 0; i < n; ++i) {
        window[i] = static_cast<float>(
            0.5 * (1 - std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n))));
    }
    return window;
}

double roundHalfAway(double x) { return std::round(x); }

#if defined(__x86_64__)
// Four bins at a time where the CPU has AVX: the same products, sums and roots, in wider registers.
__attribute__((target("avx2"))) std::size_t binMagnitudesOnAvx2(const float* values, float* out, std::size_t count) {
    std::size_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m256d first = _mm256_cvtps_pd(_mm_loadu_ps(values + 2 * k));       // re0 im0 re1 im1
        const __m256d second = _mm256_cvtps_pd(_mm_loadu_ps(values + 2 * k + 4));  // re2 im2 re3 im3
        // hadd gives |0|² |2|² |1|² |3|²; the permute puts them in order.
        const __m256d sums = _mm256_hadd_pd(_mm256_mul_pd(first, first), _mm256_mul_pd(second, second));
        _mm_storeu_ps(out + k, _mm256_cvtpd_ps(_mm256_sqrt_pd(_mm256_permute4x64_pd(sums, 0b11011000))));
    }
    return k;
}

bool hasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

// |x| of each bin as std::abs gives it: glibc's hypotf rounds the double root of the double sum of
// the squares (which are exact in double) to float. Written out, two bins at a time on SSE2, because
// a square root that may set errno keeps the compiler from vectorising it; the roots are most of the
// cost of a spectrogram after the FFTs.
void binMagnitudes(std::span<const std::complex<float>> bins, std::span<float> out) {
    std::size_t k = 0;
#if defined(__x86_64__)
    if (hasAvx2()) k = binMagnitudesOnAvx2(reinterpret_cast<const float*>(bins.data()), out.data(), out.size());
#endif
#if defined(__SSE2__)
    const auto* values = reinterpret_cast<const float*>(bins.data());
    for (; k + 2 <= out.size(); k += 2) {
        const __m128 pair = _mm_loadu_ps(values + 2 * k);  // re0 im0 re1 im1
        const __m128d first = _mm_cvtps_pd(pair);
        const __m128d second = _mm_cvtps_pd(_mm_movehl_ps(pair, pair));
        const __m128d squares0 = _mm_mul_pd(first, first);
        const __m128d squares1 = _mm_mul_pd(second, second);
        const __m128d sums = _mm_add_pd(_mm_unpacklo_pd(squares0, squares1), _mm_unpackhi_pd(squares0, squares1));
        _mm_storel_pi(reinterpret_cast<__m64*>(out.data() + k), _mm_cvtpd_ps(_mm_sqrt_pd(sums)));
    }
#endif
    for (; k < out.size(); ++k) {
        const auto re = static_cast<double>(bins[k].real());
        const auto im = static_cast<double>(bins[k].imag());
        out[k] = static_cast<float>(std::sqrt(re * re + im * im));
    }
}

// Frames as magnitudeFrames makes them, handing on the magnitudes of bins firstBin...endBin - 1 only.
void frameMagnitudes(std::span<const float> samples, std::size_t n, std::size_t hop, std::size_t firstBin,
                     std::size_t endBin, const MagnitudeStep& step) {
    if (n < 2 || (n & (n - 1)) != 0 || hop < 1) return;
    RealFft fft(n);
    const std::vector<float> window = periodicHann(n);
    endBin = std::min(endBin, n / 2 + 1);
    firstBin = std::min(firstBin, endBin);
    std::vector<float> magnitudes(endBin - firstBin);
    const std::size_t length = std::max(samples.size(), n);
    const std::size_t frames = (length - n) / hop + 1;
    const auto input = fft.input();
    for (std::size_t f = 0; f < frames; ++f) {
        const std::size_t start = f * hop;
        const std::size_t available = samples.size() > start ? std::min(n, samples.size() - start) : 0;
        for (std::size_t i = 0; i < available; ++i) input[i] = finiteOrZero(samples[start + i]) * window[i];
        std::fill(input.begin() + static_cast<std::ptrdiff_t>(available), input.end(), 0.0f);
        binMagnitudes(fft.execute().subspan(firstBin, magnitudes.size()), magnitudes);
        step(magnitudes);
    }
}

}  // namespace

void magnitudeFrames(std::span<const float> samples, std::size_t n, std::size_t hop, bool includeNyquist,
                     const MagnitudeStep& step) {
    frameMagnitudes(samples, n, hop, 0, n / 2 + (includeNyquist ? 1 : 0), step);
}

std::size_t lowBandTop(double rate, std::size_t bins) {
    if (bins == 0) return 0;
    const double top = std::max(std::min(200 * 1024 / rate, static_cast<double>(bins)), 1.0);
    return std::min(static_cast<std::size_t>(top), bins - 1);
}

namespace {

struct PhaseSum {
    double sum = 0;
    std::int64_t count = 0;
};

// The sum of the onset curve's values at phase, phase + period, ... below end, interpolated between
// frames, and how many there were; from the position `count` on with `sum` so far. Positions stay below
// the last frame, so the frame after each is inside the curve.
PhaseSum phaseSum(std::span<const double> curve, double phase, double period, double end, PhaseSum from) {
    for (double x = phase + static_cast<double>(from.count) * period; x < end;
         x = phase + static_cast<double>(from.count) * period) {
        // Positions are never negative, so truncation is the floor.
        const auto f = static_cast<std::int64_t>(x);
        const double v0 = curve[static_cast<std::size_t>(f)];
        const double v1 = curve[static_cast<std::size_t>(f + 1)];
        from.sum += v0 + (x - static_cast<double>(f)) * (v1 - v0);
        ++from.count;
    }
    return from;
}

#if defined(__x86_64__)
// Four phases side by side where the CPU has AVX2, while all four positions are inside the curve:
// each lane makes the same products and sums in the same order as phaseSum, so the sums are its own.
__attribute__((target("avx2"))) std::array<PhaseSum, 4> fourPhaseSumsOnAvx2(std::span<const double> curve,
                                                                              const std::array<double, 4>& phases,
                                                                              double period, double end) {
    const __m256d phase = _mm256_loadu_pd(phases.data());
    const __m256d periods = _mm256_set1_pd(period);
    const __m256d ends = _mm256_set1_pd(end);
    __m256d sums = _mm256_setzero_pd();
    std::int64_t count = 0;
    while (true) {
        const __m256d x = _mm256_add_pd(phase, _mm256_mul_pd(_mm256_set1_pd(static_cast<double>(count)), periods));
        if (_mm256_movemask_pd(_mm256_cmp_pd(x, ends, _CMP_LT_OQ)) != 0xF) break;
        const __m128i f = _mm256_cvttpd_epi32(x);
        const __m256d v0 = _mm256_i32gather_pd(curve.data(), f, 8);
        const __m256d v1 = _mm256_i32gather_pd(curve.data() + 1, f, 8);
        const __m256d offset = _mm256_sub_pd(x, _mm256_cvtepi32_pd(f));
        sums = _mm256_add_pd(sums, _mm256_add_pd(v0, _mm256_mul_pd(offset, _mm256_sub_pd(v1, v0))));
        ++count;
    }
    std::array<double, 4> lanes{};
    _mm256_storeu_pd(lanes.data(), sums);
    std::array<PhaseSum, 4> out{};
    for (std::size_t k = 0; k < 4; ++k) out[k] = phaseSum(curve, phases[k], period, end, {lanes[k], count});
    return out;
}
#endif

}  // namespace

BeatPhase beatPhase(std::span<const double> positive, double hopSeconds, double rate, double centre,
                    double width) {
    const auto length = static_cast<std::int64_t>(positive.size());
    const double end = static_cast<double>(length - 1);
#if defined(__x86_64__)
    // The vector path converts positions to 32-bit indices.
    const bool wide = hasAvx2() && length < (std::int64_t{1} << 30);
#endif

    bool found = false;
    double bestStrength = 0;
    double bestTempo = centre;
    double bestPhase = 0;
    for (double tempo = centre - width; tempo <= centre + width + 0.0001; tempo += 0.02) {
        const double period = 60 / (hopSeconds * tempo);
        if (!(period > 0) || !std::isfinite(period)) continue;
        double tempoStrength = -1;
        double tempoPhase = 0;
        bool anyPositions = false;
        std::array<PhaseSum, 4> ahead{};  // the sums of phases q...q + 3, once worked out together
        std::int64_t aheadFrom = -1;
        for (std::int64_t q = 0; static_cast<double>(q) * 0.25 < period; ++q) {
            const double phase = static_cast<double>(q) * 0.25;
#if defined(__x86_64__)
            if (wide && (aheadFrom < 0 || q >= aheadFrom + 4) && static_cast<double>(q + 3) * 0.25 < period) {
                ahead = fourPhaseSumsOnAvx2(positive, {phase, static_cast<double>(q + 1) * 0.25,
                                                     static_cast<double>(q + 2) * 0.25, static_cast<double>(q + 3) * 0.25},
                                            period, end);
                aheadFrom = q;
            }
#endif
            const auto [sum, count] = aheadFrom >= 0 && q < aheadFrom + 4 ? ahead[static_cast<std::size_t>(q - aheadFrom)]
                                                                          : phaseSum(positive, phase, period, end, {});
            double strength = 0;
            if (count > 0) {
                strength = sum / static_cast<double>(count);
                anyPositions = true;
            } else if (anyPositions) {
                continue;
            }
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
    if (firstBeat >= period - 0.02) firstBeat -= period;
    return {bestTempo, firstBeat};
}

namespace {

// Low-band spectral flux between consecutive spectrogram frames; entry f - 1 belongs to frame f.
std::vector<float> lowBandOnsets(const Spectrogram& logs, double rate) {
    std::vector<float> curve;
    if (logs.size() < 2) return curve;
    const auto n = static_cast<std::int64_t>(lowBandTop(rate, logs.bins));
    curve.reserve(logs.size() - 1);
    for (std::size_t f = 1; f < logs.size(); ++f) {
        const auto now = logs[f];
        const auto before = logs[f - 1];
        float sum = 0;
        for (std::int64_t k = 1; k <= n; ++k) {
            const auto index = static_cast<std::size_t>(k);
            sum += std::max(0.0f, now[index] - before[index]);
        }
        curve.push_back(sum);
    }
    return curve;
}

float bassAccent(const std::vector<float>& curve, double beat, double frameSeconds, double rate) {
    const double lead = frameSeconds + 512 / rate;
    const double last = static_cast<double>(curve.size()) - 1;
    const double lo = std::max(roundHalfAway((beat - 0.03 - lead) / frameSeconds), 0.0);
    const double hi = std::min(roundHalfAway((beat + 0.05 - lead) / frameSeconds), last);
    if (!(hi >= lo)) return 0;
    float accent = curve[static_cast<std::size_t>(lo)];
    for (auto i = static_cast<std::size_t>(lo) + 1; i <= static_cast<std::size_t>(hi); ++i) {
        accent = std::max(accent, curve[i]);
    }
    return accent;
}

using Chroma = std::array<double, 12>;

// Per power frame (4096 points, hop 2048), the magnitudes summed into pitch classes 55 Hz...5 kHz.
std::vector<Chroma> frameChroma(std::span<const float> samples, double rate) {
    constexpr std::size_t size = 4096;
    constexpr std::int64_t lastBin = 2047;
    const double binHz = rate / static_cast<double>(size);
    const auto first = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(55 / binHz)));
    const auto last = std::min(static_cast<std::int64_t>(5000 / binHz), lastBin);
    std::vector<int> pitchClass(size / 2, -1);
    for (std::int64_t k = first; k <= last; ++k) {
        const auto note = static_cast<std::int64_t>(
            roundHalfAway(12 * std::log2(static_cast<double>(k) * binHz / 440)) + 69);
        pitchClass[static_cast<std::size_t>(k)] = static_cast<int>(((note % 12) + 12) % 12);
    }
    std::vector<Chroma> chroma;
    chroma.reserve(samples.size() / (size / 2) + 1);
    // Only the bins of a pitch class: a fifth of the roots.
    const auto firstBin = static_cast<std::size_t>(first);
    const auto endBin = static_cast<std::size_t>(std::max(last + 1, first));
    frameMagnitudes(samples, size, size / 2, firstBin, endBin, [&](std::span<const float> magnitudes) {
        Chroma sums{};
        for (std::size_t i = 0; i < magnitudes.size(); ++i) {
            const int pitch = pitchClass[firstBin + i];
            if (pitch < 0) continue;
            const float power = magnitudes[i] * magnitudes[i];
            sums[static_cast<std::size_t>(pitch)] += std::sqrt(power);
        }
        chroma.push_back(sums);
    });
    return chroma;
}

double harmonicChange(const Chroma& a, const Chroma& c) {
    double dot = 0, aa = 0, cc = 0;
    for (std::size_t i = 0; i < 12; ++i) {
        dot += a[i] * c[i];
        aa += a[i] * a[i];
        cc += c[i] * c[i];
    }
    const double norms = aa * cc;
    return norms > 0 ? 1 - dot / std::sqrt(norms) : 0;
}

}  // namespace

BarEvidence barEvidence(std::span<const float> samples, const Spectrogram& logs, double rate) {
    return {lowBandOnsets(logs, rate), frameChroma(samples, rate)};
}

std::int64_t barPhase(std::span<const float> samples, const Spectrogram& logs, double rate,
                      double frameSeconds, double firstBeat, double period) {
    std::optional<BarEvidence> evidence;
    return barPhase(samples, logs, rate, frameSeconds, firstBeat, period, evidence);
}

std::int64_t barPhase(std::span<const float> samples, const Spectrogram& logs, double rate,
                      double frameSeconds, double firstBeat, double period, std::optional<BarEvidence>& evidence) {
    if (!(period > 0) || !std::isfinite(firstBeat) || !(rate > 0) || !(frameSeconds > 0)) return 0;
    const double seconds = static_cast<double>(samples.size()) / rate;
    std::vector<double> beats;
    for (double t = firstBeat; t < seconds; t = firstBeat + static_cast<double>(beats.size()) * period) {
        beats.push_back(t);
    }
    if (beats.size() < 8) return 0;

    if (!evidence) evidence = barEvidence(samples, logs, rate);
    const std::vector<float>& curve = evidence->lowBand;
    const std::vector<Chroma>& frames = evidence->chroma;
    constexpr std::int64_t hop = 2048;

    std::vector<double> accents(beats.size());
    std::vector<Chroma> chroma(beats.size(), Chroma{});
    for (std::size_t j = 0; j < beats.size(); ++j) {
        const double t = beats[j];
        accents[j] = bassAccent(curve, t, frameSeconds, rate);
        const std::int64_t from = t > 0 ? static_cast<std::int64_t>(t * rate) / hop : 0;
        const std::int64_t to =
            std::min(static_cast<std::int64_t>((t + period) * rate) / hop, static_cast<std::int64_t>(frames.size()));
        for (std::int64_t f = from; f < to; ++f) {
            for (std::size_t c = 0; c < 12; ++c) chroma[j][c] += frames[static_cast<std::size_t>(f)][c];
        }
    }

    std::array<double, 4> bass{}, change{};
    std::array<std::int64_t, 4> counts{};
    for (std::size_t j = 0; j < beats.size(); ++j) {
        const std::size_t k = j % 4;
        bass[k] += accents[j];
        change[k] += j == 0 ? 0.0 : harmonicChange(chroma[j - 1], chroma[j]);
        counts[k] += 1;
    }
    for (std::size_t k = 0; k < 4; ++k) {
        if (counts[k] > 0) {
            bass[k] /= static_cast<double>(counts[k]);
            change[k] /= static_cast<double>(counts[k]);
        }
    }
    const double bassNorm = std::max(1e-9, *std::max_element(bass.begin(), bass.end()));
    const double changeNorm = std::max(1e-9, *std::max_element(change.begin(), change.end()));
    std::array<double, 4> scores{};
    for (std::size_t k = 0; k < 4; ++k) scores[k] = change[k] / changeNorm + bass[k] / bassNorm;
    std::size_t winner = 0;
    for (std::size_t k = 1; k < 4; ++k) {
        if (scores[k] > scores[winner]) winner = k;
    }
    return scores[winner] > scores[0] + 0.05 ? static_cast<std::int64_t>(winner) : 0;
}

}  // namespace kiv::TempoAnalysis
