// The direct convolution against plain loops on the shapes it is chosen for: a wide front filter over one
// channel with the filter hanging over both ends of the row, 1 × 1 mixes, dilated filters across rows
// with padding rows at both ends, a filter as wide as the row with no padding, and strides across the
// row; outputs that fill one, two or three vectors, or part of one. Then the circular convolution on
// rows that repeat.
#include "ml/convolution_kernels.h"
#include "plain_convolution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kiv::ml {
namespace {

TEST(DirectConvolution, MatchesPlainLoopsOnEveryVectorWidth) {
    if (vectorWidths().empty()) GTEST_SKIP() << "no AVX2 here";
    struct Case {
        const char* story;
        DirectConvolution g;
        bool relu;
    };
    // n, h, w, c, kh, kw, o, dh, dw, padTop, padLeft, oh, ow[, sw[, sh]]
    const Case cases[] = {
        {"front: 3 × 25 over one channel, same padding", {1, 9, 31, 1, 3, 25, 16, 1, 1, 1, 12, 9, 31}, true},
        {"1 × 1 mix, two images", {2, 5, 21, 16, 1, 1, 16, 1, 1, 0, 0, 5, 21}, true},
        {"dilated across rows, padding rows at both ends", {1, 40, 12, 48, 3, 1, 48, 8, 1, 8, 0, 40, 12}, true},
        {"as wide as the doubled row, no padding", {1, 6, 24, 48, 1, 13, 24, 1, 1, 0, 0, 6, 12}, true},
        {"part of a vector, no activation", {1, 7, 12, 48, 1, 1, 7, 1, 1, 0, 0, 7, 12}, false},
        {"dilated across the row, uneven padding", {1, 4, 19, 5, 2, 3, 33, 1, 2, 0, 2, 4, 19}, false},
        {"two vectors and a part of one", {1, 3, 9, 6, 1, 2, 21, 1, 1, 0, 1, 3, 9}, true},
        {"7 × 7 over one channel, stride 3 across", {1, 9, 40, 1, 7, 7, 32, 1, 1, 3, 3, 9, 14, 3}, true},
        {"5 × 5 over eight channels, stride 3 across", {2, 6, 31, 8, 5, 5, 32, 1, 1, 2, 2, 6, 11, 3}, true},
        {"seven rows read as one position's channels, stride 7 down", {2, 21, 12, 16, 7, 1, 48, 1, 1, 0, 0, 3, 12, 1, 7}, true},
        {"two rows at a time, stride 2 down, padding rows", {1, 9, 10, 3, 3, 2, 11, 1, 1, 1, 1, 5, 10, 1, 2}, false},
        // The channel counts the kernel knows when compiled (and 96, which it does not), on rows that
        // leave short tiles at their ends.
        {"1 × 1 from 24 channels to 48", {1, 3, 13, 24, 1, 1, 48, 1, 1, 0, 0, 3, 13}, false},
        {"1 × 1 from 96 channels to 48", {1, 2, 11, 96, 1, 1, 48, 1, 1, 0, 0, 2, 11}, false},
        {"1 × 1 from 48 channels to 24", {2, 3, 7, 48, 1, 1, 24, 1, 1, 0, 0, 3, 7}, true},
        {"1 × 1 from 48 channels to 48", {1, 3, 13, 48, 1, 1, 48, 1, 1, 0, 0, 3, 13}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        const DirectConvolution& g = c.g;
        std::vector<float> input(std::size_t(g.n * g.h * g.w * g.c)), filter(std::size_t(g.kh * g.kw * g.c * g.o)), bias(std::size_t(g.o));
        for (std::size_t i = 0; i < input.size(); ++i) input[i] = std::sin(float(i) * 0.37f);
        for (std::size_t i = 0; i < filter.size(); ++i) filter[i] = std::cos(float(i) * 0.11f) * 0.2f;
        for (std::size_t i = 0; i < bias.size(); ++i) bias[i] = float(i % 5) * 0.1f - 0.2f;
        const std::vector<float> expected = plainConvolution(g, input, filter, bias, c.relu);
        std::vector<std::vector<float>> outs;
        for (const VectorWidth width : vectorWidths()) {
            SCOPED_TRACE(int(width));
            // Room past the last output shows a write beyond it.
            std::vector<float> out(expected.size() + 8, -7.0f);
            convolveDirect(g, input.data(), filter.data(), bias.data(), c.relu, out.data(), width);
            for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_NEAR(out[i], expected[i], 1e-4f) << i;
            for (std::size_t i = expected.size(); i < out.size(); ++i) ASSERT_EQ(out[i], -7.0f) << "written past the end";
            outs.push_back(std::move(out));
        }
        // Every width sums in the same order.
        for (const std::vector<float>& out : outs) EXPECT_EQ(out, outs.front());
    }
}

// Rows whose values repeat with the output's width, as a circular convolution's input does.
std::vector<float> repeatingRows(const DirectConvolution& g) {
    const std::int64_t m = g.ow;
    std::vector<float> input(std::size_t(g.n * g.h * g.w * g.c));
    for (std::int64_t r = 0; r < g.n * g.h; ++r)
        for (std::int64_t x = 0; x < g.w; ++x)
            for (std::int64_t ch = 0; ch < g.c; ++ch)
                input[std::size_t((r * g.w + x) * g.c + ch)] = std::sin(float((r * m + x % m) * g.c + ch) * 0.37f);
    return input;
}

TEST(CircularConvolution, MatchesPlainLoopsOnRowsThatRepeat) {
    struct Case {
        const char* name;
        DirectConvolution g;
    };
    // n, h, w, c, kh, kw, o, dh, dw, padTop, padLeft, oh, ow
    const Case cases[] = {
        // Each output reads all twelve once and its own twice.
        {"twelve pitch classes twice, 13 taps", {2, 5, 24, 48, 1, 13, 24, 1, 1, 0, 0, 5, 12}},
        {"an odd period: no middle position", {1, 3, 14, 16, 1, 8, 8, 1, 1, 0, 0, 3, 7}},
        {"channels that fill no whole vector", {1, 4, 20, 5, 1, 11, 6, 1, 1, 0, 0, 4, 10}},
        {"twelve, channels in threes and ones of vectors", {1, 4, 24, 40, 1, 13, 40, 1, 1, 0, 0, 4, 12}},
        {"a period of three, three vectors", {1, 3, 6, 24, 1, 4, 24, 1, 1, 0, 0, 3, 3}},
        {"a period of two", {1, 4, 4, 8, 1, 3, 8, 1, 1, 0, 0, 4, 2}},
        {"a period of one", {1, 2, 2, 8, 1, 2, 8, 1, 1, 0, 0, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DirectConvolution& g = c.g;
        const std::vector<float> input = repeatingRows(g);
        std::vector<float> filter(std::size_t(g.kw * g.c * g.o)), bias(std::size_t(g.o));
        for (std::size_t i = 0; i < filter.size(); ++i) filter[i] = std::cos(float(i) * 0.11f) * 0.2f;
        for (std::size_t i = 0; i < bias.size(); ++i) bias[i] = float(i % 5) * 0.1f - 0.2f;
        for (const bool relu : {true, false}) {
            const std::vector<float> expected = plainConvolution(g, input, filter, bias, relu);
            std::vector<float> out(expected.size(), -7.0f);
            ASSERT_TRUE(convolveCircular(g, input.data(), filter.data(), bias.data(), relu, out.data()));
            for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_NEAR(out[i], expected[i], 1e-4f) << i;
        }
    }
    const DirectConvolution g = cases[0].g;
    std::vector<float> input = repeatingRows(g), filter(std::size_t(g.kw * g.c * g.o)), bias(std::size_t(g.o));
    // A row whose halves differ is not a circle: nothing is written.
    input[std::size_t((3 * g.w + 20) * g.c + 5)] += 1;
    std::vector<float> untouched(std::size_t(g.n * g.oh * g.ow * g.o), -7.0f);
    EXPECT_FALSE(convolveCircular(g, input.data(), filter.data(), bias.data(), true, untouched.data()));
    EXPECT_EQ(untouched, std::vector<float>(untouched.size(), -7.0f));
    // Nor is a filter of another width.
    const DirectConvolution narrower{2, 5, 24, 48, 1, 12, 24, 1, 1, 0, 0, 5, 13};
    EXPECT_FALSE(convolveCircular(narrower, input.data(), filter.data(), bias.data(), true, untouched.data()));
}

}  // namespace
}  // namespace kiv::ml
