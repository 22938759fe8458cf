/*
 * Sums products of inputs and filter weights in small fixed-size accumulator blocks on the stack,
 * then copies each finished block to the output. Both functions keep no state between calls and
 * are built once per instruction set, the clone being picked at run time. The signal filter fuses
 * explicitly, so its rounding is the same in every clone; the row convolution leaves fusing to the
 * compiler, so its last bits can depend on the clone.
 */
#include "ml/convolution_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kiv::ml {

#if defined(__clang__)
// clang has no optimize attribute: the contraction comes from the pragma instead.
#pragma clang fp contract(fast)
#define KIV_VECTOR_TARGETS __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
// Contraction lets a product and its sum become one fused instruction, but only in clones whose
// target has FMA.
#define KIV_VECTOR_TARGETS __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default"), optimize("O3", "fp-contract=fast")))
#endif

// The output must not overlap the signal or the filter, as the restrict qualifiers promise. The
// signal must hold (positions - 1) * stride + k values.
KIV_VECTOR_TARGETS
void filterSignalInOrder(const float* __restrict signal, std::int64_t positions, std::int64_t stride,
                         const float* __restrict filter, std::int64_t k, std::int64_t o, float* __restrict out) {
    if (o == 1) {
        // One output: run across positions, a block at a time, each position's sum still tap by tap.
        constexpr std::int64_t span = 64;
        for (std::int64_t p0 = 0; p0 < positions; p0 += span) {
            const std::int64_t count = std::min(span, positions - p0);
            float acc[span] = {};
            const float* x0 = signal + p0 * stride;
            for (std::int64_t t = 0; t < k; ++t) {
                const float w = filter[t];
                // Swapping the loops leaves each position's taps in ascending order, so the
                // rounding is that of a plain sum.
                for (std::int64_t p = 0; p < count; ++p) acc[p] = std::fma(x0[p * stride + t], w, acc[p]);
            }
            std::copy_n(acc, count, out + p0);
        }
        return;
    }
    constexpr std::int64_t most = 64;
    // Wide filters go in slices of outputs: o = 100 takes outputs 0-63, then 64-99, rereading the
    // signal for each slice.
    for (std::int64_t j0 = 0; j0 < o; j0 += most) {
        const std::int64_t width = std::min(most, o - j0);
        for (std::int64_t p = 0; p < positions; ++p) {
            float acc[most] = {};
            const float* x = signal + p * stride;
            for (std::int64_t t = 0; t < k; ++t) {
                const float v = x[t];
                const float* w = filter + t * o + j0;
                for (std::int64_t j = 0; j < width; ++j) acc[j] = std::fma(v, w[j], acc[j]);
            }
            std::copy_n(acc, width, out + p * o + j0);
        }
    }
}

namespace {

constexpr int lanes = 8;  // output channels, one vector of floats
constexpr int block = 8;  // output positions computed together

typedef float Lanes __attribute__((vector_size(lanes * sizeof(float))));

// Filled through memcpy: taps need not be aligned, and no vector crosses a call boundary.
#define KIV_LOAD_LANES(name, from) \
    Lanes name;                    \
    std::memcpy(&name, (from), sizeof name)

}  // namespace

KIV_VECTOR_TARGETS
void convolveRowEight(const float* const* rows, std::int64_t w, std::int64_t c, std::int64_t kh, std::int64_t kw,
                      std::int64_t padLeft, const float* filter, float* out, std::int64_t ow) {
    for (std::int64_t x0 = 0; x0 < ow; x0 += block) {
        const std::int64_t count = std::min<std::int64_t>(block, ow - x0);
        Lanes acc[block] = {};
        for (std::int64_t ky = 0; ky < kh; ++ky) {
            const float* row = rows[ky];
            if (!row) continue;
            for (std::int64_t kx = 0; kx < kw; ++kx) {
                const float* taps = filter + (ky * kw + kx) * c * lanes;
                // Input column under tap kx for the block's first output; with padLeft = 1, x0 = 0
                // and kx = 0 it is -1, so the slower loop below skips p = 0.
                const std::int64_t first = x0 + kx - padLeft;
                if (count == block && first >= 0 && first + block <= w) {
                    // The whole block reads inside the row: the common case, kept branch-free.
                    const float* in = row + first * c;
                    for (std::int64_t ch = 0; ch < c; ++ch) {
                        KIV_LOAD_LANES(tap, taps + ch * lanes);
#pragma GCC unroll 8
                        for (int p = 0; p < block; ++p) acc[p] += in[p * c + ch] * tap;
                    }
                    continue;
                }
                for (std::int64_t p = 0; p < count; ++p) {
                    const std::int64_t x = first + p;
                    if (x < 0 || x >= w) continue;
                    // Channels go in the same order as in the whole-block path, so an output's
                    // summation order does not depend on the path.
                    for (std::int64_t ch = 0; ch < c; ++ch) {
                        KIV_LOAD_LANES(tap, taps + ch * lanes);
                        acc[p] += row[x * c + ch] * tap;
                    }
                }
            }
        }
        // Only count outputs are stored: ow = 10 writes 8, then 2, never past the row's end.
        for (std::int64_t p = 0; p < count; ++p) std::memcpy(out + (x0 + p) * lanes, &acc[p], sizeof(Lanes));
    }
}

}  // namespace kiv::ml
