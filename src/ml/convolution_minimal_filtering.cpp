// Three-tap convolutions down the image by minimal filtering: m outputs of one residue of the dilation
// (rows t, t + d, ..., t + (m - 1) d) come from the m + 2 input rows around them. Those rows are
// transformed into m + 2 points, each point's values are multiplied by that point's transformed filter
// (a matrix product over the channels, on the direct kernel), and the m + 2 products are transformed
// back into the m outputs. Three taps times m outputs take m + 2 products instead of 3 m.
//
// The rows a run reads and writes are whole image rows (w × c values), so both transforms are sums of
// whole rows, and the runs of several residues and blocks are gathered into one matrix product that
// stays in the cache.
#include "ml/convolution_minimal_filtering.h"

#include "ml/kernel_cache.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kiv::ml {
namespace {

// The transforms of F(m, 3): B^T (inputs to points), G (filter taps to points), A^T (points to outputs).
template <int M>
struct Transforms;

// Points 0, 1, -1 and infinity: additions only, and halves of the filter, all exact.
template <>
struct Transforms<2> {
    static constexpr int points = 4;
    static constexpr float inputs[4][4] = {{1, 0, -1, 0}, {0, 1, 1, 0}, {0, -1, 1, 0}, {0, 1, 0, -1}};
    static constexpr float filter[4][3] = {{1, 0, 0}, {0.5f, 0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}, {0, 0, 1}};
    static constexpr float outputs[2][4] = {{1, 1, 1, 0}, {0, 1, -1, -1}};
};

// Points 0, 1, -1, 2, -2 and infinity.
template <>
struct Transforms<4> {
    static constexpr int points = 6;
    static constexpr float inputs[6][6] = {{4, 0, -5, 0, 1, 0},  {0, -4, -4, 1, 1, 0}, {0, 4, -4, -1, 1, 0},
                                           {0, -2, -1, 2, 1, 0}, {0, 2, -1, -2, 1, 0}, {0, 4, 0, -5, 0, 1}};
    static constexpr float filter[6][3] = {{1.0f / 4, 0, 0},
                                           {-1.0f / 6, -1.0f / 6, -1.0f / 6},
                                           {-1.0f / 6, 1.0f / 6, -1.0f / 6},
                                           {1.0f / 24, 1.0f / 12, 1.0f / 6},
                                           {1.0f / 24, -1.0f / 12, 1.0f / 6},
                                           {0, 0, 1}};
    static constexpr float outputs[4][6] = {{1, 1, 1, 1, 1, 0}, {0, 1, -1, 2, -2, 0}, {0, 1, 1, 4, 4, 0}, {0, 1, -1, 8, -8, 1}};
};

// Points 0, 1, -1, 2, -2, 1/2, -1/2 and infinity: eight products for six outputs. Its transforms have
// larger weights than the four-output one's, so more rounding; it is used where it saves products.
template <>
struct Transforms<6> {
    static constexpr int points = 8;
    static constexpr float inputs[8][8] = {{1, 0, -21.0f / 4, 0, 21.0f / 4, 0, -1, 0},
                                           {0, 1, 1, -17.0f / 4, -17.0f / 4, 1, 1, 0},
                                           {0, -1, 1, 17.0f / 4, -17.0f / 4, -1, 1, 0},
                                           {0, 0.5f, 0.25f, -2.5f, -1.25f, 2, 1, 0},
                                           {0, -0.5f, 0.25f, 2.5f, -1.25f, -2, 1, 0},
                                           {0, 2, 4, -2.5f, -5, 0.5f, 1, 0},
                                           {0, -2, 4, 2.5f, -5, -0.5f, 1, 0},
                                           {0, -1, 0, 21.0f / 4, 0, -21.0f / 4, 0, 1}};
    static constexpr double filter[8][3] = {{1, 0, 0},
                                            {-2.0 / 9, -2.0 / 9, -2.0 / 9},
                                            {-2.0 / 9, 2.0 / 9, -2.0 / 9},
                                            {1.0 / 90, 1.0 / 45, 2.0 / 45},
                                            {1.0 / 90, -1.0 / 45, 2.0 / 45},
                                            {32.0 / 45, 16.0 / 45, 8.0 / 45},
                                            {32.0 / 45, -16.0 / 45, 8.0 / 45},
                                            {0, 0, 1}};
    static constexpr float outputs[6][8] = {{1, 1, 1, 1, 1, 1, 1, 0},
                                            {0, 1, -1, 2, -2, 0.5f, -0.5f, 0},
                                            {0, 1, 1, 4, 4, 0.25f, 0.25f, 0},
                                            {0, 1, -1, 8, -8, 0.125f, -0.125f, 0},
                                            {0, 1, 1, 16, 16, 0.0625f, 0.0625f, 0},
                                            {0, 1, -1, 32, -32, 0.03125f, -0.03125f, 1}};
};

// Runs (one residue of one block of m d rows) gathered into one matrix product: about this many input
// or output values a point, whichever a run has more of, so that the transformed values and products of
// all points stay in the cache (a filter over one channel into sixteen has sixteen times more products
// than inputs), and narrow rows still make products long enough to be worth a call.
constexpr std::int64_t valuesPerProduct = 8192;

// Each point's filter: G applied to the three rows of taps, [point][kw][c][o].
template <int M>
std::vector<float> transformedFilter(const float* filter, std::int64_t kw, std::int64_t c, std::int64_t o) {
    using T = Transforms<M>;
    const std::int64_t size = kw * c * o;
    std::vector<float> points(std::size_t(T::points * size));
    for (int p = 0; p < T::points; ++p)
        for (std::int64_t e = 0; e < size; ++e) {
            double sum = 0;
            for (int tap = 0; tap < 3; ++tap) sum += double(T::filter[p][tap]) * double(filter[tap * size + e]);
            points[std::size_t(p * size + e)] = float(sum);
        }
    return points;
}

// One value of point p from the run's input values x (one per input row).
template <int M, int P>
inline float inputPoint(const float* x) {
    using T = Transforms<M>;
    float sum = 0;
    for (int l = 0; l < T::points; ++l)
        if (T::inputs[P][l] != 0) sum += T::inputs[P][l] * x[l];
    return sum;
}

template <int M, int P>
__attribute__((target("avx2,fma"))) inline __m256 inputPoint(const __m256* x) {
    using T = Transforms<M>;
    __m256 sum = _mm256_setzero_ps();
    for (int l = 0; l < T::points; ++l)
        if (T::inputs[P][l] != 0) sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_set1_ps(T::inputs[P][l]), x[l]));
    return sum;
}

