// Operations that move elements without arithmetic: shapes, reshapes, transposes, pads, slices and
// joins. They work on float32 and int32 alike, since shape chains run through some of them.
#include "ml/interleave.h"
#include "ml/model_error.h"
#include "ml/op_kernels.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace kiv::ml {
namespace {

// Output element at index (i0, i1, ...) comes from the source offset sum of maps[d](i_d) * strides[d],
// or is zero where a map says so. Each dimension's map is a few runs (a slice or transpose is one, a
// pad three, a mirror pad up to three stepping both ways), so that no op builds or reads a table as long
// as its dimension. Covers transposes, slices and both kinds of padding.
struct Run {
    std::int64_t count;
    std::int64_t from;  // source index of the run's first element; unused for zeros
    // Source indices between neighbouring elements: 1 walks forwards, -1 backwards as in a
    // mirrored edge, and a slice puts its own stride here.
    std::int64_t step;
    bool zeros = false;
};
using Map = std::vector<Run>;

// For a map built here this equals the size of the output dimension it describes.
std::int64_t lengthOf(const Map& map) {
    std::int64_t n = 0;
    for (const Run& run : map) n += run.count;
    return n;
}

// The map's source index for each element, -1 for zeros.
std::vector<std::int64_t> expanded(const Map& map) {
    std::vector<std::int64_t> out;
    out.reserve(std::size_t(lengthOf(map)));
    for (const Run& run : map)
        for (std::int64_t i = 0; i < run.count; ++i) out.push_back(run.zeros ? -1 : run.from + i * run.step);
    return out;
}

// Floats go into the storage Tensor::ofFloats takes, everything else into a plain vector.
template <typename T>
using StorageOf = std::conditional_t<std::is_same_v<T, float>, FloatStorage, std::vector<T>>;

template <typename T>
StorageOf<T> buffer(std::size_t n) {
    // The vector comes back zeroed. The code here does not count on that for floatBuffer: each
    // caller writes every element, zeros included.
    if constexpr (std::is_same_v<T, float>) return floatBuffer(n);
    else return std::vector<T>(n);
}

// Where every map is one run (transposes and slices), an element's source offset is a sum of steps,
// kept up to date by a counter per dimension. A dimension whose step spans the whole of the next one
// walks on where that one ends: the two are walked as one longer run (a channel slice of every column,
// say, is one copy per row).
template <typename T>
void gatherEvenly(const T* src, const Shape& shape, const Shape& strides, const std::vector<Map>& maps, StorageOf<T>& out) {
    // Offset of the first output element. A reversed slice starts at a high index and walks down
    // from there through negative steps.
    std::int64_t base = 0;
    Shape sizes, steps;
    for (std::size_t d = 0; d < shape.size(); ++d) {
        const Run& run = maps[d].front();
        base += run.from * strides[d];
        const std::int64_t step = run.step * strides[d];
        // Merging example: a whole [2, 3, 4] has strides 12, 4, 1. The second dimension spans 4 *
        // 3 = 12, the step before it, so the two become 6 steps of 4; the third spans 1 * 4 = 4,
        // so all become one run of 24. Transposing [2, 3] gives steps 1 and 3, where 3 * 2 is not
        // 1, and both dimensions stay.
        if (!steps.empty() && steps.back() == step * shape[d]) {
            sizes.back() *= shape[d];
            steps.back() = step;
        } else {
            sizes.push_back(shape[d]);
            steps.push_back(step);
        }
    }
    const int rank = int(sizes.size());
    // There is at least one dimension here, since gather deals with rank 0 and with empty outputs
    // before it calls this.
    const std::int64_t innerCount = sizes.back(), innerStep = steps.back();
    std::vector<std::int64_t> index(std::size_t(rank), 0);
    T* to = out.data();
    while (true) {
        const T* from = src + base;
        // Short runs copy faster in line than through memmove.
        if (innerStep == 1 && innerCount > 64) {
            std::copy_n(from, innerCount, to);
        } else if (innerStep == 1) {
            for (std::int64_t k = 0; k < innerCount; ++k) to[k] = from[k];
        } else {
            for (std::int64_t k = 0; k < innerCount; ++k) to[k] = from[k * innerStep];
        }
        to += innerCount;
        int d = rank - 2;
        // Counts like an odometer, the last outer dimension fastest. With size 3 and step 4, base
        // goes up by 4, 8 and then 12; at 12 the index has reached 3, so the 12 is taken back and
        // the next dimension out moves on.
        for (; d >= 0; --d) {
            base += steps[std::size_t(d)];
            if (++index[std::size_t(d)] < sizes[std::size_t(d)]) break;
            base -= steps[std::size_t(d)] * sizes[std::size_t(d)];
            index[std::size_t(d)] = 0;
        }
        // Every outer dimension has wrapped round. With a single merged run d starts at -1, so one
        // pass is the whole job.
        if (d < 0) return;
    }
}

// One output row along the inner map, from the source row at base.
template <typename T>
void gatherRow(const T* src, std::int64_t base, std::int64_t stride, const Map& inner, T* to) {
    // The runs place exactly one output row between them. A row a b c padded by 1 and 2 has runs
    // of 1 zero, 3 values and 2 zeros, and comes out as 0 a b c 0 0.
    for (const Run& run : inner) {
        if (run.zeros) {
            std::fill_n(to, run.count, T{});
        } else {
            // base covers the outer dimensions alone; the inner map's own start is added here, run
            // by run.
            const T* from = src + base + run.from * stride;
            const std::int64_t step = run.step * stride;
            if (step == 1) std::copy_n(from, run.count, to);
            else
                for (std::int64_t k = 0; k < run.count; ++k) to[k] = from[k * step];
        }
        to += run.count;
    }
}

// shape is the output's, while strides are the source's, listed in the output's order of
// dimensions. That pairing is what lets one routine serve transposes, slices and pads.
template <typename T>
StorageOf<T> gather(const T* src, const Shape& shape, const Shape& strides, const std::vector<Map>& maps) {
    StorageOf<T> out = buffer<T>(std::size_t(elementCount(shape)));
    // This return has to come first: an empty dimension may have a map without runs, and src may
    // have nothing to read. Past this point each map holds at least one run.
    if (out.empty()) return out;
    const int rank = int(shape.size());
    // gatherTensor drops dimensions of size one, so a value whose sizes are all one arrives here
    // as a single element, with src already pointing at it.
    if (rank == 0) {
        out[0] = src[0];
        return out;
    }
    // A lone run of zeros is excluded because gatherEvenly reads the source for every element.
    if (std::all_of(maps.begin(), maps.end(), [](const Map& map) { return map.size() == 1 && !map.front().zeros; })) {
        gatherEvenly(src, shape, strides, maps, out);
        return out;
    }
    // The outer dimensions are looked up at random by index, once per row, so their maps are
    // spelled out; the innermost map stays as runs, which gatherRow can copy in blocks.
    std::vector<std::vector<std::int64_t>> outer;
    for (int d = 0; d < rank - 1; ++d) outer.push_back(expanded(maps[std::size_t(d)]));
    std::vector<std::int64_t> index(std::size_t(rank), 0);
    const std::int64_t innerCount = shape[rank - 1];
    std::size_t o = 0;
    while (true) {
        std::int64_t base = 0;
        bool zero = false;
        for (int d = 0; d < rank - 1; ++d) {
            const std::int64_t m = outer[std::size_t(d)][std::size_t(index[d])];
            // A -1 also spoils base, which does no harm: base goes unused once zero is set.
            if (m < 0) zero = true;
            base += m * strides[d];
        }
        // One padded outer index is enough to make the whole row zeros, whatever the inner map
        // says.
        if (zero) std::fill_n(out.begin() + std::ptrdiff_t(o), innerCount, T{});
        else gatherRow(src, base, strides[rank - 1], maps[std::size_t(rank - 1)], out.data() + o);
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
Tensor gatherTensor(const Tensor& x, const Shape& shape, const Shape& strides, const std::vector<Map>& maps, std::int64_t offset = 0) {
    // Dropping these dimensions leaves fewer for gather to count through and more chances for
    // gatherEvenly to merge neighbours. The result still gets the full shape, ones included.
    Shape keptShape, keptStrides;
    std::vector<Map> keptMaps;
    std::int64_t start = offset;
    bool zero = false;
    for (std::size_t d = 0; d < shape.size(); ++d) {
        if (shape[d] == 1) {
            // A dimension of size one has exactly one run, because append leaves empty ones out.
            // Its run is zeros when an empty dimension is padded by one, for example.
            const Run& run = maps[d].front();
            if (run.zeros) zero = true;
            else start += run.from * strides[d];
            continue;
        }
        keptShape.push_back(shape[d]), keptStrides.push_back(strides[d]), keptMaps.push_back(maps[d]);
    }
    // The single index of that dimension applies to every element, so the whole result is zeros
    // and the source is not read. The int32 vector below is zeroed by its constructor, the float
    // buffer by the fill.
    if (zero) {
        if (x.dtype == DType::float32) {
            FloatStorage values = floatBuffer(std::size_t(elementCount(shape)));
            std::fill(values.begin(), values.end(), 0.0f);
            return Tensor::ofFloats(shape, std::move(values));
        }
        return Tensor::ofInts(shape, std::vector<std::int32_t>(std::size_t(elementCount(shape))));
    }
    if (x.dtype == DType::float32) return Tensor::ofFloats(shape, gather(x.f() + start, keptShape, keptStrides, keptMaps));
    return Tensor::ofInts(shape, gather(x.i() + start, keptShape, keptStrides, keptMaps));
}

// Unlike a map built by append, this one has a run even for n = 0; the output is empty then and
// gather returns before using it.
Map identityMap(std::int64_t n) { return {Run{n, 0, 1}}; }

// Runs of zero length are left out: a map holds only runs that place elements.
void append(Map& map, Run run) {
    // It also means that a dimension padded by nothing ends up with one run, so a pad that adds
    // nothing goes through gatherEvenly.
    if (run.count > 0) map.push_back(run);
}

// Rows of paddings [rank, 2] as (before, after) pairs.
std::vector<std::pair<std::int64_t, std::int64_t>> paddingPairs(const Tensor& paddings, int rank) {
    const auto values = integerValues(paddings, "paddings");
    // This check has to precede the loop, which takes two values per dimension by position.
    if (paddings.shape != Shape{rank, 2}) throw ModelError(QStringLiteral("paddings must have shape [%1, 2]").arg(rank));
    std::vector<std::pair<std::int64_t, std::int64_t>> pairs;
    for (int d = 0; d < rank; ++d) {
        if (values[2 * d] < 0 || values[2 * d + 1] < 0) throw ModelError(QStringLiteral("negative padding"));
        pairs.emplace_back(values[2 * d], values[2 * d + 1]);
    }
    return pairs;
}

// Copies each part into its columns of the output row by row. axis must already be normalised, and
// parts must not be empty, as the first part sets the type, the rank and the other dimensions.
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
    // Everything before the axis counts as rows, everything after it as one block. Joining [2, 3,
    // 4] and [2, 5, 4] along axis 1 gives outer 2 and inner 4, so a row of 32 elements takes 12
    // from the first part and 20 from the second, starting at 0 and 12.
    std::int64_t outer = 1, inner = 1;
    for (int d = 0; d < axis; ++d) outer *= shape[d];
    for (int d = int(axis) + 1; d < first.rank(); ++d) inner *= shape[d];
    const std::size_t bytes = first.dtype == DType::float32 ? sizeof(float) : sizeof(std::int32_t);
    FloatStorage floats;
    std::vector<std::int32_t> ints;
    // Points into floats or ints, whichever was sized for the type; the other stays empty.
    std::byte* out;
    if (first.dtype == DType::float32) floats = floatBuffer(std::size_t(elementCount(shape))), out = reinterpret_cast<std::byte*>(floats.data());
    else ints.resize(std::size_t(elementCount(shape))), out = reinterpret_cast<std::byte*>(ints.data());
    const std::int64_t row = shape[axis] * inner;
    // Short pieces (a channel or two each) are copied in place, element by element (both types are four
    // bytes), all pieces of one row after another so that each row is written once: a call per piece
    // costs more.
    static_assert(sizeof(float) == sizeof(std::uint32_t) && sizeof(std::int32_t) == sizeof(std::uint32_t));
    // at is where the piece starts within an output row and chunk how many elements it adds to
    // each row.
    struct Piece {
        const std::uint32_t* from;
        std::int64_t at, chunk;
    };
    std::vector<Piece> shortPieces;
    std::int64_t at = 0;
    for (const Tensor* part : parts) {
        const std::int64_t chunk = part->shape[axis] * inner;
        const std::byte* src = part->dtype == DType::float32 ? reinterpret_cast<const std::byte*>(part->f())
                                                             : reinterpret_cast<const std::byte*>(part->i());
        // 64 bytes are 16 elements. A part this long is copied at once, down all its rows, before
        // any short piece is written.
        if (chunk * std::int64_t(bytes) >= 64) {
            for (std::int64_t o = 0; o < outer; ++o)
                std::memcpy(out + (o * row + at) * bytes, src + o * chunk * bytes, std::size_t(chunk) * bytes);
        } else if (chunk > 0) {
            shortPieces.push_back({reinterpret_cast<const std::uint32_t*>(src), at, chunk});
        }
        // Moves on for long and short parts alike, so the order of the parts holds although the
        // short ones are written later.
        at += chunk;
    }
    auto* to = reinterpret_cast<std::uint32_t*>(out);
    // Eight non-empty pieces in a row of eight elements must be one element each, which is the
    // layout interleaveEight writes.
    if (row == 8 && shortPieces.size() == 8) {
        std::array<const std::uint32_t*, 8> runs{};
        bool inOrder = true;
        for (std::size_t p = 0; p < 8; ++p) inOrder = inOrder && shortPieces[p].at == std::int64_t(p), runs[p] = shortPieces[p].from;
        // Clearing the list marks the work as done and skips the loop below. When interleaveEight
        // returns false it has written nothing, so the pieces stay and are copied there.
        if (inOrder && interleaveEight(runs.data(), outer, to)) shortPieces.clear();
    }
    // With one element per row the piece's index is simply the row number, which spares the inner
    // loop.
    const bool single = std::all_of(shortPieces.begin(), shortPieces.end(), [](const Piece& p) { return p.chunk == 1; });
    for (std::int64_t o = 0; !shortPieces.empty() && o < outer; ++o) {
        std::uint32_t* line = to + o * row;
        if (single)
            for (const Piece& piece : shortPieces) line[piece.at] = piece.from[o];
        else
            for (const Piece& piece : shortPieces)
                for (std::int64_t k = 0; k < piece.chunk; ++k) line[piece.at + k] = piece.from[o * piece.chunk + k];
    }
    if (first.dtype == DType::float32) return Tensor::ofFloats(shape, std::move(floats));
    return Tensor::ofInts(shape, std::move(ints));
}

}  // namespace

// The result is one-dimensional with an int32 per dimension: a [1, 72, 8] input gives the three
// values 1, 72, 8, whatever the input's own type.
Tensor runShape(const OpCall& call) {
    const Shape& shape = call.input(0).shape;
    return Tensor::ofInts({std::int64_t(shape.size())}, std::vector<std::int32_t>(shape.begin(), shape.end()));
}

// Elements keep their row-major order, so nothing is moved: the work is to settle the one open
// dimension and check the count.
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
    // Twelve elements to [3, -1] have known = 3 and give 4. Where the division is not exact, or
    // known is 0, the -1 stays in place and the decision is left to the count check that follows.
    if (unknown >= 0 && known > 0 && x.count() % known == 0) shape[unknown] = x.count() / known;
    if (elementCount(shape) != x.count())
        throw ModelError(QStringLiteral("cannot reshape %1 elements to %2").arg(x.count()).arg(elementCount(shape)));
    return x.reshaped(shape);
}

