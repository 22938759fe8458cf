#include "audio/input_probe.h"

#include "audio/input_devices.h"
#include "diagnostics/capture_error.h"
#include "platform/pulse_connection.h"

#include <algorithm>
#include <cmath>

namespace kiv {

InputProbe::InputProbe(int channels)
    : channels_(channels),
      peaks_{std::vector<float>(static_cast<std::size_t>(channels)), std::vector<float>(static_cast<std::size_t>(channels))} {}

InputProbe::~InputProbe() { stop(); }

std::unique_ptr<InputProbe> InputProbe::make(const QString& uid, const CaptureLog& log) {
    return make(uid, log, PulseConnection::shared());
}

std::unique_ptr<InputProbe> InputProbe::make(const QString& uid, const CaptureLog& log, PulseConnection& connection) {
    if (!InputDevices::deviceIDForUID(uid, connection)) return nullptr;
    const int channels = InputDevices::inputChannelCount(uid, connection);
    if (channels <= 0) return nullptr;
    std::unique_ptr<InputProbe> probe(new InputProbe(channels));
    auto* raw = probe.get();
    probe->stream_ = std::make_unique<PulseRecordStream>(
        connection,
        [raw](const float* data, std::uint32_t frames, std::uint32_t bufferChannels) {
            raw->meter(data, frames, bufferChannels, raw->rate_.load(std::memory_order_relaxed));
        },
        nullptr);
    try {
        // Buffers that come before the rate is known are not measured.
        const auto input = probe->stream_->start(uid.toStdString());
        probe->rate_.store(input.format.sampleRate, std::memory_order_relaxed);
    } catch (const std::exception& error) {
        const auto* capture = dynamic_cast<const CaptureError*>(&error);
        log.log("[probe] couldn't listen to " + uid + ": " +
                (capture ? capture->description() : QString::fromUtf8(error.what())));
        return nullptr;
    }
    log.log(QString("[probe] listening to %1 inputs").arg(channels));
    return probe;
}

void InputProbe::stop() {
    if (stream_) stream_->stop();
}

InputProbe::Levels InputProbe::levels() const {
    std::lock_guard guard(mutex_);
    return peaks_;
}

void InputProbe::meter(const float* data, std::uint32_t frames, std::uint32_t bufferChannels, double rate) {
    if (!data || frames == 0 || bufferChannels == 0 || rate <= 0) return;
    const std::size_t count = std::min<std::size_t>(bufferChannels, static_cast<std::size_t>(channels_));
    float peaks[64] = {};
    const std::size_t measured = std::min<std::size_t>(count, 64);
    for (std::uint32_t frame = 0; frame < frames; ++frame)
        for (std::size_t channel = 0; channel < measured; ++channel)
            peaks[channel] = std::max(peaks[channel], std::fabs(data[static_cast<std::size_t>(frame) * bufferChannels + channel]));
    const double dt = frames / rate;
    const auto decay = static_cast<float>(std::exp(-4.0 * dt));
    const auto weight = static_cast<float>(std::min(dt * 0.25, 1.0));
    std::lock_guard guard(mutex_);
    for (std::size_t channel = 0; channel < measured; ++channel) {
        peaks_.steady[channel] += (peaks[channel] - peaks_.steady[channel]) * weight;
        peaks_.now[channel] = std::max(peaks[channel], peaks_.now[channel] * decay);
    }
}

}  // namespace kiv
