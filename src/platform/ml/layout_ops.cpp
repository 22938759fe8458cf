// Operations that move elements without arithmetic: shapes, reshapes, transposes, pads, slices and
// joins. They work on float32 and int32 alike, since shape chains run through some of them.
#include "platform/ml/model_error.h"
#include "platform/ml/op_kernels.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace kiv::ml {
namespace {

// Output element at index (i0, i1, ...) comes from the source offset sum of maps[d][i_d] * strides[d];
// a map entry of -1 makes the element zero. Covers transposes, slices and both kinds of padding.
template <typename T>
std::vector<T> buffer(std::size_t n) {
    if constexpr (std::is_same_v<T, float>) return floatBuffer(n);
    else return std::vector<T>(n);
}

// Where every map steps evenly (transposes and slices), an element's source offset is a sum of strides,
// kept up to date by a counter per dimension instead of looked up element row by element row.
template <typename T>
bool gatherEvenly(const T* src, const Shape& shape, const Shape& strides, const std::vector<std::vector<std::int64_t>>& maps,
                  std::vector<T>& out) {
    const int rank = int(shape.size());
    Shape steps(static_cast<std::size_t>(rank));
    std::int64_t base = 0;
    for (int d = 0; d < rank; ++d) {
        const auto& map = maps[std::size_t(d)];
        const std::int64_t step = map.size() > 1 ? map[1] - map[0] : 0;
        for (std::size_t i = 0; i < map.size(); ++i)
            if (map[i] < 0 || map[i] != map[0] + step * std::int64_t(i)) return false;
        base += map[0] * strides[std::size_t(d)];
        steps[std::size_t(d)] = step * strides[std::size_t(d)];
    }
    const std::int64_t innerCount = shape[std::size_t(rank - 1)], innerStep = steps[std::size_t(rank - 1)];
    std::vector<std::int64_t> index(std::size_t(rank), 0);
    T* to = out.data();
    while (true) {
        const T* from = src + base;
        // Short runs, as most are here, copy faster in line than through memmove.
        if (innerStep == 1 && innerCount > 64) {
            std::copy_n(from, innerCount, to);
        } else if (innerStep == 1) {
            for (std::int64_t k = 0; k < innerCount; ++k) to[k] = from[k];
        } else {
            for (std::int64_t k = 0; k < innerCount; ++k) to[k] = from[k * innerStep];
        }
        to += innerCount;
        int d = rank - 2;
        for (; d >= 0; --d) {
            base += steps[std::size_t(d)];
            if (++index[std::size_t(d)] < shape[std::size_t(d)]) break;
            base -= steps[std::size_t(d)] * shape[std::size_t(d)];
            index[std::size_t(d)] = 0;
        }
        if (d < 0) return true;
    }
}

template <typename T>
std::vector<T> gather(const T* src, const Shape& shape, const Shape& strides, const std::vector<std::vector<std::int64_t>>& maps) {
    std::vector<T> out = buffer<T>(std::size_t(elementCount(shape)));
    if (out.empty()) return out;
    const int rank = int(shape.size());
    if (rank == 0) {
        out[0] = src[0];
        return out;
    }
    if (gatherEvenly(src, shape, strides, maps, out)) return out;
    std::vector<std::int64_t> index(std::size_t(rank), 0);
    const auto& inner = maps[rank - 1];
    const std::int64_t innerStride = strides[rank - 1];
    const std::int64_t innerCount = shape[rank - 1];
    bool contiguous = innerStride == 1 && inner[0] >= 0;
    for (std::int64_t k = 1; contiguous && k < innerCount; ++k) contiguous = inner[k] == inner[0] + k;
    std::size_t o = 0;
    while (true) {
        std::int64_t base = 0;
        bool zero = false;
        for (int d = 0; d < rank - 1; ++d) {
            const std::int64_t m = maps[d][index[d]];
            if (m < 0) zero = true;
            base += m * strides[d];
        }
        if (zero) {
            std::fill_n(out.begin() + std::ptrdiff_t(o), innerCount, T{});
        } else if (contiguous) {
            std::copy_n(src + base + inner[0], innerCount, out.begin() + std::ptrdiff_t(o));
        } else {
            for (std::int64_t k = 0; k < innerCount; ++k)
                out[o + std::size_t(k)] = inner[k] >= 0 ? src[base + inner[k] * innerStride] : T{};
        }
        o += std::size_t(innerCount);
        int d = rank - 2;
        for (; d >= 0; --d) {
            if (++index[d] < shape[d]) break;
            index[d] = 0;
        }
        if (d < 0) break;
    }
    return out;
}

// Dimensions of size one move no element: they are folded into the start before gathering.
Tensor gatherTensor(const Tensor& x, const Shape& shape, const Shape& strides, const std::vector<std::vector<std::int64_t>>& maps,
                    std::int64_t offset = 0) {
    Shape keptShape, keptStrides;
    std::vector<std::vector<std::int64_t>> keptMaps;
    std::int64_t start = offset;
    bool zero = false;
    for (std::size_t d = 0; d < shape.size(); ++d) {
        if (shape[d] == 1) {
            if (maps[d][0] < 0) zero = true;
            else start += maps[d][0] * strides[d];
            continue;
        }
        keptShape.push_back(shape[d]), keptStrides.push_back(strides[d]), keptMaps.push_back(maps[d]);
    }
    if (zero) {
        if (x.dtype == DType::float32) {
            std::vector<float> values = floatBuffer(std::size_t(elementCount(shape)));
            std::fill(values.begin(), values.end(), 0.0f);
            return Tensor::ofFloats(shape, std::move(values));
        }
        return Tensor::ofInts(shape, std::vector<std::int32_t>(std::size_t(elementCount(shape))));
    }
    if (x.dtype == DType::float32) return Tensor::ofFloats(shape, gather(x.f() + start, keptShape, keptStrides, keptMaps));
    return Tensor::ofInts(shape, gather(x.i() + start, keptShape, keptStrides, keptMaps));
}

std::vector<std::int64_t> identityMap(std::int64_t n) {
    std::vector<std::int64_t> map(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) map[i] = i;
    return map;
}

// Rows of paddings [rank, 2] as (before, after) pairs.
std::vector<std::pair<std::int64_t, std::int64_t>> paddingPairs(const Tensor& paddings, int rank) {
    const auto values = integerValues(paddings, "paddings");
    if (paddings.shape != Shape{rank, 2}) throw ModelError(QStringLiteral("paddings must have shape [%1, 2]").arg(rank));
    std::vector<std::pair<std::int64_t, std::int64_t>> pairs;
    for (int d = 0; d < rank; ++d) {
        if (values[2 * d] < 0 || values[2 * d + 1] < 0) throw ModelError(QStringLiteral("negative padding"));
        pairs.emplace_back(values[2 * d], values[2 * d + 1]);
    }
    return pairs;
}

Tensor join(const std::vector<const Tensor*>& parts, std::int64_t axis) {
    const Tensor& first = *parts.front();
    Shape shape = first.shape;
    shape[axis] = 0;
    for (const Tensor* part : parts) {
        if (part->dtype != first.dtype || part->rank() != first.rank())
            throw ModelError(QStringLiteral("joined values differ in type or rank"));
        for (int d = 0; d < first.rank(); ++d)
            if (d != axis && part->shape[d] != first.shape[d])
                throw ModelError(QStringLiteral("joined values differ in dimension %1").arg(d));
        shape[axis] += part->shape[axis];
    }
    std::int64_t outer = 1, inner = 1;
    for (int d = 0; d < axis; ++d) outer *= shape[d];
    for (int d = int(axis) + 1; d < first.rank(); ++d) inner *= shape[d];
    const std::size_t bytes = first.dtype == DType::float32 ? sizeof(float) : sizeof(std::int32_t);
    std::vector<float> floats;
    std::vector<std::int32_t> ints;
    std::byte* out;
    if (first.dtype == DType::float32) floats = floatBuffer(std::size_t(elementCount(shape))), out = reinterpret_cast<std::byte*>(floats.data());
    else ints.resize(std::size_t(elementCount(shape))), out = reinterpret_cast<std::byte*>(ints.data());
    const std::int64_t row = shape[axis] * inner;
    std::int64_t at = 0;
    for (const Tensor* part : parts) {
        const std::int64_t chunk = part->shape[axis] * inner;
        const std::byte* src = part->dtype == DType::float32 ? reinterpret_cast<const std::byte*>(part->f())
                                                             : reinterpret_cast<const std::byte*>(part->i());
        if (chunk * std::int64_t(bytes) >= 64) {
            for (std::int64_t o = 0; o < outer; ++o)
                std::memcpy(out + (o * row + at) * bytes, src + o * chunk * bytes, std::size_t(chunk) * bytes);
        } else {
            // Short pieces (a channel or two each) are copied in place, element by element (both
            // types are four bytes): a call per piece costs more.
            static_assert(sizeof(float) == sizeof(std::uint32_t) && sizeof(std::int32_t) == sizeof(std::uint32_t));
            auto* to = reinterpret_cast<std::uint32_t*>(out) + at;
            const auto* from = reinterpret_cast<const std::uint32_t*>(src);
            if (chunk == 1) {
                for (std::int64_t o = 0; o < outer; ++o) to[o * row] = from[o];
            } else {
                for (std::int64_t o = 0; o < outer; ++o)
                    for (std::int64_t k = 0; k < chunk; ++k) to[o * row + k] = from[o * chunk + k];
            }
        }
        at += chunk;
    }
    if (first.dtype == DType::float32) return Tensor::ofFloats(shape, std::move(floats));
    return Tensor::ofInts(shape, std::move(ints));
}

}  // namespace

