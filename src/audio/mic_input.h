#pragma once

#include "audio/capture_control_queue.h"
#include "audio/capture_ring.h"
#include "audio/input_pair.h"
#include "diagnostics/capture_log.h"
#include "platform/pulse/pulse_record_stream.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace kiv {

class PulseConnection;
class RateConverter;

// One audio input (a microphone or any other input) captured on a record stream of its own, every
// piece converted to the take's format (stereo from the chosen channel pair, at the take's rate) and
// written into a ring. It survives device and format changes, rate changes and silence by starting
// again on a fresh stream, with growing delays (0.25, 0.5, 1, then every 2 s) while the input refuses.
//
// Threads: the caller (first start, stop, latency read, all with `lock()` held), the control queue
// (events and retries, which take the lock themselves) and the sound server's thread (conversion,
// the ring's only producer, which never takes the lock).
class MicInput final {
public:
    struct CurrentInput {
        std::uint32_t device = 0;
        double rate = 0;
        std::uint32_t channels = 0;
        bool operator==(const CurrentInput&) const = default;
    };

    // Throws CaptureError "mic format" when no take can have that rate.
    MicInput(std::shared_ptr<CaptureRing> ring, CaptureLog log, double targetRate,
             std::optional<QString> deviceUID, std::optional<InputPair> pair);
    MicInput(std::shared_ptr<CaptureRing> ring, CaptureLog log, double targetRate,
             std::optional<QString> deviceUID, std::optional<InputPair> pair, PulseConnection& connection);
    ~MicInput();
    MicInput(const MicInput&) = delete;
    MicInput& operator=(const MicInput&) = delete;

    std::mutex& lock() { return lock_; }

    // With `lock()` held. Returns the name of the input used; throws CaptureError.
    QString start();
    void setRunning(bool running) { running_ = running; }
    void observeConfiguration();
    // How late the input's frames arrive, in seconds.
    double presentationLatency() const;

    // Takes the lock itself.
    void stop();
    // The mixer heard nothing from the input: start again on a fresh stream. Returns at once.
    void requestRestart();
    // "input changed", "rate changed", "silent" or "retry"; on the control queue.
    void handle(const QString& reason);

    // The wait before the next try after n failed restarts in a row.
    static std::chrono::milliseconds retryDelay(int refusals);

    // For tests: restarts that succeeded, and the input the current stream runs on.
    int restarts() const;
    std::optional<CurrentInput> startedOn() const;

private:
    struct Conversion;

    void restart(const QString& reason);
    std::optional<CurrentInput> currentInput() const;
    void dropStream();
    void post(const QString& reason);

    std::shared_ptr<CaptureRing> ring_;
    CaptureLog log_;
    double targetRate_;
    std::optional<QString> deviceUID_;
    std::optional<InputPair> pair_;
    PulseConnection& connection_;

    mutable std::mutex lock_;
    bool running_ = false;
    bool observing_ = false;
    std::optional<CurrentInput> startedOn_;
    int refusals_ = 0;
    bool retryPending_ = false;
    int restarts_ = 0;
    std::unique_ptr<Conversion> conversion_;
    std::unique_ptr<PulseRecordStream> stream_;

    CaptureControlQueue control_{"kiv-mic-control"};  // last: its thread ends before the rest goes
};

// An audio format as the capture log describes it: "<2 ch, 48000 Hz, Float32, interleaved>".
QString formatDescription(double rate, std::uint32_t channels, bool interleaved = true);

}  // namespace kiv
