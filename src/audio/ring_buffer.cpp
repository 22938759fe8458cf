/*
 * Moves interleaved float frames between one producer and one consumer thread through two counters
 * that never wrap back to the start of the storage; only their masked values do. A write or read
 * takes its own counter relaxed and the other side's with acquire, works out how many frames fit,
 * copies, then publishes its counter. Contiguous samples are copied in at most two pieces, while
 * buffer lists of another layout are interleaved sample by sample.
 */
#include "audio/ring_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kiv {
namespace {

// Clamping the request to this before rounding up also ends the doubling loop: a request above
// 2^31 would shift the 32-bit capacity to 0 and loop forever.
constexpr std::uint32_t maxCapacity = 1u << 30;

// The counters differ by at most the capacity, so the narrowing is exact: w = 1020 and r = 500 in
// a 1024-frame ring leave 504 free.
std::uint32_t freeFrames(const KIVRingBuffer* ring, std::uint64_t w, std::uint64_t r) {
    return ring->capacity - static_cast<std::uint32_t>(w - r);
}

void countRefused(KIVRingBuffer* ring, std::uint32_t offered, std::uint32_t written) {
    if (written < offered) ring->dropped.fetch_add(offered - written, std::memory_order_seq_cst);
}

}  // namespace

KIVRingBufferOwner KIVRingBufferCreate(std::uint32_t frames, std::uint32_t channels) {
    if (frames == 0 || channels == 0) return nullptr;
    try {
        auto ring = std::make_unique<KIVRingBuffer>();
        const std::uint32_t wanted = std::min(frames, maxCapacity);
        // Rounds up to a power of two so that the mask can replace a modulo: 1000 frames give
        // capacity 1024 and mask 1023.
        std::uint32_t capacity = 1;
        while (capacity < wanted) capacity <<= 1;
        ring->capacity = capacity;
        ring->mask = capacity - 1;
        ring->channels = channels;
        // The product is taken in 64 bits, since 2^30 frames of 8 channels exceed 32 bits.
        ring->data = std::make_unique<float[]>(std::uint64_t{capacity} * channels);
        return ring;
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (const std::length_error&) {
        return nullptr;
    }
}

void KIVRingBufferDestroy(KIVRingBufferOwner ring) { ring.reset(); }

std::uint32_t KIVRingBufferWrite(KIVRingBuffer* ring, const float* src, std::uint32_t n) noexcept {
    const std::uint64_t w = ring->writeIndex.load(std::memory_order_relaxed);
    const std::uint64_t r = ring->readIndex.load(std::memory_order_acquire);
    const std::uint32_t m = std::min(n, freeFrames(ring, w, r));
    const std::uint32_t pos = static_cast<std::uint32_t>(w) & ring->mask;
    // Splits the copy at the end of the storage: 10 frames at position 1020 of 1024 put 4 at the
    // end and 6 at the start.
    const std::uint32_t first = std::min(m, ring->capacity - pos);
    const std::size_t ch = ring->channels;
    if (first > 0) std::memcpy(ring->data.get() + pos * ch, src, first * ch * sizeof(float));
    if (m > first) std::memcpy(ring->data.get(), src + first * ch, (m - first) * ch * sizeof(float));
    // Refusals are counted before the index is published, so a consumer that loads `dropped` after
    // acquiring the new index finds them included.
    countRefused(ring, n, m);
    ring->writeIndex.store(w + m, std::memory_order_release);
    return m;
}

std::uint32_t KIVRingBufferWriteBufferList(KIVRingBuffer* ring, std::span<const KIVAudioBuffer> list,
                                           std::uint32_t n) noexcept {
    if (list.empty()) return 0;
    if (list.size() == 1 && list[0].numberChannels == ring->channels) {
        if (list[0].data == nullptr) return 0;
        const std::uint32_t held = list[0].dataByteSize / (ring->channels * 4u);
        return KIVRingBufferWrite(ring, list[0].data, std::min(n, held));
    }
    const std::uint64_t w = ring->writeIndex.load(std::memory_order_relaxed);
    const std::uint64_t r = ring->readIndex.load(std::memory_order_acquire);
    const std::uint32_t m = std::min(n, freeFrames(ring, w, r));
    const std::uint32_t ch = ring->channels;
    for (std::uint32_t i = 0; i < ch; ++i) {
        // Ring channel i takes the first channel of buffer i, and the last buffer serves the
        // channels beyond the list: one mono buffer fills both sides of a stereo ring.
        const KIVAudioBuffer& buffer = list[std::min<std::size_t>(i, list.size() - 1)];
        // At least 1, so that a buffer declaring no channels can't cause a division by zero below.
        const std::uint32_t stride = std::max(buffer.numberChannels, 1u);
        const std::uint32_t held = buffer.dataByteSize / (stride * 4u);
        for (std::uint32_t j = 0; j < m; ++j) {
            const std::uint32_t pos = static_cast<std::uint32_t>(w + j) & ring->mask;
            // A null or short buffer gives silence for its channel, which keeps the channels
            // aligned on the same frames.
            const bool present = buffer.data != nullptr && j < held;
            ring->data[std::size_t{pos} * ch + i] = present ? buffer.data[std::size_t{j} * stride] : 0.0f;
        }
    }
    countRefused(ring, n, m);
    ring->writeIndex.store(w + m, std::memory_order_release);
    return m;
}

std::uint32_t KIVRingBufferRead(KIVRingBuffer* ring, float* dst, std::uint32_t n) noexcept {
    const std::uint64_t r = ring->readIndex.load(std::memory_order_relaxed);
    const std::uint64_t w = ring->writeIndex.load(std::memory_order_acquire);
    const std::uint32_t m = std::min(n, static_cast<std::uint32_t>(w - r));
    const std::uint32_t pos = static_cast<std::uint32_t>(r) & ring->mask;
    const std::uint32_t first = std::min(m, ring->capacity - pos);
    const std::size_t ch = ring->channels;
    if (first > 0) std::memcpy(dst, ring->data.get() + pos * ch, first * ch * sizeof(float));
    if (m > first) std::memcpy(dst + first * ch, ring->data.get(), (m - first) * ch * sizeof(float));
    // Publishing the read hands these slots back to the producer, so it must follow the copies
    // out.
    ring->readIndex.store(r + m, std::memory_order_release);
    return m;
}

std::uint32_t KIVRingBufferAvailable(const KIVRingBuffer* ring) noexcept {
    // On the consumer's thread `readIndex` can't move between the loads, and a concurrent write
    // only adds frames, so at least this many can be read.
    const std::uint64_t w = ring->writeIndex.load(std::memory_order_acquire);
    const std::uint64_t r = ring->readIndex.load(std::memory_order_acquire);
    return static_cast<std::uint32_t>(w - r);
}

std::uint64_t KIVRingBufferOffered(const KIVRingBuffer* ring) noexcept {
    return ring->writeIndex.load(std::memory_order_acquire) + ring->dropped.load(std::memory_order_relaxed);
}

std::uint64_t KIVRingBufferDropped(const KIVRingBuffer* ring) noexcept {
    return ring->dropped.load(std::memory_order_relaxed);
}

}  // namespace kiv
