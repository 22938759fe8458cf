// A 1 × 1 convolution of a value regrouped by Reshape, Transpose and Reshape. A model that lays the K
// rows of a block side by side as one position's channels ([A, K, W, C] turned to [A, W, K, C], read as
// [1, A, W, K × C]) asks for a 1 × 1 convolution over K × C channels: that is a K × 1 convolution over
// the value as it is ([1, A × K, W, C], K rows down at a stride of K), whose filter is the same
// values. It reads the rows in place, and the regrouped copy is never made. Any other regrouping is
// made as the three steps would make it, and convolved.
#include "ml/convolution_kernels.h"
#include "ml/model_error.h"
#include "ml/op_kernels.h"

#include <algorithm>
#include <array>
#include <optional>

namespace kiv::ml {
namespace {

// A Reshape's target with its -1 worked out for count values; none when it does not fit.
std::optional<Shape> reshapedTo(const Tensor& shapeValues, std::int64_t count) {
    Shape shape = integerValues(shapeValues, "shape");
    std::int64_t known = 1;
    int unknown = -1;
    for (std::size_t d = 0; d < shape.size(); ++d) {
        if (shape[d] == -1 && unknown < 0) unknown = int(d);
        else if (shape[d] < 0) return std::nullopt;
        else known *= shape[d];
    }
    if (unknown >= 0 && known > 0 && count % known == 0) shape[std::size_t(unknown)] = count / known;
    if (elementCount(shape) != count) return std::nullopt;
    return shape;
}

bool onesOrAbsent(const GraphNode& node, const std::string& key) {
    return !node.has(key) || node.integers(key) == std::vector<std::int64_t>{1, 1, 1, 1};
}

// The convolution read in place, or none when the regrouping or the convolution is of another kind.
std::optional<Tensor> inPlace(const OpCall& call, bool relu) {
    const Tensor& x = call.input(0);
    const Tensor& filter = call.input(1);
    const Tensor& bias = call.input(2);
    const std::optional<VectorWidth> width = widestVectors();
    if (!width || x.dtype != DType::float32 || filter.dtype != DType::float32 || bias.dtype != DType::float32) return std::nullopt;
    const std::optional<Shape> blocks = reshapedTo(call.input(3), x.count());
    if (!blocks || blocks->size() != 4 || integerValues(call.input(4), "perm") != std::vector<std::int64_t>{0, 2, 1, 3})
        return std::nullopt;
    const std::int64_t a = (*blocks)[0], k = (*blocks)[1], w = (*blocks)[2], c = (*blocks)[3];
    const std::optional<Shape> regrouped = reshapedTo(call.input(5), x.count());
    if (!regrouped || *regrouped != Shape{1, a, w, k * c}) return std::nullopt;
    const GraphNode& node = call.node;
    if (filter.rank() != 4 || filter.shape[0] != 1 || filter.shape[1] != 1 || filter.shape[2] != k * c || filter.shape[3] > 48 ||
        bias.rank() != 1 || bias.shape[0] != filter.shape[3])
        return std::nullopt;
    if ((node.has("data_format") && node.text("data_format") != "NHWC") || !onesOrAbsent(node, "strides") ||
        !onesOrAbsent(node, "dilations") || (node.has("padding") && node.text("padding") == "EXPLICIT"))
        return std::nullopt;
    const std::int64_t o = filter.shape[3];
    const DirectConvolution g{1, a * k, w, c, k, 1, o, 1, 1, 0, 0, a, w, 1, k};
    const std::int64_t headroom = std::max<std::int64_t>(call.headroom, 0);
    FloatStorage out = floatBuffer(std::size_t(headroom + a * w * o));
    convolveDirect(g, x.f(), filter.f(), bias.f(), relu, out.data() + headroom, *width);
    Tensor result = Tensor::ofFloats({1, a, w, o}, std::move(out));
    result.offset = headroom;
    return result;
}

}  // namespace

Tensor runRegroupedConvolution(const OpCall& call) {
    const auto fused = call.node.texts("fused_ops");
    const bool relu = fused.size() == 2 && fused[1] == "Relu";
    if (!fused.empty() && fused[0] == "BiasAdd" && (fused.size() == 1 || relu))
        if (std::optional<Tensor> out = inPlace(call, relu)) return std::move(*out);
    GraphNode step;
    step.op = QStringLiteral("Reshape");
    const std::array<const Tensor*, 2> firstInputs{&call.input(0), &call.input(3)};
    const Tensor blocks = runReshape(OpCall{step, firstInputs});
    step.op = QStringLiteral("Transpose");
    const std::array<const Tensor*, 2> turnInputs{&blocks, &call.input(4)};
    const Tensor turned = runTranspose(OpCall{step, turnInputs});
    step.op = QStringLiteral("Reshape");
    const std::array<const Tensor*, 2> secondInputs{&turned, &call.input(5)};
    const Tensor regrouped = runReshape(OpCall{step, secondInputs});
    const std::array<const Tensor*, 3> inputs{&regrouped, &call.input(1), &call.input(2)};
    return runFusedConv2D(OpCall{call.node, inputs, call.cache, call.headroom});
}

}  // namespace kiv::ml
