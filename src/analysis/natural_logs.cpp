// glibc picks its logf at load time: on a CPU with AVX2 and FMA it is the table-driven algorithm of
// Arm's optimized routines (16 intervals, a cubic in double precision, fused multiply-adds), whose
// table and coefficients are below (Copyright (c) 2017-2018 Arm Ltd, MIT / BSD-3-Clause). The same
// operations on four doubles at a time round to the same float. On other CPUs glibc runs another
// variant, so the values go through std::log one by one there. A C library whose logf changes
// algorithm fails the tests that compare the two over every float of [0.5, 2).
#include "analysis/natural_logs.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) && defined(__GLIBC__)
#if __GLIBC_PREREQ(2, 28)
#define KIV_LOGS_ON_AVX2 1
#include <immintrin.h>
#endif
#endif

namespace kiv {

namespace {

void logsOneByOne(float* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) values[i] = std::log(values[i]);
}

void logsOfOnePlusOneByOne(float* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) values[i] = std::log1p(values[i]);
}

#if defined(KIV_LOGS_ON_AVX2)

struct Interval {
    double invc;  // 1 / c, c near the centre of the interval
    double logc;  // log(c)
};

alignas(64) constexpr Interval intervals[16] = {
    {0x1.661ec79f8f3bep+0, -0x1.57bf7808caadep-2}, {0x1.571ed4aaf883dp+0, -0x1.2bef0a7c06ddbp-2},
    {0x1.49539f0f010bp+0, -0x1.01eae7f513a67p-2},  {0x1.3c995b0b80385p+0, -0x1.b31d8a68224e9p-3},
    {0x1.30d190c8864a5p+0, -0x1.6574f0ac07758p-3}, {0x1.25e227b0b8eap+0, -0x1.1aa2bc79c81p-3},
    {0x1.1bb4a4a1a343fp+0, -0x1.a4e76ce8c0e5ep-4}, {0x1.12358f08ae5bap+0, -0x1.1973c5a611cccp-4},
    {0x1.0953f419900a7p+0, -0x1.252f438e10c1ep-5}, {0x1p+0, 0x0p+0},
    {0x1.e608cfd9a47acp-1, 0x1.aa5aa5df25984p-5},  {0x1.ca4b31f026aap-1, 0x1.c5e53aa362eb4p-4},
    {0x1.b2036576afce6p-1, 0x1.526e57720db08p-3},  {0x1.9c2d163a1aa2dp-1, 0x1.bc2860d22477p-3},
    {0x1.886e6037841edp-1, 0x1.1058bc8a07ee1p-2},  {0x1.767dcf5534862p-1, 0x1.4043057b6ee09p-2},
};
constexpr double ln2 = 0x1.62e42fefa39efp-1;
constexpr double a0 = -0x1.00ea348b88334p-2;
constexpr double a1 = 0x1.5575b0be00b6ap-2;
constexpr double a2 = -0x1.ffffef20a4123p-2;
constexpr std::int32_t intervalOffset = 0x3f330000;  // the bits of the intervals' lowest edge, 0x1.66p-1

// The table as the 32-bit halves of its doubles, eight entries to a register, so that eight entries
// are picked by index with two permutes and a blend (a gather is slow on many CPUs).
struct Halves {
    __m256i low[2];
    __m256i high[2];
};

[[gnu::always_inline]] inline __attribute__((target("avx2,fma"))) Halves halvesOf(const double Interval::*field) {
    alignas(32) std::uint32_t low[16];
    alignas(32) std::uint32_t high[16];
    for (int i = 0; i < 16; ++i) {
        const auto bits = std::bit_cast<std::uint64_t>(intervals[i].*field);
        low[i] = static_cast<std::uint32_t>(bits);
        high[i] = static_cast<std::uint32_t>(bits >> 32);
    }
    Halves halves;
    for (int r = 0; r < 2; ++r) {
        halves.low[r] = _mm256_load_si256(reinterpret_cast<const __m256i*>(low + 8 * r));
        halves.high[r] = _mm256_load_si256(reinterpret_cast<const __m256i*>(high + 8 * r));
    }
    return halves;
}

