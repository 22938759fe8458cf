#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace kiv::ml {

class KernelCache;

// The vector units our own kernels are written for: AVX2 with FMA (eight floats), AVX-512 F and DQ
// (sixteen).
enum class VectorWidth { eight = 8, sixteen = 16 };

// The widths this CPU runs, narrowest first; the widest of them, none on a CPU without AVX2 and FMA.
std::vector<VectorWidth> vectorWidths();
std::optional<VectorWidth> widestVectors();

// A one-channel signal filtered by k taps into o outputs at each of positions steps of stride:
// out[p * o + j] = sum over t of signal[p * stride + t] * filter[t * o + j]. The sum runs tap by tap
// in float32 with one rounding per step (a fused multiply-add), the order and arithmetic of the
// reference implementation: near-silent bands of the spectrum built on it then agree too.
void filterSignalInOrder(const float* signal, std::int64_t positions, std::int64_t stride, const float* filter,
                         std::int64_t k, std::int64_t o, float* out);

// One output row of a stride-1 convolution with 8 output channels, straight from the input rows:
// rows[ky] is input row (or null for a row of the zero padding), each w * c values; out gets ow * 8
// values. Runs on the CPU's widest vector unit, chosen at run time.
void convolveRowEight(const float* const* rows, std::int64_t w, std::int64_t c, std::int64_t kh, std::int64_t kw,
                      std::int64_t padLeft, const float* filter, float* out, std::int64_t ow);

}  // namespace kiv::ml

namespace kiv::ml {

// The same row with channels taken in pairs on 16-lane vectors, for CPUs with AVX-512 (F and DQ).
// pairedFilter holds, for each tap and channel pair (ch, ch + 1), 16 values: lane 2 j + e is the
// weight of channel ch + e for output j. c must be even.
bool hasWideVectors();
void convolveRowEightInPairs(const float* const* rows, std::int64_t w, std::int64_t c, std::int64_t kh, std::int64_t kw,
                             std::int64_t padLeft, const float* pairedFilter, float* out, std::int64_t ow);

// Rows for the two kernels below: rows[ky] is input row oy + ky of an image padded with zeros on the
// left and right (or null for a row of the top or bottom padding), so output x reads length = kw × c
// values from rows[ky] + x × c; the rows must be readable for 8 × c values past the last output's run.

// One output row of a stride-1 convolution with one output channel, on vectors of the given width
// (one of vectorWidths()). filter holds kh runs of length.
void convolveRowOneOutput(const float* const* rows, std::int64_t kh, std::int64_t length, std::int64_t c,
                          const float* filter, float* out, std::int64_t ow, VectorWidth width);

// One output row of a stride-1 convolution with eight output channels, for CPUs with AVX2 and FMA, with
// channels in pairs: the sums of convolveRowEightInPairs to the bit. c must be even; pairedFilter is laid
// out as for that kernel.
void convolveRowEightAlongRuns(const float* const* rows, std::int64_t kh, std::int64_t length, std::int64_t c,
                               const float* pairedFilter, float* out, std::int64_t ow);

// filterSignalInOrder on a vector of positions at a time (width: one of vectorWidths()): the same sums
// in the same order, so the same values to the bit.
void filterSignalAcrossPositions(const float* signal, std::int64_t positions, std::int64_t stride, const float* filter,
                                 std::int64_t k, std::int64_t o, float* out, VectorWidth width);

// A convolution of n NHWC images by a [kh, kw, c, o] filter, o at most 48, stride sh down the image
// and sw across it.
struct DirectConvolution {
    std::int64_t n, h, w, c, kh, kw, o;
    std::int64_t dh, dw;
    std::int64_t padTop, padLeft;  // at least 0, padLeft below (ow - 1) × sw + (kw - 1) × dw + 1
    std::int64_t oh, ow;
    std::int64_t sw = 1;
    std::int64_t sh = 1;
};

// The convolution plus the bias (none: zero) and, when relu, max(0, x), then plus the residual (none:
// nothing), on vectors of the given width (one of vectorWidths()); out and the residual hold
// n × oh × ow × o values. Every width gives the same values.
void convolveDirect(const DirectConvolution& g, const float* input, const float* filter, const float* bias, bool relu, float* out,
                    VectorWidth width, const float* residual = nullptr);

// The same for stride-1 rows that hold one period twice (w = 2 × ow, each row's second half equal to its first),
// filtered without padding by ow + 1 taps (kh = 1): a convolution around a circle, done on the period's
// Fourier transform. With onePeriod, input holds each row's first half only. With a cache, the filter's
// transform is worked out once for the node. False, with nothing written, for any other convolution or
// input.
bool convolveCircular(const DirectConvolution& g, const float* input, const float* filter, const float* bias, bool relu, float* out,
                      bool onePeriod = false, const KernelCache* cache = nullptr);

}  // namespace kiv::ml
