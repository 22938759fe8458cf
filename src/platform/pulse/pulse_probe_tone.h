#pragma once

#include <atomic>
#include <cstdint>

struct pa_stream;

namespace kiv {

class PulseConnection;

// A sine played into the default sink through its own playback stream: silent until made audible.
// The capture probe plays 1 kHz at amplitude 0.01 and listens for it; tests play other tones.
class ProbeTone final {
public:
    explicit ProbeTone(PulseConnection& connection, double frequency = 1000, float amplitude = 0.01f);
    ~ProbeTone();
    ProbeTone(const ProbeTone&) = delete;
    ProbeTone& operator=(const ProbeTone&) = delete;

    // Not on the sound server's thread. Throws CaptureError with the failing call as the step.
    void start();
    void stop();
    void setAudible(bool audible) { audible_.store(audible, std::memory_order_relaxed); }
    // A corked stream stays connected and sends nothing.
    void setCorked(bool corked);
    // The stream's sink-input, once started.
    std::uint32_t sinkInput() const;

private:
    static void onWrite(pa_stream* stream, std::size_t bytes, void* self);
    static void onState(pa_stream* stream, void* self);
    void write(std::size_t bytes);

    PulseConnection& connection_;
    double frequency_;
    float amplitude_;
    double rate_ = 48000;
    double phase_ = 0;
    std::atomic<bool> audible_{false};
    pa_stream* stream_ = nullptr;
};

}  // namespace kiv