// a × b + c rounded once, for a float or a vector of them.
__attribute__((target("avx2,fma"), always_inline)) inline float mulAdd(float a, float b, float c) { return __builtin_fmaf(a, b, c); }
__attribute__((target("avx2,fma"), always_inline)) inline __m256 mulAdd(float a, __m256 b, __m256 c) {
    return _mm256_fmadd_ps(_mm256_set1_ps(a), b, c);
}

// The points of six outputs a run, with the sums the rows of the input transform share worked out
// once: the values of the matrix above up to rounding, in under half the arithmetic. V is a float
// or a vector of them; the arithmetic is the same for both.
template <typename V>
__attribute__((target("avx2,fma"), always_inline)) inline void inputPointsOfSix(const V* x, V* r) {
    const V u12 = mulAdd(-4.25f, x[4], x[2] + x[6]), v12 = mulAdd(-4.25f, x[3], x[1] + x[5]);
    const V u34 = mulAdd(-1.25f, x[4], mulAdd(0.25f, x[2], x[6])), v34 = mulAdd(0.5f, x[1], mulAdd(-2.5f, x[3], 2.0f * x[5]));
    const V u56 = mulAdd(-5.0f, x[4], mulAdd(4.0f, x[2], x[6])), v56 = mulAdd(2.0f, x[1], mulAdd(-2.5f, x[3], 0.5f * x[5]));
    r[0] = mulAdd(5.25f, x[4] - x[2], x[0] - x[6]);
    r[1] = u12 + v12;
    r[2] = u12 - v12;
    r[3] = u34 + v34;
    r[4] = u34 - v34;
    r[5] = u56 + v56;
    r[6] = u56 - v56;
    r[7] = mulAdd(5.25f, x[3] - x[5], x[7] - x[1]);
}

