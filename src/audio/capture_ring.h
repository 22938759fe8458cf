#pragma once

#include "audio/ring_buffer.h"

#include <cstdint>

namespace kiv {

// Owns one ring for its producer and consumer; the ring functions are called on `pointer()`.
// Throws CaptureError "KIVRingBufferCreate" when the ring cannot be made (no frames, no channels,
// a length that is not a finite frame count below 2^32, or no memory).
class CaptureRing final {
public:
    CaptureRing(std::uint32_t channels, double seconds, double rate);
    ~CaptureRing();
    CaptureRing(const CaptureRing&) = delete;
    CaptureRing& operator=(const CaptureRing&) = delete;

    KIVRingBuffer* pointer() const { return pointer_.get(); }

private:
    KIVRingBufferOwner pointer_;
};

}  // namespace kiv
