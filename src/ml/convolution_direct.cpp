// Convolutions with at most 48 output channels, stride 1 down the image, on AVX-512 or AVX2, straight from the input
// rows: a few output positions at a time hold their output channels in registers over all taps and
// input channels, and get the bias and the ReLU before their one store. No im2col rows and no packing
// of the input, which for the few channels of the chord model cost more than the multiply-adds. Both
// widths sum each output in the same order (bias, then tap by tap, channel by channel, one fused
// multiply-add each), so they give the same values to the bit.
#include "ml/convolution_kernels.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace kiv::ml {

namespace {

// What the positions of one output row read: kh input rows, each padded so that position x reads from
// x × c on (null for a row of the top or bottom padding), and the filter with its outputs padded to
// whole vectors.
struct RowTaps {
    const float* const* rows;
    std::int64_t c, kh, kw, dw;
    std::int64_t step;     // values from one output position's inputs to the next's: stride × c
    const float* weights;  // [ky][kx][ch][lanes]
    const float* bias;     // lanes
    bool relu;
    std::int64_t o;
    std::int64_t lanes;    // o rounded up to whole vectors
    const float* residual; // added after the activation, laid out as the row's outputs; or null
};

template <int NB, int P>
__attribute__((target("avx512f"))) void tile(const RowTaps& r, std::int64_t x0, float* out) {
    __m512 acc[P][NB];
#pragma GCC unroll 16
    for (int j = 0; j < NB; ++j) {
        const __m512 b = _mm512_loadu_ps(r.bias + 16 * j);
#pragma GCC unroll 16
        for (int i = 0; i < P; ++i) acc[i][j] = b;
    }
    // Without dilation across the row, the taps of a filter row read one run of kw × c values.
    const std::int64_t runs = r.dw == 1 ? 1 : r.kw;
    const std::int64_t run = r.dw == 1 ? r.kw * r.c : r.c;
    for (std::int64_t ky = 0; ky < r.kh; ++ky) {
        const float* row = r.rows[ky];
        if (!row) continue;
        for (std::int64_t kx = 0; kx < runs; ++kx) {
            const float* in = row + x0 * r.step + kx * r.dw * r.c;
            const float* w = r.weights + (ky * r.kw + kx) * r.c * NB * 16;
            for (std::int64_t ch = 0; ch < run; ++ch) {
                __m512 wv[NB];
#pragma GCC unroll 16
                for (int j = 0; j < NB; ++j) wv[j] = _mm512_loadu_ps(w + ch * NB * 16 + 16 * j);
#pragma GCC unroll 16
                for (int i = 0; i < P; ++i) {
                    const __m512 x = _mm512_set1_ps(in[i * r.step + ch]);
#pragma GCC unroll 16
                    for (int j = 0; j < NB; ++j) acc[i][j] = _mm512_fmadd_ps(x, wv[j], acc[i][j]);
                }
            }
        }
    }
    const __m512 zero = _mm512_setzero_ps();
#pragma GCC unroll 16
    for (int i = 0; i < P; ++i)
#pragma GCC unroll 16
        for (int j = 0; j < NB; ++j) {
            __m512 v = r.relu ? _mm512_max_ps(acc[i][j], zero) : acc[i][j];
            const std::int64_t left = r.o - 16 * j;
            const auto mask = __mmask16(left >= 16 ? 0xffff : (1u << left) - 1);
            if (r.residual) v = _mm512_add_ps(v, _mm512_maskz_loadu_ps(mask, r.residual + (x0 + i) * r.o + 16 * j));
            if (left >= 16) _mm512_storeu_ps(out + i * r.o + 16 * j, v);
            else _mm512_mask_storeu_ps(out + i * r.o + 16 * j, mask, v);
        }
}

// Positions [x, count) of a row, P at a time, then the rest in smaller tiles.
template <int NB, int P>
void tiles(const RowTaps& r, std::int64_t x, std::int64_t count, float* out) {
    for (; x + P <= count; x += P) tile<NB, P>(r, x, out + x * r.o);
    if constexpr (P > 1) tiles<NB, P / 2>(r, x, count, out);
}

void wideRow(const RowTaps& r, std::int64_t count, float* out) {
    switch (r.lanes / 16) {
    case 1: tiles<1, 16>(r, 0, count, out); break;
    case 2: tiles<2, 12>(r, 0, count, out); break;
    default: tiles<3, 8>(r, 0, count, out); break;
    }
}

// A tile's sums out: the ReLU, then the residual, into the outputs of positions x0 ... x0 + P - 1.
template <int NB, int P>
__attribute__((target("avx2,fma"), always_inline)) inline void storeNarrowTile(const RowTaps& r, const __m256 (&acc)[P][NB],
                                                                               std::int64_t x0, std::int64_t v0, float* out) {
    const __m256 zero = _mm256_setzero_ps();
#pragma GCC unroll 16
    for (int j = 0; j < NB; ++j) {
        const std::int64_t first = 8 * (v0 + j), left = r.o - first;
        const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(int(std::min<std::int64_t>(left, 8))),
                                                _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
#pragma GCC unroll 16
        for (int i = 0; i < P; ++i) {
            __m256 v = r.relu ? _mm256_max_ps(acc[i][j], zero) : acc[i][j];
            if (r.residual) v = _mm256_add_ps(v, _mm256_maskload_ps(r.residual + (x0 + i) * r.o + first, mask));
            if (left >= 8) _mm256_storeu_ps(out + i * r.o + first, v);
            else _mm256_maskstore_ps(out + i * r.o + first, mask, v);
        }
    }
}

// The same on 8-lane vectors, for vectors v0 ... v0 + NB - 1 of the outputs: with sixteen registers,
// at most three vectors of outputs are held at once, and wider outputs are done three vectors at a time.
// Fixed tells the steps between positions and between channels' weights and the run of channels each
// filter row reads when they are known when compiled (the chord model's), so that the loop over the
// channels spends its instructions on the multiply-adds; the sums are the same.
template <int NB, int P, typename Fixed>
__attribute__((target("avx2,fma"))) void narrowTile(const RowTaps& r, std::int64_t x0, std::int64_t v0, float* out) {
    const std::int64_t step = Fixed::step ? Fixed::step : r.step;
    const std::int64_t lanes = Fixed::lanes ? Fixed::lanes : r.lanes;
    __m256 acc[P][NB];
#pragma GCC unroll 16
    for (int j = 0; j < NB; ++j) {
        const __m256 b = _mm256_loadu_ps(r.bias + 8 * (v0 + j));
#pragma GCC unroll 16
        for (int i = 0; i < P; ++i) acc[i][j] = b;
    }
    const std::int64_t runs = r.dw == 1 ? 1 : r.kw;
    const std::int64_t run = Fixed::run ? Fixed::run : r.dw == 1 ? r.kw * r.c : r.c;
    for (std::int64_t ky = 0; ky < r.kh; ++ky) {
        const float* row = r.rows[ky];
        if (!row) continue;
        for (std::int64_t kx = 0; kx < runs; ++kx) {
            const float* in = row + x0 * step + kx * r.dw * r.c;
            const float* w = r.weights + (ky * r.kw + kx) * r.c * lanes + 8 * v0;
            for (std::int64_t ch = 0; ch < run; ++ch) {
                __m256 wv[NB];
#pragma GCC unroll 16
                for (int j = 0; j < NB; ++j) wv[j] = _mm256_loadu_ps(w + ch * lanes + 8 * j);
#pragma GCC unroll 16
                for (int i = 0; i < P; ++i) {
                    const __m256 x = _mm256_broadcast_ss(in + i * step + ch);
#pragma GCC unroll 16
                    for (int j = 0; j < NB; ++j) acc[i][j] = _mm256_fmadd_ps(x, wv[j], acc[i][j]);
                }
            }
        }
    }
    storeNarrowTile<NB, P>(r, acc, x0, v0, out);
}

template <int NB, int P, typename Fixed>
void narrowTiles(const RowTaps& r, std::int64_t x, std::int64_t count, std::int64_t v0, float* out) {
    for (; x + P <= count; x += P) narrowTile<NB, P, Fixed>(r, x, v0, out + x * r.o);
    if constexpr (P > 1) narrowTiles<NB, P / 2, Fixed>(r, x, count, v0, out);
}

// A filter over one channel, position after position (a front end's run of notes): position i reads
// the same values at tap k as position i + 1 at tap k - 1, so each tap broadcasts one new value and the
// other P - 1 stay in registers from the taps before. Run taps, two vectors of outputs; the sums are
// narrowTile's.
template <int P, std::int64_t Run>
__attribute__((target("avx2,fma"))) void slidingTile(const RowTaps& r, std::int64_t x0, float* out) {
    __m256 acc[P][2];
#pragma GCC unroll 16
    for (int j = 0; j < 2; ++j) {
        const __m256 b = _mm256_loadu_ps(r.bias + 8 * j);
#pragma GCC unroll 16
        for (int i = 0; i < P; ++i) acc[i][j] = b;
    }
    for (std::int64_t ky = 0; ky < r.kh; ++ky) {
        const float* in = r.rows[ky];
        if (!in) continue;
        in += x0;
        const float* w = r.weights + ky * Run * 16;
        // values[(i + k) % P] holds the input of position i at tap k.
        __m256 values[P];
#pragma GCC unroll 16
        for (int i = 0; i < P - 1; ++i) values[i] = _mm256_broadcast_ss(in + i);
#pragma GCC unroll 64
        for (int k = 0; k < int(Run); ++k) {
            values[(k + P - 1) % P] = _mm256_broadcast_ss(in + k + P - 1);
            const __m256 w0 = _mm256_loadu_ps(w + k * 16), w1 = _mm256_loadu_ps(w + k * 16 + 8);
#pragma GCC unroll 16
            for (int i = 0; i < P; ++i) {
                acc[i][0] = _mm256_fmadd_ps(values[(i + k) % P], w0, acc[i][0]);
                acc[i][1] = _mm256_fmadd_ps(values[(i + k) % P], w1, acc[i][1]);
            }
        }
    }
    storeNarrowTile<2, P>(r, acc, x0, 0, out);
}

// Steps and run as narrowTile takes them; 0: read from the row's taps.
template <std::int64_t Step, std::int64_t Lanes, std::int64_t Run>
struct TileShape {
    static constexpr std::int64_t step = Step, lanes = Lanes, run = Run;
};

template <typename Fixed>
void narrowRowOf(const RowTaps& r, std::int64_t count, float* out) {
    const std::int64_t vectors = r.lanes / 8;
    for (std::int64_t v0 = 0; v0 < vectors; v0 += 3) {
        switch (std::min<std::int64_t>(vectors - v0, 3)) {
        case 1: narrowTiles<1, 12, Fixed>(r, 0, count, v0, out); break;
        case 2: narrowTiles<2, 6, Fixed>(r, 0, count, v0, out); break;
        default: narrowTiles<3, 4, Fixed>(r, 0, count, v0, out); break;
        }
    }
}

void narrowRow(const RowTaps& r, std::int64_t count, float* out) {
    const std::int64_t run = r.dw == 1 ? r.kw * r.c : r.c;
    const auto is = [&](std::int64_t step, std::int64_t lanes, std::int64_t channels) {
        return r.step == step && r.lanes == lanes && run == channels;
    };
    // The chord model's: its blocks' products, fold, circular blocks' way back, channel mix, front end
    // (one channel, so a step of one), circular blocks' products and output.
    if (is(48, 48, 48)) return narrowRowOf<TileShape<48, 48, 48>>(r, count, out);
    if (is(16, 48, 16)) return narrowRowOf<TileShape<16, 48, 16>>(r, count, out);
    if (is(24, 48, 24)) return narrowRowOf<TileShape<24, 48, 24>>(r, count, out);
    if (is(16, 16, 16)) return narrowRowOf<TileShape<16, 16, 16>>(r, count, out);
    if (is(1, 16, 25)) {
        std::int64_t x = 0;
        for (; x + 4 <= count; x += 4) slidingTile<4, 25>(r, x, out + x * r.o);
        narrowTiles<2, 2, TileShape<1, 16, 25>>(r, x, count, 0, out);
        return;
    }
    if (is(48, 24, 48)) return narrowRowOf<TileShape<48, 24, 48>>(r, count, out);
    if (is(48, 8, 48)) return narrowRowOf<TileShape<48, 8, 48>>(r, count, out);
    narrowRowOf<TileShape<0, 0, 0>>(r, count, out);
}

}  // namespace

