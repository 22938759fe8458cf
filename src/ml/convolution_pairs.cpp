// The eight-output row convolution on AVX-512: two input channels per 16-lane multiply-add, so each
// instruction does twice the work of the 8-lane version. Only called when the CPU has AVX-512.
#include "ml/convolution_kernels.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdlib>

namespace kiv::ml {

// Worked out at the first call and kept, so setting the variable later changes nothing. Only its
// presence counts: a value of 0 also turns the wide kernels off.
bool hasWideVectors() {
    // KIV_ML_AVX2_ONLY=1 runs the eight-lane kernels on a CPU with AVX-512, as a CPU without it would.
    static const bool wide = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                             std::getenv("KIV_ML_AVX2_ONLY") == nullptr;
    return wide;
}

// Narrowest first: widestVectors takes the last entry, so a new width has to keep this order.
std::vector<VectorWidth> vectorWidths() {
    std::vector<VectorWidth> widths;
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) widths.push_back(VectorWidth::eight);
    if (hasWideVectors()) widths.push_back(VectorWidth::sixteen);
    return widths;
}

// Empty when the CPU has neither set of instructions, which callers must check before they pick a
// kernel.
std::optional<VectorWidth> widestVectors() {
    static const std::optional<VectorWidth> widest = [] {
        const std::vector<VectorWidth> widths = vectorWidths();
        return widths.empty() ? std::nullopt : std::optional(widths.back());
    }();
    return widest;
}

namespace {

constexpr int block = 8;  // output positions computed together

// Repeats two neighbouring channels as a, b, a, b across the sixteen lanes, to meet weights
// interleaved the same way. Only eight bytes are read, so the last pair of a row does not read
// past it.
__attribute__((target("avx512f,avx512dq"), always_inline)) inline __m512 channelPair(const float* at) {
    return _mm512_broadcast_f32x2(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at))));
}

}  // namespace

// Lanes 2j and 2j + 1 of an accumulator gather output j from the even and the odd channel. c must
// be even, because c / 2 would drop a last odd channel.
__attribute__((target("avx512f,avx512dq")))
void convolveRowEightInPairs(const float* const* rows, std::int64_t w, std::int64_t c, std::int64_t kh, std::int64_t kw,
                             std::int64_t padLeft, const float* pairedFilter, float* out, std::int64_t ow) {
    const std::int64_t pairs = c / 2;
    const __m512i evens = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 0, 2, 4, 6, 8, 10, 12, 14);
    const __m512i odds = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 1, 3, 5, 7, 9, 11, 13, 15);
    for (std::int64_t x0 = 0; x0 < ow; x0 += block) {
        const std::int64_t count = std::min<std::int64_t>(block, ow - x0);
        __m512 acc[block];
        for (auto& a : acc) a = _mm512_setzero_ps();
        for (std::int64_t ky = 0; ky < kh; ++ky) {
            const float* row = rows[ky];
            if (!row) continue;
            for (std::int64_t kx = 0; kx < kw; ++kx) {
                const float* taps = pairedFilter + (ky * kw + kx) * pairs * 16;
                // Input position under this tap for the block's first output: with padLeft 1,
                // output 0 and tap 0 give -1, which lies in the padding.
                const std::int64_t first = x0 + kx - padLeft;
                // Only a full block whose eight inputs all lie inside the row goes without checks
                // for each position.
                if (count == block && first >= 0 && first + block <= w) {
                    const float* in = row + first * c;
                    for (std::int64_t q = 0; q < pairs; ++q) {
                        const __m512 tap = _mm512_loadu_ps(taps + q * 16);
#pragma GCC unroll 8
                        for (int p = 0; p < block; ++p) acc[p] = _mm512_fmadd_ps(channelPair(in + p * c + 2 * q), tap, acc[p]);
                    }
                    continue;
                }
                // Near the row's ends or in a short last block, positions are taken singly, and
                // those outside the row are skipped as zeros.
                for (std::int64_t p = 0; p < count; ++p) {
                    const std::int64_t x = first + p;
                    if (x < 0 || x >= w) continue;
                    for (std::int64_t q = 0; q < pairs; ++q)
                        acc[p] = _mm512_fmadd_ps(channelPair(row + x * c + 2 * q), _mm512_loadu_ps(taps + q * 16), acc[p]);
                }
            }
        }
        for (std::int64_t p = 0; p < count; ++p) {
            // Adds each even lane to its odd neighbour, leaving outputs 0 to 7 in the lower half,
            // the only half stored.
            const __m512 sum = _mm512_add_ps(_mm512_permutexvar_ps(evens, acc[p]), _mm512_permutexvar_ps(odds, acc[p]));
            _mm256_storeu_ps(out + (x0 + p) * 8, _mm512_castps512_ps256(sum));
        }
    }
}

}  // namespace kiv::ml