[[gnu::always_inline]] inline __attribute__((target("avx2,fma"))) __m256i pick(const __m256i (&table)[2], __m256i index, __m256 upper) {
    return _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(_mm256_permutevar8x32_epi32(table[0], index)),
                                                _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(table[1], index)), upper));
}

// The entries of eight indices as two registers of four doubles, for lanes 0...3 and 4...7. The
// indices come in the order 0 1 4 5 2 3 6 7, which the per-128-bit unpacks put back in order.
struct Entries {
    __m256d first;
    __m256d second;
};

[[gnu::always_inline]] inline __attribute__((target("avx2,fma"))) Entries lookUp(const Halves& table, __m256i index, __m256 upper) {
    const __m256i low = pick(table.low, index, upper);
    const __m256i high = pick(table.high, index, upper);
    return {_mm256_castsi256_pd(_mm256_unpacklo_epi32(low, high)), _mm256_castsi256_pd(_mm256_unpackhi_epi32(low, high))};
}

// log(x) = log1p(z / c − 1) + log(c) + k × ln 2, where x = 2^k × z, in double precision.
[[gnu::always_inline]] inline __attribute__((target("avx2,fma"))) __m256d logsOfFour(__m128 z, __m128i k, __m256d invc, __m256d logc) {
    const __m256d r = _mm256_fmadd_pd(_mm256_cvtps_pd(z), invc, _mm256_set1_pd(-1.0));
    const __m256d y0 = _mm256_fmadd_pd(_mm256_cvtepi32_pd(k), _mm256_set1_pd(ln2), logc);
    const __m256d r2 = _mm256_mul_pd(r, r);
    __m256d y = _mm256_fmadd_pd(_mm256_set1_pd(a1), r, _mm256_set1_pd(a2));
    y = _mm256_fmadd_pd(_mm256_set1_pd(a0), r2, y);
    return _mm256_fmadd_pd(y, r2, _mm256_add_pd(y0, r));
}

struct Tables {
    Halves invcs;
    Halves logcs;
};

[[gnu::always_inline]] inline __attribute__((target("avx2,fma"))) Tables loadTables() {
    return {halvesOf(&Interval::invc), halvesOf(&Interval::logc)};
}

// Whether all eight are normal positive finite floats: zero, subnormals, negatives, infinities and
// NaN take the library's own special cases.
[[gnu::always_inline]] inline __attribute__((target("avx2,fma"))) bool allNormal(__m256i x) {
    const __m256i normal = _mm256_and_si256(_mm256_cmpgt_epi32(x, _mm256_set1_epi32(0x007fffff)),
                                            _mm256_cmpgt_epi32(_mm256_set1_epi32(0x7f800000), x));
    return _mm256_movemask_epi8(normal) == -1;
}

// The logs of eight normal positive finite floats, given as their bits, in double precision (lanes
// 0...3, then 4...7) before they are rounded to float.
[[gnu::always_inline]] inline __attribute__((target("avx2,fma"))) Entries logsOfEight(const Tables& tables, __m256i x) {
    const __m256i unpackOrder = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
    const __m256i tmp = _mm256_sub_epi32(x, _mm256_set1_epi32(intervalOffset));
    const __m256i k = _mm256_srai_epi32(tmp, 23);
    const __m256 z = _mm256_castsi256_ps(
        _mm256_sub_epi32(x, _mm256_and_si256(tmp, _mm256_set1_epi32(static_cast<std::int32_t>(0xff800000u)))));
    // Bits 19...22 of tmp pick the interval: bits 19...21 the entry within a register (the
    // permutes read the low three bits of each lane), bit 22 the register.
    const __m256i shuffled = _mm256_permutevar8x32_epi32(tmp, unpackOrder);
    const __m256i index = _mm256_srli_epi32(shuffled, 19);
    const __m256 upper = _mm256_castsi256_ps(_mm256_slli_epi32(shuffled, 9));
    const Entries invc = lookUp(tables.invcs, index, upper);
    const Entries logc = lookUp(tables.logcs, index, upper);
    return {logsOfFour(_mm256_castps256_ps128(z), _mm256_castsi256_si128(k), invc.first, logc.first),
            logsOfFour(_mm256_extractf128_ps(z, 1), _mm256_extracti128_si256(k, 1), invc.second, logc.second)};
}

