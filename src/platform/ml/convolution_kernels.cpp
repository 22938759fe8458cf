#include "platform/ml/convolution_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kiv::ml {

#define KIV_VECTOR_TARGETS __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default"), optimize("O3", "fp-contract=fast")))

KIV_VECTOR_TARGETS
void filterSignalInOrder(const float* signal, std::int64_t positions, std::int64_t stride, const float* filter,
                         std::int64_t k, std::int64_t o, float* out) {
    std::fill_n(out, positions * o, 0.0f);
    if (o == 1) {
        for (std::int64_t t = 0; t < k; ++t) {
            const double w = filter[t];
            const float* x = signal + t;
            for (std::int64_t p = 0; p < positions; ++p) out[p] = float(double(out[p]) + double(x[p * stride]) * w);
        }
        return;
    }
    for (std::int64_t p = 0; p < positions; ++p) {
        float* acc = out + p * o;
        const float* x = signal + p * stride;
        for (std::int64_t t = 0; t < k; ++t) {
            const double v = x[t];
            const float* w = filter + t * o;
            for (std::int64_t j = 0; j < o; ++j) acc[j] = float(double(acc[j]) + v * double(w[j]));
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
                    for (std::int64_t ch = 0; ch < c; ++ch) {
                        KIV_LOAD_LANES(tap, taps + ch * lanes);
                        acc[p] += row[x * c + ch] * tap;
                    }
                }
            }
        }
        for (std::int64_t p = 0; p < count; ++p) std::memcpy(out + (x0 + p) * lanes, &acc[p], sizeof(Lanes));
    }
}

}  // namespace kiv::ml
