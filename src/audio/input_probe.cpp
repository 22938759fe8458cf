/*
 * Meters an input's channels into a slow level and a fast one that follows the clock. meter()
 * finds a buffer's peaks, moves the steady level towards them and files the samples by time into a
 * ring of 50 ms slots. showUntil() plays those slots out as time passes, called from both meter()
 * and levels(), so reading also moves the state on. One mutex guards the levels, the ring and its
 * positions; the rate is atomic, because it is set while buffers may already be arriving.
 */
#include "audio/input_probe.h"

#include "audio/input_devices.h"
#include "diagnostics/capture_error.h"
#include "platform/pulse_connection.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace kiv {
namespace {

constexpr double slotSeconds = 0.05;
constexpr std::int64_t slotCount = 160;  // eight seconds ahead
// Frames may have begun this long before they came: pieces come a little late now and then.
constexpr double lateAllowance = 0.1;
constexpr double falloff = 4;  // the fast level falls by e^-4 a second

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::size_t ringIndex(std::int64_t slot) { return static_cast<std::size_t>(((slot % slotCount) + slotCount) % slotCount); }

}  // namespace

// Both factories refuse a channel count of 0 or less before coming here, as the vector sizes are
// cast to unsigned. An empty clock means the steady clock.
InputProbe::InputProbe(int channels, Clock clock)
    : channels_(channels),
      clock_(clock ? std::move(clock) : Clock(steadySeconds)),
      peaks_{std::vector<float>(static_cast<std::size_t>(channels)), std::vector<float>(static_cast<std::size_t>(channels))},
      slots_(static_cast<std::size_t>(slotCount * channels)) {}

std::unique_ptr<InputProbe> InputProbe::measuring(int channels, Clock clock) {
    if (channels <= 0) return nullptr;
    return std::unique_ptr<InputProbe>(new InputProbe(channels, std::move(clock)));
}

InputProbe::~InputProbe() { stop(); }

std::unique_ptr<InputProbe> InputProbe::make(const QString& uid, const CaptureLog& log) {
    return make(uid, log, PulseConnection::shared());
}

std::unique_ptr<InputProbe> InputProbe::make(const QString& uid, const CaptureLog& log, PulseConnection& connection) {
    if (!InputDevices::deviceIDForUID(uid, connection)) return nullptr;
    const int channels = InputDevices::inputChannelCount(uid, connection);
    if (channels <= 0) return nullptr;
    std::unique_ptr<InputProbe> probe(new InputProbe(channels, {}));
    // The callback needs an address that outlives this function: the probe stays in place when its
    // unique_ptr is handed on, and its destructor stops the stream before the mutex and levels go.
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
    const double now = clock_();
    std::lock_guard guard(mutex_);
    showUntil(now);
    return peaks_;
}

// A slot is shown once its 50 ms are over, so the slot that `now` falls in stays in the ring. A
// time earlier than shownSlot_ changes nothing, which matters because callers read the clock
// before taking the lock.
void InputProbe::showUntil(double now) const {
    if (shownSlot_ < 0) return;
    const auto until = static_cast<std::int64_t>(std::floor(now / slotSeconds));
    const auto fall = static_cast<float>(std::exp(-falloff * slotSeconds));
    const std::size_t channels = peaks_.now.size();
    // After a full round of the ring every slot is empty: the rest is falling alone.
    const std::int64_t beyond = std::max<std::int64_t>(0, until - shownSlot_ - slotCount);
    // With shownSlot_ at 10 and until at 200, beyond is 30: slots 10 to 169 are shown here, and
    // the last 30 fall by e^-6 in one step below.
    for (; shownSlot_ < until - beyond; ++shownSlot_) {
        float* slot = &slots_[ringIndex(shownSlot_) * channels];
        for (std::size_t c = 0; c < channels; ++c) {
            peaks_.now[c] = std::max(slot[c], peaks_.now[c] * fall);
            // Emptied so that the place can take frames from 160 slots later.
            slot[c] = 0;
        }
    }
    if (beyond == 0) return;
    const auto rest = static_cast<float>(std::exp(-falloff * slotSeconds * static_cast<double>(beyond)));
    for (float& level : peaks_.now) level *= rest;
    shownSlot_ = until;
}

void InputProbe::meter(const float* data, std::uint32_t frames, std::uint32_t bufferChannels, double rate) {
    if (!data || frames == 0 || bufferChannels == 0 || rate <= 0) return;
    const std::size_t count = std::min<std::size_t>(bufferChannels, static_cast<std::size_t>(channels_));
    // Channels past the 64th are not measured and stay at 0. A NaN sample loses the comparison and
    // leaves the peak as it was.
    float peaks[64] = {};
    const std::size_t measured = std::min<std::size_t>(count, 64);
    for (std::uint32_t frame = 0; frame < frames; ++frame)
        for (std::size_t channel = 0; channel < measured; ++channel)
            peaks[channel] = std::max(peaks[channel], std::fabs(data[static_cast<std::size_t>(frame) * bufferChannels + channel]));
    const double dt = frames / rate;
    // A buffer of 0.1 s moves the steady level 2.5% of the way to its peak; one of 4 s or more
    // replaces it.
    const auto weight = static_cast<float>(std::min(dt * 0.25, 1.0));
    const double now = clock_();
    std::lock_guard guard(mutex_);
    for (std::size_t channel = 0; channel < measured; ++channel)
        peaks_.steady[channel] += (peaks[channel] - peaks_.steady[channel]) * weight;
    if (shownSlot_ < 0) shownSlot_ = static_cast<std::int64_t>(std::floor((now - lateAllowance) / slotSeconds));
    showUntil(now);
    // The frames last from where those before them end, or from when they came.
    const double start = std::max({cursor_, now - lateAllowance, shownSlot_ * slotSeconds});
    // Two seconds of frames that come at 10 s last until 12, so a buffer that comes at 10.5 is
    // placed from 12 on.
    cursor_ = start + dt;
    const std::int64_t lastSlot = shownSlot_ + slotCount - 1;
    const std::size_t stride = peaks_.now.size();
    auto slot = static_cast<std::int64_t>(std::floor(start / slotSeconds));
    double boundary = static_cast<double>(slot + 1) * slotSeconds;
    for (std::uint32_t frame = 0; frame < frames; ++frame) {
        for (const double t = start + frame / rate; t >= boundary; boundary += slotSeconds) ++slot;
        // Frames later than the ring reaches gather in its last slot; wrapped round, they would be
        // shown too early.
        float* into = &slots_[ringIndex(std::min(slot, lastSlot)) * stride];
        const float* sample = data + static_cast<std::size_t>(frame) * bufferChannels;
        for (std::size_t channel = 0; channel < measured; ++channel)
            into[channel] = std::max(into[channel], std::fabs(sample[channel]));
    }
}

}  // namespace kiv
