/*
 * Checks the convolution kernels on small inputs: the eight-output row kernels against sums made
 * by plain loops, and the signal filter against results worked out by hand. The row kernels share
 * one image and one filter, but the paired ones take the filter in another order and one of them
 * takes padded rows. Kernels that need vector instructions are tested as far as the processor has
 * them; the test returns early otherwise.
 */
#include "ml/convolution_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kiv::ml {
namespace {

// The eight-output row kernels (the portable one, the paired ones on AVX2 and AVX-512) against plain loops,
// with the filter hanging over both ends of the row and over a missing (padding) row.
TEST(ConvolutionKernels, EightOutputRowsMatchPlainLoops) {
    // With 2 columns of padding on the left and 5 taps, the output is as wide as the input.
    const std::int64_t w = 21, c = 8, kh = 3, kw = 5, padLeft = 2, ow = w;
    std::vector<float> image(std::size_t(2 * w * c)), filter(std::size_t(kh * kw * c * 8));
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = std::sin(float(i) * 0.37f);
    for (std::size_t i = 0; i < filter.size(); ++i) filter[i] = std::cos(float(i) * 0.11f);
    // A null row stands for padding above the image, so the plain loops start at filter row 1.
    const float* rows[] = {nullptr, image.data(), image.data() + w * c};

    std::vector<float> expected(std::size_t(ow * 8), 0.0f);
    for (std::int64_t x = 0; x < ow; ++x)
        for (std::int64_t ky = 1; ky < kh; ++ky)
            for (std::int64_t kx = 0; kx < kw; ++kx) {
                const std::int64_t at = x + kx - padLeft;
                // At x = 0 the first two taps fall on columns -2 and -1 and add nothing; at x = 20
                // the last two fall on 21 and 22.
                if (at < 0 || at >= w) continue;
                for (std::int64_t ch = 0; ch < c; ++ch)
                    for (std::int64_t j = 0; j < 8; ++j)
                        expected[std::size_t(x * 8 + j)] += rows[ky][at * c + ch] * filter[std::size_t(((ky * kw + kx) * c + ch) * 8 + j)];
            }

    // Filled with -1 so that an output the kernel leaves out shows up.
    std::vector<float> narrow(expected.size(), -1.0f);
    convolveRowEight(rows, w, c, kh, kw, padLeft, filter.data(), narrow.data(), ow);
    // The tolerance allows for rounding, which depends on the order in which floats are added.
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(narrow[i], expected[i], 1e-4f) << i;

    if (vectorWidths().empty()) return;
    // Regroups the filter so that two neighbouring channels lie side by side for each output, 16
    // floats to a pair. For tap 0, channel 3 and output 2, filter[26] moves to paired[21]. This
    // needs an even number of channels.
    std::vector<float> paired(filter.size());
    for (std::int64_t tap = 0; tap < kh * kw; ++tap)
        for (std::int64_t ch = 0; ch < c; ++ch)
            for (std::int64_t j = 0; j < 8; ++j)
                paired[std::size_t(tap * c * 8 + (ch / 2) * 16 + 2 * j + ch % 2)] = filter[std::size_t((tap * c + ch) * 8 + j)];
    // Along runs of rows padded with zeros, with room past the end.
    const std::int64_t width = ow + kw - 1;
    // A padded row is 21 + 4 = 25 columns wide, with two zero columns at either end, so every
    // output reads a full run of 40 floats. The 80 extra floats lie after the last row.
    std::vector<float> padded(std::size_t(2 * width * c + 8 * c + 16), 0.0f);
    for (std::int64_t y = 0; y < 2; ++y) std::copy_n(image.data() + y * w * c, w * c, padded.data() + (y * width + padLeft) * c);
    const float* paddedRows[] = {nullptr, padded.data(), padded.data() + width * c};
    // Eight floats more than the row needs; they must keep their -1.
    std::vector<float> runs(expected.size() + 8, -1.0f);
    convolveRowEightAlongRuns(paddedRows, kh, kw * c, c, paired.data(), runs.data(), ow);
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(runs[i], expected[i], 1e-4f) << i;
    for (std::size_t i = expected.size(); i < runs.size(); ++i) EXPECT_EQ(runs[i], -1.0f) << "written past the row";

    if (!hasWideVectors()) return;
    std::vector<float> wide(expected.size(), -1.0f);
    convolveRowEightInPairs(rows, w, c, kh, kw, padLeft, paired.data(), wide.data(), ow);
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(wide[i], expected[i], 1e-4f) << i;
    // Both paired kernels sum each lane in the same order.
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(runs[i], wide[i]) << i;
}

TEST(ConvolutionKernels, SignalFilterSumsTapByTap) {
    const std::vector<float> signal{1, 2, 3, 4, 5, 6, 7, 8, 9};
    const std::vector<float> oneOutput{0.5f, -1.0f, 2.0f};
    std::vector<float> out(4, -1.0f);
    // Four positions, two samples apart, with three taps and one output. The first is 0.5 * 1 - 1
    // * 2 + 2 * 3 = 4.5. These values are exact in binary, so they can be compared for equality.
    filterSignalInOrder(signal.data(), 4, 2, oneOutput.data(), 3, 1, out.data());
    EXPECT_EQ(out, (std::vector<float>{4.5f, 7.5f, 10.5f, 13.5f}));  // positions 0, 2, 4, 6
    const std::vector<float> twoOutputs{1, 0, 0, 1};                   // tap 0 -> output 0, tap 1 -> output 1
    std::vector<float> pairs(6, -1.0f);
    // The weights are ordered by tap, then by output. At position 3 the two taps read 4 and 5, and
    // each passes its sample to its own output.
    filterSignalInOrder(signal.data(), 3, 3, twoOutputs.data(), 2, 2, pairs.data());
    EXPECT_EQ(pairs, (std::vector<float>{1, 2, 4, 5, 7, 8}));
}

}  // namespace
}  // namespace kiv::ml