Tensor runShape(const OpCall& call) {
    const Shape& shape = call.input(0).shape;
    return Tensor::ofInts({std::int64_t(shape.size())}, std::vector<std::int32_t>(shape.begin(), shape.end()));
}

Tensor runReshape(const OpCall& call) {
    const Tensor& x = call.input(0);
    Shape shape = integerValues(call.input(1), "shape");
    std::int64_t known = 1;
    int unknown = -1;
    for (std::size_t d = 0; d < shape.size(); ++d) {
        if (shape[d] == -1) {
            if (unknown >= 0) throw ModelError(QStringLiteral("shape has more than one -1"));
            unknown = int(d);
        } else if (shape[d] < 0) {
            throw ModelError(QStringLiteral("shape has a negative dimension"));
        } else {
            known *= shape[d];
        }
    }
    if (unknown >= 0 && known > 0 && x.count() % known == 0) shape[unknown] = x.count() / known;
    if (elementCount(shape) != x.count())
        throw ModelError(QStringLiteral("cannot reshape %1 elements to %2").arg(x.count()).arg(elementCount(shape)));
    return x.reshaped(shape);
}

Tensor runExpandDims(const OpCall& call) {
    const Tensor& x = call.input(0);
    const auto dims = integerValues(call.input(1), "dim");
    if (dims.size() != 1) throw ModelError(QStringLiteral("dim must hold one value"));
    const std::int64_t axis = normalisedAxis(dims[0], x.rank() + 1, "dim");
    Shape shape = x.shape;
    shape.insert(shape.begin() + axis, 1);
    return x.reshaped(shape);
}

