#include "platform/ml/convolution_row_pairs.h"

#include <algorithm>
#include <array>
#include <vector>

namespace kiv::ml {
namespace {

// Weights of each tap and channel pair interleaved as convolveRowEightAlongRuns takes them; filter holds
// taps × c × 8 values.
std::vector<float> pairedTaps(const std::vector<float>& filter, std::int64_t taps, std::int64_t c) {
    std::vector<float> paired(filter.size());
    for (std::int64_t tap = 0; tap < taps; ++tap)
        for (std::int64_t ch = 0; ch < c; ++ch)
            for (std::int64_t j = 0; j < 8; ++j)
                paired[std::size_t(tap * c * 8 + (ch / 2) * 16 + 2 * j + ch % 2)] = filter[std::size_t((tap * c + ch) * 8 + j)];
    return paired;
}

// The filter rows g0, g1, g2 turned into g0, (g0 + g1 + g2) / 2, (g0 − g1 + g2) / 2 and g2, paired.
std::array<std::vector<float>, 4> transformedRows(const float* filter, std::int64_t kw, std::int64_t c) {
    const std::size_t row = std::size_t(kw * c * 8);
    std::array<std::vector<float>, 4> rows;
    for (auto& r : rows) r.resize(row);
    for (std::size_t i = 0; i < row; ++i) {
        const float g0 = filter[i], g1 = filter[row + i], g2 = filter[2 * row + i];
        rows[0][i] = g0;
        rows[1][i] = 0.5f * (g0 + g1 + g2);
        rows[2][i] = 0.5f * (g0 - g1 + g2);
        rows[3][i] = g2;
    }
    for (auto& r : rows) r = pairedTaps(r, kw, c);
    return rows;
}

bool suits(const DirectConvolution& g) {
    return g.kh == 3 && g.o == 8 && g.dh == 1 && g.dw == 1 && g.sw == 1 && g.c % 2 == 0 && g.c > 0 && g.padLeft >= 0 &&
           g.padTop >= 0 && g.oh > 0 && g.ow > 0 && g.padLeft < g.ow + g.kw - 1 && __builtin_cpu_supports("avx2") &&
           __builtin_cpu_supports("fma");
}

// Input rows combined, already padded with zeros on the left and right for the row kernel, with room
// past the end for its reads.
class CombinedRows final {
public:
    explicit CombinedRows(const DirectConvolution& g)
        : g_(g), length_((g.ow + g.kw - 1) * g.c), left_(g.padLeft * g.c),
          copied_(std::max<std::int64_t>(std::min(g.w, g.ow + g.kw - 1 - g.padLeft), 0) * g.c),
          storage_(std::size_t(4 * length_ + 8 * g.c + 16), 0.0f) {}

    const float* row(int i) const { return storage_.data() + i * length_; }

    // rows[k]: input row top + k, null outside the image. combine(values of the four rows) gives the four rows.
    template <typename Combine>
    void fill(const float* image, std::int64_t top, Combine&& combine) {
        std::array<const float*, 4> rows{};
        for (std::int64_t k = 0; k < 4; ++k) {
            const std::int64_t y = top + k;
            rows[std::size_t(k)] = y >= 0 && y < g_.h ? image + y * g_.w * g_.c : nullptr;
        }
        std::array<float*, 4> to{};
        for (int i = 0; i < 4; ++i) to[std::size_t(i)] = storage_.data() + i * length_ + left_;
        for (std::int64_t x = 0; x < copied_; ++x) {
            const std::array<float, 4> d = {rows[0] ? rows[0][x] : 0.0f, rows[1] ? rows[1][x] : 0.0f, rows[2] ? rows[2][x] : 0.0f,
                                            rows[3] ? rows[3][x] : 0.0f};
            const std::array<float, 4> t = combine(d);
            for (std::size_t i = 0; i < 4; ++i) to[i][x] = t[i];
        }
    }

private:
    const DirectConvolution& g_;
    std::int64_t length_;
    std::int64_t left_;
    std::int64_t copied_;
    std::vector<float> storage_;
};

}  // namespace

bool convolveThreeRowsEightInRowPairs(const DirectConvolution& g, const float* input, const float* filter, float* out) {
    if (!suits(g)) return false;
    const std::array<std::vector<float>, 4> transformed = transformedRows(filter, g.kw, g.c);
    const std::vector<float> plain = pairedTaps(std::vector<float>(filter, filter + 3 * g.kw * g.c * 8), 3 * g.kw, g.c);
    const std::int64_t length = g.kw * g.c;
    const std::size_t rowValues = std::size_t(g.ow * 8);
    CombinedRows combined(g);
    std::array<std::vector<float>, 4> m;
    for (auto& row : m) row.resize(rowValues);
    for (std::int64_t n = 0; n < g.n; ++n) {
        const float* image = input + n * g.h * g.w * g.c;
        float* outImage = out + n * g.oh * g.ow * 8;
        std::int64_t oy = 0;
        for (; oy + 2 <= g.oh; oy += 2) {
            combined.fill(image, oy - g.padTop, [](const std::array<float, 4>& d) {
                return std::array<float, 4>{d[0] - d[2], d[1] + d[2], d[2] - d[1], d[1] - d[3]};
            });
            for (int i = 0; i < 4; ++i) {
                const float* row = combined.row(i);
                convolveRowEightAlongRuns(&row, 1, length, g.c, transformed[std::size_t(i)].data(), m[std::size_t(i)].data(), g.ow);
            }
            float* first = outImage + oy * g.ow * 8;
            float* second = first + g.ow * 8;
            for (std::size_t i = 0; i < rowValues; ++i) {
                first[i] = m[0][i] + m[1][i] + m[2][i];
                second[i] = m[1][i] - m[2][i] - m[3][i];
            }
        }
        if (oy < g.oh) {  // the odd last row, plainly
            const std::int64_t top = oy - g.padTop;
            combined.fill(image, top, [](const std::array<float, 4>& d) { return d; });
            std::array<const float*, 3> rows{};
            for (int k = 0; k < 3; ++k) rows[std::size_t(k)] = top + k >= 0 && top + k < g.h ? combined.row(k) : nullptr;
            convolveRowEightAlongRuns(rows.data(), 3, length, g.c, plain.data(), outImage + oy * g.ow * 8, g.ow);
        }
    }
    return true;
}

}  // namespace kiv::ml
