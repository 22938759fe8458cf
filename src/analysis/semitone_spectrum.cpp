#include "analysis/semitone_spectrum.h"

#include "analysis/hann_block_bins.h"
#include "analysis/real_fft.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <system_error>
#include <thread>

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
        // Only the ends a frame hangs over the audio by are cleared; the rest is written below.
        const auto head = static_cast<std::size_t>(std::clamp<std::int64_t>(from - start, 0, n));
        const auto tail = static_cast<std::size_t>(std::clamp<std::int64_t>(to - start, static_cast<std::int64_t>(head), n));
        std::fill(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(head), 0.0f);
        std::fill(input.begin() + static_cast<std::ptrdiff_t>(tail), input.end(), 0.0f);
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
                nyquist ? 0.0f : std::sqrt(std::norm(bins[static_cast<std::size_t>(j)])) * scale;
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

struct BandPlan {
    std::size_t size = 0;
    int first = 0;
    int end = 0;
    std::vector<BinRange> ranges;
    std::int64_t lo = 0;  // the bins any note of the band reads: lo...hi-1
    std::int64_t hi = 0;
    // Long frames over few low bins: each frame shares most of its blocks' partial DFTs with its
    // neighbours, which costs a small fraction of an FFT per frame.
    std::optional<HannBlockBins> blocks;
};

BandPlan bandOf(std::size_t size, int first, int end) {
    BandPlan band{size, first, end, binRanges(size, first, end), 0, 0, std::nullopt};
    band.lo = band.ranges.front().lo;
    band.hi = band.ranges.front().hi;
    for (const BinRange& r : band.ranges) {
        band.lo = std::min(band.lo, r.lo);
        band.hi = std::max(band.hi, r.hi);
    }
    band.lo = std::clamp<std::int64_t>(band.lo, 0, static_cast<std::int64_t>(size / 2));
    band.hi = std::clamp<std::int64_t>(band.hi, band.lo, static_cast<std::int64_t>(size / 2));
    const auto n = static_cast<std::int64_t>(size);
    constexpr std::int64_t fewestBlocks = 16;
    if (n % (2 * hop) == 0 && n / hop >= fewestBlocks && band.lo >= 1 && band.hi > band.lo && band.hi < n / 2 - 1)
        band.blocks.emplace(n, hop, band.lo, band.hi);
    return band;
}

// The plans depend on nothing but the constants above: made once, then only read.
const std::vector<BandPlan>& bandPlans() {
    static const std::vector<BandPlan> plans = [] {
        std::vector<BandPlan> bands;
        for (std::size_t b = 0; b < spectrumBands.size(); ++b) {
            const int bandEnd = b + 1 < spectrumBands.size() ? spectrumBands[b + 1].firstNote : endNote;
            bands.push_back(bandOf(spectrumBands[b].size, spectrumBands[b].firstNote, bandEnd));
        }
        return bands;
    }();
    return plans;
}

// One frame's notes from the magnitudes of bins band.lo...band.hi-1.
void writeNotes(const BandPlan& band, const float* magnitudes, std::int64_t k, Spectrum& out) {
    const auto frameCount = static_cast<std::size_t>(out.frames);
    for (std::size_t note = 0; note < band.ranges.size(); ++note) {
        const auto first = static_cast<std::size_t>(std::clamp(band.ranges[note].lo, band.lo, band.hi) - band.lo);
        const auto last = static_cast<std::size_t>(std::clamp(band.ranges[note].hi, band.lo, band.hi) - band.lo);
        float value = 0;  // also what a NaN magnitude becomes
        for (std::size_t j = first; j < last; ++j) value = std::max(value, magnitudes[j]);
        const auto row = static_cast<std::size_t>(band.first - firstNote) + note;
        out.values[row * frameCount + static_cast<std::size_t>(k)] = value;
    }
}

// Frames [from, to) of one band. Each frame writes only its own cells of `out`.
void computeFrames(std::span<const float> samples, const BandPlan& band, std::int64_t from, std::int64_t to, Spectrum& out) {
    if (band.blocks) {
        const std::vector<float> magnitudes = band.blocks->magnitudes(samples, from, to);
        const std::int64_t bins = band.blocks->bins();
        for (std::int64_t k = from; k < to; ++k) writeNotes(band, magnitudes.data() + (k - from) * bins, k, out);
        return;
    }
    FrameMagnitudes frames(samples, band.size, band.lo, band.hi);
    for (std::int64_t k = from; k < to; ++k) writeNotes(band, frames.magnitudes(k).data(), k, out);
}

// Frames are independent, so long inputs are split over the cores; every frame is computed exactly
// as on one thread.
unsigned workersFor(std::int64_t frames) {
    constexpr std::int64_t framesPerWorker = 256;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::clamp<std::int64_t>(frames / framesPerWorker, 1, std::min(cores, 8u)));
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
    const std::vector<BandPlan>& bands = bandPlans();
    const auto computeSlice = [&](std::int64_t from, std::int64_t to) {
        for (const BandPlan& band : bands) computeFrames(samples, band, from, to, out);
    };
    const unsigned workers = workersFor(out.frames);
    if (workers == 1) {
        computeSlice(0, out.frames);
        return out;
    }
    std::vector<std::jthread> threads;
    for (unsigned w = 0; w < workers; ++w) {
        const std::int64_t from = out.frames * w / workers;
        const std::int64_t to = out.frames * (w + 1) / workers;
        try {
            threads.emplace_back(computeSlice, from, to);
        } catch (const std::system_error&) {  // no thread to be had: this one works the slice out
            computeSlice(from, to);
        }
    }
    threads.clear();  // joins
    return out;
}

}  // namespace kiv::SemitoneSpectrum
