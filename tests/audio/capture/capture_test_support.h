#pragma once

#include "audio/system_audio_source.h"

#include "support/sound_server.h"
#include "support/tone_player.h"

#include <QProcess>
#include <QString>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

namespace kiv::test {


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
