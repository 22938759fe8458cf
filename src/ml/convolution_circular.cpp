// A convolution around a circle: rows that hold one period of M positions twice, filtered without
// padding by M + 1 taps into M outputs, as a model does to let every position read all the others.
// Each output is a circular correlation of the period with the filter (its first and last taps read the
// same position and are added together), worked out on the period's discrete Fourier transform: per
// frequency one small matrix product instead of one per tap, about a sixth of the multiply-adds.
// The products run on the direct kernels where the CPU has them: OpenBLAS spends more on setting up
// products this small than on the multiply-adds.
#include "ml/convolution_kernels.h"
#include "ml/kernel_cache.h"
#include "ml/tensor.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace kiv::ml {

namespace {

constexpr std::int64_t blockRows = 32;  // rows transformed together, small enough to stay in the cache

bool periodic(const DirectConvolution& g, const float* input) {
    const std::size_t period = std::size_t(g.ow * g.c);
    for (std::int64_t r = 0; r < g.n * g.h; ++r) {
        const float* row = input + std::size_t(r) * 2 * period;
        if (std::memcmp(row, row + period, period * sizeof(float)) != 0) return false;
    }
    return true;
}

// The transform's weights: cosine and sine of 2π k x / M for the frequencies k = 0 ... M / 2.
struct Twiddles {
    std::int64_t m, frequencies;
    std::vector<float> cosines, sines;  // [k][x]

    explicit Twiddles(std::int64_t period) : m(period), frequencies(period / 2 + 1) {
        for (std::int64_t k = 0; k < frequencies; ++k)
            for (std::int64_t x = 0; x < m; ++x) {
                const double angle = 2 * std::numbers::pi * double(k * x % m) / double(m);
                cosines.push_back(float(std::cos(angle)));
                sines.push_back(float(std::sin(angle)));
            }
    }

