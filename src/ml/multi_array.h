#pragma once

#include "ml/uninitialised_allocator.h"

#include <cstdint>
#include <span>
#include <variant>
#include <vector>

namespace kiv::ml {

enum class MultiArrayDataType { float32, float64, int32 };

// A dense n-dimensional array of numbers with its shape and strides (in elements), the form in which
// models take and give their features. A new array is zero-filled with row-major strides, unless made
// uninitialised for a maker that writes every element before anything reads one.
class MultiArray final {
public:
    struct Uninitialised {};
    // Throws ModelError for a negative dimension or an element count that does not fit in memory.
    MultiArray(std::vector<std::int64_t> shape, MultiArrayDataType dataType);
    MultiArray(std::vector<std::int64_t> shape, MultiArrayDataType dataType, Uninitialised);
    // Strides of one's own choice (non-negative); the storage holds the largest offset they reach.
    MultiArray(std::vector<std::int64_t> shape, MultiArrayDataType dataType, std::vector<std::int64_t> strides);

    const std::vector<std::int64_t>& shape() const { return shape_; }
    const std::vector<std::int64_t>& strides() const { return strides_; }
    MultiArrayDataType dataType() const { return dataType_; }
    std::int64_t count() const;  // elements the shape spans

    // The storage when it has that type, else null; offsets follow strides().
    float* float32Data();
    const float* float32Data() const;
    double* float64Data();
    const double* float64Data() const;
    std::int32_t* int32Data();
    const std::int32_t* int32Data() const;
    std::size_t storageCount() const;

    // The element at an index of every dimension, as a number; throws ModelError out of bounds.
    double value(std::span<const std::int64_t> index) const;
    void setValue(std::span<const std::int64_t> index, double value);

private:
    std::size_t offsetOf(std::span<const std::int64_t> index) const;

    std::vector<std::int64_t> shape_;
    std::vector<std::int64_t> strides_;
    MultiArrayDataType dataType_;
    template <typename T>
    using Values = std::vector<T, UninitialisedAllocator<T>>;

    MultiArray(std::vector<std::int64_t> shape, MultiArrayDataType dataType, std::vector<std::int64_t> strides, bool cleared);

    std::variant<Values<float>, Values<double>, Values<std::int32_t>> storage_;
};

}  // namespace kiv::ml