Tensor runSqueeze(const OpCall& call) {
    const Tensor& x = call.input(0);
    const auto listed = call.node.has("squeeze_dims") ? call.node.integers("squeeze_dims") : std::vector<std::int64_t>{};
    std::vector<bool> drop(std::size_t(x.rank()), false);
    for (const std::int64_t d : listed) {
        const std::int64_t axis = normalisedAxis(d, x.rank(), "squeeze dimension");
        if (x.shape[axis] != 1) throw ModelError(QStringLiteral("cannot squeeze dimension %1 of size %2").arg(d).arg(x.shape[axis]));
        drop[axis] = true;
    }
    Shape shape;
    for (int d = 0; d < x.rank(); ++d)
        if (!(listed.empty() ? x.shape[d] == 1 : drop[d])) shape.push_back(x.shape[d]);
    return x.reshaped(shape);
}

Tensor runTranspose(const OpCall& call) {
    const Tensor& x = call.input(0);
    const auto perm = integerValues(call.input(1), "perm");
    if (int(perm.size()) != x.rank()) throw ModelError(QStringLiteral("perm has %1 entries for rank %2").arg(perm.size()).arg(x.rank()));
    const Shape own = rowMajorStrides(x.shape);
    Shape shape, strides;
    std::vector<bool> seen(perm.size(), false);
    std::vector<std::vector<std::int64_t>> maps;
    for (const std::int64_t p : perm) {
        const std::int64_t axis = normalisedAxis(p, x.rank(), "perm entry");
        if (seen[axis]) throw ModelError(QStringLiteral("perm repeats %1").arg(p));
        seen[axis] = true;
        shape.push_back(x.shape[axis]);
        strides.push_back(own[axis]);
        maps.push_back(identityMap(x.shape[axis]));
    }
    return gatherTensor(x, shape, strides, maps);
}