    // A real period's transform has no imaginary part at frequency zero, nor at M / 2 when M is even:
    // those frequencies carry real parts only, and their products are a third of the others'.
    bool imaginary(std::int64_t k) const { return k != 0 && 2 * k != m; }
    // A frequency with imaginary parts is multiplied in three real products instead of four: of the real
    // parts, of the imaginary ones and of their sums. Each is one part of count rows of width values, and
    // frequency k's parts start here. Only the last frequency can lack imaginary parts after the first.
    std::int64_t offset(std::int64_t k, std::int64_t count, std::int64_t width) const {
        return (k == 0 ? 0 : 3 * k - 2) * count * width;
    }
};

// For each frequency, the conjugate C of the folded filter's transform (c inputs by o outputs), by which
// the period's transform X is multiplied: C's real parts, its imaginary parts and their sums. The
// outputs' transform is then Re = Re X Re C - Im X Im C and Im = (Re X + Im X)(Re C + Im C) - Re X Re C
// - Im X Im C. A frequency without imaginary parts has the real parts only.
std::vector<float> frequencyFilters(const DirectConvolution& g, const Twiddles& t, const float* filter) {
    const std::int64_t c = g.c, o = g.o, m = t.m;
    std::vector<float> out(std::size_t(t.offset(t.frequencies, c, o)));
    std::vector<double> p(static_cast<std::size_t>(o)), q(static_cast<std::size_t>(o));  // real and imaginary part of the filter's transform
    for (std::int64_t k = 0; k < t.frequencies; ++k) {
        float* b = out.data() + t.offset(k, c, o);
        const bool imaginary = t.imaginary(k);
        for (std::int64_t ch = 0; ch < c; ++ch) {
            std::fill(p.begin(), p.end(), 0.0);
            std::fill(q.begin(), q.end(), 0.0);
            for (std::int64_t s = 0; s < g.kw; ++s) {
                const double cs = t.cosines[std::size_t(k * m + s % m)], sn = t.sines[std::size_t(k * m + s % m)];
                const float* v = filter + (s * c + ch) * o;
                for (std::int64_t j = 0; j < o; ++j) {
                    p[std::size_t(j)] += double(v[j]) * cs;
                    q[std::size_t(j)] -= double(v[j]) * sn;
                }
            }
            if (!imaginary) {
                for (std::int64_t j = 0; j < o; ++j) b[ch * o + j] = float(p[std::size_t(j)]);
                continue;
            }
            for (std::int64_t j = 0; j < o; ++j) {
                b[ch * o + j] = float(p[std::size_t(j)]);                           // real parts
                b[(c + ch) * o + j] = float(-q[std::size_t(j)]);                    // imaginary parts
                b[(2 * c + ch) * o + j] = float(p[std::size_t(j)] - q[std::size_t(j)]);  // their sums
            }
        }
    }
    return out;
}

// The transform's weights and the filter's transform, worked out once for a node.
struct FrequencyWeights {
    Twiddles twiddles;
    std::vector<float> filters;
};

// clang has no optimize attribute; the clones alone are what matter most.
#if defined(__clang__)
#define KIV_CIRCULAR_TARGETS __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define KIV_CIRCULAR_TARGETS __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default"), optimize("O3")))
#endif

// The transforms of `count` rows, frequency after frequency: frequency k's real parts are one matrix of
// count rows by c, and where it has them its imaginary parts and the sums of both are two more.
KIV_CIRCULAR_TARGETS
void forward(const float* __restrict rows, std::int64_t rowLength, std::int64_t count, std::int64_t c, const Twiddles& t,
             float* __restrict z) {
    const std::int64_t m = t.m, f = t.frequencies;
    for (std::int64_t k = 0; k < f; ++k) {
        const bool imaginary = t.imaginary(k);
        float* block = z + t.offset(k, count, c);
        for (std::int64_t r = 0; r < count; ++r) {
            const float* row = rows + r * rowLength;
            float* re = block + r * c;
            // The first position starts the sums (from zero, as every later one adds to them).
            for (std::int64_t ch = 0; ch < c; ++ch) re[ch] = 0.0f + row[ch] * t.cosines[std::size_t(k * m)];
            for (std::int64_t x = 1; x < m; ++x) {
                const float cs = t.cosines[std::size_t(k * m + x)];
                const float* v = row + x * c;
                for (std::int64_t ch = 0; ch < c; ++ch) re[ch] += v[ch] * cs;
            }
            if (!imaginary) continue;
            float* im = re + count * c;
            for (std::int64_t ch = 0; ch < c; ++ch) im[ch] = 0.0f - row[ch] * t.sines[std::size_t(k * m)];
            for (std::int64_t x = 1; x < m; ++x) {
                const float sn = t.sines[std::size_t(k * m + x)];
                const float* v = row + x * c;
                for (std::int64_t ch = 0; ch < c; ++ch) im[ch] -= v[ch] * sn;
            }
            float* sum = im + count * c;
            for (std::int64_t ch = 0; ch < c; ++ch) sum[ch] = re[ch] + im[ch];
        }
    }
}

KIV_CIRCULAR_TARGETS
void inverse(const float* __restrict y, std::int64_t count, std::int64_t o, const Twiddles& t, const float* bias, bool relu,
             float* __restrict out) {
    const std::int64_t m = t.m, f = t.frequencies;
    for (std::int64_t r = 0; r < count; ++r)
        for (std::int64_t x = 0; x < m; ++x) {
            float* v = out + (r * m + x) * o;
            for (std::int64_t j = 0; j < o; ++j) v[j] = 0;
            for (std::int64_t k = 0; k < f; ++k) {
                const bool imaginary = t.imaginary(k);
                const float share = (imaginary ? 2.0f : 1.0f) / float(m);
                const float cs = share * t.cosines[std::size_t(k * m + x)];
                const float* realParts = y + t.offset(k, count, o) + r * o;
                if (!imaginary) {
                    for (std::int64_t j = 0; j < o; ++j) v[j] += realParts[j] * cs;
                    continue;
                }
                const float sn = share * t.sines[std::size_t(k * m + x)];
                const float *imaginaryParts = realParts + count * o, *sums = imaginaryParts + count * o;
                for (std::int64_t j = 0; j < o; ++j) {
                    const float re = realParts[j] - imaginaryParts[j], im = sums[j] - realParts[j] - imaginaryParts[j];
                    v[j] += re * cs - im * sn;
                }
            }
            for (std::int64_t j = 0; j < o; ++j) {
                const float b = bias ? v[j] + bias[j] : v[j];
                v[j] = relu ? std::max(b, 0.0f) : b;
            }
        }
}

// The same two transforms with the sums held in registers, eight channels a vector, for channel counts
// that fill whole vectors: the sums above go through memory at every term. Written on eight-lane
// vectors for every CPU that runs them, so AVX-512 gives the same values as AVX2.
typedef float Lanes __attribute__((vector_size(8 * sizeof(float))));

#if defined(__clang__)
#define KIV_BLOCKED_TARGETS __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define KIV_BLOCKED_TARGETS \
    __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default"), optimize("O3", "fp-contract=fast")))
#endif

// Inlined into each clone, so that no vector crosses a call between code built for different CPUs (and
// the warning about such calls' ABI does not apply).
#define KIV_INLINE inline __attribute__((always_inline))
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

KIV_INLINE Lanes loadLanes(const float* from) {
    Lanes v;
    std::memcpy(&v, from, sizeof v);
    return v;
}

KIV_INLINE void storeLanes(float* to, Lanes v) { std::memcpy(to, &v, sizeof v); }

// The positions of a period pair up around it: x and m - x have the same cosines and opposite sines at
// every frequency. Position 0, and m / 2 where m is even, pair with themselves. So the transform takes
// the pairs' sums to the real parts and their differences to the imaginary ones, and the way back works
// out each pair's two outputs from one sum over the frequencies: half the multiply-adds both ways.
constexpr std::int64_t mostPairs = 16;  // the forward transform pairs periods of at most 34 positions

std::int64_t pairsOf(std::int64_t m) { return (m - 1) / 2; }

// NB vectors of channels from ch on, of one row, at every frequency. Pairs: the period's pairs where
// known when compiled (the twelve pitch classes'), so that the sums stay where they are; 0: any.
template <int NB, int Pairs>
KIV_INLINE void forwardVectors(const float* __restrict row, std::int64_t c, std::int64_t ch, std::int64_t r, std::int64_t count,
                               const Twiddles& t, float* __restrict z) {
    const std::int64_t m = t.m, pairs = Pairs ? Pairs : pairsOf(m);
    Lanes first[NB], middle[NB], sums[Pairs ? Pairs : mostPairs][NB], differences[Pairs ? Pairs : mostPairs][NB];
#pragma GCC unroll 8
    for (int i = 0; i < NB; ++i) {
        first[i] = loadLanes(row + ch + 8 * i);
        middle[i] = m % 2 == 0 ? loadLanes(row + (m / 2) * c + ch + 8 * i) : Lanes{};
    }
    for (std::int64_t n = 1; n <= pairs; ++n)
#pragma GCC unroll 8
        for (int i = 0; i < NB; ++i) {
            const Lanes a = loadLanes(row + n * c + ch + 8 * i), b = loadLanes(row + (m - n) * c + ch + 8 * i);
            sums[n - 1][i] = a + b;
            differences[n - 1][i] = a - b;
        }
    for (std::int64_t k = 0; k < t.frequencies; ++k) {
        const bool imaginary = t.imaginary(k);
        float* re = z + t.offset(k, count, c) + r * c + ch;
        Lanes sumRe[NB], sumIm[NB] = {};
#pragma GCC unroll 8
        for (int i = 0; i < NB; ++i) sumRe[i] = k % 2 == 0 ? first[i] + middle[i] : first[i] - middle[i];
        for (std::int64_t n = 1; n <= pairs; ++n) {
            const float cs = t.cosines[std::size_t(k * m + n)], sn = t.sines[std::size_t(k * m + n)];
#pragma GCC unroll 8
            for (int i = 0; i < NB; ++i) {
                sumRe[i] += sums[n - 1][i] * cs;
                if (imaginary) sumIm[i] -= differences[n - 1][i] * sn;
            }
        }
#pragma GCC unroll 8
        for (int i = 0; i < NB; ++i) {
            storeLanes(re + 8 * i, sumRe[i]);
            if (!imaginary) continue;
            storeLanes(re + count * c + 8 * i, sumIm[i]);
            storeLanes(re + 2 * count * c + 8 * i, sumRe[i] + sumIm[i]);
        }
    }
}

KIV_BLOCKED_TARGETS
void forwardBlocked(const float* __restrict rows, std::int64_t rowLength, std::int64_t count, std::int64_t c, const Twiddles& t,
                    float* __restrict z) {
    const bool twelve = pairsOf(t.m) == 5;
    for (std::int64_t r = 0; r < count; ++r) {
        const float* row = rows + r * rowLength;
        std::int64_t ch = 0;
        for (; ch + 24 <= c; ch += 24)
            twelve ? forwardVectors<3, 5>(row, c, ch, r, count, t, z) : forwardVectors<3, 0>(row, c, ch, r, count, t, z);
        for (; ch < c; ch += 8) twelve ? forwardVectors<1, 5>(row, c, ch, r, count, t, z) : forwardVectors<1, 0>(row, c, ch, r, count, t, z);
    }
}

// P pairs of positions from n0 on (or, with Single, position n0 alone: 0 or m / 2) and NB vectors of
// outputs from j on, of one row: each pair's two outputs from one sum over the frequencies.
template <int P, int NB, bool Single>
KIV_INLINE void inverseVectors(const float* __restrict y, std::int64_t count, std::int64_t r, std::int64_t o, const Twiddles& t,
                               std::int64_t n0, std::int64_t j, const float* bias, bool relu, float* __restrict out) {
    const std::int64_t m = t.m;
    Lanes even[P][NB] = {}, odd[P][NB] = {};
    for (std::int64_t k = 0; k < t.frequencies; ++k) {
        const bool imaginary = t.imaginary(k);
        const float share = (imaginary ? 2.0f : 1.0f) / float(m);
        const float* re = y + t.offset(k, count, o) + r * o + j;
        const float *im = re + count * o, *sums = im + count * o;
        Lanes vr[NB], vi[NB];
#pragma GCC unroll 8
        for (int i = 0; i < NB; ++i) vr[i] = imaginary ? loadLanes(re + 8 * i) - loadLanes(im + 8 * i) : loadLanes(re + 8 * i);
#pragma GCC unroll 8
        for (int p = 0; p < P; ++p) {
            const float cs = share * t.cosines[std::size_t(k * m + n0 + p)];
#pragma GCC unroll 8
            for (int i = 0; i < NB; ++i) even[p][i] += vr[i] * cs;
        }
        // A position paired with itself has no sine at any frequency.
        if (Single || !imaginary) continue;
#pragma GCC unroll 8
        for (int i = 0; i < NB; ++i) vi[i] = loadLanes(sums + 8 * i) - loadLanes(re + 8 * i) - loadLanes(im + 8 * i);
#pragma GCC unroll 8
        for (int p = 0; p < P; ++p) {
            const float sn = share * t.sines[std::size_t(k * m + n0 + p)];
#pragma GCC unroll 8
            for (int i = 0; i < NB; ++i) odd[p][i] += vi[i] * sn;
        }
    }
    const Lanes zero = {};
    const auto store = [&](std::int64_t x, int i, Lanes v) {
        if (bias) v += loadLanes(bias + j + 8 * i);
        if (relu) v = v > zero ? v : zero;
        storeLanes(out + (r * m + x) * o + j + 8 * i, v);
    };
#pragma GCC unroll 8
    for (int p = 0; p < P; ++p)
#pragma GCC unroll 8
        for (int i = 0; i < NB; ++i) {
            store(n0 + p, i, even[p][i] - odd[p][i]);
            if (!Single) store(m - n0 - p, i, even[p][i] + odd[p][i]);
        }
}

template <int NB>
KIV_INLINE void inverseColumns(const float* __restrict y, std::int64_t count, std::int64_t r, std::int64_t o, const Twiddles& t,
                               std::int64_t j, const float* bias, bool relu, float* __restrict out) {
    const std::int64_t pairs = pairsOf(t.m);
    inverseVectors<1, NB, true>(y, count, r, o, t, 0, j, bias, relu, out);
    if (t.m % 2 == 0) inverseVectors<1, NB, true>(y, count, r, o, t, t.m / 2, j, bias, relu, out);
    std::int64_t n = 1;
    for (; n + 1 <= pairs; n += 2) inverseVectors<2, NB, false>(y, count, r, o, t, n, j, bias, relu, out);
    for (; n <= pairs; ++n) inverseVectors<1, NB, false>(y, count, r, o, t, n, j, bias, relu, out);
}

KIV_BLOCKED_TARGETS
void inverseBlocked(const float* __restrict y, std::int64_t count, std::int64_t o, const Twiddles& t, const float* bias, bool relu,
                    float* __restrict out) {
    for (std::int64_t r = 0; r < count; ++r) {
        std::int64_t j = 0;
        for (; j + 24 <= o; j += 24) inverseColumns<3>(y, count, r, o, t, j, bias, relu, out);
        for (; j < o; j += 8) inverseColumns<1>(y, count, r, o, t, j, bias, relu, out);
    }
}

#pragma GCC diagnostic pop

// One frequency's rows (c values each) times its filter (to o values): on our own kernels where the
// CPU has them (a 1 × 1 convolution over the rows), otherwise through OpenBLAS.
void multiply(const float* z, std::int64_t count, std::int64_t c, std::int64_t o, const float* filter, float* y) {
    if (const std::optional<VectorWidth> width = widestVectors(); width && o <= 48) {
        const DirectConvolution product{1, 1, count, c, 1, 1, o, 1, 1, 0, 0, 1, count};
        convolveDirect(product, z, filter, nullptr, false, y, *width);
        return;
    }
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, blasint(count), blasint(o), blasint(c), 1.0f, z, blasint(c),
                filter, blasint(o), 0.0f, y, blasint(o));
}

}  // namespace

