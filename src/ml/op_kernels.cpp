/*
 * Looks up the function that runs a graph operation by its name in one constant table, and holds
 * the type check, axis and stride helpers shared by the kernels. A caller gets an entry from
 * findKernel and calls its run with an OpCall. The helpers report a bad dtype or axis by throwing
 * ModelError.
 */
#include "ml/op_kernels.h"

#include "ml/model_error.h"

#include <array>

namespace kiv::ml {
namespace {

// Exactly the operations of the models we ship.
constexpr std::array kernels{
    OpKernel{"Identity", 1, 1, runIdentity},
    OpKernel{"Neg", 1, 1, runUnary},
    OpKernel{"Sigmoid", 1, 1, runUnary},
    OpKernel{"Sqrt", 1, 1, runUnary},
    OpKernel{"Square", 1, 1, runUnary},
    OpKernel{"Log", 1, 1, runUnary},
    OpKernel{"Add", 2, 2, runBinary},
    OpKernel{"AddV2", 2, 2, runBinary},
    OpKernel{"Sub", 2, 2, runBinary},
    OpKernel{"Mul", 2, 2, runBinary},
    OpKernel{"DivNoNan", 2, 2, runBinary},
    OpKernel{"Sum", 2, 2, runReduction},
    OpKernel{"Max", 2, 2, runReduction},
    OpKernel{"Min", 2, 2, runReduction},
    OpKernel{"Shape", 1, 1, runShape},
    OpKernel{"Reshape", 2, 2, runReshape},
    OpKernel{"ExpandDims", 2, 2, runExpandDims},
    OpKernel{"Squeeze", 1, 1, runSqueeze},
    OpKernel{"Transpose", 2, 2, runTranspose},
    OpKernel{"Pad", 2, 2, runPad},
    OpKernel{"MirrorPad", 2, 2, runMirrorPad},
    OpKernel{"ConcatV2", 2, -1, runConcat},
    OpKernel{"Pack", 1, -1, runPack},
    OpKernel{"StridedSlice", 4, 4, runStridedSlice},
    OpKernel{"Conv2D", 2, 2, runConv2D},
    OpKernel{"_FusedConv2D", 3, 3, runFusedConv2D},
    OpKernel{residualConvolutionOp, 4, 4, runFusedConv2D},
    OpKernel{doubledConvolutionOp, 4, 4, runFusedConv2D},
    OpKernel{regroupedConvolutionOp, 6, 6, runRegroupedConvolution},
};

}  // namespace

// Names must match exactly, case included. The pointer leads into the static table, so it stays
// valid and nobody frees it.
const OpKernel* findKernel(const QString& op) {
    for (const OpKernel& kernel : kernels)
        if (op == QLatin1String(kernel.op)) return &kernel;
    return nullptr;
}

// The copied Tensor shares its input's storage, so no values are copied.
Tensor runIdentity(const OpCall& call) { return call.input(0); }

void requireFloat(const Tensor& t, const char* what) {
    if (t.dtype != DType::float32) throw ModelError(QStringLiteral("%1 must be float32").arg(what));
}

std::vector<std::int64_t> integerValues(const Tensor& t, const char* what) {
    if (t.dtype != DType::int32) throw ModelError(QStringLiteral("%1 must be int32").arg(what));
    return {t.i(), t.i() + t.count()};
}

// Accepts -rank to rank - 1: axis -1 of rank 4 becomes 3. Rank 0 has no valid axis, so every value
// throws there.
std::int64_t normalisedAxis(std::int64_t axis, int rank, const char* what) {
    const std::int64_t a = axis < 0 ? axis + rank : axis;
    if (a < 0 || a >= rank) throw ModelError(QStringLiteral("%1 %2 is outside rank %3").arg(what).arg(axis).arg(rank));
    return a;
}

// Works from the last axis back: {2, 3, 4} gives {12, 4, 1}. An empty shape gives empty strides.
Shape rowMajorStrides(const Shape& shape) {
    Shape strides(shape.size(), 1);
    for (std::size_t i = shape.size(); i-- > 1;) strides[i - 1] = strides[i] * shape[i];
    return strides;
}

}  // namespace kiv::ml
