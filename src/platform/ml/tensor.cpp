/*
 * Builds tensors around shared, constant storage and recycles float buffers within each thread. A
 * kernel takes a vector from floatBuffer, fills it and passes it to Tensor::ofFloats, which
 * attaches a deleter. When the last owner of that storage goes, the deleter offers the vector to
 * the pool of the thread it runs on, where a later floatBuffer call can pick it up. Integer
 * storage is not pooled.
 */
#include "platform/ml/tensor.h"

namespace kiv::ml {
namespace {

// Released float storage of this thread, up to a bound.
struct BufferPool {
    std::vector<std::vector<float>> free;
    std::size_t bytes = 0;
    ~BufferPool() { gone = true; }
    // Kept outside the pool object because it must stay readable after the pool's destructor has
    // run: a tensor released late in thread exit checks it and leaves the dead pool alone.
    static inline thread_local bool gone = false;
};

// 16 MiB per thread, room for 4,194,304 floats.
constexpr std::size_t poolBytes = std::size_t(16) << 20;

BufferPool& pool() {
    thread_local BufferPool buffers;
    return buffers;
}

void recycle(std::vector<float>&& values) {
    if (BufferPool::gone) return;
    BufferPool& buffers = pool();
    const std::size_t bytes = values.capacity() * sizeof(float);
    // Capacity is counted, not size, since that is the memory held. A buffer that doesn't fit is
    // not moved from, so the caller's vector frees it as usual.
    if (bytes == 0 || buffers.bytes + bytes > poolBytes) return;
    buffers.bytes += bytes;
    buffers.free.push_back(std::move(values));
}

struct Recycler {
    void operator()(std::vector<float>* values) const {
        // The vector object itself is deleted here in either case; only its heap memory can move
        // on to the pool.
        std::unique_ptr<std::vector<float>> owned(values);
        recycle(std::move(*owned));
    }
};

}  // namespace

// The contents are unspecified: a reused buffer keeps old values, so callers must write all n
// elements.
std::vector<float> floatBuffer(std::size_t n) {
    if (!BufferPool::gone) {
        BufferPool& buffers = pool();
        // The smallest that holds n values, among those whose size already reaches n where there are any:
        // growing a buffer's size clears the values it adds, a pass over memory that is overwritten anyway.
        const auto better = [n](const std::vector<float>& a, const std::vector<float>& b) {
            // For n = 100, a buffer of size 100 and capacity 200 beats one of size 10 and capacity
            // 120; between two of size 100 or more, the smaller capacity wins.
            const bool aSized = a.size() >= n, bSized = b.size() >= n;
            return aSized != bSized ? aSized : a.capacity() < b.capacity();
        };
        auto best = buffers.free.end();
        for (auto it = buffers.free.begin(); it != buffers.free.end(); ++it)
            if (it->capacity() >= n && (best == buffers.free.end() || better(*it, *best))) best = it;
        if (best != buffers.free.end()) {
            std::vector<float> values = std::move(*best);
            buffers.free.erase(best);
            // Moving a vector keeps its capacity, so this takes off exactly what recycle added.
            buffers.bytes -= values.capacity() * sizeof(float);
            values.resize(n);
            return values;
        }
    }
    return std::vector<float>(n);
}

std::int64_t elementCount(const Shape& shape) {
    // Starting at 1 gives a scalar, whose shape is empty, one element; a zero dimension makes the
    // count 0.
    std::int64_t count = 1;
    for (const std::int64_t d : shape) count *= d;
    return count;
}

Tensor Tensor::ofFloats(Shape shape, std::vector<float> values) {
    std::shared_ptr<const std::vector<float>> storage(std::make_unique<std::vector<float>>(std::move(values)).release(), Recycler{});
    return {DType::float32, std::move(shape), std::move(storage), {}};
}

Tensor Tensor::ofInts(Shape shape, std::vector<std::int32_t> values) {
    return {DType::int32, std::move(shape), {}, std::make_shared<const std::vector<std::int32_t>>(std::move(values))};
}

Tensor Tensor::reshaped(Shape newShape) const {
    // The copy shares the storage, so newShape must describe the same number of elements.
    Tensor copy = *this;
    copy.shape = std::move(newShape);
    return copy;
}

}  // namespace kiv::ml
