#pragma once

#include "audio/ring_buffer.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace kiv {

// The format of the frames a system-audio source delivers.
struct SystemAudioFormat {
    double sampleRate = 0;
    std::uint32_t channels = 2;
    bool interleaved = true;
    bool operator==(const SystemAudioFormat&) const = default;
};

// A source of what the computer plays. The recorder makes one per take and drives it through this
// interface; the permission probe uses one to hear its own tone.
class SystemAudioSource {
public:
    // Called on the sound server's thread, possibly real-time: it must not block.
    using FramesCallback = std::function<void(std::span<const KIVAudioBuffer> buffers, std::uint32_t frames)>;
    using InterruptedCallback = std::function<void(const QString& message)>;

    virtual ~SystemAudioSource() = default;

    virtual QString name() const = 0;
    // Not on the main thread: blocks until capture runs. Throws CaptureError.
    virtual SystemAudioFormat start(FramesCallback onFrames) = 0;
    // Not on the main thread; releases everything the source holds of the sound server.
    virtual void stop() = 0;
    // The captured application's current playback streams.
    virtual void updateProcesses(const std::vector<std::uint32_t>& processes) = 0;
    virtual void setOnInterrupted(InterruptedCallback callback) = 0;
    // How late the captured audio is, in seconds.
    virtual double captureDelay() const = 0;
};

}  // namespace kiv
