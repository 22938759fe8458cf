#include "analysis/semitone_spectrum.h"

#include "support/test_audio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace kiv {
namespace {

using namespace SemitoneSpectrum;

float at(const Spectrum& s, int note, std::int64_t frame) {
    return s.values[static_cast<std::size_t>((note - firstNote) * s.frames + frame)];
}

TEST(SemitoneSpectrum, FrameCounts) {
    const std::pair<std::size_t, std::int64_t> cases[] = {{0, 1}, {511, 1}, {512, 2}, {22050, 44}};
    for (const auto& [samples, frames] : cases) {
        const Spectrum s = compute(std::vector<float>(samples, 0.0f));
        EXPECT_EQ(s.frames, frames);
        EXPECT_EQ(s.values.size(), static_cast<std::size_t>(84 * frames));
        EXPECT_TRUE(std::all_of(s.values.begin(), s.values.end(), [](float v) { return v == 0; }));
    }
}

TEST(SemitoneSpectrum, BinRanges) {
    EXPECT_EQ(binRanges(16384, 24, 25).front(), (BinRange{24, 25}));
    EXPECT_EQ(binRanges(8192, 69, 70).front(), (BinRange{161, 167}));
    EXPECT_EQ(binRanges(4096, 107, 108).front(), (BinRange{720, 749}));
    // Too short an FFT for ±35 cents falls back to the nearest bin.
    EXPECT_EQ(binRanges(64, 24, 25).front(), (BinRange{0, 1}));
}

TEST(SemitoneSpectrum, A4LightsItsRow) {
    const Spectrum s = compute(test::sine(440, 2, 22050, 1.0f));
    const std::int64_t frame = s.frames / 2;
    int loudest = firstNote;
    for (int note = firstNote; note < endNote; ++note) {
        if (at(s, note, frame) > at(s, loudest, frame)) loudest = note;
    }
    EXPECT_EQ(loudest, 69);
    // 440 Hz lies between bins, so the window's scalloping takes a little off the half amplitude.
    EXPECT_GT(at(s, 69, frame), 0.4);
    EXPECT_LE(at(s, 69, frame), 0.5);
}

TEST(SemitoneSpectrum, ASineOnABinCentreGivesHalfItsAmplitude) {
    // Bin 164 of the 8192-point band: 164 × 22050 / 8192 Hz.
    const double hz = 164 * 22050.0 / 8192;
    const Spectrum s = compute(test::sine(hz, 2, 22050, 0.8f));
    EXPECT_NEAR(at(s, 69, s.frames / 2), 0.4, 1e-3);
}

TEST(SemitoneSpectrum, NoValueIsNegativeOrNaN) {
    auto samples = test::sine(100, 1, 22050);
    samples[3000] = NAN;
    samples[9000] = -INFINITY;
    const Spectrum s = compute(samples);
    EXPECT_TRUE(std::all_of(s.values.begin(), s.values.end(), [](float v) { return v >= 0 && std::isfinite(v); }));
}

TEST(SemitoneSpectrum, FrameZeroIsCentredOnTheFirstSample) {
    // A click at sample 0 sits at the centre of frame 0's window, where the Hann window is 1.
    std::vector<float> samples(22050, 0.0f);
    samples[0] = 1;
    const Spectrum s = compute(samples);
    EXPECT_GT(at(s, 80, 0), 0);
    EXPECT_EQ(at(s, 80, 20), 0);
}

}  // namespace
}  // namespace kiv
