#include "ml/convolution_row_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kiv::ml {
namespace {

// out[n, y, x, j] = sum of input[n, y + ky − padTop, x + kx − padLeft, ch] × filter[ky, kx, ch, j] inside the image.
std::vector<float> plainConvolution(const DirectConvolution& g, const std::vector<float>& input, const std::vector<float>& filter) {
    std::vector<float> out(std::size_t(g.n * g.oh * g.ow * 8), 0.0f);
    for (std::int64_t n = 0; n < g.n; ++n)
        for (std::int64_t y = 0; y < g.oh; ++y)
            for (std::int64_t x = 0; x < g.ow; ++x)
                for (std::int64_t ky = 0; ky < g.kh; ++ky)
                    for (std::int64_t kx = 0; kx < g.kw; ++kx) {
                        const std::int64_t iy = y + ky - g.padTop, ix = x + kx - g.padLeft;
                        if (iy < 0 || iy >= g.h || ix < 0 || ix >= g.w) continue;
                        for (std::int64_t ch = 0; ch < g.c; ++ch)
                            for (std::int64_t j = 0; j < 8; ++j)
                                out[std::size_t(((n * g.oh + y) * g.ow + x) * 8 + j)] +=
                                    input[std::size_t(((n * g.h + iy) * g.w + ix) * g.c + ch)] *
                                    filter[std::size_t(((ky * g.kw + kx) * g.c + ch) * 8 + j)];
                    }
    return out;
}

bool hasAvx2() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"); }

// Same-padded (as the note model's 3 × 39 layer) and unpadded; heights that end in four, two and one
// leftover rows; one and two images.
TEST(ThreeRowConvolution, RowBlocksMatchPlainSums) {
    if (!hasAvx2()) GTEST_SKIP() << "no AVX2 with FMA";
    const DirectConvolution cases[] = {
        // n, h, w, c, kh, kw, o, dh, dw, padTop, padLeft, oh, ow
        {1, 9, 30, 8, 3, 39, 8, 1, 1, 1, 19, 9, 30},
        {1, 7, 40, 8, 3, 39, 8, 1, 1, 1, 19, 7, 40},
        {1, 6, 20, 8, 3, 3, 8, 1, 1, 1, 1, 6, 20},
        {2, 8, 17, 8, 3, 5, 8, 1, 1, 1, 2, 8, 17},
        {1, 7, 12, 2, 3, 3, 8, 1, 1, 0, 0, 5, 10},
        {1, 1, 6, 4, 3, 3, 8, 1, 1, 1, 1, 1, 6},
        {1, 2, 6, 4, 3, 3, 8, 1, 1, 1, 1, 2, 6},
    };
    for (const DirectConvolution& g : cases) {
        std::vector<float> input(std::size_t(g.n * g.h * g.w * g.c)), filter(std::size_t(3 * g.kw * g.c * 8));
        for (std::size_t i = 0; i < input.size(); ++i) input[i] = std::sin(float(i) * 0.37f) + (i % 5 == 0 ? 3.0f : 0.0f);
        for (std::size_t i = 0; i < filter.size(); ++i) filter[i] = std::cos(float(i) * 0.11f) * 0.3f;
        const std::vector<float> want = plainConvolution(g, input, filter);
        std::vector<float> got(want.size() + 8, -7.0f);
        ASSERT_TRUE(convolveThreeRowsEightInRowBlocks(g, input.data(), filter.data(), got.data()));
        for (std::size_t i = 0; i < want.size(); ++i)
            ASSERT_NEAR(got[i], want[i], 1e-4f * (1 + std::fabs(want[i]))) << "h " << g.h << " kw " << g.kw << " at " << i;
        for (std::size_t i = want.size(); i < got.size(); ++i) EXPECT_EQ(got[i], -7.0f) << "written past the output";
    }
}

TEST(ThreeRowConvolution, LeavesOtherShapesAlone) {
    const DirectConvolution cases[] = {
        {1, 6, 6, 4, 5, 3, 8, 1, 1, 2, 1, 6, 6},  // five filter rows
        {1, 6, 6, 3, 3, 3, 8, 1, 1, 1, 1, 6, 6},  // odd channels
        {1, 6, 6, 4, 3, 3, 4, 1, 1, 1, 1, 6, 6},  // four outputs
        {1, 6, 9, 4, 3, 3, 8, 2, 1, 2, 1, 6, 9},  // dilated rows
    };
    std::vector<float> input(512, 1.0f), filter(512, 1.0f), out(512, -7.0f);
    for (const DirectConvolution& g : cases) {
        EXPECT_FALSE(convolveThreeRowsEightInRowBlocks(g, input.data(), filter.data(), out.data()));
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == -7.0f; }));
    }
}

}  // namespace
}  // namespace kiv::ml
