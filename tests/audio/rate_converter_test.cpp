/*
 * Stereo sine waves go through RateConverter in blocks of various sizes, and the output is
 * compared with the input, with a one-block run or with the ideal wave. The converter keeps state
 * between calls, so each comparison starts with a new one. process returns the number of frames
 * made and output() holds only those of the latest call, so they must be copied before the next
 * block.
 */
#include "audio/rate_converter.h"
#include "diagnostics/capture_error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kiv {
namespace {

std::vector<float> sine(int frames, double hz, double rate) {
    std::vector<float> samples(2 * static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        // Left is a sine and right a cosine, so mixed-up channels would be noticed.
        samples[2 * i] = static_cast<float>(std::sin(2 * M_PI * hz * i / rate));
        samples[2 * i + 1] = static_cast<float>(std::cos(2 * M_PI * hz * i / rate));
    }
    return samples;
}

// Feeds `input` in blocks whose sizes cycle through `sizes`; returns every output sample.
std::vector<float> convert(RateConverter& converter, const std::vector<float>& input, const std::vector<int>& sizes) {
    std::vector<float> out;
    const int frames = static_cast<int>(input.size() / 2);
    std::size_t which = 0;
    for (int at = 0; at < frames;) {
        // Sizes must be positive or the loop would not advance. The last block is cut to what is
        // left.
        const int n = std::min(sizes[which++ % sizes.size()], frames - at);
        const int made = converter.process(input.data() + 2 * at, n);
        out.insert(out.end(), converter.output(), converter.output() + 2 * made);
        at += n;
    }
    return out;
}

TEST(RateConverter, EqualRatesReproduceTheInputTwoFramesLate) {
    RateConverter converter(64, 48000, 48000);
    const auto a = sine(10, 440, 48000);
    // The first block comes out two frames short because the converter holds those back: 10 in, 8
    // out. From then on equal rates give as many frames as they take.
    ASSERT_EQ(converter.process(a.data(), 10), 8);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(converter.output()[i], a[i]);
    const auto b = sine(5, 1000, 48000);
    ASSERT_EQ(converter.process(b.data(), 5), 5);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(converter.output()[i], a[16 + i]);  // a's last two frames
    // The five frames are a's last two followed by b's first three; b's last two are now held
    // back.
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(converter.output()[4 + i], b[i]);
}

TEST(RateConverter, AnEmptyBlockChangesNothing) {
    RateConverter converter(64, 48000, 48000);
    const auto a = sine(10, 440, 48000);
    // An empty block must not count as the first one: the next call still gives 8 frames, starting
    // at a[0].
    EXPECT_EQ(converter.process(a.data(), 0), 0);
    EXPECT_EQ(converter.process(a.data(), 10), 8);
    EXPECT_FLOAT_EQ(converter.output()[0], a[0]);
}

TEST(RateConverter, TotalFollowsTheRatioHoweverTheInputIsCut) {
    const auto input = sine(48000, 440, 48000);
    // The cuts range from the whole input at once down to single frames.
    const std::vector<std::vector<int>> cuts = {{48000}, {512}, {1, 7, 333, 2, 4096}, {16384}};
    for (const auto& sizes : cuts) {
        RateConverter converter(48000, 48000, 44100);
        const auto out = convert(converter, input, sizes);
        // 48000 frames at 44100 / 48000 should give 44100; the margin of two allows for frames
        // held back at the end.
        EXPECT_NEAR(static_cast<double>(out.size() / 2), 44100.0, 2.0);
    }
}

TEST(RateConverter, BlocksOfAnySizeGiveTheSameSamplesAsOneBlock) {
    const auto input = sine(9000, 997, 44100);
    RateConverter whole(9000, 44100, 48000);
    const auto reference = convert(whole, input, {9000});
    RateConverter pieces(9000, 44100, 48000);
    // One-frame blocks are shorter than the two-frame delay, so the state has to build up over
    // several calls. The sizes add up to 4669, so a second round starts and its 4096 is cut to the
    // 3759 frames left.
    const auto cut = convert(pieces, input, {1, 1, 2, 3, 500, 1, 64, 4096, 1});
    ASSERT_EQ(cut.size(), reference.size());
    for (std::size_t i = 0; i < cut.size(); ++i) ASSERT_NEAR(cut[i], reference[i], 1e-5) << i;
}

TEST(RateConverter, OutputStaysNearTheWave) {
    const auto input = sine(4800, 440, 48000);
    RateConverter converter(4800, 48000, 44100);
    const auto out = convert(converter, input, {4800});
    // Each output frame moves about 1.0884 input frames ahead, so output frame 100 is compared
    // with the wave at input position 108.84.
    const double step = 48000.0 / 44100.0;
    for (std::size_t i = 2; i < out.size() / 2; ++i) {
        const double t = i * step;  // input frames
        ASSERT_NEAR(out[2 * i], std::sin(2 * M_PI * 440 * t / 48000), 1e-3) << i;
    }
}

TEST(RateConverter, RefusesRatesThatCannotConvert) {
    // Zero, negative and NaN rates have no usable ratio. The last pair is positive and finite, but
    // would make ten million frames from each input frame.
    const double rates[][2] = {{0, 48000}, {48000, 0}, {-1, 48000}, {NAN, 48000}, {1, 1e7}};
    for (const auto& r : rates) {
        SCOPED_TRACE(testing::Message() << r[0] << " to " << r[1]);
        EXPECT_THROW(RateConverter(16384, r[0], r[1]), CaptureError);
    }
}

}  // namespace
}  // namespace kiv
