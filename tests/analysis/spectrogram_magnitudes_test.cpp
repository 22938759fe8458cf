#include "analysis/real_fft.h"
#include "analysis/tempo_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace kiv::TempoAnalysis {
namespace {

// The spectrogram's magnitudes are std::abs of each FFT bin, bit for bit, for every bin (the last,
// Nyquist bin included or not) and over loud, quiet and silent frames.
TEST(SpectrogramMagnitudes, SameBitsAsStdAbs) {
    constexpr std::size_t n = 1024;
    std::mt19937 random(5);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    std::vector<float> samples(6 * n);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const float scale = i < n ? 1e3f : i < 2 * n ? 1e-6f : i < 3 * n ? 0.0f : 0.3f;
        samples[i] = scale * noise(random);
    }
    std::vector<float> window(n);
    for (std::size_t i = 0; i < n; ++i)
        window[i] = static_cast<float>(0.5 * (1 - std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n))));
    for (const bool nyquist : {true, false}) {
        SCOPED_TRACE(nyquist);
        std::vector<std::vector<float>> frames;
        magnitudeFrames(samples, n, n, nyquist, [&](std::span<const float> m) { frames.emplace_back(m.begin(), m.end()); });
        ASSERT_EQ(frames.size(), samples.size() / n);
        RealFft fft(n);
        for (std::size_t f = 0; f < frames.size(); ++f) {
            for (std::size_t i = 0; i < n; ++i) fft.input()[i] = samples[f * n + i] * window[i];
            const auto bins = fft.execute();
            ASSERT_EQ(frames[f].size(), n / 2 + (nyquist ? 1 : 0));
            for (std::size_t k = 0; k < frames[f].size(); ++k) ASSERT_EQ(frames[f][k], std::abs(bins[k])) << "frame " << f << ", bin " << k;
        }
    }
}

}  // namespace
}  // namespace kiv::TempoAnalysis