// The six outputs of a run from its eight products, the same way: the pairs of points at ±1, ±2 and
// ±1/2 enter every output as their sum or their difference.
template <typename V>
__attribute__((target("avx2,fma"), always_inline)) inline void outputsOfSix(const V* p, V bias, V* o) {
    const V a = p[1] + p[2], b = p[1] - p[2], c = p[3] + p[4], d = p[3] - p[4], e = p[5] + p[6], f = p[5] - p[6];
    o[0] = bias + (p[0] + a + c + e);
    o[1] = bias + mulAdd(0.5f, f, mulAdd(2.0f, d, b));
    o[2] = bias + mulAdd(0.25f, e, mulAdd(4.0f, c, a));
    o[3] = bias + mulAdd(0.125f, f, mulAdd(8.0f, d, b));
    o[4] = bias + mulAdd(0.0625f, e, mulAdd(16.0f, c, a));
    o[5] = bias + (mulAdd(0.03125f, f, mulAdd(32.0f, d, b)) + p[7]);
}

// The points of one run: rows[l] is the run's input row l (zeros outside the image), each length
// values; point p goes to to + p × pointStride. Vectors and the scalar tail do the same arithmetic.
template <int M, std::size_t... P>
__attribute__((target("avx2,fma"))) void transformInputs(const float* const* rows, std::int64_t length, float* to,
                                                         std::int64_t pointStride, std::index_sequence<P...>) {
    using T = Transforms<M>;
    std::int64_t e = 0;
    if constexpr (M == 6) {
        // Copied, as the stores could alias them.
        std::array<const float*, 8> from{};
        std::copy_n(rows, 8, from.begin());
        for (; e + 8 <= length; e += 8) {
            __m256 x[8], r[8];
            for (int l = 0; l < 8; ++l) x[l] = _mm256_loadu_ps(from[l] + e);
            inputPointsOfSix(x, r);
            for (int p = 0; p < 8; ++p) _mm256_storeu_ps(to + p * pointStride + e, r[p]);
        }
        for (; e < length; ++e) {
            float x[8], r[8];
            for (int l = 0; l < 8; ++l) x[l] = rows[l][e];
            inputPointsOfSix(x, r);
            for (int p = 0; p < 8; ++p) to[p * pointStride + e] = r[p];
        }
    } else {
        for (; e + 8 <= length; e += 8) {
            __m256 x[T::points];
            for (int l = 0; l < T::points; ++l) x[l] = _mm256_loadu_ps(rows[l] + e);
            (_mm256_storeu_ps(to + std::int64_t(P) * pointStride + e, inputPoint<M, int(P)>(x)), ...);
        }
        for (; e < length; ++e) {
            float x[T::points];
            for (int l = 0; l < T::points; ++l) x[l] = rows[l][e];
            ((to[std::int64_t(P) * pointStride + e] = inputPoint<M, int(P)>(x)), ...);
        }
    }
}

// Where output j of a run goes: its row (null past the image's end) and the residual to add to it.
struct OutputRow {
    float* out;
    const float* residual;
};

template <int M, int J>
inline float outputValue(const float* products, std::int64_t pointStride, float bias) {
    using T = Transforms<M>;
    float sum = bias;
    for (int p = 0; p < T::points; ++p)
        if (T::outputs[J][p] != 0) sum += T::outputs[J][p] * products[p * pointStride];
    return sum;
}

