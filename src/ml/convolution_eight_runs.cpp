// The eight-output row convolution on AVX2 with FMA, over rows padded with zeros on both sides: for
// stride 1 the kw × c inputs under one filter row are one run of an NHWC row, so a block of outputs
// goes along that run with no bounds to check. As on AVX-512, channels are taken in pairs: one
// broadcast of two neighbouring inputs feeds two 8-lane vectors (outputs 0-3 and 4-7, each lane one
// output and one channel of the pair), and the two channels' sums are added at the end. Each lane sums
// in the order of the 16-lane kernel, so the outputs are its to the bit; the padding's zeros add nothing.
#include "ml/convolution_kernels.h"

#include <immintrin.h>

namespace kiv::ml {
namespace {

template <int P>
__attribute__((target("avx2,fma"))) void outputBlock(const float* const* rows, std::int64_t kh, std::int64_t length, std::int64_t c,
                                                     const float* pairedFilter, float* out, std::int64_t x0) {
    __m256 low[P], high[P];
#pragma GCC unroll 16
    for (int p = 0; p < P; ++p) low[p] = high[p] = _mm256_setzero_ps();
    const std::int64_t pairs = length / 2;
    for (std::int64_t ky = 0; ky < kh; ++ky) {
        const float* row = rows[ky];
        if (!row) continue;
        const float* in = row + x0 * c;
        const float* weights = pairedFilter + ky * pairs * 16;
        for (std::int64_t q = 0; q < pairs; ++q) {
            const __m256 wLow = _mm256_loadu_ps(weights + 16 * q), wHigh = _mm256_loadu_ps(weights + 16 * q + 8);
#pragma GCC unroll 16
            for (int p = 0; p < P; ++p) {
                const __m256 x = _mm256_castpd_ps(_mm256_broadcast_sd(reinterpret_cast<const double*>(in + p * c + 2 * q)));
                low[p] = _mm256_fmadd_ps(x, wLow, low[p]);
                high[p] = _mm256_fmadd_ps(x, wHigh, high[p]);
            }
        }
    }
#pragma GCC unroll 16
    for (int p = 0; p < P; ++p) {
        // Lanes 2 j and 2 j + 1 of low hold output j's two channel sums, of high output 4 + j's.
        const __m256 sums = _mm256_hadd_ps(low[p], high[p]);
        _mm256_storeu_ps(out + (x0 + p) * 8, _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(sums), 0b11011000)));
    }
}

}  // namespace

void convolveRowEightAlongRuns(const float* const* rows, std::int64_t kh, std::int64_t length, std::int64_t c,
                               const float* pairedFilter, float* out, std::int64_t ow) {
    std::int64_t x = 0;
    for (; x + 6 <= ow; x += 6) outputBlock<6>(rows, kh, length, c, pairedFilter, out, x);
    for (; x + 2 <= ow; x += 2) outputBlock<2>(rows, kh, length, c, pairedFilter, out, x);
    for (; x < ow; ++x) outputBlock<1>(rows, kh, length, c, pairedFilter, out, x);
}

}  // namespace kiv::ml
