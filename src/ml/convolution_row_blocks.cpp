/*
 * Convolves three filter rows with eight outputs by working on blocks of four output rows, then
 * two, then a single one. The filter's combinations are made once per call and serve every image.
 * For each block, CombinedRows mixes the input rows into zero-padded buffers, the row kernel
 * filters buffer i with filter combination i into m[i], and sums of the m rows give the output
 * rows. The filter tables, the fill methods and the closing sums form matched sets, so a sign or
 * an order changed in one must be changed in the others.
 */
#include "ml/convolution_row_blocks.h"

#include <algorithm>
#include <array>
#include <vector>

namespace kiv::ml {
namespace {

// Weights of each tap and channel pair interleaved as convolveRowEightAlongRuns takes them; filter holds
// taps × c × 8 values.
std::vector<float> pairedTaps(const std::vector<float>& filter, std::int64_t taps, std::int64_t c) {
    // With c = 4, the weight of tap 0, channel 3, output 5 moves from place 29 to 16 + 10 + 1 =
    // 27. An even c is needed for the pairs to fill the array exactly.
    std::vector<float> paired(filter.size());
    for (std::int64_t tap = 0; tap < taps; ++tap)
        for (std::int64_t ch = 0; ch < c; ++ch)
            for (std::int64_t j = 0; j < 8; ++j)
                paired[std::size_t(tap * c * 8 + (ch / 2) * 16 + 2 * j + ch % 2)] = filter[std::size_t((tap * c + ch) * 8 + j)];
    return paired;
}

// Filter rows g0, g1, g2 combined by `transform` (one row of three coefficients per combination), paired.
template <std::size_t Count>
std::array<std::vector<float>, Count> transformedRows(const float* filter, std::int64_t kw, std::int64_t c,
                                                      const std::array<std::array<float, 3>, Count>& transform) {
    // Floats in one filter row, so filter[row + i] and filter[2 * row + i] are the same tap,
    // channel and output one and two rows down.
    const std::size_t row = std::size_t(kw * c * 8);
    std::array<std::vector<float>, Count> rows;
    for (std::size_t r = 0; r < Count; ++r) {
        rows[r].resize(row);
        const auto& [a, b, e] = transform[r];
        for (std::size_t i = 0; i < row; ++i) rows[r][i] = a * filter[i] + b * filter[row + i] + e * filter[2 * row + i];
        rows[r] = pairedTaps(rows[r], kw, c);
    }
    return rows;
}

// Winograd's F(4, 3): four output rows from six combined rows, and F(2, 3): two from four.
constexpr std::array<std::array<float, 3>, 6> quadFilter = {{{0.25f, 0, 0},
                                                             {-1 / 6.0f, -1 / 6.0f, -1 / 6.0f},
                                                             {-1 / 6.0f, 1 / 6.0f, -1 / 6.0f},
                                                             {1 / 24.0f, 1 / 12.0f, 1 / 6.0f},
                                                             {1 / 24.0f, -1 / 12.0f, 1 / 6.0f},
                                                             {0, 0, 1}}};
// The last row is a plain g2 and goes with d1 - d3 in fillPair, which is why the second output row
// subtracts m[3].
constexpr std::array<std::array<float, 3>, 4> pairFilter = {{{1, 0, 0}, {0.5f, 0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}, {0, 0, 1}}};

// Channels must be even for the pairing. The bound on padLeft makes the copied values start inside
// a combined row: with ow = 4 and kw = 3 a row has 6 positions, so padLeft may be 5 at most.
bool suits(const DirectConvolution& g) {
    return g.kh == 3 && g.o == 8 && g.dh == 1 && g.dw == 1 && g.sw == 1 && g.c % 2 == 0 && g.c > 0 && g.padLeft >= 0 &&
           g.padTop >= 0 && g.oh > 0 && g.ow > 0 && g.padLeft < g.ow + g.kw - 1 && __builtin_cpu_supports("avx2") &&
           __builtin_cpu_supports("fma");
}

// The count F(4, 3) needs. It sizes the combined rows, the input pointers and the filtered results
// alike; the smaller blocks use the first few.
constexpr std::size_t mostRows = 6;

// Input rows combined, already padded with zeros on the left and right for the row kernel, with room
// past the end for its reads.
class CombinedRows final {
public:
    // With ow = 5, kw = 3, c = 2, w = 5 and padLeft = 1, a row is 14 floats: 2 of left padding, 10
    // copied and 2 of right padding. The fills write only the copied part, so the margins keep
    // their zeros from here on and need no clearing between blocks.
    explicit CombinedRows(const DirectConvolution& g)
        : g_(g), length_((g.ow + g.kw - 1) * g.c), left_(g.padLeft * g.c),
          copied_(std::max<std::int64_t>(std::min(g.w, g.ow + g.kw - 1 - g.padLeft), 0) * g.c),
          storage_(std::size_t(std::int64_t(mostRows) * length_ + 8 * g.c + 16), 0.0f), zeros_(std::size_t(copied_), 0.0f) {}

