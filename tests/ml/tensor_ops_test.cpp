// The runtime's moving and element-by-element operations against plain index-by-index loops, over
// shapes that take each of their paths: long and short runs, padding on either side, mirrors, steps
// backwards, dimensions of one element, broadcasting from either side.
#include "ml/op_kernels.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>

namespace kiv::ml {
namespace {

using Index = std::vector<std::int64_t>;

// Calls f for every index of shape in row-major order.
void eachIndex(const Shape& shape, const std::function<void(const Index&)>& f) {
    // A dimension of size 0 leaves no index to visit, yet the loop below would call f once before
    // looking at any size.
    if (elementCount(shape) == 0) return;
    Index index(shape.size(), 0);
    while (true) {
        f(index);
        // Counts like an odometer, last dimension fastest: in shape {2, 3}, index {0, 2} resets
        // its last place and carries to {1, 0}. When every place has wrapped, d reaches -1 and the
        // walk ends. An empty shape, a scalar, gets there after one call with an empty index.
        int d = int(shape.size()) - 1;
        for (; d >= 0; --d) {
            if (++index[std::size_t(d)] < shape[std::size_t(d)]) break;
            index[std::size_t(d)] = 0;
        }
        if (d < 0) return;
    }
}

// Row-major position, built up one dimension at a time: index {1, 2, 3} in shape {2, 3, 4} gives
// 1, then 1 * 3 + 2 = 5, then 5 * 4 + 3 = 23. A scalar has offset 0.
std::int64_t offsetOf(const Shape& shape, const Index& index) {
    std::int64_t offset = 0;
    for (std::size_t d = 0; d < shape.size(); ++d) offset = offset * shape[d] + index[d];
    return offset;
}

// Distinct values 1, 2, 3, ... so that any misplaced element shows.
Tensor counting(const Shape& shape) {
    std::vector<float> values(std::size_t(elementCount(shape)));
    // No value is 0, so padding cannot be mistaken for an element. The largest shape here has
    // 425184 elements, well within the whole numbers a float holds exactly.
    std::iota(values.begin(), values.end(), 1.0f);
    return Tensor::copyOfFloats(shape, values);
}

Tensor ints(const Shape& shape, std::vector<std::int32_t> values) { return Tensor::ofInts(shape, std::move(values)); }

// Calls the kernel directly, with no graph around it. The inputs go in the operation's own order,
// data first and then paddings, permutation, bounds or axes, and must outlive the call because
// only pointers are passed.
Tensor run(KernelFunction kernel, const GraphNode& node, const std::vector<const Tensor*>& inputs) {
    return kernel(OpCall{node, inputs});
}

// The op name matters for runBinary and runReduction, which serve several operations each.
GraphNode node(const char* op, std::map<std::string, Attribute> attributes = {}) {
    GraphNode n;
    n.op = QString::fromLatin1(op);
    n.attributes = std::move(attributes);
    return n;
}

Attribute text(std::string v) {
    Attribute a;
    a.text = std::move(v);
    return a;
}

// The shape and count are checked first so that the loop stays inside both buffers. A failed
// ASSERT leaves only this helper, so the calling test goes on to its next case.
void expectValues(const Tensor& got, const Shape& shape, const std::vector<float>& expected) {
    ASSERT_EQ(got.shape, shape);
    ASSERT_EQ(got.count(), std::int64_t(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(got.f()[i], expected[i]) << "element " << i;
}

// Pads and mirror pads: the source of each output element, or none for a zero.
TEST(TensorOps, PadsAndMirrorPadsPlaceEveryElement) {
    // pairs holds the padding before and after each dimension in turn: {0, 0, 0, 0, 5, 7} on {1,
    // 1, 300} leaves the first two alone and makes the last 5 + 300 + 7 = 312.
    struct Case {
        Shape shape;
        std::vector<std::int32_t> pairs;
    };
    const Case cases[] = {
        {{1, 1, 300}, {0, 0, 0, 0, 5, 7}},          // a long signal, padded at both ends
        {{1, 7, 9, 1}, {0, 0, 0, 0, 0, 4, 0, 0}},   // rows padded on the right
        {{1, 7, 9, 1}, {0, 0, 2, 1, 3, 0, 0, 0}},   // rows and columns
        {{3, 4, 2}, {1, 1, 0, 2, 1, 1}},            // short inner runs, padding on every side
        {{5, 6}, {0, 0, 0, 0}},                     // nothing to pad
    };
    for (const Case& c : cases) {
        const int rank = int(c.shape.size());
        const Tensor x = counting(c.shape);
        const Tensor paddings = ints({rank, 2}, c.pairs);
        Shape out;
        for (int d = 0; d < rank; ++d) out.push_back(c.shape[std::size_t(d)] + c.pairs[std::size_t(2 * d)] + c.pairs[std::size_t(2 * d + 1)]);
        for (const char* mode : {"ZEROS", "REFLECT", "SYMMETRIC"}) {
            SCOPED_TRACE(testing::Message() << mode << " case of rank " << rank << " first size " << c.shape[0]);
            // REFLECT mirrors around the edge element without repeating it, SYMMETRIC repeats it,
            // so REFLECT has one element fewer to draw on.
            const std::int64_t edge = std::string(mode) == "REFLECT" ? 1 : 0;
            // A mirror can supply at most n - edge elements on a side; beyond that the formula
            // below would leave the input. A dimension of one element without padding still fits
            // REFLECT, as 0 <= 1 - 1.
            bool fits = true;
            for (int d = 0; d < rank; ++d)
                fits = fits && std::max(c.pairs[std::size_t(2 * d)], c.pairs[std::size_t(2 * d + 1)]) <= c.shape[std::size_t(d)] - edge;
            if (std::string(mode) != "ZEROS" && !fits) continue;
            std::vector<float> expected;
            eachIndex(out, [&](const Index& i) {
                Index source(i.size());
                for (int d = 0; d < rank; ++d) {
                    const std::int64_t n = c.shape[std::size_t(d)];
                    const std::int64_t j = i[std::size_t(d)] - c.pairs[std::size_t(2 * d)];
                    // j is the position relative to the input's first element, and -1 marks a
                    // zero. For n = 4, j = -1 mirrors to 1 under REFLECT and 0 under SYMMETRIC,
                    // and j = 4 to 2 and 3.
                    if (std::string(mode) == "ZEROS") source[std::size_t(d)] = j < 0 || j >= n ? -1 : j;
                    else source[std::size_t(d)] = j < 0 ? -j - 1 + edge : j >= n ? 2 * n - j - 1 - edge : j;
                }
                // One dimension in the padding is enough to make the element zero. Mirrored
                // sources that fit are not negative, so this applies to ZEROS alone.
                const bool zero = std::any_of(source.begin(), source.end(), [](std::int64_t s) { return s < 0; });
                expected.push_back(zero ? 0.0f : x.f()[offsetOf(c.shape, source)]);
            });
            const Tensor got = std::string(mode) == "ZEROS"
                                   ? run(runPad, node("Pad"), {&x, &paddings})
                                   : run(runMirrorPad, node("MirrorPad", {{"mode", text(mode)}}), {&x, &paddings});
            expectValues(got, out, expected);
        }
    }
}

TEST(TensorOps, TransposesAndSlicesPlaceEveryElement) {
    // Output dimension d is input dimension perm[d]: {2, 3, 4, 5} with {0, 2, 3, 1} becomes {2, 4,
    // 5, 3}.
    struct Transpose {
        Shape shape;
        std::vector<std::int32_t> perm;
    };
    const Transpose transposes[] = {
        {{1, 300, 1}, {0, 2, 1}}, {{1, 36, 172}, {0, 2, 1}}, {{2, 3, 4, 5}, {0, 2, 3, 1}}, {{2, 3, 4}, {2, 1, 0}}};
    for (const Transpose& t : transposes) {
        SCOPED_TRACE(testing::Message() << "transpose of " << t.shape.size() << " dimensions, first " << t.shape[0] << " x " << t.shape[1]);
        const Tensor x = counting(t.shape);
        const Tensor perm = ints({std::int64_t(t.perm.size())}, t.perm);
        Shape out;
        for (const std::int32_t p : t.perm) out.push_back(t.shape[std::size_t(p)]);
        std::vector<float> expected;
        eachIndex(out, [&](const Index& i) {
            Index source(i.size());
            // Goes from output back to input, so the output index d is put in place perm[d] of the
            // source.
            for (std::size_t d = 0; d < i.size(); ++d) source[std::size_t(t.perm[d])] = i[d];
            expected.push_back(x.f()[offsetOf(t.shape, source)]);
        });
        expectValues(run(runTranspose, node("Transpose"), {&x, &perm}), out, expected);
    }

    // Slices with explicit bounds (no masks): begin, end and step per dimension, Python's ranges.
    struct Slice {
        Shape shape;
        std::vector<std::int32_t> begin, end, step;
    };
    const Slice slices[] = {
        {{1, 172, 309, 8}, {0, 0, 20, 0}, {1, 172, 284, 8}, {1, 1, 1, 1}},   // columns of every channel
        {{1, 324, 172, 2}, {0, 6, 0, 0}, {1, 315, 172, 2}, {1, 1, 1, 1}},    // whole rows
        {{1, 172, 309, 1}, {0, 0, 3, 0}, {1, 172, 276, 1}, {1, 1, 1, 1}},
        {{4, 9, 5}, {3, 8, 4}, {0, 0, -6}, {-1, -2, -1}},                     // backwards
        {{4, 9, 5}, {0, 1, 0}, {4, 9, 5}, {2, 3, 2}},                         // strided
    };
    for (const Slice& s : slices) {
        SCOPED_TRACE(testing::Message() << "slice of " << s.shape[0] << " x " << s.shape[1]);
        const Tensor x = counting(s.shape);
        const std::int64_t rank = std::int64_t(s.shape.size());
        const Tensor begin = ints({rank}, s.begin), end = ints({rank}, s.end), step = ints({rank}, s.step);
        // The input positions each dimension keeps, in output order. The strided case takes 0 and
        // 2, then 1, 4 and 7, then 0, 2 and 4, so its output is {2, 3, 3}.
        std::vector<std::vector<std::int64_t>> taken(s.shape.size());
        Shape out;
        for (std::size_t d = 0; d < s.shape.size(); ++d) {
            const std::int64_t n = s.shape[d];
            // A negative end counts from the back. Going backwards, an end of 0 stops before
            // element 0, so taking that one too needs -6 in a dimension of 5: it becomes -1, and 4
            // down to 0 are kept. begin is not wrapped, so the cases give it as a plain position.
            const std::int64_t e = s.end[d] < 0 ? s.end[d] + n : s.end[d];
            for (std::int64_t k = s.begin[d]; s.step[d] > 0 ? k < e : k > e; k += s.step[d]) taken[d].push_back(k);
            out.push_back(std::int64_t(taken[d].size()));
        }
        std::vector<float> expected;
        eachIndex(out, [&](const Index& i) {
            Index source(i.size());
            for (std::size_t d = 0; d < i.size(); ++d) source[d] = taken[d][std::size_t(i[d])];
            expected.push_back(x.f()[offsetOf(s.shape, source)]);
        });
        expectValues(run(runStridedSlice, node("StridedSlice"), {&x, &begin, &end, &step}), out, expected);
    }
}

// Joins along every axis, of pieces of one and several elements per row and of long ones.
TEST(TensorOps, JoinsPlaceEveryPiece) {
    struct Join {
        std::vector<Shape> parts;
        std::int32_t axis;
    };
    const Join joins[] = {
        {{{1, 172, 309, 1}, {1, 172, 309, 1}, {1, 172, 309, 1}}, 3},  // channels of one element
        {std::vector<Shape>(8, {1, 13, 7, 1}), 3},                      // eight of them, rows not a multiple of eight
        {{{2, 5, 3}, {2, 5, 1}, {2, 5, 2}}, 2},                       // mixed short pieces
        {{{2, 5, 40}, {2, 5, 2}, {2, 5, 1}}, 2},                      // long and short
        {{{1, 36, 172, 1}, {1, 36, 172, 1}}, 3},
        {{{3, 4}, {2, 4}}, 0},
    };
    for (const Join& j : joins) {
        SCOPED_TRACE(testing::Message() << j.parts.size() << " pieces along axis " << j.axis);
        std::vector<Tensor> parts;
        // Shifts each piece past the values of those before it, so that a value also tells its
        // piece: in the first join the second piece starts at 53149.
        float start = 0;
        for (const Shape& shape : j.parts) {
            Tensor part = counting(shape);
            std::vector<float> shifted(part.f(), part.f() + part.count());
            for (float& v : shifted) v += start;
            start += float(part.count());
            parts.push_back(Tensor::copyOfFloats(shape, shifted));
        }
        // Only the joined axis grows: pieces of 3, 1 and 2 along it give 6. The other sizes come
        // from the first piece.
        Shape out = j.parts.front();
        out[std::size_t(j.axis)] = 0;
        for (const Shape& shape : j.parts) out[std::size_t(j.axis)] += shape[std::size_t(j.axis)];
        std::vector<float> expected;
        eachIndex(out, [&](const Index& i) {
            Index source = i;
            // Walks along the axis to the piece that holds the index. With pieces of 3, 1 and 2,
            // index 4 becomes 1 in the second piece, which is too far, then 0 in the third. The
            // walk ends within parts because the output size is the sum of the pieces.
            std::size_t p = 0;
            while (source[std::size_t(j.axis)] >= j.parts[p][std::size_t(j.axis)]) source[std::size_t(j.axis)] -= j.parts[p++][std::size_t(j.axis)];
            expected.push_back(parts[p].f()[offsetOf(j.parts[p], source)]);
        });
        const Tensor axis = ints({}, {j.axis});
        std::vector<const Tensor*> inputs;
        // Pointers are taken once parts is complete, since a later push_back could move the
        // tensors. The axis follows the pieces as the last input.
        for (const Tensor& part : parts) inputs.push_back(&part);
        inputs.push_back(&axis);
        expectValues(run(runConcat, node("ConcatV2"), inputs), out, expected);
    }
}

// Broadcasting from either side and along inner, outer and middle dimensions, for each operation;
// each result is the operation on the two elements the broadcast pairs.
TEST(TensorOps, BinaryOperationsBroadcastEveryPair) {
    // Shapes are aligned at their last dimension, so {309, 1, 1} acts as {1, 309, 1, 1} beside
    // four dimensions.
    const std::pair<Shape, Shape> pairs[] = {
        {{1, 309, 172, 2}, {309, 1, 1}},   // one value per row
        {{1, 172, 309, 1}, {1, 172, 1, 1}},
        {{1, 172, 309}, {1, 1, 309}},
        {{3, 1, 5}, {1, 4, 1}},            // both sides broadcast
        {{2, 3, 4}, {2, 3, 4}},
        {{4}, {1}},
        {{1}, {2, 3}},
    };
    // Each result is a single float operation, so exact equality can be asked of the kernel.
    const std::pair<const char*, std::function<float(float, float)>> ops[] = {
        {"Mul", [](float a, float b) { return a * b; }},
        {"Sub", [](float a, float b) { return a - b; }},
        {"AddV2", [](float a, float b) { return a + b; }},
        {"DivNoNan", [](float a, float b) { return b == 0.0f ? 0.0f : a / b; }},
    };
    for (const auto& [shapeA, shapeB] : pairs) {
        const Tensor a = counting(shapeA);
        Tensor b = counting(shapeB);
        std::vector<float> bValues(b.f(), b.f() + b.count());
        // For {4} by {1} this is b's only value, so every quotient there must be 0.
        bValues.front() = 0.0f;  // a division by zero
        b = Tensor::copyOfFloats(shapeB, bValues);
        const std::size_t rank = std::max(shapeA.size(), shapeB.size());
        // Leading ones bring the shorter shape to the common rank without changing its offsets.
        Shape out(rank), paddedA(rank, 1), paddedB(rank, 1);
        std::copy(shapeA.begin(), shapeA.end(), paddedA.begin() + std::ptrdiff_t(rank - shapeA.size()));
        std::copy(shapeB.begin(), shapeB.end(), paddedB.begin() + std::ptrdiff_t(rank - shapeB.size()));
        // The larger size is the broadcast one, as the two are equal or one of them is 1.
        for (std::size_t d = 0; d < rank; ++d) out[d] = std::max(paddedA[d], paddedB[d]);
        for (const auto& [op, f] : ops) {
            SCOPED_TRACE(testing::Message() << op << " of " << shapeA.size() << "-d by " << shapeB.size() << "-d, first " << shapeA[0]);
            std::vector<float> expected;
            eachIndex(out, [&](const Index& i) {
                Index ia(rank), ib(rank);
                // A size of 1 stays at index 0 and so repeats its element: for {3, 1, 5} by {1, 4,
                // 1}, output {2, 3, 4} pairs a at {2, 0, 4} with b at {0, 3, 0}.
                for (std::size_t d = 0; d < rank; ++d) ia[d] = paddedA[d] == 1 ? 0 : i[d], ib[d] = paddedB[d] == 1 ? 0 : i[d];
                expected.push_back(f(a.f()[offsetOf(paddedA, ia)], b.f()[offsetOf(paddedB, ib)]));
            });
            expectValues(run(runBinary, node(op), {&a, &b}), out, expected);
        }
    }
}

// Each result folds its elements in the order they are stored, as float sums do in the reference.
TEST(TensorOps, ReductionsFoldInStoredOrder) {
    const std::pair<Shape, std::vector<std::int32_t>> cases[] = {
        {{1, 309, 172, 2}, {-1}}, {{1, 172, 309}, {1}}, {{2, 3, 4}, {0, 2}}, {{2, 3, 4}, {1}}, {{5, 7}, {0, 1}},
    };
    for (const auto& [shape, axes] : cases) {
        // Values of mixed size, so that the order of the sum shows in its rounding.
        std::vector<float> values(std::size_t(elementCount(shape)));
        // At i = 3 the value is 757 * 1e5, where neighbouring floats are 8 apart, so adding the
        // 0.919 of i = 1 to it would be lost. Small values summed before a large one can still
        // count.
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = float((i * 7919) % 1000) * (i % 3 == 0 ? 1e5f : 1e-3f);
        const Tensor x = Tensor::copyOfFloats(shape, values);
        std::vector<bool> reduced(shape.size(), false);
        for (const std::int32_t a : axes) reduced[std::size_t(a < 0 ? a + std::int32_t(shape.size()) : a)] = true;
        // Reduced dimensions disappear rather than stay as 1: {2, 3, 4} over {0, 2} leaves {3},
        // and {5, 7} over both leaves a scalar of one element.
        Shape kept;
        for (std::size_t d = 0; d < shape.size(); ++d)
            if (!reduced[d]) kept.push_back(shape[d]);
        for (const char* op : {"Sum", "Max", "Min"}) {
            SCOPED_TRACE(testing::Message() << op << " over " << axes.size() << " axes of " << shape.size() << "-d, first " << shape[0]);
            const std::string name = op;
            // Each fold starts from the value that leaves its first element unchanged.
            std::vector<float> expected(std::size_t(elementCount(kept)),
                                        name == "Sum" ? 0.0f : name == "Max" ? -INFINITY : INFINITY);
            // One pass over the input feeds all the outputs, each in ascending offset. For {2, 3,
            // 4} over {0, 2}, output 1 takes offsets 4 to 7 and then 16 to 19.
            eachIndex(shape, [&](const Index& i) {
                Index k;
                for (std::size_t d = 0; d < shape.size(); ++d)
                    if (!reduced[d]) k.push_back(i[d]);
                float& r = expected[std::size_t(offsetOf(kept, k))];
                const float v = values[std::size_t(offsetOf(shape, i))];
                r = name == "Sum" ? r + v : name == "Max" ? std::max(r, v) : std::min(r, v);
            });
            const Tensor axesValue = ints({std::int64_t(axes.size())}, axes);
            expectValues(run(runReduction, node(op), {&x, &axesValue}), kept, expected);
        }
    }
}

}  // namespace
}  // namespace kiv::ml
