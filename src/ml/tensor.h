#pragma once

#include <cstdint>
#include "ml/uninitialised_allocator.h"

#include <memory>
#include <vector>

namespace kiv::ml {

enum class DType { float32, int32 };

using Shape = std::vector<std::int64_t>;

std::int64_t elementCount(const Shape& shape);

// Float values whose new elements are not cleared: FloatStorage(n) holds n unspecified values,
// FloatStorage(n, 0.0f) n zeros.
using FloatStorage = std::vector<float, UninitialisedAllocator<float>>;

// Storage for n floats whose contents are unspecified, for a maker that writes every one: the storage
// of released tensors is reused by the next ones made on the same thread, so that a prediction neither
// faults in fresh pages nor clears what it is about to overwrite.
FloatStorage floatBuffer(std::size_t n);

// A value flowing along the graph: its values are never changed once made, so reshaping ops share the
// storage. Storage before a float value's offset is not the value's: a stream may write frames there that
// belong before it (see GraphStream).
struct Tensor {
    DType dtype = DType::float32;
    Shape shape;
    std::shared_ptr<const FloatStorage> floats;
    std::shared_ptr<const std::vector<std::int32_t>> ints;
    std::int64_t offset = 0;  // where the float values start in their storage: a view of frames shares another's

    std::int64_t count() const { return elementCount(shape); }
    const float* f() const { return floats->data() + offset; }
    const std::int32_t* i() const { return ints->data(); }
    int rank() const { return int(shape.size()); }

    static Tensor ofFloats(Shape shape, FloatStorage values);
    static Tensor copyOfFloats(Shape shape, const std::vector<float>& values);
    static Tensor ofInts(Shape shape, std::vector<std::int32_t> values);
    Tensor reshaped(Shape newShape) const;
};

}  // namespace kiv::ml
