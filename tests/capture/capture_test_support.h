#pragma once

#include "audio/system_audio_source.h"

#include "support/sound_server.h"

#include <QProcess>
#include <QString>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

namespace kiv::test {

// Another program playing a tone: the tone player helper, run as a process of its own.
class TonePlayer final {
public:
    TonePlayer(const SoundServer& server, const QString& name, const QString& id, double frequency,
               double amplitude = 0.25);
    ~TonePlayer();
    std::uint32_t sinkInput() const { return sinkInput_; }
    void send(const QString& command);  // "cork", "uncork": returns once done

private:
    QProcess process_;
    std::uint32_t sinkInput_ = UINT32_MAX;
};

// Collects what a source delivers, from the sound server's thread.
class FrameCollector final {
public:
    SystemAudioSource::FramesCallback callback();
    std::size_t frames() const;
    std::vector<float> left(std::size_t fromFrame) const;  // the left channel from a frame on
    // Waits (bounded) until at least `frames` frames have come.
    bool waitForFrames(std::size_t frames, std::chrono::milliseconds deadline = std::chrono::seconds(5)) const;

private:
    mutable std::mutex mutex_;
    std::vector<float> samples_;  // interleaved stereo
};

// The level of one frequency in a signal, in dBFS of a sine's peak (−inf as −200).
double toneLevel(const std::vector<float>& samples, double frequency, double rate);
double peakOf(const std::vector<float>& samples);

}  // namespace kiv::test
