#include "analysis/log_softmax.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#if defined(__x86_64__)
#define KIV_SOFTMAX_ON_AVX2 1
#include <immintrin.h>
#endif

namespace kiv {

namespace {

void logSoftmaxOneByOne(const float* scores, std::size_t count, float* out) {
    float m = -INFINITY;
    for (std::size_t i = 0; i < count; ++i) m = std::max(m, scores[i]);
    float sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += std::exp(scores[i] - m);
    const float z = m + std::log(sum);
    for (std::size_t i = 0; i < count; ++i) out[i] = scores[i] - z;
}

#if defined(KIV_SOFTMAX_ON_AVX2)

// exp(x) for x ≤ 0: x = n ln 2 + r with |r| ≤ ln 2 / 2 (ln 2 in two parts, so r is exact), exp(r) by
// a polynomial of degree 7 (Cephes' expf), scaled by 2^n through the exponent bits. Below the
// smallest normal result it gives zero.
[[gnu::always_inline]] inline __attribute__((target("avx2,fma"))) __m256 exponentialsOfEight(__m256 x) {
    const __m256 lowest = _mm256_set1_ps(-87.0f);
    const __m256 underflow = _mm256_cmp_ps(x, lowest, _CMP_LT_OQ);
    x = _mm256_max_ps(lowest, x);  // a NaN stays NaN, so the frame's sum is NaN as the library's would be
    const __m256 n = _mm256_round_ps(_mm256_mul_ps(x, _mm256_set1_ps(1.44269504088896341f)),
                                     _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m256 r = _mm256_fnmadd_ps(n, _mm256_set1_ps(0.693359375f), x);
    r = _mm256_fnmadd_ps(n, _mm256_set1_ps(-2.12194440e-4f), r);
    __m256 p = _mm256_set1_ps(1.9875691500e-4f);
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.3981999507e-3f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(8.3334519073e-3f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(4.1665795894e-2f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.6666665459e-1f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(5.0000001201e-1f));
    p = _mm256_fmadd_ps(p, _mm256_mul_ps(r, r), _mm256_add_ps(r, _mm256_set1_ps(1.0f)));
    const __m256i scale = _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(n), _mm256_set1_epi32(127)), 23);
    return _mm256_andnot_ps(underflow, _mm256_mul_ps(p, _mm256_castsi256_ps(scale)));
}

[[gnu::always_inline]] inline __attribute__((target("avx2,fma"))) float sumOf(__m256 v) {
    __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    s = _mm_add_ps(s, _mm_movehl_ps(s, s));
    s = _mm_add_ss(s, _mm_movehdup_ps(s));
    return _mm_cvtss_f32(s);
}

[[gnu::always_inline]] inline __attribute__((target("avx2,fma"))) float maxOf(__m256 v) {
    __m128 s = _mm_max_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    s = _mm_max_ps(s, _mm_movehl_ps(s, s));
    s = _mm_max_ss(s, _mm_movehdup_ps(s));
    return _mm_cvtss_f32(s);
}

// The last few values (fewer than eight), read through a mask; the lanes past the end count as −∞.
[[gnu::always_inline]] inline __attribute__((target("avx2,fma"))) __m256 tailOf(const float* values, std::size_t count) {
    const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(int(count)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    return _mm256_blendv_ps(_mm256_set1_ps(-INFINITY), _mm256_maskload_ps(values, mask), _mm256_castsi256_ps(mask));
}

__attribute__((target("avx2,fma"))) void logSoftmaxOnAvx2(const float* scores, std::size_t count, float* out) {
    const std::size_t whole = count - count % 8;
    const __m256 minusInfinity = _mm256_set1_ps(-INFINITY);
    const __m256 tail = tailOf(scores + whole, count % 8);
    __m256 m = minusInfinity;
    for (std::size_t i = 0; i < whole; i += 8) m = _mm256_max_ps(m, _mm256_loadu_ps(scores + i));
    if (whole < count) m = _mm256_max_ps(m, tail);
    const float largest = maxOf(m);
    // A NaN or an infinite score: the value-by-value path gives what the library would.
    if (!std::isfinite(largest)) {
        logSoftmaxOneByOne(scores, count, out);
        return;
    }
    const __m256 shift = _mm256_set1_ps(largest);
    __m256 sums = _mm256_setzero_ps();
    for (std::size_t i = 0; i < whole; i += 8)
        sums = _mm256_add_ps(sums, exponentialsOfEight(_mm256_sub_ps(_mm256_loadu_ps(scores + i), shift)));
    if (whole < count) sums = _mm256_add_ps(sums, exponentialsOfEight(_mm256_sub_ps(tail, shift)));
    const __m256 z = _mm256_set1_ps(largest + std::log(sumOf(sums)));
    for (std::size_t i = 0; i < whole; i += 8) _mm256_storeu_ps(out + i, _mm256_sub_ps(_mm256_loadu_ps(scores + i), z));
    for (std::size_t i = whole; i < count; ++i) out[i] = scores[i] - _mm256_cvtss_f32(z);
}

bool hasAvx2AndFma() {
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return has;
}

#endif

}  // namespace

void logSoftmax(std::span<const float> scores, std::span<float> out) {
    const std::size_t count = std::min(scores.size(), out.size());
#if defined(KIV_SOFTMAX_ON_AVX2)
    if (hasAvx2AndFma() && count > 0) {
        logSoftmaxOnAvx2(scores.data(), count, out.data());
        return;
    }
#endif
    logSoftmaxOneByOne(scores.data(), count, out.data());
}

}  // namespace kiv