Tensor runExpandDims(const OpCall& call) {
    const Tensor& x = call.input(0);
    const auto dims = integerValues(call.input(1), "dim");
    if (dims.size() != 1) throw ModelError(QStringLiteral("dim must hold one value"));
    // The range is rank + 1 because the new axis may also stand after the last: a rank 2 input has
    // places 0, 1 and 2.
    const std::int64_t axis = normalisedAxis(dims[0], x.rank() + 1, "dim");
    Shape shape = x.shape;
    shape.insert(shape.begin() + axis, 1);
    return x.reshaped(shape);
}

Tensor runSqueeze(const OpCall& call) {
    const Tensor& x = call.input(0);
    const auto listed = call.node.has("squeeze_dims") ? call.node.integers("squeeze_dims") : std::vector<std::int64_t>{};
    // Marked by axis rather than erased one at a time, so that listed axes keep their meaning and
    // an axis listed twice is dropped once.
    std::vector<bool> drop(std::size_t(x.rank()), false);
    for (const std::int64_t d : listed) {
        const std::int64_t axis = normalisedAxis(d, x.rank(), "squeeze dimension");
        if (x.shape[axis] != 1) throw ModelError(QStringLiteral("cannot squeeze dimension %1 of size %2").arg(d).arg(x.shape[axis]));
        drop[axis] = true;
    }
    Shape shape;
    // Without a list every dimension of size one goes; with one, just those listed, and other ones
    // stay.
    for (int d = 0; d < x.rank(); ++d)
        if (!(listed.empty() ? x.shape[d] == 1 : drop[d])) shape.push_back(x.shape[d]);
    return x.reshaped(shape);
}