bool convolveCircular(const DirectConvolution& g, const float* input, const float* filter, const float* bias, bool relu, float* out,
                      bool onePeriod, const KernelCache* cache) {
    if (g.kh != 1 || g.dw != 1 || g.sw != 1 || g.sh != 1 || g.padTop != 0 || g.padLeft != 0 || g.w != 2 * g.ow || g.kw != g.ow + 1 ||
        g.oh != g.h || (!onePeriod && !periodic(g, input)))
        return false;
    const std::int64_t rowLength = (onePeriod ? 1 : 2) * g.ow * g.c;
    const auto make = [&] {
        Twiddles t(g.ow);
        std::vector<float> filters = frequencyFilters(g, t, filter);
        return FrequencyWeights{std::move(t), std::move(filters)};
    };
    const std::string key = "circular " + std::to_string(g.ow) + " " + std::to_string(g.c) + " " + std::to_string(g.o);
    const std::shared_ptr<const FrequencyWeights> weights =
        cache ? cache->get<FrequencyWeights>(key, make) : std::make_shared<const FrequencyWeights>(make());
    const Twiddles& t = weights->twiddles;
    const std::vector<float>& filters = weights->filters;
    const std::int64_t c = g.c, o = g.o, f = t.frequencies, rows = g.n * g.h;
    // Every value a block reads is written first.
    FloatStorage z = floatBuffer(std::size_t(t.offset(f, blockRows, c))), y = floatBuffer(std::size_t(t.offset(f, blockRows, o)));
    for (std::int64_t first = 0; first < rows; first += blockRows) {
        const std::int64_t count = std::min(blockRows, rows - first);
        if (c % 8 == 0 && pairsOf(g.ow) <= mostPairs) forwardBlocked(input + first * rowLength, rowLength, count, c, t, z.data());
        else forward(input + first * rowLength, rowLength, count, c, t, z.data());
        for (std::int64_t k = 0; k < f; ++k)
            for (std::int64_t part = 0; part < (t.imaginary(k) ? 3 : 1); ++part)
                multiply(z.data() + t.offset(k, count, c) + part * count * c, count, c, o, filters.data() + t.offset(k, c, o) + part * c * o,
                         y.data() + t.offset(k, count, o) + part * count * o);
        if (o % 8 == 0) inverseBlocked(y.data(), count, o, t, bias, relu, out + first * g.ow * o);
        else inverse(y.data(), count, o, t, bias, relu, out + first * g.ow * o);
    }
    return true;
}

}  // namespace kiv::ml
