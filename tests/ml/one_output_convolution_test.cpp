#include "ml/convolution_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kiv::ml {
namespace {

// The one-output row kernel on every vector width against plain loops, on the note model's two shapes and on runs that do
// not fill whole vectors, with a padding row missing and a last block of fewer than eight outputs.
TEST(ConvolutionKernels, OneOutputRowsMatchPlainLoops) {
    if (vectorWidths().empty()) GTEST_SKIP() << "no AVX2 here";
    struct Shape { std::int64_t ow, c, kh, kw; };
    for (const Shape& s : {Shape{264, 8, 5, 5}, Shape{88, 32, 7, 3}, Shape{13, 3, 3, 7}, Shape{5, 1, 2, 1}}) {
        SCOPED_TRACE(testing::Message() << s.ow << " outputs, " << s.c << " channels, " << s.kh << " x " << s.kw);
        const std::int64_t width = s.ow + s.kw - 1, length = s.kw * s.c;
        std::vector<float> image(std::size_t(s.kh * width * s.c + 8 * s.c + 16), 0.0f);
        for (std::size_t i = 0; i < std::size_t(s.kh * width * s.c); ++i) image[i] = std::sin(float(i) * 0.37f);
        std::vector<float> filter(std::size_t(s.kh * length));
        for (std::size_t i = 0; i < filter.size(); ++i) filter[i] = std::cos(float(i) * 0.11f);
        std::vector<const float*> rows;
        for (std::int64_t ky = 0; ky < s.kh; ++ky) rows.push_back(ky == 1 ? nullptr : image.data() + ky * width * s.c);

        std::vector<float> expected(std::size_t(s.ow), 0.0f);
        for (std::int64_t x = 0; x < s.ow; ++x)
            for (std::int64_t ky = 0; ky < s.kh; ++ky)
                for (std::int64_t i = 0; rows[std::size_t(ky)] && i < length; ++i)
                    expected[std::size_t(x)] += rows[std::size_t(ky)][x * s.c + i] * filter[std::size_t(ky * length + i)];
        for (const VectorWidth width : vectorWidths()) {
            SCOPED_TRACE(int(width));
            std::vector<float> out(std::size_t(s.ow) + 8, -1.0f);
            convolveRowOneOutput(rows.data(), s.kh, length, s.c, filter.data(), out.data(), s.ow, width);
            for (std::int64_t x = 0; x < s.ow; ++x) EXPECT_NEAR(out[std::size_t(x)], expected[std::size_t(x)], 1e-4f) << x;
            for (std::size_t x = std::size_t(s.ow); x < out.size(); ++x) EXPECT_EQ(out[x], -1.0f) << "written past the row";
        }
    }
}

}  // namespace
}  // namespace kiv::ml
