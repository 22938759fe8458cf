/*
 * Lays out an n-dimensional array in one flat block and finds its elements through strides. The
 * public constructors all delegate to a private one, which checks shape and strides and sizes the
 * block to the furthest offset they reach. Later access relies on that: an index within the shape
 * leads to an offset within the block. The block is a variant whose active type matches the data
 * type, so typed pointers are null for the other types, while value() and setValue() work with
 * whichever is active.
 */
#include "ml/multi_array.h"

#include "ml/model_error.h"

#include <QString>

#include <limits>
#include <type_traits>

namespace kiv::ml {
namespace {

// Counts and offsets up to this limit, 2^40, fit easily in 64 bits, even once multiplied by an
// element's size in bytes.
constexpr std::int64_t maxElements = std::int64_t(1) << 40;

std::int64_t checkedCount(const std::vector<std::int64_t>& shape) {
    std::int64_t count = 1;
    for (const std::int64_t d : shape) {
        if (d < 0) throw ModelError(QStringLiteral("multi-array dimension %1 is negative").arg(d));
        // Dividing the limit tests the product before it is formed, so it cannot overflow: for
        // [2^20, 2^21] the count 2^20 exceeds 2^40 / 2^21 = 2^19 and this throws. A zero dimension
        // makes the count 0, and any size after it passes. An empty shape counts as 1.
        if (d != 0 && count > maxElements / d)
            throw ModelError(QStringLiteral("multi-array of %1 dimensions is too large").arg(shape.size()));
        count *= d;
    }
    return count;
}

// Works from the last dimension back: [2, 3, 4] gives [12, 4, 1]. A zero size counts as 1, so
// strides stay positive: [2, 0, 4] gives [4, 4, 1].
std::vector<std::int64_t> rowMajorStrides(const std::vector<std::int64_t>& shape) {
    std::vector<std::int64_t> strides(shape.size(), 1);
    for (std::size_t i = shape.size(); i-- > 1;) strides[i - 1] = strides[i] * std::max<std::int64_t>(shape[i], 1);
    return strides;
}

template <typename T>
T* dataIf(auto& storage) {
    // T may be const to match a const array, but the variant's vectors hold plain types, so const
    // is dropped for the lookup.
    auto* values = std::get_if<std::vector<std::remove_const_t<T>, UninitialisedAllocator<std::remove_const_t<T>>>>(&storage);
    return values ? values->data() : nullptr;
}

}  // namespace

// The shape is copied, not moved, because rowMajorStrides reads it in the same argument list and
// the order of evaluation is not fixed.
MultiArray::MultiArray(std::vector<std::int64_t> shape, MultiArrayDataType dataType)
    : MultiArray(shape, dataType, rowMajorStrides(shape), true) {}

MultiArray::MultiArray(std::vector<std::int64_t> shape, MultiArrayDataType dataType, Uninitialised)
    : MultiArray(shape, dataType, rowMajorStrides(shape), false) {}

MultiArray::MultiArray(std::vector<std::int64_t> shape, MultiArrayDataType dataType, std::vector<std::int64_t> strides)
    : MultiArray(std::move(shape), dataType, std::move(strides), true) {}

MultiArray::MultiArray(std::vector<std::int64_t> shape, MultiArrayDataType dataType, std::vector<std::int64_t> strides, bool cleared)
    : shape_(std::move(shape)), strides_(std::move(strides)), dataType_(dataType) {
    if (strides_.size() != shape_.size())
        throw ModelError(QStringLiteral("multi-array has %1 strides for %2 dimensions").arg(strides_.size()).arg(shape_.size()));
    const std::int64_t count = checkedCount(shape_);
    // One more than the largest offset: shape [2, 3] with strides [4, 1] needs 1 + 1*4 + 2*1 = 7.
    // A stride of 0 adds nothing, so its dimension repeats the same elements. An array without
    // elements gets no storage, and its strides' values go unchecked.
    std::int64_t storage = count == 0 ? 0 : 1;
    for (std::size_t i = 0; i < shape_.size() && count > 0; ++i) {
        if (strides_[i] < 0) throw ModelError(QStringLiteral("multi-array stride %1 is negative").arg(strides_[i]));
        if (strides_[i] > 0 && shape_[i] - 1 > (maxElements - storage) / strides_[i])
            throw ModelError(QStringLiteral("multi-array strides reach too far"));
        storage += (shape_[i] - 1) * strides_[i];
    }
    // The argument serves only to name the element type.
    const auto values = [&]<typename T>(T) {
        if (cleared) return Values<T>(std::size_t(storage), T{});
#if defined(__SANITIZE_ADDRESS__)
        // As with tensors: a maker that leaves an element unwritten shows in sanitized builds.
        if constexpr (std::is_floating_point_v<T>) return Values<T>(std::size_t(storage), std::numeric_limits<T>::quiet_NaN());
#endif
        return Values<T>(std::size_t(storage));
    };
    // Sets the variant's active type to agree with dataType_; the typed accessors go by the
    // variant alone.
    switch (dataType_) {
    case MultiArrayDataType::float32: storage_ = values(float{}); break;
    case MultiArrayDataType::float64: storage_ = values(double{}); break;
    case MultiArrayDataType::int32: storage_ = values(std::int32_t{}); break;
    }
}

// Can differ from storageCount(): the strided example in the constructor has 6 elements in a
// storage of 7.
std::int64_t MultiArray::count() const { return checkedCount(shape_); }

float* MultiArray::float32Data() { return dataIf<float>(storage_); }
const float* MultiArray::float32Data() const { return dataIf<const float>(storage_); }
double* MultiArray::float64Data() { return dataIf<double>(storage_); }
const double* MultiArray::float64Data() const { return dataIf<const double>(storage_); }
std::int32_t* MultiArray::int32Data() { return dataIf<std::int32_t>(storage_); }
const std::int32_t* MultiArray::int32Data() const { return dataIf<const std::int32_t>(storage_); }

std::size_t MultiArray::storageCount() const {
    return std::visit([](const auto& values) { return values.size(); }, storage_);
}

std::size_t MultiArray::offsetOf(std::span<const std::int64_t> index) const {
    if (index.size() != shape_.size())
        throw ModelError(QStringLiteral("index of %1 dimensions into a multi-array of %2").arg(index.size()).arg(shape_.size()));
    std::int64_t offset = 0;
    for (std::size_t i = 0; i < index.size(); ++i) {
        // Each dimension is checked by itself, since a bad index can still land inside the
        // storage: with shape [2, 3] and strides [3, 1], index [0, 3] would give offset 3, which
        // is element [1, 0].
        if (index[i] < 0 || index[i] >= shape_[i])
            throw ModelError(QStringLiteral("index %1 is outside dimension %2 of size %3").arg(index[i]).arg(i).arg(shape_[i]));
        offset += index[i] * strides_[i];
    }
    return std::size_t(offset);
}

double MultiArray::value(std::span<const std::int64_t> index) const {
    const std::size_t offset = offsetOf(index);
    // A double holds every float and int32 exactly, so reading loses nothing.
    return std::visit([offset](const auto& values) { return double(values[offset]); }, storage_);
}

void MultiArray::setValue(std::span<const std::int64_t> index, double value) {
    const std::size_t offset = offsetOf(index);
    std::visit([offset, value](auto& values) {
        using T = typename std::remove_reference_t<decltype(values)>::value_type;
        // Storing may lose precision: float32 rounds and int32 drops the fraction, so 2.7 becomes
        // 2. For int32 the value must be within range and not NaN, as the cast is undefined
        // otherwise. Where a stride is 0, the write shows at every index sharing the offset.
        values[offset] = static_cast<T>(value);
    }, storage_);
}

}  // namespace kiv::ml
