// Element-by-element operations: the unary ones and the binary ones with broadcasting.
#include "ml/model_error.h"
#include "ml/op_kernels.h"

#include <cmath>

namespace kiv::ml {
namespace {

// f is a template parameter so that the compiler can inline it into the loop. An empty tensor
// gives an empty result of the same shape.
template <typename F>
Tensor mapFloats(const Tensor& x, F f) {
    FloatStorage out = floatBuffer(std::size_t(x.count()));
    const float* in = x.f();
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = f(in[i]);
    return Tensor::ofFloats(x.shape, std::move(out));
}

// The broadcast shape of two shapes, aligned at their last dimension.
Shape broadcastShape(const Shape& a, const Shape& b) {
    const std::size_t rank = std::max(a.size(), b.size());
    Shape out(rank);
    for (std::size_t i = 0; i < rank; ++i) {
        // Missing leading dimensions count as 1: [4, 1, 3] with [5, 3] gives [4, 5, 3].
        const std::int64_t da = i < rank - a.size() ? 1 : a[i - (rank - a.size())];
        const std::int64_t db = i < rank - b.size() ? 1 : b[i - (rank - b.size())];
        if (da != db && da != 1 && db != 1)
            throw ModelError(QStringLiteral("shapes cannot be broadcast (dimension %1: %2 and %3)").arg(i).arg(da).arg(db));
        // A 1 yields to the other size, even to 0, so the result can be empty.
        out[i] = da == 1 ? db : da;
    }
    return out;
}

// Strides of an operand seen through the broadcast shape: 0 along broadcast dimensions.
Shape broadcastStrides(const Shape& operand, const Shape& out) {
    // An operand [5, 1] seen through [4, 5, 3] gets strides [0, 1, 0]: only the middle dimension
    // moves through its values.
    const Shape own = rowMajorStrides(operand);
    Shape strides(out.size(), 0);
    const std::size_t lead = out.size() - operand.size();
    for (std::size_t i = 0; i < operand.size(); ++i) strides[lead + i] = operand[i] == 1 ? 0 : own[i];
    return strides;
}

// Applies f with a's value first in every path, which subtraction and division depend on. Equal
// shapes and a single-valued b have short loops; other shapes take the general walk.
template <typename F>
Tensor zipFloats(const Tensor& a, const Tensor& b, F f) {
    const Shape shape = broadcastShape(a.shape, b.shape);
    FloatStorage out = floatBuffer(std::size_t(elementCount(shape)));
    const float* pa = a.f();
    const float* pb = b.f();
    if (a.shape == b.shape) {
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = f(pa[i], pb[i]);
        return Tensor::ofFloats(shape, std::move(out));
    }
    if (b.count() == 1) {
        const float v = pb[0];
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = f(pa[i], v);
        return Tensor::ofFloats(shape, std::move(out));
    }
    // The walk below writes a run before it tests for the end, so an empty output has to leave
    // here.
    if (out.empty()) return Tensor::ofFloats(shape, std::move(out));
    // General case: walk the output in row-major order, the innermost run in one loop. Dimensions of
    // one element are dropped, and neighbouring dimensions both operands step through evenly act as one,
    // so that the innermost run is as long as it can be.
    const Shape fullA = broadcastStrides(a.shape, shape);
    const Shape fullB = broadcastStrides(b.shape, shape);
    Shape sizes, sa, sb;
    for (std::size_t d = 0; d < shape.size(); ++d) {
        if (shape[d] == 1) continue;
        // A dimension joins the one before it when, in both operands, the outer step equals the
        // inner step times the inner size. For [2, 3, 4] with [4], the strides are 12, 4, 1 and 0,
        // 0, 1: the first two merge into a run of 6, while the last stays apart because b starts
        // to move there.
        if (!sizes.empty() && sa.back() == fullA[d] * shape[d] && sb.back() == fullB[d] * shape[d]) {
            sizes.back() *= shape[d];
            sa.back() = fullA[d];
            sb.back() = fullB[d];
        } else {
            sizes.push_back(shape[d]), sa.push_back(fullA[d]), sb.push_back(fullB[d]);
        }
    }
    if (sizes.empty()) sizes.push_back(1), sa.push_back(0), sb.push_back(0);
    const int rank = int(sizes.size());
    const std::int64_t inner = sizes[rank - 1];
    const std::int64_t ia = sa[rank - 1];
    const std::int64_t ib = sb[rank - 1];
    // Counts the outer dimensions only. With a single dimension it is empty, and the walk ends
    // after one run.
    Shape index(std::size_t(rank - 1), 0);
    float* o = out.data();
    while (true) {
        std::int64_t offA = 0, offB = 0;
        for (int d = 0; d < rank - 1; ++d) offA += index[d] * sa[d], offB += index[d] * sb[d];
        const float* ra = pa + offA;
        const float* rb = pb + offB;
        // Steps of 0 and 1 have their own loops, which the compiler can vectorise more easily than
        // a variable step.
        if (ia == 1 && ib == 1)
            for (std::int64_t k = 0; k < inner; ++k) o[k] = f(ra[k], rb[k]);
        else if (ia == 1 && ib == 0)
            for (std::int64_t k = 0; k < inner; ++k) o[k] = f(ra[k], rb[0]);
        else if (ia == 0 && ib == 1)
            for (std::int64_t k = 0; k < inner; ++k) o[k] = f(ra[0], rb[k]);
        else
            for (std::int64_t k = 0; k < inner; ++k) o[k] = f(ra[k * ia], rb[k * ib]);
        o += inner;
        // Advances like an odometer, last outer dimension first: for sizes 2 and 3 it goes 0 0, 0
        // 1, 0 2, 1 0. When every digit has wrapped, d falls below 0 and the walk is over.
        int d = rank - 2;
        for (; d >= 0; --d) {
            if (++index[d] < sizes[d]) break;
            index[d] = 0;
        }
        if (d < 0) break;
    }
    return Tensor::ofFloats(shape, std::move(out));
}

}  // namespace

// Any operation not matched by name ends up as the logarithm, so a new one needs its own test
// before the last line.
Tensor runUnary(const OpCall& call) {
    const Tensor& x = call.input(0);
    requireFloat(x, "input");
    const QString& op = call.node.op;
    if (op == "Neg") return mapFloats(x, [](float v) { return -v; });
    // For a very negative v the exponential overflows to infinity and the quotient is 0, the
    // correct limit.
    if (op == "Sigmoid") return mapFloats(x, [](float v) { return 1.0f / (1.0f + std::exp(-v)); });
    if (op == "Sqrt") return mapFloats(x, [](float v) { return std::sqrt(v); });
    if (op == "Square") return mapFloats(x, [](float v) { return v * v; });
    return mapFloats(x, [](float v) { return std::log(v); });  // Log
}

// Shapes that do not broadcast raise ModelError from zipFloats. Unmatched names are added.
Tensor runBinary(const OpCall& call) {
    const Tensor& a = call.input(0);
    const Tensor& b = call.input(1);
    requireFloat(a, "first input");
    requireFloat(b, "second input");
    const QString& op = call.node.op;
    if (op == "Sub") return zipFloats(a, b, [](float x, float y) { return x - y; });
    if (op == "Mul") return zipFloats(a, b, [](float x, float y) { return x * y; });
    // A zero divisor, of either sign, gives 0 whatever x is, even NaN.
    if (op == "DivNoNan") return zipFloats(a, b, [](float x, float y) { return y == 0.0f ? 0.0f : x / y; });
    return zipFloats(a, b, [](float x, float y) { return x + y; });  // Add, AddV2
}

}  // namespace kiv::ml