    // Starts at the left padding, where the kernel begins reading, while to(i) starts after it.
    const float* row(std::size_t i) const { return storage_.data() + std::int64_t(i) * length_; }

    // Rows for four output rows (Winograd's F(4, 3)) from input rows top ... top + 5.
    void fillQuad(const float* image, std::int64_t top) {
        const auto d = inputRows(image, top);
        float* __restrict t[mostRows];
        for (std::size_t i = 0; i < mostRows; ++i) t[i] = to(i);
        // x runs over positions and channels together, since the rows are combined value by value.
        for (std::int64_t x = 0; x < copied_; ++x) {
            const float d0 = d[0][x], d1 = d[1][x], d2 = d[2][x], d3 = d[3][x], d4 = d[4][x], d5 = d[5][x];
            t[0][x] = 4 * d0 - 5 * d2 + d4;
            t[1][x] = -4 * d1 - 4 * d2 + d3 + d4;
            t[2][x] = 4 * d1 - 4 * d2 - d3 + d4;
            t[3][x] = -2 * d1 - d2 + 2 * d3 + d4;
            t[4][x] = 2 * d1 - d2 - 2 * d3 + d4;
            t[5][x] = 4 * d1 - 5 * d3 + d5;
        }
    }

    // Rows for two output rows (F(2, 3)) from input rows top ... top + 3.
    void fillPair(const float* image, std::int64_t top) {
        const auto d = inputRows(image, top);
        float* __restrict t[4] = {to(0), to(1), to(2), to(3)};
        for (std::int64_t x = 0; x < copied_; ++x) {
            const float d0 = d[0][x], d1 = d[1][x], d2 = d[2][x], d3 = d[3][x];
            t[0][x] = d0 - d2;
            t[1][x] = d1 + d2;
            t[2][x] = d2 - d1;
            t[3][x] = d1 - d3;
        }
    }

    // Input rows top ... top + 2 as they are.
    void fillPlain(const float* image, std::int64_t top) {
        // Rows outside the image arrive here as zeros, overwriting what an earlier block left in
        // the buffer.
        const auto d = inputRows(image, top);
        for (std::size_t i = 0; i < 3; ++i) std::copy_n(d[i], copied_, to(i));
    }

private:
    float* to(std::size_t i) { return storage_.data() + std::int64_t(i) * length_ + left_; }

    // Rows above or below the image become zeros_, which is long enough because the fills read
    // copied_ values. With padTop 1 the first block has top = -1: entry 0 is zeros and entry 1 is
    // image row 0.
    std::array<const float*, mostRows> inputRows(const float* image, std::int64_t top) const {
        std::array<const float*, mostRows> in{};
        for (std::size_t k = 0; k < mostRows; ++k) {
            const std::int64_t y = top + std::int64_t(k);
            in[k] = y >= 0 && y < g_.h ? image + y * g_.w * g_.c : zeros_.data();
        }
        return in;
    }

