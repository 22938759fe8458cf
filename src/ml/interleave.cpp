// Channels joined one value each (the harmonic stack's eight shifted spectra) are an 8 × 8 transpose per
// eight rows: eight loads, 24 shuffles and eight stores instead of 64 scattered single writes.
#include "ml/interleave.h"

#include "ml/convolution_kernels.h"

#include <immintrin.h>

namespace kiv::ml {
namespace {

// The target attribute lets this one function use AVX2, so it may be called only after the check
// in interleaveEight. The values travel as floats but no arithmetic touches them, so the bits of
// an int32 come through unchanged.
__attribute__((target("avx2"))) void interleaveEightOnVectors(const std::uint32_t* const* runs, std::int64_t count, std::uint32_t* out) {
    std::int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256 r[8];
        for (int k = 0; k < 8; ++k) r[k] = _mm256_loadu_ps(reinterpret_cast<const float*>(runs[k] + i));
        // Call the runs a to h. Unpacking works within each 128-bit half: t0 holds a0 b0 a1 b1 |
        // a4 b4 a5 b5, and t1 the same for values 2, 3, 6 and 7.
        const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
        const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
        const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
        const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
        // Pairs become fours: u0 holds a0 b0 c0 d0 | a4 b4 c4 d4, and u4 holds e to h for the same
        // two rows.
        const __m256 u0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0)), u1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
        const __m256 u2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0)), u3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
        const __m256 u4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0)), u5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
        const __m256 u6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0)), u7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
        float* to = reinterpret_cast<float*>(out + i * 8);
        // 0x20 joins two low halves, giving rows 0 to 3; 0x31 joins the high halves, giving rows 4
        // to 7.
        _mm256_storeu_ps(to + 0, _mm256_permute2f128_ps(u0, u4, 0x20));
        _mm256_storeu_ps(to + 8, _mm256_permute2f128_ps(u1, u5, 0x20));
        _mm256_storeu_ps(to + 16, _mm256_permute2f128_ps(u2, u6, 0x20));
        _mm256_storeu_ps(to + 24, _mm256_permute2f128_ps(u3, u7, 0x20));
        _mm256_storeu_ps(to + 32, _mm256_permute2f128_ps(u0, u4, 0x31));
        _mm256_storeu_ps(to + 40, _mm256_permute2f128_ps(u1, u5, 0x31));
        _mm256_storeu_ps(to + 48, _mm256_permute2f128_ps(u2, u6, 0x31));
        _mm256_storeu_ps(to + 56, _mm256_permute2f128_ps(u3, u7, 0x31));
    }
    // At most seven rows are left: with count 19 the vectors wrote rows 0 to 15 and this writes 16
    // to 18.
    for (; i < count; ++i)
        for (int k = 0; k < 8; ++k) out[i * 8 + k] = runs[k][i];
}

}  // namespace

bool interleaveEight(const std::uint32_t* const* runs, std::int64_t count, std::uint32_t* out) {
    // On false the caller has to join the runs itself, as join in layout_ops.cpp does.
    if (!widestVectors()) return false;
    interleaveEightOnVectors(runs, count, out);
    return true;
}

}  // namespace kiv::ml
