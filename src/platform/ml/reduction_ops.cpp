// Sum, Max and Min over a set of axes.
#include "platform/ml/model_error.h"
#include "platform/ml/op_kernels.h"

#include <algorithm>
#include <limits>

namespace kiv::ml {

// Folds every input element into the result cell named by its coordinates on the axes that stay.
// Input 0 holds the values, input 1 the axes to fold away.
Tensor runReduction(const OpCall& call) {
    const Tensor& x = call.input(0);
    requireFloat(x, "input");
    const int rank = x.rank();
    // One flag per axis, so an axis listed twice counts once.
    std::vector<bool> reduced(std::size_t(rank), false);
    for (const std::int64_t axis : integerValues(call.input(1), "reduction axes"))
        reduced[std::size_t(normalisedAxis(axis, rank, "reduction axis"))] = true;
    const bool keepDims = call.node.has("keep_dims") && call.node.attributes.at("keep_dims").flag.value_or(false);

    // kept drives the arithmetic, out is the shape reported. Reducing axis 1 of {2, 3, 4} gives
    // kept {2, 4} and, with keepDims, out {2, 1, 4}: both describe 8 elements.
    Shape kept, out;
    for (int d = 0; d < rank; ++d) {
        if (!reduced[d]) kept.push_back(x.shape[d]);
        if (!reduced[d] || keepDims) out.push_back(reduced[d] ? 1 : x.shape[d]);
    }
    enum class Kind { sum, max, min };
    const Kind kind = call.node.op == "Sum" ? Kind::sum : call.node.op == "Max" ? Kind::max : Kind::min;
    // The neutral value of each operation, which is also the result where nothing is folded in: a
    // Max over an empty axis yields minus infinity.
    const float start = kind == Kind::sum ? 0.0f
                        : kind == Kind::max ? -std::numeric_limits<float>::infinity()
                                            : std::numeric_limits<float>::infinity();
    std::vector<float> result = floatBuffer(std::size_t(elementCount(kept)));
    // floatBuffer may hand back a used buffer with old values in it, so the start value has to be
    // written everywhere.
    std::fill(result.begin(), result.end(), start);
    const Shape keptStrides = rowMajorStrides(kept);
    const float* in = x.f();
    Shape index(std::size_t(rank), 0);
    for (std::int64_t n = 0, total = x.count(); n < total; ++n) {
        std::int64_t target = 0;
        // k moves on only at kept axes. With kept {2, 4} the strides are {4, 1}, so index {1, 2,
        // 3} lands in cell 1 * 4 + 3 * 1 = 7.
        for (int d = 0, k = 0; d < rank; ++d)
            if (!reduced[d]) target += index[d] * keptStrides[k++];
        float& r = result[std::size_t(target)];
        const float v = in[n];
        if (kind == Kind::sum) r += v;
        else if (kind == Kind::max) r = std::max(r, v);
        else r = std::min(r, v);
        // Counts index up like an odometer, last axis fastest, to keep it in step with n over
        // row-major data.
        for (int d = rank - 1; d >= 0; --d) {
            if (++index[d] < x.shape[d]) break;
            index[d] = 0;
        }
    }
    return Tensor::ofFloats(out, std::move(result));
}

}  // namespace kiv::ml