    // Held by reference, so the geometry must outlive this object.
    const DirectConvolution& g_;
    std::int64_t length_;
    std::int64_t left_;
    std::int64_t copied_;
    std::vector<float> storage_;
    std::vector<float> zeros_;
};

}  // namespace

bool convolveThreeRowsEightInRowBlocks(const DirectConvolution& g, const float* input, const float* filter, float* out) {
    if (!suits(g)) return false;
    const auto quads = transformedRows(filter, g.kw, g.c, quadFilter);
    const auto pairs = transformedRows(filter, g.kw, g.c, pairFilter);
    // All three filter rows laid end to end as 3 × kw taps, for the single last row.
    const std::vector<float> plain = pairedTaps(std::vector<float>(filter, filter + 3 * g.kw * g.c * 8), 3 * g.kw, g.c);
    const std::int64_t length = g.kw * g.c;
    const std::size_t rowValues = std::size_t(g.ow * 8);
    CombinedRows combined(g);
    std::array<std::vector<float>, mostRows> m;
    for (auto& row : m) row.resize(rowValues);
    // Filters each combined row as a convolution of one filter row. The sums below rely on m[i]
    // belonging to combination i.
    const auto filterRows = [&](std::size_t count, const std::vector<float>* weights) {
        for (std::size_t i = 0; i < count; ++i) {
            const float* row = combined.row(i);
            convolveRowEightAlongRuns(&row, 1, length, g.c, weights[i].data(), m[i].data(), g.ow);
        }
    };
    for (std::int64_t n = 0; n < g.n; ++n) {
        const float* image = input + n * g.h * g.w * g.c;
        float* outImage = out + n * g.oh * g.ow * 8;
        std::int64_t oy = 0;
        // For oh = 7, rows 0 to 3 are made here, 4 and 5 as a pair, and 6 on its own.
        for (; oy + 4 <= g.oh; oy += 4) {
            combined.fillQuad(image, oy - g.padTop);
            filterRows(6, quads.data());
            float* y = outImage + oy * g.ow * 8;
            const std::size_t step = rowValues;
            for (std::size_t i = 0; i < rowValues; ++i) {
                // Shared sums and differences save additions. With all inputs and weights 1 and
                // one tap and channel, m[1] is -6 × -0.5 = 3 and the others are 0, so a = b = 3, p
                // = q = 0 and each output is 3, as the plain sum gives.
                const float a = m[1][i] + m[2][i], b = m[1][i] - m[2][i], p = m[3][i] + m[4][i], q = m[3][i] - m[4][i];
                y[i] = m[0][i] + a + p;
                y[step + i] = b + 2 * q;
                y[2 * step + i] = a + 4 * p;
                y[3 * step + i] = b + 8 * q + m[5][i];
            }
        }
        for (; oy + 2 <= g.oh; oy += 2) {
            combined.fillPair(image, oy - g.padTop);
            filterRows(4, pairs.data());
            float* y = outImage + oy * g.ow * 8;
            for (std::size_t i = 0; i < rowValues; ++i) {
                // Inputs 1, 2, 3, 4 with weights of 1 give m = -2, 7.5, 0.5, -2, so the outputs
                // are 6 = 1 + 2 + 3 and 9 = 2 + 3 + 4.
                y[i] = m[0][i] + m[1][i] + m[2][i];
                y[rowValues + i] = m[1][i] - m[2][i] - m[3][i];
            }
        }
        if (oy < g.oh) {  // the odd last row, plainly
            const std::int64_t top = oy - g.padTop;
            combined.fillPlain(image, top);
            std::array<const float*, 3> rows{};
            // Rows beyond the image are passed as null instead of as their zeros.
            for (std::size_t k = 0; k < 3; ++k) rows[k] = top + std::int64_t(k) >= 0 && top + std::int64_t(k) < g.h ? combined.row(k) : nullptr;
            convolveRowEightAlongRuns(rows.data(), 3, length, g.c, plain.data(), outImage + oy * g.ow * 8, g.ow);
        }
    }
    return true;
}

}  // namespace kiv::ml
