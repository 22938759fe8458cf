// The signal filter on AVX-512 or AVX2 with output positions across the lanes. The signal is first split into
// its stride phases (phase r holds samples r, r + stride, r + 2 stride, ...), so that the samples under
// tap t for sixteen neighbouring positions lie next to each other. Each output still sums its taps
// one after the other with one fused multiply-add each, exactly as the portable loop does.
#include "ml/convolution_kernels.h"

#include <immintrin.h>

#include <algorithm>
#include <vector>

namespace kiv::ml {
namespace {

constexpr std::int64_t lanes = 16;  // the widest vector's

// Phase r of the samples the positions read, in row r of `rows` entries; zeros past the last one read.
// With a long stride the rows are a transpose of the signal: a block of rows at a time reads each
// cache line of the signal once and writes whole lines of each row.
std::vector<float> phasesOf(const float* signal, std::int64_t positions, std::int64_t stride, std::int64_t k, std::int64_t rows) {
    const std::int64_t read = (positions - 1) * stride + k;  // samples 0 ... read - 1 are read
    std::vector<float> phases(std::size_t(stride * rows), 0.0f);
    constexpr std::int64_t block = 16;
    for (std::int64_t i0 = 0; i0 < rows && i0 * stride < read; i0 += block) {
        const std::int64_t i1 = std::min(rows, i0 + block);
        for (std::int64_t r = 0; r < stride; ++r) {
            float* row = phases.data() + r * rows;
            for (std::int64_t i = i0, at = i0 * stride + r; i < i1 && at < read; ++i, at += stride) row[i] = signal[at];
        }
    }
    return phases;
}

// vectors × 16 positions from first, outputs j ... j + outputs - 1 (1 or 2).
template <int vectors, int outputs>
__attribute__((target("avx512f"))) void positionBlock(const float* phases, std::int64_t rows, std::int64_t stride,
                                                      std::int64_t first, std::int64_t positions, const float* filter,
                                                      std::int64_t k, std::int64_t o, std::int64_t j, float* out) {
    __m512 acc[vectors][outputs];
    for (auto& perVector : acc)
        for (auto& a : perVector) a = _mm512_setzero_ps();
    for (std::int64_t t = 0; t < k; ++t) {
        const float* x = phases + (t % stride) * rows + t / stride + first;
        __m512 in[vectors];
        for (int v = 0; v < vectors; ++v) in[v] = _mm512_loadu_ps(x + v * lanes);
        for (int u = 0; u < outputs; ++u) {
            const __m512 weight = _mm512_set1_ps(filter[t * o + j + u]);
            for (int v = 0; v < vectors; ++v) acc[v][u] = _mm512_fmadd_ps(in[v], weight, acc[v][u]);
        }
    }
    alignas(64) float values[lanes];
    for (int v = 0; v < vectors; ++v)
        for (int u = 0; u < outputs; ++u) {
            _mm512_store_ps(values, acc[v][u]);
            const std::int64_t from = first + v * lanes;
            for (std::int64_t p = from; p < std::min(from + lanes, positions); ++p) out[p * o + j + u] = values[p - from];
        }
}

template <int vectors>
__attribute__((target("avx512f"))) void positionsOf(const float* phases, std::int64_t rows, std::int64_t stride,
                                                    std::int64_t first, std::int64_t positions, const float* filter,
                                                    std::int64_t k, std::int64_t o, float* out) {
    std::int64_t j = 0;
    for (; j + 2 <= o; j += 2) positionBlock<vectors, 2>(phases, rows, stride, first, positions, filter, k, o, j, out);
    if (j < o) positionBlock<vectors, 1>(phases, rows, stride, first, positions, filter, k, o, j, out);
}

// The same on 8-lane vectors: with sixteen registers, up to three outputs for four vectors of positions.
constexpr std::int64_t narrowLanes = 8;

template <int vectors, int outputs>
__attribute__((target("avx2,fma"))) void narrowBlock(const float* phases, std::int64_t rows, std::int64_t stride,
                                                     std::int64_t first, std::int64_t positions, const float* filter,
                                                     std::int64_t k, std::int64_t o, std::int64_t j, float* out) {
    __m256 acc[vectors][outputs];
#pragma GCC unroll 8
    for (int v = 0; v < vectors; ++v)
#pragma GCC unroll 8
        for (int u = 0; u < outputs; ++u) acc[v][u] = _mm256_setzero_ps();
    for (std::int64_t t = 0; t < k; ++t) {
        const float* x = phases + (t % stride) * rows + t / stride + first;
        __m256 in[vectors];
#pragma GCC unroll 8
        for (int v = 0; v < vectors; ++v) in[v] = _mm256_loadu_ps(x + v * narrowLanes);
#pragma GCC unroll 8
        for (int u = 0; u < outputs; ++u) {
            const __m256 weight = _mm256_broadcast_ss(filter + t * o + j + u);
#pragma GCC unroll 8
            for (int v = 0; v < vectors; ++v) acc[v][u] = _mm256_fmadd_ps(in[v], weight, acc[v][u]);
        }
    }
    alignas(32) float values[narrowLanes];
    for (int v = 0; v < vectors; ++v)
        for (int u = 0; u < outputs; ++u) {
            _mm256_store_ps(values, acc[v][u]);
            const std::int64_t from = first + v * narrowLanes;
            for (std::int64_t p = from; p < std::min(from + narrowLanes, positions); ++p) out[p * o + j + u] = values[p - from];
        }
}

template <int vectors>
void narrowPositionsOf(const float* phases, std::int64_t rows, std::int64_t stride, std::int64_t first, std::int64_t positions,
                       const float* filter, std::int64_t k, std::int64_t o, float* out) {
    std::int64_t j = 0;
    for (; j + 3 <= o; j += 3) narrowBlock<vectors, 3>(phases, rows, stride, first, positions, filter, k, o, j, out);
    if (o - j == 2) narrowBlock<vectors, 2>(phases, rows, stride, first, positions, filter, k, o, j, out);
    if (o - j == 1) narrowBlock<vectors, 1>(phases, rows, stride, first, positions, filter, k, o, j, out);
}

// The last positions, fewer than four vectors: one or two vectors with six outputs each keep enough
// sums under way to hide the multiply-adds' latency, where one vector of three outputs waits on them.
void narrowTailOf(const float* phases, std::int64_t rows, std::int64_t stride, std::int64_t first, std::int64_t positions,
                  const float* filter, std::int64_t k, std::int64_t o, float* out) {
    for (; first < positions; first += 2 * narrowLanes) {
        std::int64_t j = 0;
        for (; j + 6 <= o; j += 6) narrowBlock<2, 6>(phases, rows, stride, first, positions, filter, k, o, j, out);
        for (; j + 3 <= o; j += 3) narrowBlock<2, 3>(phases, rows, stride, first, positions, filter, k, o, j, out);
        if (o - j == 2) narrowBlock<2, 2>(phases, rows, stride, first, positions, filter, k, o, j, out);
        if (o - j == 1) narrowBlock<2, 1>(phases, rows, stride, first, positions, filter, k, o, j, out);
    }
}

}  // namespace

void filterSignalAcrossPositions(const float* signal, std::int64_t positions, std::int64_t stride, const float* filter,
                                 std::int64_t k, std::int64_t o, float* out, VectorWidth width) {
    if (positions < 1 || k < 1 || o < 1 || stride < 1) return;
    // Room for the vectors that run past the last position (less than two), and for the last tap's offset.
    const std::int64_t rows = positions + 2 * lanes + (k - 1) / stride + 1;
    const std::vector<float> phases = phasesOf(signal, positions, stride, k, rows);
    std::int64_t first = 0;
    if (width == VectorWidth::eight) {
        const std::int64_t four = 4 * narrowLanes, eight = 8 * narrowLanes;
        // One output (the halving low-pass filters) gives four vectors only four sums under way: eight
        // vectors keep the multiply-adds busy.
        if (o == 1)
            for (; positions - first >= eight; first += eight) narrowBlock<8, 1>(phases.data(), rows, stride, first, positions, filter, k, o, 0, out);
        for (; positions - first >= four; first += four) narrowPositionsOf<4>(phases.data(), rows, stride, first, positions, filter, k, o, out);
        narrowTailOf(phases.data(), rows, stride, first, positions, filter, k, o, out);
        return;
    }
    for (; positions - first >= 8 * lanes; first += 8 * lanes) positionsOf<8>(phases.data(), rows, stride, first, positions, filter, k, o, out);
    for (; positions - first > 2 * lanes; first += 4 * lanes) positionsOf<4>(phases.data(), rows, stride, first, positions, filter, k, o, out);
    for (; first < positions; first += lanes) positionsOf<1>(phases.data(), rows, stride, first, positions, filter, k, o, out);
}

}  // namespace kiv::ml