Tensor runPad(const OpCall& call) {
    const Tensor& x = call.input(0);
    const auto pairs = paddingPairs(call.input(1), x.rank());
    Shape shape;
    std::vector<std::vector<std::int64_t>> maps;
    for (int d = 0; d < x.rank(); ++d) {
        const auto [before, after] = pairs[d];
        shape.push_back(x.shape[d] + before + after);
        std::vector<std::int64_t> map(std::size_t(shape.back()), -1);
        for (std::int64_t i = 0; i < x.shape[d]; ++i) map[before + i] = i;
        maps.push_back(std::move(map));
    }
    return gatherTensor(x, shape, rowMajorStrides(x.shape), maps);
}

Tensor runMirrorPad(const OpCall& call) {
    const Tensor& x = call.input(0);
    const auto pairs = paddingPairs(call.input(1), x.rank());
    const std::string mode = call.node.text("mode");
    if (mode != "REFLECT" && mode != "SYMMETRIC") throw ModelError(QStringLiteral("unknown mirror mode %1").arg(QString::fromStdString(mode)));
    const std::int64_t edge = mode == "REFLECT" ? 1 : 0;
    Shape shape;
    std::vector<std::vector<std::int64_t>> maps;
    for (int d = 0; d < x.rank(); ++d) {
        const auto [before, after] = pairs[d];
        const std::int64_t n = x.shape[d];
        if (before > n - edge || after > n - edge)
            throw ModelError(QStringLiteral("mirror padding %1 is larger than dimension %2 allows").arg(std::max(before, after)).arg(n));
        shape.push_back(n + before + after);
        std::vector<std::int64_t> map(std::size_t(shape.back()));
        for (std::int64_t i = 0; i < shape.back(); ++i) {
            const std::int64_t j = i - before;
            map[i] = j < 0 ? -j - 1 + edge : j >= n ? 2 * n - j - 1 - edge : j;
        }
        maps.push_back(std::move(map));
    }
    return gatherTensor(x, shape, rowMajorStrides(x.shape), maps);
}

Tensor runConcat(const OpCall& call) {
    const std::size_t n = call.inputs.size() - 1;
    const auto axes = integerValues(call.input(n), "axis");
    if (axes.size() != 1) throw ModelError(QStringLiteral("axis must hold one value"));
    std::vector<const Tensor*> parts(call.inputs.begin(), call.inputs.begin() + std::ptrdiff_t(n));
    return join(parts, normalisedAxis(axes[0], parts.front()->rank(), "axis"));
}

