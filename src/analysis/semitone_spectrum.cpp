#include "analysis/semitone_spectrum.h"

#include "analysis/real_fft.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kiv::SemitoneSpectrum {

namespace {

constexpr double belowFactor = 0.9799861963573794;  // 2^(-35/1200)
constexpr double aboveFactor = 1.0204225362734822;  // 2^(35/1200)

// The frames of one band: a full-length Hann window and one FFT, reused for every frame. Only the
// bins some note of the band reads are turned into magnitudes.
class FrameMagnitudes final {
public:
    FrameMagnitudes(std::span<const float> samples, std::size_t size, std::int64_t lo, std::int64_t hi)
        : samples_(samples), size_(size), window_(size), fft_(size), lo_(lo), hi_(hi),
          magnitudes_(static_cast<std::size_t>(hi - lo)) {
        double sum = 0;
        for (std::size_t i = 0; i < size; ++i) {
            window_[i] = static_cast<float>(
                0.5 * (1 - std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(size))));
            sum += window_[i];
        }
        windowSum_ = static_cast<float>(sum);
    }

    // Magnitudes of bins lo...hi-1 of frame k (centred on sample k × hop), |X| / windowSum.
    std::span<const float> magnitudes(std::int64_t frame) {
        const auto input = fft_.input();
        const auto n = static_cast<std::int64_t>(size_);
        const auto length = static_cast<std::int64_t>(samples_.size());
        const std::int64_t start = frame * hop - n / 2;
        const std::int64_t from = std::max<std::int64_t>(start, 0);
        const std::int64_t to = std::min(start + n, length);
        std::fill(input.begin(), input.end(), 0.0f);
        for (std::int64_t i = from; i < to; ++i) {
            const auto position = static_cast<std::size_t>(i - start);
            const float x = samples_[static_cast<std::size_t>(i)];
            // A NaN or infinite sample would spoil every note of the frame.
            input[position] = (std::isfinite(x) ? x : 0.0f) * window_[position];
        }
        const auto bins = fft_.execute();
        const float scale = 1.0f / windowSum_;
        for (std::int64_t j = lo_; j < hi_; ++j) {
            // The Nyquist bin is not a note's.
            const bool nyquist = j >= n / 2;
            magnitudes_[static_cast<std::size_t>(j - lo_)] =
                nyquist ? 0.0f : std::abs(bins[static_cast<std::size_t>(j)]) * scale;
        }
        return magnitudes_;
    }

private:
    std::span<const float> samples_;
    std::size_t size_;
    std::vector<float> window_;
    float windowSum_ = 0;
    RealFft fft_;
    std::int64_t lo_;
    std::int64_t hi_;
    std::vector<float> magnitudes_;
};

void computeBand(std::span<const float> samples, std::size_t size, int bandFirst, int bandEnd, Spectrum& out) {
    const std::vector<BinRange> ranges = binRanges(size, bandFirst, bandEnd);
    std::int64_t lo = ranges.front().lo;
    std::int64_t hi = ranges.front().hi;
    for (const BinRange& r : ranges) {
        lo = std::min(lo, r.lo);
        hi = std::max(hi, r.hi);
    }
    lo = std::clamp<std::int64_t>(lo, 0, static_cast<std::int64_t>(size / 2));
    hi = std::clamp<std::int64_t>(hi, lo, static_cast<std::int64_t>(size / 2));
    FrameMagnitudes frames(samples, size, lo, hi);
    const auto frameCount = static_cast<std::size_t>(out.frames);
    for (std::int64_t k = 0; k < out.frames; ++k) {
        const auto magnitudes = frames.magnitudes(k);
        for (std::size_t note = 0; note < ranges.size(); ++note) {
            const auto first = static_cast<std::size_t>(std::clamp(ranges[note].lo, lo, hi) - lo);
            const auto last = static_cast<std::size_t>(std::clamp(ranges[note].hi, lo, hi) - lo);
            float value = 0;  // also what a NaN magnitude becomes
            for (std::size_t j = first; j < last; ++j) value = std::max(value, magnitudes[j]);
            const auto row = static_cast<std::size_t>(bandFirst - firstNote) + note;
            out.values[row * frameCount + static_cast<std::size_t>(k)] = value;
        }
    }
}

}  // namespace

std::vector<BinRange> binRanges(std::size_t fftSize, int first, int end) {
    std::vector<BinRange> ranges;
    const double binsPerHertz = static_cast<double>(fftSize) / sampleRate;
    for (int m = first; m < end; ++m) {
        const double f = 440 * std::pow(2.0, (m - 69) / 12.0);
        const auto lo = static_cast<std::int64_t>(std::ceil(f * belowFactor * binsPerHertz));
        const auto hi = static_cast<std::int64_t>(std::floor(f * aboveFactor * binsPerHertz)) + 1;
        if (lo < hi) {
            ranges.push_back({lo, hi});
        } else {
            const auto nearest = static_cast<std::int64_t>(std::round(f * binsPerHertz));
            ranges.push_back({nearest, nearest + 1});
        }
    }
    return ranges;
}

Spectrum compute(std::span<const float> samples) {
    Spectrum out;
    out.frames = static_cast<std::int64_t>(samples.size()) / hop + 1;
    out.values.assign(static_cast<std::size_t>(noteCount * out.frames), 0.0f);
    for (std::size_t b = 0; b < spectrumBands.size(); ++b) {
        const int bandEnd = b + 1 < spectrumBands.size() ? spectrumBands[b + 1].firstNote : endNote;
        computeBand(samples, spectrumBands[b].size, spectrumBands[b].firstNote, bandEnd, out);
    }
    return out;
}

}  // namespace kiv::SemitoneSpectrum
