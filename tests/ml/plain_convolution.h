/*
 * Computes each output element on its own, from the bias and every filter tap that falls inside
 * the image, and rounds to float only at the end. Images are stored by n, row, column and channel,
 * filters by row, column, input channel and output channel.
 */
#pragma once

// A convolution summed in double precision by plain loops, for the kernels' tests to compare with.
#include "ml/convolution_kernels.h"

#include <algorithm>
#include <vector>

namespace kiv::ml {

inline std::vector<float> plainConvolution(const DirectConvolution& g, const std::vector<float>& input, const std::vector<float>& filter,
                                           const std::vector<float>& bias, bool relu) {
    std::vector<float> out(std::size_t(g.n * g.oh * g.ow * g.o));
    for (std::int64_t n = 0; n < g.n; ++n)
        for (std::int64_t oy = 0; oy < g.oh; ++oy)
            for (std::int64_t ox = 0; ox < g.ow; ++ox)
                for (std::int64_t j = 0; j < g.o; ++j) {
                    // bias needs g.o values even for a convolution without one; zeros then leave
                    // the sum alone.
                    double sum = bias[std::size_t(j)];
                    for (std::int64_t ky = 0; ky < g.kh; ++ky)
                        for (std::int64_t kx = 0; kx < g.kw; ++kx) {
                            // Taps in the padding add nothing: with padTop 1, output row 0 and tap
                            // row 0 give y = -1.
                            const std::int64_t y = oy * g.sh + ky * g.dh - g.padTop, x = ox * g.sw + kx * g.dw - g.padLeft;
                            if (y < 0 || y >= g.h || x < 0 || x >= g.w) continue;
                            for (std::int64_t ch = 0; ch < g.c; ++ch)
                                sum += double(input[std::size_t(((n * g.h + y) * g.w + x) * g.c + ch)]) *
                                       filter[std::size_t(((ky * g.kw + kx) * g.c + ch) * g.o + j)];
                        }
                    out[std::size_t(((n * g.oh + oy) * g.ow + ox) * g.o + j)] = float(relu ? std::max(sum, 0.0) : sum);
                }
    return out;
}

}  // namespace kiv::ml
