/*
 * Gathers the audio a capture source delivers and measures it. The source's thread appends through
 * the callback while the test's thread polls waitForFrames and copies samples out with left, all
 * under one mutex. toneLevel and peakOf work on such copies and need no lock.
 */
#include "capture_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <thread>

namespace kiv::test {

SystemAudioSource::FramesCallback FrameCollector::callback() {
    return [this](std::span<const KIVAudioBuffer> buffers, std::uint32_t frames) {
        if (buffers.empty() || !buffers[0].data) return;
        std::lock_guard lock(mutex_);
        // Reads two floats per frame from the first buffer, which must therefore hold interleaved
        // stereo: 480 frames append 960 samples.
        samples_.insert(samples_.end(), buffers[0].data, buffers[0].data + 2 * static_cast<std::size_t>(frames));
    };
}

std::size_t FrameCollector::frames() const {
    std::lock_guard lock(mutex_);
    return samples_.size() / 2;
}

std::vector<float> FrameCollector::left(std::size_t fromFrame) const {
    std::lock_guard lock(mutex_);
    std::vector<float> channel;
    // Frame 3's left sample is at index 6. A fromFrame at or past the end gives an empty result.
    for (std::size_t frame = fromFrame; frame < samples_.size() / 2; ++frame) channel.push_back(samples_[2 * frame]);
    return channel;
}

bool FrameCollector::waitForFrames(std::size_t frames, std::chrono::milliseconds deadline) const {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (this->frames() < frames) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

double toneLevel(const std::vector<float>& samples, double frequency, double rate) {
    if (samples.empty()) return -200;
    // Goertzel over a Hann window; the window's gain (0.5) is taken back out.
    const double omega = 2 * std::numbers::pi * frequency / rate;
    const double coefficient = 2 * std::cos(omega);
    double previous = 0, beforePrevious = 0;
    const std::size_t n = samples.size();
    for (std::size_t i = 0; i < n; ++i) {
        const double window = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n - 1));
        const double current = samples[i] * window + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    const double power = previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
    // A sine of peak 0.25 over 48000 samples has a root of about 3000 here, and 2 * 3000 / 24000
    // gives 0.25 back, about -12 dB. The max keeps a power that rounding made slightly negative
    // from reaching the root.
    const double amplitude = 2 * std::sqrt(std::max(power, 0.0)) / (0.5 * static_cast<double>(n));
    return amplitude > 1e-10 ? 20 * std::log10(amplitude) : -200;
}

double peakOf(const std::vector<float>& samples) {
    double peak = 0;
    for (const float sample : samples) peak = std::max(peak, static_cast<double>(std::abs(sample)));
    return peak;
}

}  // namespace kiv::test
