#pragma once

#include "audio/capture_control_queue.h"
#include "audio/system_audio_source.h"
#include "diagnostics/capture_error.h"
#include "diagnostics/capture_log.h"
#include "platform/pulse/pulse_output_queries.h"
#include "platform/pulse/pulse_tap.h"

#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kiv {

class PulseConnection;
class PulseTap;

// What the computer plays, through the sound server's per-stream monitors (see PulseTap): one
// application's playback streams, everything but this process, or this process alone (the
// permission probe). Frames reach the callback as interleaved stereo float at the rate the capture
// began with: the output's stereo pair is picked from a multichannel output, and a later output at
// another rate is converted back.
//
// A change of output (the default sink, its rate, a followed stream moved away, the server gone)
// tears the capture down and builds it again on `control`; five failed builds 0.25 s apart end the
// capture and call the interruption callback once.
class PulseCaptureSource final : public SystemAudioSource {
public:
    struct Processes {
        std::vector<std::uint32_t> sinkInputs;
    };
    struct EverythingButSelf {};
    struct SelfOnly {};
    using Target = std::variant<Processes, EverythingButSelf, SelfOnly>;

    static constexpr int moveAttempts = 5;
    static constexpr auto retryDelay = std::chrono::milliseconds(250);

    PulseCaptureSource(CaptureLog log, Target target);
    PulseCaptureSource(CaptureLog log, Target target, PulseConnection& connection);
    ~PulseCaptureSource() override;

    QString name() const override { return "pulse"; }
    SystemAudioFormat start(FramesCallback onFrames) override;
    void stop() override;
    void updateProcesses(const std::vector<std::uint32_t>& processes) override;
    void setOnInterrupted(InterruptedCallback callback) override;
    double captureDelay() const override;

    // For tests and the log: how many times the capture was rebuilt after a change.
    int rebuilds() const;

private:
    struct Delivery;

    SystemAudioFormat buildWithFallbacks(const FramesCallback& onFrames);
    SystemAudioFormat build(const std::optional<OutputPair>& pair, const FramesCallback& onFrames);
    void teardown();
    void moveTap(int attempt, const std::string& reason);
    void log(const QString& line) const { log_.log(line); }

    CaptureLog log_;
    Target target_;
    PulseConnection& connection_;
    mutable std::mutex lock_;
    FramesCallback onFrames_;
    double startedRate_ = 0;
    InterruptedCallback onInterrupted_;
    std::unique_ptr<Delivery> delivery_;
    std::unique_ptr<PulseTap> tap_;
    double tapRate_ = 0;
    std::uint32_t tapDelayMillis_ = PulseTap::fragmentMillis + PulseTap::primeMillis;  // PulseAudio's until started
    int rebuilds_ = 0;
    CaptureControlQueue control_{"kiv-tap-control"};  // last: its thread ends before the rest goes
};

// A CaptureError in its plain debug form, as the capture log writes errors.
QString debugForm(const CaptureError& error);

}  // namespace kiv