// Transposes by reordering the source strides and leaving the walk to gatherTensor. For [2, 3]
// with strides 3, 1 and perm 1, 0 the output is [3, 2] with strides 1, 3, so it reads source
// elements 0, 3, 1, 4, 2, 5.
Tensor runTranspose(const OpCall& call) {
    const Tensor& x = call.input(0);
    const auto perm = integerValues(call.input(1), "perm");
    if (int(perm.size()) != x.rank()) throw ModelError(QStringLiteral("perm has %1 entries for rank %2").arg(perm.size()).arg(x.rank()));
    const Shape own = rowMajorStrides(x.shape);
    Shape shape, strides;
    std::vector<bool> seen(perm.size(), false);
    std::vector<Map> maps;
    for (const std::int64_t p : perm) {
        const std::int64_t axis = normalisedAxis(p, x.rank(), "perm entry");
        // With as many entries as dimensions and no repeats, perm names each axis exactly once, so
        // every source element is placed once.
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
    std::vector<Map> maps;
    for (int d = 0; d < x.rank(); ++d) {
        const auto [before, after] = pairs[d];
        shape.push_back(x.shape[d] + before + after);
        Map map;
        // A dimension of 3 padded by (1, 2) becomes runs of 1, 3 and 2, six elements in all. The
        // strides passed on are still those of the unpadded source.
        append(map, {before, 0, 0, true});
        append(map, {x.shape[d], 0, 1});
        append(map, {after, 0, 0, true});
        maps.push_back(std::move(map));
    }
    return gatherTensor(x, shape, rowMajorStrides(x.shape), maps);
}

Tensor runMirrorPad(const OpCall& call) {
    const Tensor& x = call.input(0);
    const auto pairs = paddingPairs(call.input(1), x.rank());
    const std::string mode = call.node.text("mode");
    if (mode != "REFLECT" && mode != "SYMMETRIC") throw ModelError(QStringLiteral("unknown mirror mode %1").arg(QString::fromStdString(mode)));
    // REFLECT leaves the edge element out of the mirror image, SYMMETRIC repeats it.
    const std::int64_t edge = mode == "REFLECT" ? 1 : 0;
    Shape shape;
    std::vector<Map> maps;
    for (int d = 0; d < x.rank(); ++d) {
        const auto [before, after] = pairs[d];
        const std::int64_t n = x.shape[d];
        // The mirror image can use each element once at most: a dimension of 3 allows 2 on either
        // side for REFLECT and 3 for SYMMETRIC. More would start a run outside the source.
        if (before > n - edge || after > n - edge)
            throw ModelError(QStringLiteral("mirror padding %1 is larger than dimension %2 allows").arg(std::max(before, after)).arg(n));
        shape.push_back(n + before + after);
        // Element before - 1 - i mirrors element i + edge; element before + n + i mirrors n - 1 - edge - i.
        Map map;
        // For a b c with before = 2, REFLECT starts at index 2 and gives c b ahead of a b c;
        // SYMMETRIC starts at 1 and gives b a.
        append(map, {before, before - 1 + edge, -1});
        append(map, {n, 0, 1});
        append(map, {after, n - 1 - edge, -1});
        maps.push_back(std::move(map));
    }
    return gatherTensor(x, shape, rowMajorStrides(x.shape), maps);
}

Tensor runConcat(const OpCall& call) {
    // The last input is the axis, and the ones before it are the values to join.
    const std::size_t n = call.inputs.size() - 1;
    const auto axes = integerValues(call.input(n), "axis");
    if (axes.size() != 1) throw ModelError(QStringLiteral("axis must hold one value"));
    std::vector<const Tensor*> parts(call.inputs.begin(), call.inputs.begin() + std::ptrdiff_t(n));
    return join(parts, normalisedAxis(axes[0], parts.front()->rank(), "axis"));
}

// Gives each part a new dimension of size one at axis and joins along it: three values of shape
// [4] packed at axis 1 become [4, 1] each and [4, 3] together. Differences in type or size are
// caught by join.
Tensor runPack(const OpCall& call) {
    const int rank = call.input(0).rank();
    const std::int64_t axis = normalisedAxis(call.node.integer("axis", 0), rank + 1, "axis");
    std::vector<Tensor> expanded;
    for (const Tensor* part : call.inputs) {
        Shape shape = part->shape;
        shape.insert(shape.begin() + axis, 1);
        expanded.push_back(part->reshaped(shape));
    }
    // The pointers are taken once expanded is complete, since growing the vector could move the
    // tensors they point to.
    std::vector<const Tensor*> parts;
    for (const Tensor& t : expanded) parts.push_back(&t);
    return join(parts, axis);
}

// Turns each slice entry into one output dimension, a new axis or a fixed index, then gathers
// everything in one pass.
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
    std::vector<Map> maps;
    std::int64_t fixedOffset = 0;
    // The source dimension being sliced. It falls behind the entry number s by one for each new
    // axis, which uses up no source dimension.
    int dim = 0;
    const auto full = [&](int d) {
        shape.push_back(x.shape[d]);
        strides.push_back(own[d]);
        maps.push_back(identityMap(x.shape[d]));
    };
    for (std::size_t s = 0; s < begin.size(); ++s) {
        const std::int64_t bit = std::int64_t(1) << s;
        // Tested before the shrink bit, so an entry with both becomes a new axis. Its begin, end
        // and stride are ignored, and stride 0 keeps it from moving the source position.
        if (newAxisMask & bit) {
            shape.push_back(1), strides.push_back(0), maps.push_back(identityMap(1));
            continue;
        }
        if (dim >= x.rank()) throw ModelError(QStringLiteral("slice has more entries than the input has dimensions"));
        const std::int64_t n = x.shape[dim];
        if (step[s] == 0) throw ModelError(QStringLiteral("slice stride is 0"));
        if (shrinkMask & bit) {
            const std::int64_t i = begin[s] < 0 ? begin[s] + n : begin[s];
            if (i < 0 || i >= n) throw ModelError(QStringLiteral("slice index %1 is outside dimension %2").arg(begin[s]).arg(n));
            // A shrunk dimension disappears from the output and survives as a constant offset.
            // Index -1 of a dimension of 5 adds 4 times its stride.
            fixedOffset += i * own[dim];
            ++dim;
            continue;
        }
        const std::int64_t st = step[s];
        std::int64_t b = begin[s], e = end[s];
        // Negative positions count from the end. This comes before the clamping, which then pulls
        // what is still out of range to the nearest limit instead of failing, unlike a shrunk
        // index.
        if (b < 0) b += n;
        if (e < 0) e += n;
        if (st > 0) {
            b = (beginMask & bit) ? 0 : std::clamp<std::int64_t>(b, 0, n);
            e = (endMask & bit) ? n : std::clamp<std::int64_t>(e, 0, n);
        } else {
            // Going backwards, the end is exclusive on the low side, so -1 here means just before
            // element 0. A given end of -1 has already become n - 1 above; the mask, or an end
            // below -n, is what lets the walk include element 0.
            b = (beginMask & bit) ? n - 1 : std::clamp<std::int64_t>(b, -1, n - 1);
            e = (endMask & bit) ? -1 : std::clamp<std::int64_t>(e, -1, n - 1);
        }
        // Both forms round up. Elements 1 to 5 by 2 give (5 - 1 + 1) / 2 = 2, indices 1 and 3;
        // from 4 down to -1 by -2 gives (4 + 1 + 2 - 1) / 2 = 3, indices 4, 2 and 0. A range that
        // runs against its stride gives 0.
        const std::int64_t length = st > 0 ? std::max<std::int64_t>(0, (e - b + st - 1) / st)
                                           : std::max<std::int64_t>(0, (b - e - st - 1) / -st);
        Map map;
        append(map, {length, b, st});
        shape.push_back(length), strides.push_back(own[dim]), maps.push_back(std::move(map));
        ++dim;
    }
    // Dimensions without an entry are taken whole.
    for (; dim < x.rank(); ++dim) full(dim);

    // The shrunk dimensions' fixed offset is folded in by viewing the source from there.
    return gatherTensor(x, shape, strides, maps, fixedOffset);
}

}  // namespace kiv::ml
