#include "audio/capture_ring.h"

#include "diagnostics/capture_error.h"

#include <cmath>

namespace kiv {
namespace {

// A product outside 0 … 2^32 cannot be truncated to a frame count; it makes no ring.
std::uint32_t frameCount(double seconds, double rate) {
    const double frames = seconds * rate;
    if (!std::isfinite(frames) || frames < 0 || frames >= 4294967296.0) return 0;
    return static_cast<std::uint32_t>(frames);
}

}  // namespace

CaptureRing::CaptureRing(std::uint32_t channels, double seconds, double rate)
    : pointer_(KIVRingBufferCreate(frameCount(seconds, rate), channels)) {
    if (!pointer_) throw CaptureError("KIVRingBufferCreate");
}

CaptureRing::~CaptureRing() { KIVRingBufferDestroy(std::move(pointer_)); }

}  // namespace kiv
