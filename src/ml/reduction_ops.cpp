// Sum, Max and Min over a set of axes.
#include "ml/model_error.h"
#include "ml/op_kernels.h"

#include <algorithm>
#include <limits>

namespace kiv::ml {

Tensor runReduction(const OpCall& call) {
    const Tensor& x = call.input(0);
    requireFloat(x, "input");
    const int rank = x.rank();
    std::vector<bool> reduced(std::size_t(rank), false);
    // Axes only set flags, so repeated ones count once, and an empty list reduces nothing.
    for (const std::int64_t axis : integerValues(call.input(1), "reduction axes"))
        reduced[std::size_t(normalisedAxis(axis, rank, "reduction axis"))] = true;
    const bool keepDims = call.node.has("keep_dims") && call.node.attributes.at("keep_dims").flag.value_or(false);

    // kept drops the reduced axes, out is the shape returned. For {2, 3, 4} over axis 1, kept is
    // {2, 4} and out is {2, 4}, or {2, 1, 4} with keep_dims. Both have the same element count.
    Shape kept, out;
    for (int d = 0; d < rank; ++d) {
        if (!reduced[d]) kept.push_back(x.shape[d]);
        if (!reduced[d] || keepDims) out.push_back(reduced[d] ? 1 : x.shape[d]);
    }
    enum class Kind { sum, max, min };
    const Kind kind = call.node.op == "Sum" ? Kind::sum : call.node.op == "Max" ? Kind::max : Kind::min;
    // The neutral value of each fold. It is also the result where a reduced axis has length 0.
    const float start = kind == Kind::sum ? 0.0f
                        : kind == Kind::max ? -std::numeric_limits<float>::infinity()
                                            : std::numeric_limits<float>::infinity();
    FloatStorage result = floatBuffer(std::size_t(elementCount(kept)));
    // floatBuffer gives unspecified contents, and the loops below read a result before they write
    // it.
    std::fill(result.begin(), result.end(), start);
    // std::max and std::min keep r when the comparison with v is false, so a NaN input is passed
    // over, while a sum carries it on.
    const auto fold = [kind](float r, float v) { return kind == Kind::sum ? r + v : kind == Kind::max ? std::max(r, v) : std::min(r, v); };

    // Neighbouring axes that are both reduced or both kept act as one, and the innermost run is done
    // in one loop; every result still takes its elements in the order they are stored.
    Shape sizes;
    // folds[i] tells whether the merged axis sizes[i] is reduced. {2, 3, 4, 5} over axes 2 and 3
    // becomes sizes {6, 20} with folds {false, true}.
    std::vector<bool> folds;
    for (int d = 0; d < rank; ++d) {
        if (x.shape[d] == 1) continue;
        if (!sizes.empty() && folds.back() == reduced[d]) sizes.back() *= x.shape[d];
        else sizes.push_back(x.shape[d]), folds.push_back(reduced[d]);
    }
    const float* in = x.f();
    // Reached for a scalar or when every axis has length 1. A zero-length axis does enter sizes,
    // so it is handled below.
    if (sizes.empty()) {
        if (x.count() == 1) result[0] = fold(start, in[0]);
        return Tensor::ofFloats(out, std::move(result));
    }
    if (sizes.size() == 2 && !folds[0] && folds[1]) {  // each result folds one short run of its own
        const std::int64_t run = sizes[1];
        for (std::int64_t i = 0; i < sizes[0]; ++i) {
            const float* values = in + i * run;
            float r = start;
            if (kind == Kind::sum)
                for (std::int64_t k = 0; k < run; ++k) r += values[k];
            else
                for (std::int64_t k = 0; k < run; ++k) r = fold(r, values[k]);
            result[std::size_t(i)] = r;
        }
        return Tensor::ofFloats(out, std::move(result));
    }
    const int runs = int(sizes.size()) - 1;  // axes outside the innermost run
    const std::int64_t run = sizes.back();
    const bool runReduced = folds.back();
    // Steps through the result for each merged axis; a reduced axis keeps 0, so moving along it
    // returns to the same results. {2, 3, 4} over axis 1 gives {4, 0, 1}.
    Shape targetStrides(sizes.size(), 0);
    for (std::int64_t d = std::int64_t(sizes.size()) - 1, stride = 1; d >= 0; --d)
        if (!folds[std::size_t(d)]) targetStrides[std::size_t(d)] = stride, stride *= sizes[std::size_t(d)];
    Shape index(sizes.size(), 0);
    // With no elements the loop never starts, so a run of 0 cannot stall it.
    for (std::int64_t n = 0, total = x.count(); n < total; n += run) {
        // In that example index {1, 2} is reached at n = 20 and gives target 4: elements 20 to 23
        // go into results 4 to 7.
        std::int64_t target = 0;
        for (int d = 0; d < runs; ++d) target += index[std::size_t(d)] * targetStrides[std::size_t(d)];
        const float* values = in + n;
        if (runReduced) {
            float& r = result[std::size_t(target)];
            for (std::int64_t k = 0; k < run; ++k) r = fold(r, values[k]);
        } else {
            float* r = result.data() + target;
            if (kind == Kind::sum)
                for (std::int64_t k = 0; k < run; ++k) r[k] += values[k];
            else if (kind == Kind::max)
                for (std::int64_t k = 0; k < run; ++k) r[k] = std::max(r[k], values[k]);
            else
                for (std::int64_t k = 0; k < run; ++k) r[k] = std::min(r[k], values[k]);
        }
        // Counts up like an odometer, last outer axis first, which keeps index in step with n. The
        // innermost axis is left out because the run covers it.
        for (int d = runs - 1; d >= 0; --d) {
            if (++index[std::size_t(d)] < sizes[std::size_t(d)]) break;
            index[std::size_t(d)] = 0;
        }
    }
    return Tensor::ofFloats(out, std::move(result));
}

}  // namespace kiv::ml
