#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

namespace kiv {

// A single-producer, single-consumer ring of interleaved 32-bit float frames, safe to call from a
// real-time audio callback.
//
// Protocol: `writeIndex` counts frames ever written and is stored only by the producer, once per
// write, after the samples are copied (release); `readIndex` counts frames ever read and is stored
// only by the consumer, once per read, after the samples are copied (release). Each side loads the
// other's index (acquire) before touching samples. Frame counter p lives at position p & mask, so the
// capacity is a power of two (at most 2^30, which keeps the 32-bit differences of the counters exact).
// A full ring refuses the newest frames of a write and counts them in `dropped` (the one atomic
// read-modify-write); unread frames are never overwritten. Only create and destroy allocate; no
// function locks, blocks, logs or throws.
struct KIVRingBuffer {
    std::unique_ptr<float[]> data;  // capacity × channels samples
    std::uint32_t capacity = 0;
    std::uint32_t mask = 0;
    std::uint32_t channels = 0;
    std::atomic<std::uint64_t> writeIndex{0};
    std::atomic<std::uint64_t> readIndex{0};
    std::atomic<std::uint64_t> dropped{0};
};

// One buffer of a multi-buffer delivery: `numberChannels` interleaved channels in `dataByteSize`
// bytes of float samples. A planar delivery is a list of mono buffers.
struct KIVAudioBuffer {
    std::uint32_t numberChannels = 0;
    std::uint32_t dataByteSize = 0;
    const float* data = nullptr;
};

using KIVRingBufferOwner = std::unique_ptr<KIVRingBuffer>;

// None for 0 frames, 0 channels or when memory runs out; frames above 2^30 give a 2^30-frame ring.
KIVRingBufferOwner KIVRingBufferCreate(std::uint32_t frames, std::uint32_t channels);
void KIVRingBufferDestroy(KIVRingBufferOwner ring);

// Producer side.
std::uint32_t KIVRingBufferWrite(KIVRingBuffer* ring, const float* src, std::uint32_t frames) noexcept;
std::uint32_t KIVRingBufferWriteBufferList(KIVRingBuffer* ring, std::span<const KIVAudioBuffer> list,
                                           std::uint32_t frames) noexcept;

// Consumer side. A read never pads: fewer frames than wanted come back when fewer are waiting.
std::uint32_t KIVRingBufferRead(KIVRingBuffer* ring, float* dst, std::uint32_t frames) noexcept;
std::uint32_t KIVRingBufferAvailable(const KIVRingBuffer* ring) noexcept;
std::uint64_t KIVRingBufferOffered(const KIVRingBuffer* ring) noexcept;  // written + dropped
std::uint64_t KIVRingBufferDropped(const KIVRingBuffer* ring) noexcept;

}  // namespace kiv