[[gnu::always_inline]] inline __attribute__((target("avx2,fma"))) __m256 toFloats(const Entries& logs) {
    return _mm256_set_m128(_mm256_cvtpd_ps(logs.second), _mm256_cvtpd_ps(logs.first));
}

__attribute__((target("avx2,fma"))) void logsOnAvx2(float* values, std::size_t count) {
    const Tables tables = loadTables();
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + i));
        if (!allNormal(x)) {
            logsOneByOne(values + i, 8);
            continue;
        }
        _mm256_storeu_ps(values + i, toFloats(logsOfEight(tables, x)));
    }
    logsOneByOne(values + i, count - i);
}

// log1p(x) = log(u) + e / u, where u = 1 + x rounded and e = 1 + x − u exactly (the rounding error
// of the sum, by Knuth's two-sum): the log of the rounded sum, corrected to first order before it is
// rounded to float. Within one unit in the last place of the library's log1pf, not bit for bit.
__attribute__((target("avx2,fma"))) void logsOfOnePlusOnAvx2(float* values, std::size_t count) {
    const Tables tables = loadTables();
    const __m256 one = _mm256_set1_ps(1.0f);
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256 x = _mm256_loadu_ps(values + i);
        // Zero and positive finite values only: 1 + x is then a normal float.
        const __m256i bits = _mm256_castps_si256(x);
        const __m256i inRange = _mm256_and_si256(_mm256_cmpgt_epi32(bits, _mm256_set1_epi32(-1)),
                                                 _mm256_cmpgt_epi32(_mm256_set1_epi32(0x7f800000), bits));
        if (_mm256_movemask_epi8(inRange) != -1) {
            logsOfOnePlusOneByOne(values + i, 8);
            continue;
        }
        const __m256 u = _mm256_add_ps(one, x);
        const __m256 xPart = _mm256_sub_ps(u, one);
        const __m256 onePart = _mm256_sub_ps(u, xPart);
        const __m256 e = _mm256_add_ps(_mm256_sub_ps(one, onePart), _mm256_sub_ps(x, xPart));
        const __m256 correction = _mm256_div_ps(e, u);
        Entries logs = logsOfEight(tables, _mm256_castps_si256(u));
        logs.first = _mm256_add_pd(logs.first, _mm256_cvtps_pd(_mm256_castps256_ps128(correction)));
        logs.second = _mm256_add_pd(logs.second, _mm256_cvtps_pd(_mm256_extractf128_ps(correction, 1)));
        _mm256_storeu_ps(values + i, toFloats(logs));
    }
    logsOfOnePlusOneByOne(values + i, count - i);
}

bool libraryUsesFusedLogf() {
    static const bool uses = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return uses;
}

#endif

}  // namespace

void naturalLogs(std::span<float> values) {
#if defined(KIV_LOGS_ON_AVX2)
    if (libraryUsesFusedLogf()) {
        logsOnAvx2(values.data(), values.size());
        return;
    }
#endif
    logsOneByOne(values.data(), values.size());
}

void naturalLogsOfOnePlus(std::span<float> values) {
#if defined(KIV_LOGS_ON_AVX2)
    if (libraryUsesFusedLogf()) {
        logsOfOnePlusOnAvx2(values.data(), values.size());
        return;
    }
#endif
    logsOfOnePlusOneByOne(values.data(), values.size());
}

}  // namespace kiv
