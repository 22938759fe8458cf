#include "platform/ml/tensor.h"

namespace kiv::ml {

std::int64_t elementCount(const Shape& shape) {
    std::int64_t count = 1;
    for (const std::int64_t d : shape) count *= d;
    return count;
}

Tensor Tensor::ofFloats(Shape shape, std::vector<float> values) {
    return {DType::float32, std::move(shape), std::make_shared<const std::vector<float>>(std::move(values)), {}};
}

Tensor Tensor::ofInts(Shape shape, std::vector<std::int32_t> values) {
    return {DType::int32, std::move(shape), {}, std::make_shared<const std::vector<std::int32_t>>(std::move(values))};
}

Tensor Tensor::reshaped(Shape newShape) const {
    Tensor copy = *this;
    copy.shape = std::move(newShape);
    return copy;
}

}  // namespace kiv::ml
