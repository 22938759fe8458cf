/*
 * Finds out whether sound can be captured by playing a test tone, capturing the program's own
 * stream and looking for a sample that is not zero. The tone's stream must exist before the
 * capture starts, and the tone becomes audible only after that. The probe sleeps on the calling
 * thread, which is why there is also a form that returns a future. A separate query tells whether
 * a capture target is playing at the moment.
 */
#include "audio/capture_access_probe.h"

#include "audio/capture_ring.h"
#include "audio/pulse_capture_source.h"
#include "diagnostics/capture_error.h"
#include "diagnostics/capture_log.h"
#include "platform/core/process_info.h"
#include "platform/pulse/pulse_connection.h"
#include "platform/pulse/pulse_output_queries.h"
#include "platform/pulse/pulse_probe_tone.h"
#include "platform/pulse/pulse_queries.h"
#include "platform/pulse/pulse_sound_settings.h"

#include <QtConcurrent/QtConcurrent>


#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace kiv {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Turns fractional seconds into a duration that can be added to a steady clock time: 0.25 becomes
// 250,000,000 ns.
std::chrono::nanoseconds seconds(double value) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(value));
}

// Looks up to 40 times, 25 ms apart, so for about a second besides the queries. It returns in the
// same way when no stream has appeared, and the probe goes on.
void waitForOwnStream(PulseConnection& connection) {
    for (int check = 0; check < 40; ++check) {
        if (!PulseOutputQueries::sinkInputsOfProcess(connection, ProcessInfo::currentPid()).empty()) return;
        std::this_thread::sleep_for(25ms);
    }
}

// The peak is linear with full scale at 1.0, so 0.5 reads "-6.0 dBFS". Zero is handled apart
// because its logarithm is minus infinity.
QString levelText(float peak) {
    if (peak <= 0) return "-inf dBFS (digital silence)";
    return QString::asprintf("%.1f dBFS", 20 * std::log10(peak));
}

// The part between the tone starting and the tone stopping.
AudioAccess listen(double listenSeconds, double waitSeconds, PulseConnection& connection, ProbeTone& tone,
                   const CaptureLog& log) {
    waitForOwnStream(connection);
    std::unique_ptr<CaptureRing> ring;
    try {
        ring = std::make_unique<CaptureRing>(2, 4.0, 96000);
    } catch (const CaptureError&) {
        return AudioAccess::unknown;
    }
    KIVRingBuffer* buffer = ring->pointer();
    // Declared after the ring and so destroyed before it: the callback writes into the ring
    // through a raw pointer.
    PulseCaptureSource source(log, PulseCaptureSource::SelfOnly{}, connection);
    try {
        source.start([buffer](std::span<const KIVAudioBuffer> list, std::uint32_t frames) {
            KIVRingBufferWriteBufferList(buffer, list, frames);
        });
    } catch (const CaptureError& error) {
        log.log("[probe] tap failed: " + error.description());
        return AudioAccess::unknown;
    }
    tone.setAudible(true);

    const auto waitEnd = Clock::now() + seconds(waitSeconds);
    while (KIVRingBufferOffered(buffer) == 0 && Clock::now() < waitEnd) std::this_thread::sleep_for(50ms);
    // Asked again because the loop above also ends when the time runs out.
    if (KIVRingBufferOffered(buffer) == 0) {
        source.stop();
        log.log("[probe] no frames");
        return AudioAccess::unknown;
    }

    float peak = 0;
    // Room for the 4096 frames asked for in each read, at two samples a frame.
    std::vector<float> samples(8192);
    const auto listenEnd = Clock::now() + seconds(listenSeconds);
    while (Clock::now() < listenEnd) {
        std::this_thread::sleep_for(50ms);
        // Reads until the ring is empty, so that nothing piles up from one sleep to the next.
        while (const auto frames = KIVRingBufferRead(buffer, samples.data(), 4096)) {
            for (std::uint32_t i = 0; i < 2 * frames; ++i) peak = std::max(peak, std::abs(samples[i]));
        }
    }
    source.stop();
    // Silence is not taken as a refusal: a peak of exactly 0 gives unknown, while even 0.0001 (-80
    // dBFS) gives granted.
    const AudioAccess answer = peak > 0 ? AudioAccess::granted : AudioAccess::unknown;
    log.log("[probe] test tone came back at " + levelText(peak) + " → " + toString(answer));
    return answer;
}

}  // namespace

AudioAccess probeAudioAccess(double listenSeconds, double waitSeconds, PulseConnection& connection) {
    const CaptureLog log;
    try {
        connection.ensureConnected();
    } catch (const CaptureError& error) {
        log.log("[probe] no sound server: " + error.description() + " → denied");
        return AudioAccess::denied;
    }
    ProbeTone tone(connection);
    try {
        tone.start();
    } catch (const CaptureError& error) {
        log.log("[probe] tone failed: " + error.description());
        return AudioAccess::unknown;
    }
    const AudioAccess answer = listen(listenSeconds, waitSeconds, connection, tone, log);
    tone.stop();
    return answer;
}

AudioAccess probeAudioAccess(double listenSeconds, double waitSeconds) {
    return probeAudioAccess(listenSeconds, waitSeconds, PulseConnection::shared());
}

QFuture<AudioAccess> probeAudioAccessAsync(double listenSeconds, double waitSeconds) {
    return QtConcurrent::run([listenSeconds, waitSeconds] { return probeAudioAccess(listenSeconds, waitSeconds); });
}

// For an app, one of its listed streams must be playing; for other targets, a stream of another
// process. A failed query counts as not playing.
bool isTargetPlaying(const CaptureTarget& target, PulseConnection& connection) {
    if (target.isInputOnly()) return false;
    std::vector<PulseSinkInputInfo> inputs;
    try {
        inputs = PulseQueries::sinkInputs(connection);
    } catch (const CaptureError&) {
        return false;
    }
    const pid_t self = ProcessInfo::currentPid();
    return std::any_of(inputs.begin(), inputs.end(), [&](const PulseSinkInputInfo& input) {
        // A corked stream is paused, so it does not count.
        if (input.corked) return false;
        if (const auto* app = target.asApp()) {
            return std::find(app->processes.begin(), app->processes.end(), input.index) != app->processes.end();
        }
        // A stream without a process ID is left out, since it cannot be told from the program's
        // own.
        return input.processId && *input.processId != self;
    });
}

bool isTargetPlaying(const CaptureTarget& target) { return isTargetPlaying(target, PulseConnection::shared()); }

void openAudioCaptureSettings() { openSoundSettings(); }

}  // namespace kiv