Tensor runPack(const OpCall& call) {
    const int rank = call.input(0).rank();
    const std::int64_t axis = normalisedAxis(call.node.integer("axis", 0), rank + 1, "axis");
    std::vector<Tensor> expanded;
    for (const Tensor* part : call.inputs) {
        Shape shape = part->shape;
        shape.insert(shape.begin() + axis, 1);
        expanded.push_back(part->reshaped(shape));
    }
    std::vector<const Tensor*> parts;
    for (const Tensor& t : expanded) parts.push_back(&t);
    return join(parts, axis);
}

Tensor runStridedSlice(const OpCall& call) {
    const Tensor& x = call.input(0);
    const auto begin = integerValues(call.input(1), "begin");
    const auto end = integerValues(call.input(2), "end");
    const auto step = integerValues(call.input(3), "strides");
    if (begin.size() != end.size() || begin.size() != step.size())
        throw ModelError(QStringLiteral("begin, end and strides differ in length"));
    const GraphNode& node = call.node;
    if (node.integer("ellipsis_mask", 0) != 0) throw ModelError(QStringLiteral("ellipsis_mask is not supported"));
    const std::int64_t beginMask = node.integer("begin_mask", 0), endMask = node.integer("end_mask", 0);
    const std::int64_t newAxisMask = node.integer("new_axis_mask", 0), shrinkMask = node.integer("shrink_axis_mask", 0);

    const Shape own = rowMajorStrides(x.shape);
    Shape shape, strides;
    std::vector<std::vector<std::int64_t>> maps;
    std::int64_t fixedOffset = 0;
    int dim = 0;
    const auto full = [&](int d) {
        shape.push_back(x.shape[d]);
        strides.push_back(own[d]);
        maps.push_back(identityMap(x.shape[d]));
    };
    for (std::size_t s = 0; s < begin.size(); ++s) {
        const std::int64_t bit = std::int64_t(1) << s;
        if (newAxisMask & bit) {
            shape.push_back(1), strides.push_back(0), maps.push_back({0});
            continue;
        }
        if (dim >= x.rank()) throw ModelError(QStringLiteral("slice has more entries than the input has dimensions"));
        const std::int64_t n = x.shape[dim];
        if (step[s] == 0) throw ModelError(QStringLiteral("slice stride is 0"));
        if (shrinkMask & bit) {
            const std::int64_t i = begin[s] < 0 ? begin[s] + n : begin[s];
            if (i < 0 || i >= n) throw ModelError(QStringLiteral("slice index %1 is outside dimension %2").arg(begin[s]).arg(n));
            fixedOffset += i * own[dim];
            ++dim;
            continue;
        }
        const std::int64_t st = step[s];
        std::int64_t b = begin[s], e = end[s];
        if (b < 0) b += n;
        if (e < 0) e += n;
        if (st > 0) {
            b = (beginMask & bit) ? 0 : std::clamp<std::int64_t>(b, 0, n);
            e = (endMask & bit) ? n : std::clamp<std::int64_t>(e, 0, n);
        } else {
            b = (beginMask & bit) ? n - 1 : std::clamp<std::int64_t>(b, -1, n - 1);
            e = (endMask & bit) ? -1 : std::clamp<std::int64_t>(e, -1, n - 1);
        }
        const std::int64_t length = st > 0 ? std::max<std::int64_t>(0, (e - b + st - 1) / st)
                                           : std::max<std::int64_t>(0, (b - e - st - 1) / -st);
        std::vector<std::int64_t> map(static_cast<std::size_t>(length));
        for (std::int64_t i = 0; i < length; ++i) map[i] = b + i * st;
        shape.push_back(length), strides.push_back(own[dim]), maps.push_back(std::move(map));
        ++dim;
    }
    for (; dim < x.rank(); ++dim) full(dim);

    // The shrunk dimensions' fixed offset is folded in by viewing the source from there.
    return gatherTensor(x, shape, strides, maps, fixedOffset);
}

}  // namespace kiv::ml
