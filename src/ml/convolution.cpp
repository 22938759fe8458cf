// Two-dimensional convolution (NHWC input, HWIO filter) as blocks of im2col rows multiplied by the
// filter matrix with OpenBLAS. A block of output positions keeps its im2col rows small enough to stay
// in the cache. One-dimensional convolutions arrive here too, as Conv2D over ExpandDims.
#include "ml/convolution_kernels.h"
#include "ml/convolution_minimal_filtering.h"
#include "ml/convolution_row_blocks.h"
#include "ml/model_error.h"
#include "ml/op_kernels.h"

#include <cblas.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <optional>

namespace kiv::ml {
namespace {

// Predictions may run on several threads at once; each matrix product stays on its caller's thread.
void useOneBlasThread() {
    static std::once_flag once;
    std::call_once(once, [] { openblas_set_num_threads(1); });
}

struct Geometry {
    std::int64_t n, h, w, c, kh, kw, o;
    std::int64_t sh, sw, dh, dw;
    std::int64_t padTop, padLeft;
    std::int64_t oh, ow;
};

std::pair<std::int64_t, std::int64_t> outputAndPad(std::int64_t in, std::int64_t k, std::int64_t stride, std::int64_t dilation,
                                                   const std::string& padding, std::int64_t explicitBefore, std::int64_t explicitAfter) {
    const std::int64_t span = (k - 1) * dilation + 1;
    if (padding == "SAME") {
        const std::int64_t out = (in + stride - 1) / stride;
        const std::int64_t total = std::max<std::int64_t>((out - 1) * stride + span - in, 0);
        return {out, total / 2};
    }
    const std::int64_t padded = padding == "EXPLICIT" ? in + explicitBefore + explicitAfter : in;
    const std::int64_t before = padding == "EXPLICIT" ? explicitBefore : 0;
    return {padded < span ? 0 : (padded - span) / stride + 1, before};
}

Geometry geometryOf(const OpCall& call) {
    const Tensor& x = call.input(0);
    const Tensor& filter = call.input(1);
    requireFloat(x, "input");
    requireFloat(filter, "filter");
    const GraphNode& node = call.node;
    if (node.has("data_format") && node.text("data_format") != "NHWC")
        throw ModelError(QStringLiteral("only the NHWC data format is supported"));
    if (x.rank() != 4 || filter.rank() != 4) throw ModelError(QStringLiteral("input and filter must have rank 4"));
    if (x.shape[3] != filter.shape[2])
        throw ModelError(QStringLiteral("input has %1 channels, the filter expects %2").arg(x.shape[3]).arg(filter.shape[2]));
    const auto strides = node.integers("strides");
    const auto dilations = node.has("dilations") ? node.integers("dilations") : std::vector<std::int64_t>{1, 1, 1, 1};
    if (strides.size() != 4 || dilations.size() != 4 || strides[0] != 1 || strides[3] != 1 || dilations[0] != 1 || dilations[3] != 1)
        throw ModelError(QStringLiteral("strides and dilations must be [1, h, w, 1]"));
    if (strides[1] < 1 || strides[2] < 1 || dilations[1] < 1 || dilations[2] < 1)
        throw ModelError(QStringLiteral("strides and dilations must be positive"));
    const std::string padding = node.text("padding");
    if (padding != "SAME" && padding != "VALID" && padding != "EXPLICIT")
        throw ModelError(QStringLiteral("unknown padding %1").arg(QString::fromStdString(padding)));
    std::vector<std::int64_t> explicitPads(8, 0);
    if (padding == "EXPLICIT") {
        explicitPads = node.integers("explicit_paddings");
        if (explicitPads.size() != 8) throw ModelError(QStringLiteral("explicit_paddings must hold 8 values"));
    }
    Geometry g{x.shape[0], x.shape[1], x.shape[2], x.shape[3], filter.shape[0], filter.shape[1], filter.shape[3],
               strides[1], strides[2], dilations[1], dilations[2], 0, 0, 0, 0};
    const bool unpaddedRows = node.has(unpaddedRowsAttribute);
    std::tie(g.oh, g.padTop) = unpaddedRows ? outputAndPad(g.h, g.kh, g.sh, g.dh, "VALID", 0, 0)
                                            : outputAndPad(g.h, g.kh, g.sh, g.dh, padding, explicitPads[2], explicitPads[3]);
    std::tie(g.ow, g.padLeft) = outputAndPad(g.w, g.kw, g.sw, g.dw, padding, explicitPads[4], explicitPads[5]);
    return g;
}

// The im2col rows of output positions [first, first + count) of image n: one row of kh * kw * c values
// per position, zero where the filter hangs over the edge.
void im2col(const Geometry& g, const float* image, std::int64_t first, std::int64_t count, float* rows) {
    const std::int64_t k = g.kh * g.kw * g.c;
    const std::size_t tapBytes = std::size_t(g.c) * sizeof(float);
    for (std::int64_t p = 0; p < count; ++p) {
        const std::int64_t oy = (first + p) / g.ow, ox = (first + p) % g.ow;
        const std::int64_t y0 = oy * g.sh - g.padTop, x0 = ox * g.sw - g.padLeft;
        float* row = rows + p * k;
        for (std::int64_t ky = 0; ky < g.kh; ++ky) {
            float* dst = row + ky * g.kw * g.c;
            const std::int64_t y = y0 + ky * g.dh;
            if (y < 0 || y >= g.h) {
                std::memset(dst, 0, std::size_t(g.kw) * tapBytes);
                continue;
            }
            const float* line = image + y * g.w * g.c;
            if (g.dw == 1 && x0 >= 0 && x0 + g.kw <= g.w) {
                std::memcpy(dst, line + x0 * g.c, std::size_t(g.kw) * tapBytes);
                continue;
            }
            for (std::int64_t kx = 0; kx < g.kw; ++kx) {
                const std::int64_t x = x0 + kx * g.dw;
                if (x < 0 || x >= g.w) std::memset(dst + kx * g.c, 0, tapBytes);
                else std::memcpy(dst + kx * g.c, line + x * g.c, tapBytes);
            }
        }
    }
}

enum class Activation { none, relu };

// With the channel count known at compile time the rows are one stream of whole vectors.
template <int o>
void finishRowsOf(float* c, std::int64_t count, const float* bias, Activation activation) {
    float b[o];
    for (int j = 0; j < o; ++j) b[j] = bias ? bias[j] : 0.0f;
    for (std::int64_t p = 0; p < count; ++p) {
        float* v = c + p * o;
        if (bias)
            for (int j = 0; j < o; ++j) v[j] += b[j];
        if (activation == Activation::relu)
            for (int j = 0; j < o; ++j) v[j] = std::max(v[j], 0.0f);
    }
}

void finishRows(float* c, std::int64_t count, std::int64_t o, const float* bias, Activation activation) {
    if (!bias && activation == Activation::none) return;
    if (o == 8) return finishRowsOf<8>(c, count, bias, activation);
    if (o == 1) return finishRowsOf<1>(c, count, bias, activation);
    for (std::int64_t p = 0; p < count; ++p) {
        float* v = c + p * o;
        if (bias)
            for (std::int64_t j = 0; j < o; ++j) v[j] += bias[j];
        if (activation == Activation::relu)
            for (std::int64_t j = 0; j < o; ++j) v[j] = std::max(v[j], 0.0f);
    }
}

// Filters over a raw signal (one row, one channel, no padding) sum long runs of terms that mostly
// cancel, and the log spectrum after them magnifies what is left: they keep the reference's order.
bool filtersSignal(const Geometry& g) {
    return g.h == 1 && g.kh == 1 && g.c == 1 && g.padTop == 0 && g.padLeft == 0 && g.dw == 1 && g.ow > 0 &&
           (g.ow - 1) * g.sw + g.kw <= g.w;
}

bool hasEightOutputsStrideOne(const Geometry& g) { return g.o == 8 && g.sh == 1 && g.sw == 1 && g.dh == 1 && g.dw == 1; }

// Weights of each tap and channel pair interleaved for the 16-lane kernel.
std::vector<float> pairedFilter(const Geometry& g, const float* filter) {
    std::vector<float> paired(std::size_t(g.kh * g.kw * g.c * 8));
    for (std::int64_t tap = 0; tap < g.kh * g.kw; ++tap)
        for (std::int64_t ch = 0; ch < g.c; ++ch)
            for (std::int64_t j = 0; j < 8; ++j)
                paired[std::size_t(tap * g.c * 8 + (ch / 2) * 16 + 2 * j + ch % 2)] = filter[(tap * g.c + ch) * 8 + j];
    return paired;
}

// Input rows padded with zeros on the left and right, so that every tap reads inside its row, for the
// kernels that run along a filter row's taps. Only the kh rows one output row reads are kept, in a ring
// that stays in the cache: each input row is copied in once, when the first output row that reads it
// comes up. The ring has room after its last row for the kernels' reads past it. Calls row(rows, oy)
// for each output row of each image, rows as the kernels take them.
template <typename Row>
void alongPaddedRows(const Geometry& g, const float* input, Row&& row) {
    const std::int64_t width = g.ow + g.kw - 1;
    const std::int64_t rowLength = width * g.c;
    const std::int64_t left = std::min(g.padLeft, width) * g.c;
    const std::int64_t copied = std::max<std::int64_t>(std::min(g.w, width - g.padLeft), 0) * g.c;
    std::vector<float> ring(std::size_t(g.kh * rowLength + 8 * g.c + 16), 0.0f);
    std::vector<const float*> rows(std::size_t(g.kh));
    for (std::int64_t n = 0; n < g.n; ++n) {
        const float* image = input + n * g.h * g.w * g.c;
        std::int64_t next = 0;  // the next input row to copy into the ring
        for (std::int64_t oy = 0; oy < g.oh; ++oy) {
            const std::int64_t top = oy - g.padTop;
            next = std::max(next, top);
            for (; next < std::min(top + g.kh, g.h); ++next) {
                float* copy = ring.data() + (next % g.kh) * rowLength;
                std::fill(copy, copy + left, 0.0f);
                std::memcpy(copy + left, image + next * g.w * g.c, std::size_t(copied) * sizeof(float));
                std::fill(copy + left + copied, copy + rowLength, 0.0f);
            }
            for (std::int64_t ky = 0; ky < g.kh; ++ky) {
                const std::int64_t y = top + ky;
                rows[std::size_t(ky)] = y >= 0 && y < g.h ? ring.data() + (y % g.kh) * rowLength : nullptr;
            }
            row(rows.data(), n * g.oh + oy);
        }
    }
}

void convolveByRows(const Geometry& g, const float* input, const float* filter, float* out) {
    const std::optional<VectorWidth> widest = widestVectors();
    const bool paired = g.c % 2 == 0 && widest;
    const std::vector<float> pairs = paired ? pairedFilter(g, filter) : std::vector<float>{};
    if (paired && widest == VectorWidth::eight && g.padLeft >= 0) {
        const DirectConvolution shape{g.n, g.h, g.w, g.c, g.kh, g.kw, g.o, g.dh, g.dw, g.padTop, g.padLeft, g.oh, g.ow, g.sw};
        if (convolveThreeRowsEightInRowBlocks(shape, input, filter, out)) return;
        alongPaddedRows(g, input, [&](const float* const* rows, std::int64_t outputRow) {
            convolveRowEightAlongRuns(rows, g.kh, g.kw * g.c, g.c, pairs.data(), out + outputRow * g.ow * 8, g.ow);
        });
        return;
    }
    const bool wide = paired && widest == VectorWidth::sixteen;
    std::vector<const float*> rows(std::size_t(g.kh));
    for (std::int64_t n = 0; n < g.n; ++n) {
        const float* image = input + n * g.h * g.w * g.c;
        for (std::int64_t oy = 0; oy < g.oh; ++oy) {
            for (std::int64_t ky = 0; ky < g.kh; ++ky) {
                const std::int64_t y = oy - g.padTop + ky;
                rows[std::size_t(ky)] = y >= 0 && y < g.h ? image + y * g.w * g.c : nullptr;
            }
            float* row = out + (n * g.oh + oy) * g.ow * 8;
            if (wide) convolveRowEightInPairs(rows.data(), g.w, g.c, g.kh, g.kw, g.padLeft, pairs.data(), row, g.ow);
            else convolveRowEight(rows.data(), g.w, g.c, g.kh, g.kw, g.padLeft, filter, row, g.ow);
        }
    }
}

bool hasOneOutputStrideOne(const Geometry& g) { return g.o == 1 && g.sh == 1 && g.sw == 1 && g.dh == 1 && g.dw == 1; }

void convolveOneOutputByRows(const Geometry& g, const float* input, const float* filter, float* out) {
    alongPaddedRows(g, input, [&](const float* const* rows, std::int64_t outputRow) {
        convolveRowOneOutput(rows, g.kh, g.kw * g.c, g.c, filter, out + outputRow * g.ow, g.ow, *widestVectors());
    });
}

// Few output channels at stride 1 down the image: multiply-adds straight from the rows beat im2col rows
// and OpenBLAS.
bool suitsDirect(const Geometry& g) {
    return widestVectors() && g.sh == 1 && g.o >= 1 && g.o <= 48 && g.padTop >= 0 && g.padLeft >= 0 && g.oh > 0 && g.ow > 0 &&
           g.padLeft < (g.ow - 1) * g.sw + (g.kw - 1) * g.dw + 1;
}

// residual, when given, holds the output's shape of values to add last.
Tensor convolve(const OpCall& call, const float* bias, Activation activation, const float* residual) {
    const Geometry g = geometryOf(call);
    useOneBlasThread();
    const float* input = call.input(0).f();
    const float* filter = call.input(1).f();
    const std::int64_t k = g.kh * g.kw * g.c;
    const std::int64_t positions = g.oh * g.ow;
    const std::int64_t size = g.n * positions * g.o;
    const std::int64_t headroom = std::max<std::int64_t>(call.headroom, 0);
    FloatStorage storage = floatBuffer(std::size_t(headroom + size));
    float* const out = storage.data() + headroom;
    const auto result = [&](bool residualAdded) {
        if (residual && !residualAdded)
            for (std::int64_t i = 0; i < size; ++i) out[i] += residual[i];
        Tensor t = Tensor::ofFloats({g.n, g.oh, g.ow, g.o}, std::move(storage));
        t.offset = headroom;
        return t;
    };
    if (filtersSignal(g)) {
        const std::optional<VectorWidth> widest = widestVectors();
        for (std::int64_t n = 0; n < g.n; ++n) {
            float* to = out + n * positions * g.o;
            if (widest) filterSignalAcrossPositions(input + n * g.w, g.ow, g.sw, filter, g.kw, g.o, to, *widest);
            else filterSignalInOrder(input + n * g.w, g.ow, g.sw, filter, g.kw, g.o, to);
        }
        finishRows(out, g.n * positions, g.o, bias, activation);
        return result(false);
    }
    if (hasEightOutputsStrideOne(g)) {
        convolveByRows(g, input, filter, out);
        finishRows(out, g.n * positions, g.o, bias, activation);
        return result(false);
    }
    if (hasOneOutputStrideOne(g) && g.padLeft >= 0 && widestVectors()) {
        convolveOneOutputByRows(g, input, filter, out);
        finishRows(out, g.n * positions, g.o, bias, activation);
        return result(false);
    }
    const DirectConvolution shape{g.n, g.h, g.w, g.c, g.kh, g.kw, g.o, g.dh, g.dw, g.padTop, g.padLeft, g.oh, g.ow, g.sw};
    const bool relu = activation == Activation::relu;
    if (g.sh == 1 && g.sw == 1 && convolveCircular(shape, input, filter, bias, relu, out, false, call.cache))
        return result(false);
    if (suitsDirect(g) && convolveThreeTapsMinimal(shape, input, filter, bias, relu, out, *widestVectors(), residual, call.cache))
        return result(true);
    if (suitsDirect(g)) {
        convolveDirect(shape, input, filter, bias, relu, out, *widestVectors(), residual);
        return result(true);
    }
    const bool oneByOne = g.kh == 1 && g.kw == 1 && g.sh == 1 && g.sw == 1 && g.padTop == 0 && g.padLeft == 0;
    // About 256 KiB of im2col rows per block.
    const std::int64_t block = std::max<std::int64_t>(16, (std::int64_t(1) << 16) / std::max<std::int64_t>(k, 1));
    std::vector<float> rows(oneByOne ? 0 : std::size_t(std::min(block, positions) * k));
    for (std::int64_t n = 0; n < g.n; ++n) {
        const float* image = input + n * g.h * g.w * g.c;
        for (std::int64_t first = 0; first < positions; first += block) {
            const std::int64_t count = std::min(block, positions - first);
            const float* a = oneByOne ? image + first * k : rows.data();
            if (!oneByOne) im2col(g, image, first, count, rows.data());
            float* c = out + (n * positions + first) * g.o;
            if (g.o == 1)
                cblas_sgemv(CblasRowMajor, CblasNoTrans, blasint(count), blasint(k), 1.0f, a, blasint(k), filter, 1, 0.0f, c, 1);
            else
                cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, blasint(count), blasint(g.o), blasint(k), 1.0f, a,
                            blasint(k), filter, blasint(g.o), 0.0f, c, blasint(g.o));
            finishRows(c, count, g.o, bias, activation);
        }
    }
    return result(false);
}

// The convolution of input 0 joined to itself along the axis of input 3. Rows joined to themselves
// across are one period of a circle when the filter spans it: those are read once, as they are.
Tensor convolveDoubled(const OpCall& call, const float* bias, Activation activation) {
    const Tensor& x = call.input(0);
    requireFloat(x, "input");
    const auto axes = integerValues(call.input(3), "axis");
    if (x.rank() == 4 && axes.size() == 1 && normalisedAxis(axes[0], 4, "axis") == 2) {
        // Only the shapes of the joined value are read.
        const Tensor joined{DType::float32, {x.shape[0], x.shape[1], 2 * x.shape[2], x.shape[3]}, x.floats, {}, x.offset};
        const std::array<const Tensor*, 3> inputs{&joined, &call.input(1), &call.input(2)};
        const Geometry g = geometryOf(OpCall{call.node, inputs});
        const DirectConvolution shape{g.n, g.h, g.w, g.c, g.kh, g.kw, g.o, g.dh, g.dw, g.padTop, g.padLeft, g.oh, g.ow, g.sw};
        FloatStorage out = floatBuffer(std::size_t(g.n * g.oh * g.ow * g.o));
        if (g.sh == 1 && convolveCircular(shape, x.f(), call.input(1).f(), bias, activation == Activation::relu, out.data(), true, call.cache))
            return Tensor::ofFloats({g.n, g.oh, g.ow, g.o}, std::move(out));
    }
    const std::array<const Tensor*, 3> parts{&x, &x, &call.input(3)};
    const Tensor joined = runConcat(OpCall{call.node, parts});
    const std::array<const Tensor*, 3> inputs{&joined, &call.input(1), &call.input(2)};
    return convolve(OpCall{call.node, inputs, call.cache, call.headroom}, bias, activation, nullptr);
}

}  // namespace

