// The one-output row convolution on AVX-512 or AVX2. For stride 1 the kw × c inputs under one filter
// row are contiguous in an NHWC row, so each output is one dot product per filter row: a vector's lanes
// along that run, eight outputs at a time sharing each load of the weights, one sum across the lanes
// at the end.
#include "ml/convolution_kernels.h"

#include <immintrin.h>

namespace kiv::ml {
namespace {

// Outputs computed side by side. The accumulator arrays and the unrolled loops have this size, so
// the unroll counts of 8 must change with it.
constexpr int block = 8;

// Fills out with ow sums, each over length inputs per filter row, output x starting at row + x *
// c. All eight positions of a block are loaded even when fewer remain: with ow = 10 the second
// block reads for positions 8 to 15 and stores only 8 and 9. Each non-null row must therefore be
// readable beyond its last real output.
__attribute__((target("avx512f")))
void wideRow(const float* const* rows, std::int64_t kh, std::int64_t length, std::int64_t c, const float* filter, float* out,
             std::int64_t ow) {
    const std::int64_t full = length / 16;
    // One bit for each float left after the full vectors: length 21 leaves 5, giving binary 11111.
    // A multiple of 16 gives 0, and the tail step is skipped.
    const auto tail = __mmask16((1u << (length % 16)) - 1);
    for (std::int64_t x0 = 0; x0 < ow; x0 += block) {
        __m512 acc[block];
        for (auto& a : acc) a = _mm512_setzero_ps();
        for (std::int64_t ky = 0; ky < kh; ++ky) {
            const float* row = rows[ky];
            // A null row adds nothing, as a row of zeros would.
            if (!row) continue;
            const float* weights = filter + ky * length;
            const float* in = row + x0 * c;
            for (std::int64_t v = 0; v < full; ++v) {
                const __m512 w = _mm512_loadu_ps(weights + 16 * v);
#pragma GCC unroll 8
                for (int p = 0; p < block; ++p) acc[p] = _mm512_fmadd_ps(_mm512_loadu_ps(in + p * c + 16 * v), w, acc[p]);
            }
            // Lanes outside the mask are not read and count as zero, so the weights need no
            // padding after their last value.
            if (tail) {
                const __m512 w = _mm512_maskz_loadu_ps(tail, weights + 16 * full);
#pragma GCC unroll 8
                for (int p = 0; p < block; ++p)
                    acc[p] = _mm512_fmadd_ps(_mm512_maskz_loadu_ps(tail, in + p * c + 16 * full), w, acc[p]);
            }
        }
        for (std::int64_t p = 0; p < block && x0 + p < ow; ++p) out[x0 + p] = _mm512_reduce_add_ps(acc[p]);
    }
}

// Folds the vector in half three times: lanes 1 to 8 become 6, 8, 10, 12, then 16, 20, then 36.
__attribute__((target("avx2,fma"))) float sumOfLanes(__m256 v) {
    const __m128 quarter = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    const __m128 half = _mm_add_ps(quarter, _mm_movehl_ps(quarter, quarter));
    return _mm_cvtss_f32(_mm_add_ss(half, _mm_movehdup_ps(half)));
}

__attribute__((target("avx2,fma")))
void narrowRow(const float* const* rows, std::int64_t kh, std::int64_t length, std::int64_t c, const float* filter, float* out,
               std::int64_t ow) {
    const std::int64_t full = length / 8;
    // A lane is on where its index is below the remainder: length 11 leaves 3, so lanes 0, 1 and 2
    // are loaded.
    const __m256i tail = _mm256_cmpgt_epi32(_mm256_set1_epi32(int(length % 8)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    for (std::int64_t x0 = 0; x0 < ow; x0 += block) {
        __m256 acc[block];
#pragma GCC unroll 8
        for (int p = 0; p < block; ++p) acc[p] = _mm256_setzero_ps();
        for (std::int64_t ky = 0; ky < kh; ++ky) {
            const float* row = rows[ky];
            if (!row) continue;
            const float* weights = filter + ky * length;
            const float* in = row + x0 * c;
            for (std::int64_t v = 0; v < full; ++v) {
                const __m256 w = _mm256_loadu_ps(weights + 8 * v);
#pragma GCC unroll 8
                for (int p = 0; p < block; ++p) acc[p] = _mm256_fmadd_ps(_mm256_loadu_ps(in + p * c + 8 * v), w, acc[p]);
            }
            if (length % 8) {
                const __m256 w = _mm256_maskload_ps(weights + 8 * full, tail);
#pragma GCC unroll 8
                for (int p = 0; p < block; ++p) acc[p] = _mm256_fmadd_ps(_mm256_maskload_ps(in + p * c + 8 * full, tail), w, acc[p]);
            }
        }
        for (std::int64_t p = 0; p < block && x0 + p < ow; ++p) out[x0 + p] = sumOfLanes(acc[p]);
    }
}

}  // namespace

// The caller must pass a width the CPU supports, since nothing is tested here.
void convolveRowOneOutput(const float* const* rows, std::int64_t kh, std::int64_t length, std::int64_t c, const float* filter,
                          float* out, std::int64_t ow, VectorWidth width) {
    if (width == VectorWidth::sixteen) wideRow(rows, kh, length, c, filter, out, ow);
    else narrowRow(rows, kh, length, c, filter, out, ow);
}

}  // namespace kiv::ml
