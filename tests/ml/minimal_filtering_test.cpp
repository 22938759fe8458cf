// Three-tap convolutions down the image by minimal filtering against plain loops and against the direct
// kernel: dilations from 1 to 32, images whose height is no whole number of runs, images shorter than
// the dilation, several images, outputs that fill part of a vector, taps across the row as well, rows
// without padding (a stream's), with and without the ReLU and the residual; then the shapes it must
// leave alone.
#include "ml/convolution_minimal_filtering.h"
#include "plain_convolution.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kiv::ml {
namespace {

struct Values {
    std::vector<float> input, filter, bias, residual;
};

// Inputs and weights of the size the chord model's blocks see: values about 1, weights about 0.1.
Values valuesFor(const DirectConvolution& g) {
    Values v{std::vector<float>(std::size_t(g.n * g.h * g.w * g.c)), std::vector<float>(std::size_t(3 * g.kw * g.c * g.o)),
             std::vector<float>(std::size_t(g.o)), std::vector<float>(std::size_t(g.n * g.h * g.w * g.o))};
    for (std::size_t i = 0; i < v.input.size(); ++i) v.input[i] = std::sin(float(i) * 0.37f) + 0.3f;
    for (std::size_t i = 0; i < v.filter.size(); ++i) v.filter[i] = std::cos(float(i) * 0.11f) * 0.15f;
    for (std::size_t i = 0; i < v.bias.size(); ++i) v.bias[i] = float(i % 5) * 0.1f - 0.2f;
    for (std::size_t i = 0; i < v.residual.size(); ++i) v.residual[i] = std::cos(float(i) * 0.29f);
    return v;
}

TEST(MinimalFiltering, MatchesPlainLoopsAndTheDirectKernel) {
    if (vectorWidths().empty()) GTEST_SKIP() << "no AVX2 here";
    struct Case {
        const char* story;
        DirectConvolution g;
        bool relu, residual;
    };
    // n, h, w, c, kh, kw, o, dh, dw, padTop, padLeft, oh, ow
    const Case cases[] = {
        {"dilation 1, height no whole number of runs", {1, 41, 12, 48, 3, 1, 48, 1, 1, 1, 0, 41, 12}, true, true},
        {"dilation 8, a last block cut short", {1, 45, 12, 48, 3, 1, 48, 8, 1, 8, 0, 45, 12}, true, true},
        {"dilation 32, several products per block", {1, 200, 12, 48, 3, 1, 48, 32, 1, 32, 0, 200, 12}, true, true},
        {"shorter than the dilation", {1, 3, 12, 48, 3, 1, 48, 4, 1, 4, 0, 3, 12}, true, false},
        {"two images, part of a vector, odd channels", {2, 9, 5, 7, 3, 1, 21, 2, 1, 2, 0, 9, 5}, false, false},
        {"one row", {1, 1, 12, 48, 3, 1, 48, 1, 1, 1, 0, 1, 12}, false, true},
        {"front: 3 × 25 over one channel, same padding", {1, 30, 84, 1, 3, 25, 16, 1, 1, 1, 12, 30, 84}, true, false},
        {"taps across, dilated both ways, two images", {2, 11, 19, 5, 3, 3, 33, 3, 2, 3, 2, 11, 19}, false, true},
        {"rows without padding", {1, 10, 12, 48, 3, 1, 48, 1, 1, 0, 0, 8, 12}, true, true},
        {"dilation 32 without padding, two images", {2, 200, 12, 48, 3, 1, 48, 32, 1, 0, 0, 136, 12}, true, true},
        {"padded less than the dilation", {1, 10, 12, 48, 3, 1, 48, 2, 1, 1, 0, 8, 12}, false, true},
        {"front without padded rows", {1, 30, 84, 1, 3, 25, 16, 1, 1, 0, 12, 28, 84}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        const DirectConvolution& g = c.g;
        const Values v = valuesFor(g);
        std::vector<float> expected = plainConvolution(g, v.input, v.filter, v.bias, c.relu);
        if (c.residual)
            for (std::size_t i = 0; i < expected.size(); ++i) expected[i] += v.residual[i];
        const float* residual = c.residual ? v.residual.data() : nullptr;
        std::vector<float> direct(expected.size());
        convolveDirect(g, v.input.data(), v.filter.data(), v.bias.data(), c.relu, direct.data(), vectorWidths().front(), residual);
        for (const int m : {2, 4, 6}) {
            SCOPED_TRACE(m);
            std::vector<std::vector<float>> outs;
            for (const VectorWidth width : vectorWidths()) {
                SCOPED_TRACE(int(width));
                // Room past the last output shows a write beyond it.
                std::vector<float> out(expected.size() + 8, -7.0f);
                ASSERT_TRUE(convolveThreeTapsMinimal(g, v.input.data(), v.filter.data(), v.bias.data(), c.relu, out.data(), width,
                                                     residual, m));
                for (std::size_t i = 0; i < expected.size(); ++i) {
                    ASSERT_NEAR(out[i], expected[i], 1e-5f) << i;
                    ASSERT_NEAR(out[i], direct[i], 1e-5f) << i;
                }
                for (std::size_t i = expected.size(); i < out.size(); ++i) ASSERT_EQ(out[i], -7.0f) << "written past the end";
                outs.push_back(std::move(out));
            }
            for (const std::vector<float>& out : outs) EXPECT_EQ(out, outs.front());
        }
    }
}

TEST(MinimalFiltering, LeavesOtherConvolutionsAlone) {
    if (vectorWidths().empty()) GTEST_SKIP() << "no AVX2 here";
    const DirectConvolution others[] = {
        {1, 10, 12, 48, 2, 1, 48, 1, 1, 1, 0, 10, 12},   // two taps
        {1, 10, 12, 48, 3, 3, 48, 1, 1, 1, 0, 10, 12, 2},  // a stride across the row
        {1, 10, 12, 48, 3, 1, 49, 1, 1, 1, 0, 10, 12},   // more outputs than the direct kernel takes
        {1, 10, 12, 48, 3, 1, 48, 1, 1, 0, 0, 0, 12},    // no rows out
    };
    for (const DirectConvolution& g : others) {
        const Values v = valuesFor(g);
        std::vector<float> out(std::size_t(g.n * g.oh * g.ow * g.o), -7.0f);
        EXPECT_FALSE(convolveThreeTapsMinimal(g, v.input.data(), v.filter.data(), v.bias.data(), true, out.data(), vectorWidths().front()));
        EXPECT_EQ(out, std::vector<float>(out.size(), -7.0f));
    }
    const DirectConvolution blocks{1, 10, 12, 48, 3, 1, 48, 1, 1, 1, 0, 10, 12};
    const Values v = valuesFor(blocks);
    std::vector<float> out(std::size_t(10 * 12 * 48));
    EXPECT_FALSE(convolveThreeTapsMinimal(blocks, v.input.data(), v.filter.data(), v.bias.data(), true, out.data(),
                                          vectorWidths().front(), nullptr, 3));
}

}  // namespace
}  // namespace kiv::ml