template <int M, int J>
__attribute__((target("avx2,fma"))) inline __m256 outputValue(const float* products, std::int64_t pointStride, __m256 bias) {
    using T = Transforms<M>;
    __m256 sum = bias;
    for (int p = 0; p < T::points; ++p)
        if (T::outputs[J][p] != 0)
            sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_set1_ps(T::outputs[J][p]), _mm256_loadu_ps(products + p * pointStride)));
    return sum;
}

// Output J of one run from its points' products, plus the bias, then the ReLU, then the residual.
template <int M, int J>
__attribute__((target("avx2,fma"))) void transformOutput(const float* products, std::int64_t pointStride, std::int64_t length,
                                                         const float* biasRow, bool relu, OutputRow row) {
    if (!row.out) return;
    std::int64_t e = 0;
    const __m256 zero = _mm256_setzero_ps();
    for (; e + 8 <= length; e += 8) {
        __m256 v = outputValue<M, J>(products + e, pointStride, _mm256_loadu_ps(biasRow + e));
        if (relu) v = _mm256_max_ps(v, zero);
        if (row.residual) v = _mm256_add_ps(v, _mm256_loadu_ps(row.residual + e));
        _mm256_storeu_ps(row.out + e, v);
    }
    for (; e < length; ++e) {
        float v = outputValue<M, J>(products + e, pointStride, biasRow[e]);
        if (relu) v = std::max(v, 0.0f);
        row.out[e] = row.residual ? v + row.residual[e] : v;
    }
}

// All six outputs of one run in one pass over its products, each then as transformOutput. The rows are
// copied first, so that the stores, which could alias them, do not make the loop read them again.
template <bool Relu, bool Residual>
__attribute__((target("avx2,fma"))) void transformOutputsOfSix(const float* products, std::int64_t pointStride, std::int64_t length,
                                                              const float* biasRow, const OutputRow* rows) {
    std::array<float*, 6> out{};
    std::array<const float*, 6> residual{};
    for (int j = 0; j < 6; ++j) out[j] = rows[j].out, residual[j] = rows[j].residual;
    // Whether every row is in the image, known once: the vector loop then tests no row, and is faster.
    const bool whole = std::all_of(out.begin(), out.end(), [](const float* row) { return row != nullptr; });
    std::int64_t e = 0;
    const __m256 zero = _mm256_setzero_ps();
    for (; e + 8 <= length; e += 8) {
        __m256 p[8], o[6];
        for (int l = 0; l < 8; ++l) p[l] = _mm256_loadu_ps(products + l * pointStride + e);
        outputsOfSix(p, _mm256_loadu_ps(biasRow + e), o);
        for (int j = 0; j < 6; ++j) {
            if (!whole && !out[j]) continue;
            __m256 v = Relu ? _mm256_max_ps(o[j], zero) : o[j];
            if (Residual) v = _mm256_add_ps(v, _mm256_loadu_ps(residual[j] + e));
            _mm256_storeu_ps(out[j] + e, v);
        }
    }
    for (; e < length; ++e) {
        float p[8], o[6];
        for (int l = 0; l < 8; ++l) p[l] = products[l * pointStride + e];
        outputsOfSix(p, biasRow[e], o);
        for (int j = 0; j < 6; ++j) {
            if (!out[j]) continue;
            const float v = Relu ? std::max(o[j], 0.0f) : o[j];
            out[j][e] = Residual ? v + residual[j][e] : v;
        }
    }
}

void transformOutputsOfSix(const float* products, std::int64_t pointStride, std::int64_t length, const float* biasRow, bool relu,
                           const OutputRow* rows) {
    const bool residual = rows[0].residual != nullptr;  // the first row of a run is always in the image
    if (relu && residual) transformOutputsOfSix<true, true>(products, pointStride, length, biasRow, rows);
    else if (relu) transformOutputsOfSix<true, false>(products, pointStride, length, biasRow, rows);
    else if (residual) transformOutputsOfSix<false, true>(products, pointStride, length, biasRow, rows);
    else transformOutputsOfSix<false, false>(products, pointStride, length, biasRow, rows);
}