void convolveDirect(const DirectConvolution& g, const float* input, const float* filter, const float* bias, bool relu, float* out,
                    VectorWidth width, const float* residual) {
    const std::int64_t vector = std::int64_t(width);
    const std::int64_t lanes = (g.o + vector - 1) / vector * vector;
    // Outputs that fill whole vectors read the filter as it is; others read a copy padded with zeros.
    std::vector<float> padded(lanes == g.o ? 0 : std::size_t(g.kh * g.kw * g.c * lanes), 0.0f);
    for (std::int64_t k = 0; lanes != g.o && k < g.kh * g.kw * g.c; ++k) std::copy_n(filter + k * g.o, g.o, padded.data() + k * lanes);
    const float* weights = lanes == g.o ? filter : padded.data();
    std::array<float, 64> paddedBias{};  // lanes is at most 48 rounded up to whole vectors
    if (bias) std::copy_n(bias, g.o, paddedBias.data());
    const auto row = width == VectorWidth::sixteen ? wideRow : narrowRow;

    // A row reads x from -padLeft to (ow - 1) × sw + (kw - 1) × dw - padLeft: rows that reach past either
    // edge are copied with zeros around them.
    const std::int64_t span = (g.ow - 1) * g.sw + (g.kw - 1) * g.dw + 1;
    const bool inside = g.padLeft == 0 && span <= g.w;
    std::vector<float> scratch(inside ? 0 : std::size_t(g.kh * span * g.c), 0.0f);
    const std::int64_t copied = std::max<std::int64_t>(0, std::min(g.w, span - g.padLeft));
    std::vector<const float*> rows(std::size_t(g.kh));
    RowTaps taps{rows.data(), g.c, g.kh, g.kw, g.dw, g.sw * g.c, weights, paddedBias.data(), relu, g.o, lanes, nullptr};
    const auto residualAt = [&](std::int64_t offset) { return residual ? residual + offset : nullptr; };

    // Without any padding, dilation or stride across, the whole image is one long row.
    if (g.kh == 1 && g.kw == 1 && g.sw == 1 && inside && g.padTop == 0 && g.oh <= g.h) {
        for (std::int64_t n = 0; n < g.n; ++n) {
            rows[0] = input + n * g.h * g.w * g.c;
            taps.residual = residualAt(n * g.oh * g.ow * g.o);
            row(taps, g.oh * g.ow, out + n * g.oh * g.ow * g.o);
        }
        return;
    }
    for (std::int64_t n = 0; n < g.n; ++n) {
        const float* image = input + n * g.h * g.w * g.c;
        for (std::int64_t oy = 0; oy < g.oh; ++oy) {
            for (std::int64_t ky = 0; ky < g.kh; ++ky) {
                const std::int64_t y = oy * g.sh + ky * g.dh - g.padTop;
                if (y < 0 || y >= g.h) {
                    rows[std::size_t(ky)] = nullptr;
                } else if (inside) {
                    rows[std::size_t(ky)] = image + y * g.w * g.c;
                } else {
                    float* copy = scratch.data() + ky * span * g.c;
                    std::memcpy(copy + g.padLeft * g.c, image + y * g.w * g.c, std::size_t(copied * g.c) * sizeof(float));
                    rows[std::size_t(ky)] = copy;
                }
            }
            taps.residual = residualAt((n * g.oh + oy) * g.ow * g.o);
            row(taps, g.ow, out + (n * g.oh + oy) * g.ow * g.o);
        }
    }
}

}  // namespace kiv::ml
