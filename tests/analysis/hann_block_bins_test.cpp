#include "analysis/hann_block_bins.h"
#include "analysis/real_fft.h"
#include "analysis/semitone_spectrum.h"

#include "support/test_audio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace kiv {
namespace {

constexpr std::int64_t hop = 512;

// |X(j)| / window sum of bins lo...hi-1 of frame k, by one Hann-windowed FFT of the whole frame.
std::vector<float> byFft(std::span<const float> samples, std::int64_t size, std::int64_t k, std::int64_t lo, std::int64_t hi) {
    RealFft fft{std::size_t(size)};
    const auto input = fft.input();
    double sum = 0;
    for (std::int64_t i = 0; i < size; ++i) {
        const auto w = float(0.5 * (1 - std::cos(2 * std::numbers::pi * double(i) / double(size))));
        sum += w;
        const std::int64_t at = k * hop - size / 2 + i;
        const float x = at >= 0 && at < std::int64_t(samples.size()) ? samples[std::size_t(at)] : 0.0f;
        input[std::size_t(i)] = (std::isfinite(x) ? x : 0.0f) * w;
    }
    const auto bins = fft.execute();
    std::vector<float> out;
    for (std::int64_t j = lo; j < hi; ++j) out.push_back(float(std::abs(bins[std::size_t(j)]) / sum));
    return out;
}

// Chords of sines over quiet noise, with a loud stretch: a band's bins range over several orders.
std::vector<float> music(std::size_t n) {
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0, 1e-3f);
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = double(i) / 22050;
        double v = 0;
        for (const double hz : {41.2, 55.0, 98.0, 146.8, 220.0, 329.6, 440.0}) v += std::sin(2 * std::numbers::pi * hz * t);
        out[i] = float(v * (i > n / 3 && i < n / 2 ? 0.5 : 0.02)) + noise(random);
    }
    return out;
}

// Bins of each frame agree with the FFT's to a small part of the frame's largest bin.
void expectSameAsFft(std::span<const float> samples, std::int64_t size, std::int64_t lo, std::int64_t hi,
                     const std::vector<std::int64_t>& frames) {
    const HannBlockBins blocks(size, hop, lo, hi);
    for (const std::int64_t k : frames) {
        const std::vector<float> got = blocks.magnitudes(samples, k, k + 1);
        const std::vector<float> want = byFft(samples, size, k, lo, hi);
        ASSERT_EQ(got.size(), want.size());
        const float largest = *std::max_element(want.begin(), want.end());
        for (std::size_t j = 0; j < got.size(); ++j)
            ASSERT_NEAR(got[j], want[j], 2e-6f * largest + 1e-12f) << "size " << size << " frame " << k << " bin " << lo + std::int64_t(j);
    }
}

TEST(HannBlockBins, MatchesAnFftOfEachFrame) {
    const std::vector<float> samples = music(22050 * 4 + 123);
    const std::int64_t last = std::int64_t(samples.size()) / hop;
    // The first frames hang over the start, the last over the end, the loud stretch's edges in between.
    const std::vector<std::int64_t> frames = {0, 1, 15, 16, 17, 57, 58, 86, 87, last - 16, last - 1, last};
    expectSameAsFft(samples, 16384, 23, 95, frames);
    expectSameAsFft(samples, 8192, 94, 188, frames);
}

TEST(HannBlockBins, FramesInOneCallMatchFramesOneByOne) {
    const std::vector<float> samples = music(22050 * 20);
    const HannBlockBins blocks(16384, hop, 23, 95);
    const std::int64_t from = 100, to = from + 600;  // more than one chunk of block DFTs
    const std::vector<float> all = blocks.magnitudes(samples, from, to);
    for (const std::int64_t k : {from, from + 255, from + 256, to - 1}) {
        const std::vector<float> one = blocks.magnitudes(samples, k, k + 1);
        EXPECT_TRUE(std::equal(one.begin(), one.end(), all.begin() + (k - from) * blocks.bins())) << "frame " << k;
    }
}

TEST(HannBlockBins, SilenceAndUnplayableSamplesGiveZero) {
    std::vector<float> samples(30000, 0.0f);
    samples[100] = NAN;
    samples[20000] = INFINITY;
    const HannBlockBins blocks(8192, hop, 94, 188);
    const std::vector<float> got = blocks.magnitudes(samples, 0, std::int64_t(samples.size()) / hop + 1);
    EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](float v) { return v == 0; }));
    // Audio shorter than a frame is padded with silence on both sides.
    expectSameAsFft(test::sine(70, 0.1, 22050), 16384, 23, 95, {0, 2, 4});
}

TEST(HannBlockBins, RefusesBinsItCannotGive) {
    EXPECT_THROW(HannBlockBins(16384, hop, 0, 10), std::invalid_argument);     // bin 0 has no lower neighbour
    EXPECT_THROW(HannBlockBins(16384, hop, 10, 8191), std::invalid_argument);  // up to Nyquist
    EXPECT_THROW(HannBlockBins(1000, hop, 10, 20), std::invalid_argument);     // frames not made of whole blocks
}

// Every note of the spectrum is the largest of its bins of one Hann-windowed FFT per frame and band.
TEST(SemitoneSpectrum, MatchesFrameByFrameFfts) {
    using namespace SemitoneSpectrum;
    const std::vector<float> samples = music(22050 * 3);
    const Spectrum s = compute(samples);
    for (const std::int64_t k : {std::int64_t(0), std::int64_t(40), std::int64_t(60), s.frames - 1}) {
        for (std::size_t b = 0; b < spectrumBands.size(); ++b) {
            const int end = b + 1 < spectrumBands.size() ? spectrumBands[b + 1].firstNote : endNote;
            const auto size = std::int64_t(spectrumBands[b].size);
            const std::vector<float> bins = byFft(samples, size, k, 0, size / 2);
            const float largest = *std::max_element(bins.begin(), bins.end());
            const auto ranges = binRanges(spectrumBands[b].size, spectrumBands[b].firstNote, end);
            for (int note = spectrumBands[b].firstNote; note < end; ++note) {
                const BinRange r = ranges[std::size_t(note - spectrumBands[b].firstNote)];
                const float want = *std::max_element(bins.begin() + r.lo, bins.begin() + r.hi);
                const float got = s.values[std::size_t((note - firstNote) * s.frames + k)];
                EXPECT_NEAR(got, want, 2e-6f * largest + 1e-12f) << "note " << note << " frame " << k;
            }
        }
    }
}

}  // namespace
}  // namespace kiv