template <int M, std::size_t... J>
void transformOutputs(const float* products, std::int64_t pointStride, std::int64_t length, const float* biasRow, bool relu,
                      const OutputRow* rows, std::index_sequence<J...>) {
    (transformOutput<M, int(J)>(products, pointStride, length, biasRow, relu, rows[J]), ...);
}

// What a convolution works out from its weights before it runs: each point's filter, the bias along a
// row of outputs, and a row of zeros for the padding.
struct Weights {
    std::vector<float> pointFilters, biasRow, zeros;
};

template <int M>
Weights weightsFor(const DirectConvolution& g, const float* filter, const float* bias) {
    Weights w{transformedFilter<M>(filter, g.kw, g.c, g.o), std::vector<float>(std::size_t(g.ow * g.o), 0.0f),
              std::vector<float>(std::size_t(g.w * g.c), 0.0f)};
    for (std::int64_t x = 0; bias && x < g.ow; ++x) std::copy_n(bias, g.o, w.biasRow.begin() + x * g.o);
    return w;
}

template <int M>
void convolveMinimal(const DirectConvolution& g, const float* input, const Weights& weights, bool relu, float* out,
                     VectorWidth width, const float* residual) {
    using T = Transforms<M>;
    const std::int64_t d = g.dh, inRow = g.w * g.c, outRow = g.ow * g.o;
    const std::vector<float>& pointFilters = weights.pointFilters;
    const std::vector<float>& biasRow = weights.biasRow;
    const std::vector<float>& zeros = weights.zeros;

    // A run is one residue r of one block k: outputs at rows t0 + j d, t0 = M d k + r.
    const std::int64_t blocks = (g.oh + M * d - 1) / (M * d);
    const std::int64_t runs = blocks * d;
    const std::int64_t runsPerProduct = std::max<std::int64_t>(1, valuesPerProduct / std::max(inRow, outRow));
    const std::int64_t pointStrideIn = runsPerProduct * inRow, pointStrideOut = runsPerProduct * outRow;
    // Every value is written before it is read: no zeros first.
    const auto points = std::make_unique_for_overwrite<float[]>(std::size_t(T::points * pointStrideIn));
    const auto products = std::make_unique_for_overwrite<float[]>(std::size_t(T::points * pointStrideOut));
    std::array<const float*, T::points> rows{};

    const auto firstRowOf = [&](std::int64_t run) { return M * d * (run / d) + run % d; };
    for (std::int64_t n = 0; n < g.n; ++n) {
        const float* image = input + n * g.h * inRow;
        float* outImage = out + n * g.oh * outRow;
        const float* residualImage = residual ? residual + n * g.oh * outRow : nullptr;
        for (std::int64_t first = 0; first < runs; first += runsPerProduct) {
            std::int64_t count = 0;
            for (std::int64_t run = first; run < std::min(runs, first + runsPerProduct) && firstRowOf(run) < g.oh; ++run, ++count) {
                const std::int64_t t0 = firstRowOf(run);
                for (int l = 0; l < T::points; ++l) {
                    const std::int64_t y = t0 + l * d - g.padTop;
                    rows[std::size_t(l)] = y >= 0 && y < g.h ? image + y * inRow : zeros.data();
                }
                transformInputs<M>(rows.data(), inRow, points.get() + count * inRow, pointStrideIn,
                                   std::make_index_sequence<T::points>());
            }
            // Runs past the image's last row come only after all others, so a short count ends the image.
            if (count == 0) break;
            // Without taps across, the runs' rows are one long row of positions.
            const DirectConvolution product = g.kw == 1 ? DirectConvolution{1, 1, count * g.w, g.c, 1, 1, g.o, 1, 1, 0, 0, 1, count * g.w, 1}
                                                        : DirectConvolution{1, count, g.w, g.c, 1, g.kw, g.o, 1, g.dw, 0, g.padLeft, count, g.ow, 1};
            for (int p = 0; p < T::points; ++p)
                convolveDirect(product, points.get() + p * pointStrideIn, pointFilters.data() + p * g.kw * g.c * g.o, nullptr, false,
                               products.get() + p * pointStrideOut, width);
            for (std::int64_t i = 0; i < count; ++i) {
                const std::int64_t t0 = firstRowOf(first + i);
                std::array<OutputRow, M> outputs{};
                for (int j = 0; j < M && t0 + j * d < g.oh; ++j) {
                    const std::int64_t t = t0 + j * d;
                    outputs[std::size_t(j)] = {outImage + t * outRow, residualImage ? residualImage + t * outRow : nullptr};
                }
                if constexpr (M == 6)
                    transformOutputsOfSix(products.get() + i * outRow, pointStrideOut, outRow, biasRow.data(), relu, outputs.data());
                else
                    transformOutputs<M>(products.get() + i * outRow, pointStrideOut, outRow, biasRow.data(), relu, outputs.data(),
                                        std::make_index_sequence<M>());
            }
        }
    }
}