Tensor runConv2D(const OpCall& call) { return convolve(call, nullptr, Activation::none, nullptr); }

Tensor runFusedConv2D(const OpCall& call) {
    const auto fused = call.node.texts("fused_ops");
    if (fused.empty() || fused[0] != "BiasAdd" || fused.size() > 2 || (fused.size() == 2 && fused[1] != "Relu"))
        throw ModelError(QStringLiteral("fused operations other than BiasAdd and Relu are not supported"));
    if (call.node.integer("num_args", 1) != 1) throw ModelError(QStringLiteral("num_args must be 1"));
    if (call.input(1).rank() != 4) throw ModelError(QStringLiteral("input and filter must have rank 4"));
    const Tensor& bias = call.input(2);
    requireFloat(bias, "bias");
    if (bias.rank() != 1 || bias.shape[0] != call.input(1).shape.back())
        throw ModelError(QStringLiteral("bias must hold one value per output channel"));
    const Activation activation = fused.size() == 2 ? Activation::relu : Activation::none;
    if (call.inputs.size() < 4) return convolve(call, bias.f(), activation, nullptr);
    if (call.node.op == QLatin1String(doubledConvolutionOp)) return convolveDoubled(call, bias.f(), activation);
    // A residual connection the runtime folded in: added as the output is stored when it has the output's
    // shape, else added afterwards with broadcasting, as the addition it replaced would have.
    const Tensor& residual = call.input(3);
    const Geometry g = geometryOf(call);
    if (residual.dtype == DType::float32 && residual.shape == Shape{g.n, g.oh, g.ow, g.o})
        return convolve(call, bias.f(), activation, residual.f());
    const Tensor convolved = convolve(call, bias.f(), activation, nullptr);
    GraphNode addition;
    addition.op = QStringLiteral("AddV2");
    const std::array<const Tensor*, 2> terms{&convolved, &residual};
    return runBinary(OpCall{addition, terms});
}

}  // namespace kiv::ml
