/*
 * Makes tensors and reuses the memory of their float values. floatBuffer takes storage from a
 * per-thread pool or allocates it, ofFloats wraps it in a shared pointer, and the last owner's
 * release hands it to the pool of the thread that releases it. Integer values bypass the pool.
 */
#include "ml/tensor.h"

#include <algorithm>
#include <limits>

namespace kiv::ml {
namespace {

// Released float storage of this thread, up to a bound.
struct BufferPool {
    std::vector<FloatStorage> free;
    // The summed capacity, not size, of everything in free; recycle adds to it and floatBuffer
    // subtracts.
    std::size_t bytes = 0;
    // Tensors may outlive the pool at thread exit. The flag has no destructor, so it can still be
    // read then and keeps them away from the destroyed pool.
    ~BufferPool() { gone = true; }
    static inline thread_local bool gone = false;
};

// 16 MiB for each thread, or 4194304 floats.
constexpr std::size_t poolBytes = std::size_t(16) << 20;

BufferPool& pool() {
    thread_local BufferPool buffers;
    return buffers;
}

void recycle(FloatStorage&& values) {
    if (BufferPool::gone) return;
    BufferPool& buffers = pool();
    const std::size_t bytes = values.capacity() * sizeof(float);
    // On this return nothing has been moved, so the caller's storage is freed as usual.
    if (bytes == 0 || buffers.bytes + bytes > poolBytes) return;
    buffers.bytes += bytes;
    buffers.free.push_back(std::move(values));
}

struct Recycler {
    void operator()(FloatStorage* values) const {
        std::unique_ptr<FloatStorage> owned(values);
        recycle(std::move(*owned));
    }
};

// Sanitized builds hand out NaN where other builds hand out whatever the memory held, so that a kernel
// reading a value of its output before writing it shows in its results.
FloatStorage poisoned(FloatStorage values) {
#if defined(__SANITIZE_ADDRESS__)
    std::fill(values.begin(), values.end(), std::numeric_limits<float>::quiet_NaN());
#endif
    return values;
}

}  // namespace

FloatStorage floatBuffer(std::size_t n) {
    if (!BufferPool::gone) {
        BufferPool& buffers = pool();
        // The smallest that holds n values.
        auto best = buffers.free.end();
        // With capacities 100, 400 and 1000 free, a request for 300 takes the 400.
        for (auto it = buffers.free.begin(); it != buffers.free.end(); ++it)
            if (it->capacity() >= n && (best == buffers.free.end() || it->capacity() < best->capacity())) best = it;
        if (best != buffers.free.end()) {
            FloatStorage values = std::move(*best);
            buffers.free.erase(best);
            buffers.bytes -= values.capacity() * sizeof(float);
            // The capacity suffices, so this neither reallocates nor clears.
            values.resize(n);
            return poisoned(std::move(values));
        }
    }
    return poisoned(FloatStorage(n));
}

// An empty shape, a scalar, counts 1; any zero dimension gives 0.
std::int64_t elementCount(const Shape& shape) {
    std::int64_t count = 1;
    for (const std::int64_t d : shape) count *= d;
    return count;
}

Tensor Tensor::ofFloats(Shape shape, FloatStorage values) {
    // The deleter gets a non-const pointer, which lets it move the values out. If the shared
    // pointer's own allocation throws, it still runs the deleter.
    std::shared_ptr<const FloatStorage> storage(std::make_unique<FloatStorage>(std::move(values)).release(), Recycler{});
    return {DType::float32, std::move(shape), std::move(storage), {}};
}

Tensor Tensor::copyOfFloats(Shape shape, const std::vector<float>& values) {
    FloatStorage copy = floatBuffer(values.size());
    std::copy(values.begin(), values.end(), copy.begin());
    return ofFloats(std::move(shape), std::move(copy));
}

Tensor Tensor::ofInts(Shape shape, std::vector<std::int32_t> values) {
    return {DType::int32, std::move(shape), {}, std::make_shared<const std::vector<std::int32_t>>(std::move(values))};
}

// Storage and offset stay shared. The new shape must have the same element count, since count()
// follows the shape alone.
Tensor Tensor::reshaped(Shape newShape) const {
    Tensor copy = *this;
    copy.shape = std::move(newShape);
    return copy;
}

}  // namespace kiv::ml