bool suitsThreeTaps(const DirectConvolution& g) {
    const bool across = g.kw == 1 ? g.padLeft == 0 && g.ow == g.w
                                  : g.dw >= 1 && g.padLeft >= 0 && g.ow >= 1 && g.padLeft < (g.ow - 1) + (g.kw - 1) * g.dw + 1;
    return g.kh == 3 && g.kw >= 1 && g.sw == 1 && g.sh == 1 && g.dh >= 1 && g.padTop >= 0 && g.oh >= 1 && across && g.n >= 1 && g.h >= 1 &&
           g.w >= 1 && g.c >= 1 && g.o >= 1 && g.o <= 48;
}

// Six outputs a run where that takes fewer products than four: not where a last block cut short would
// waste most of its runs.
int outputsPerTransformFor(std::int64_t height, std::int64_t dilation) {
    // Each run of m outputs takes m + 2 products, and a last block cut short still takes whole runs.
    const auto products = [&](std::int64_t m) { return (height + m * dilation - 1) / (m * dilation) * dilation * (m + 2); };
    return products(6) < products(4) ? 6 : 4;
}

}  // namespace

template <int M>
void convolveMinimal(const DirectConvolution& g, const float* input, const float* filter, const float* bias, bool relu, float* out,
                     VectorWidth width, const float* residual, const KernelCache* cache) {
    if (!cache) {
        convolveMinimal<M>(g, input, weightsFor<M>(g, filter, bias), relu, out, width, residual);
        return;
    }
    const std::string key = "three taps minimal " + std::to_string(M) + " " + std::to_string(g.kw) + " " + std::to_string(g.w) + " " +
                            std::to_string(g.c) + " " + std::to_string(g.ow) + " " + std::to_string(g.o);
    const auto weights = cache->get<Weights>(key, [&] { return weightsFor<M>(g, filter, bias); });
    convolveMinimal<M>(g, input, *weights, relu, out, width, residual);
}

bool convolveThreeTapsMinimal(const DirectConvolution& g, const float* input, const float* filter, const float* bias, bool relu,
                              float* out, VectorWidth width, const float* residual, int outputsPerTransform, const KernelCache* cache) {
    if (!suitsThreeTaps(g) || (outputsPerTransform != 2 && outputsPerTransform != 4 && outputsPerTransform != 6)) return false;
    if (outputsPerTransform == 2) convolveMinimal<2>(g, input, filter, bias, relu, out, width, residual, cache);
    else if (outputsPerTransform == 4) convolveMinimal<4>(g, input, filter, bias, relu, out, width, residual, cache);
    else convolveMinimal<6>(g, input, filter, bias, relu, out, width, residual, cache);
    return true;
}

bool convolveThreeTapsMinimal(const DirectConvolution& g, const float* input, const float* filter, const float* bias, bool relu,
                              float* out, VectorWidth width, const float* residual, const KernelCache* cache) {
    return convolveThreeTapsMinimal(g, input, filter, bias, relu, out, width, residual, outputsPerTransformFor(g.oh, g.dh), cache);
}

}  // namespace kiv::ml
