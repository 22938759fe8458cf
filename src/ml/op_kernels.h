#pragma once

#include "ml/graph_node.h"
#include "ml/kernel_cache.h"
#include "ml/tensor.h"

#include <QString>

#include <span>

namespace kiv::ml {

// What a kernel gets: its node (for the attributes) and its input values, and where its weights are
// constants, a cache for what it works out from them.
struct OpCall {
    const GraphNode& node;
    std::span<const Tensor* const> inputs;
    const KernelCache* cache = nullptr;
    // Values to leave free before the output, where the kernel can: a stream puts frames there that the
    // output's next reader needs before it.
    std::int64_t headroom = 0;

    const Tensor& input(std::size_t i) const { return *inputs[i]; }
};

using KernelFunction = Tensor (*)(const OpCall&);

struct OpKernel {
    const char* op;
    int minInputs;
    int maxInputs;  // -1: any number
    KernelFunction run;
};

// A _FusedConv2D whose output gets a fourth input added, made by the runtime from a residual connection.
inline constexpr char residualConvolutionOp[] = "_FusedConv2DResidual";
// A _FusedConv2D of its first input joined to itself along the axis its fourth input gives.
inline constexpr char doubledConvolutionOp[] = "_FusedConv2DOfDoubled";
// A 1 × 1 _FusedConv2D of its first input regrouped by Reshape (fourth input: the shape), Transpose
// (fifth: the permutation) and Reshape (sixth: the shape).
inline constexpr char regroupedConvolutionOp[] = "_FusedConv2DOfRegrouped";
// A flag on a convolution node: its rows are not padded whatever its padding says, since a stream hands
// it the neighbouring rows (frames) it would otherwise pad.
inline constexpr char unpaddedRowsAttribute[] = "_unpadded_rows";

// The kernel of an operation, or null when the runtime does not know it. Kernels throw ModelError
// when their inputs or attributes do not fit.
const OpKernel* findKernel(const QString& op);

// Kernels, one family per file.
Tensor runIdentity(const OpCall& call);
Tensor runUnary(const OpCall& call);
Tensor runBinary(const OpCall& call);
Tensor runReduction(const OpCall& call);
Tensor runShape(const OpCall& call);
Tensor runReshape(const OpCall& call);
Tensor runExpandDims(const OpCall& call);
Tensor runSqueeze(const OpCall& call);
Tensor runTranspose(const OpCall& call);
Tensor runPad(const OpCall& call);
Tensor runMirrorPad(const OpCall& call);
Tensor runConcat(const OpCall& call);
Tensor runPack(const OpCall& call);
Tensor runStridedSlice(const OpCall& call);
Tensor runConv2D(const OpCall& call);
Tensor runFusedConv2D(const OpCall& call);  // and residualConvolutionOp, doubledConvolutionOp
Tensor runRegroupedConvolution(const OpCall& call);

// Shared helpers of the kernels.
void requireFloat(const Tensor& t, const char* what);
std::vector<std::int64_t> integerValues(const Tensor& t, const char* what);  // an int32 tensor's values
std::int64_t normalisedAxis(std::int64_t axis, int rank, const char* what);
Shape rowMajorStrides(const Shape& shape);

}  // namespace kiv::ml
