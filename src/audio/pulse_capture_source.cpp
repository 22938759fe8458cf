/*
 * Records the system's sound through a tap and hands it on as interleaved stereo at the rate the
 * take started with. start builds the tap, at first for the output's own channel pair and, if that
 * fails, as a stereo mixdown. Frames then flow on the sound server's thread through a Delivery,
 * which picks channels and converts the rate. When the tap is lost, the control queue tears it
 * down and builds a new one, and the first rate stays in force. The lock guards the source's
 * state, but Delivery works without it.
 */
#include "audio/pulse_capture_source.h"

#include "audio/rate_converter.h"
#include "platform/core/process_info.h"
#include "platform/pulse/pulse_connection.h"
#include "platform/pulse/pulse_tap.h"

#include <QStringList>


#include <algorithm>
#include <atomic>
#include <set>

namespace kiv {

namespace {

// The largest piece handled at once; the scratch buffer and the rate converter are both sized by
// it, so longer deliveries must be split.
constexpr std::uint32_t pieceFrames = 16384;
constexpr char applicationId[] = "org.kiv.AudioRecorder";

QString listed(const std::vector<std::uint32_t>& values) {
    QStringList parts;
    for (const auto value : values) parts << QString::number(value);
    return "[" + parts.join(", ") + "]";
}

}  // namespace

QString debugForm(const CaptureError& error) {
    const QString status = error.status() ? QString::number(*error.status()) : "nil";
    const QString detail = error.detail() ? "\"" + *error.detail() + "\"" : "nil";
    return QString("CaptureError(step: \"%1\", status: %2, detail: %3)").arg(error.step(), status, detail);
}

// Everything the sound server's thread needs to hand frames on, made before the tap starts and
// armed once complete, so that delivery reads no field of the source and takes no lock.
struct PulseCaptureSource::Delivery {
    SystemAudioSource::FramesCallback onFrames;
    std::uint32_t channels = 2;
    std::uint32_t left = 0;
    std::uint32_t right = 1;
    // Empty when the tap already runs at the take's rate; frames then pass unconverted.
    std::unique_ptr<RateConverter> converter;
    std::vector<float> pairScratch = std::vector<float>(2 * pieceFrames);
    // Frames that arrive before this is set are dropped, as the channel layout isn't known until
    // the tap has started.
    std::atomic<bool> armed{false};

    void deliver(const float* data, std::uint32_t frames) {
        // The acquire pairs with the release store at the end of build: a thread that sees true
        // also sees the channels, the pair and the converter written before it.
        if (!armed.load(std::memory_order_acquire) || !data || frames == 0) return;
        // Stereo goes on without a copy.
        if (channels == 2) {
            deliverStereo(data, frames);
            return;
        }
        // Copies two channels out of each frame. With 6 channels, left 2 and right 3, frame 1 is
        // read from samples 8 and 9. A delivery of 40000 frames goes through as 16384, 16384 and
        // 7232.
        for (std::uint32_t done = 0; done < frames;) {
            const std::uint32_t chunk = std::min(pieceFrames, frames - done);
            const float* in = data + static_cast<std::size_t>(done) * channels;
            for (std::uint32_t frame = 0; frame < chunk; ++frame) {
                pairScratch[2 * frame] = in[frame * channels + left];
                pairScratch[2 * frame + 1] = in[frame * channels + right];
            }
            deliverStereo(pairScratch.data(), chunk);
            done += chunk;
        }
    }

    void deliverStereo(const float* data, std::uint32_t frames) {
        if (!converter) {
            hand(data, frames);
            return;
        }
        for (std::uint32_t done = 0; done < frames;) {
            const std::uint32_t piece = std::min(pieceFrames, frames - done);
            const int made = converter->process(data + 2 * static_cast<std::size_t>(done), static_cast<int>(piece));
            // A converter may give no frames for a piece, and then nothing is handed on. Its
            // output is passed on before the next piece is processed.
            if (made > 0) hand(converter->output(), static_cast<std::uint32_t>(made));
            done += piece;
        }
    }

    // Describes the samples as one two-channel buffer with its size in bytes: 480 frames are 480 *
    // 2 * 4 = 3840. The descriptor lives on the stack, so the callback must not keep the span
    // after it returns.
    void hand(const float* data, std::uint32_t frames) {
        const KIVAudioBuffer buffer{2, frames * 2 * static_cast<std::uint32_t>(sizeof(float)), data};
        onFrames(std::span<const KIVAudioBuffer>(&buffer, 1), frames);
    }
};

PulseCaptureSource::PulseCaptureSource(CaptureLog log, Target target)
    : PulseCaptureSource(std::move(log), std::move(target), PulseConnection::shared()) {}

PulseCaptureSource::PulseCaptureSource(CaptureLog log, Target target, PulseConnection& connection)
    : log_(std::move(log)), target_(std::move(target)), connection_(connection) {}

PulseCaptureSource::~PulseCaptureSource() { stop(); }

double PulseCaptureSource::captureDelay() const {
    std::lock_guard guard(lock_);
    return tapDelayMillis_ / 1000.0;
}

int PulseCaptureSource::rebuilds() const {
    std::lock_guard guard(lock_);
    return rebuilds_;
}

SystemAudioFormat PulseCaptureSource::start(FramesCallback onFrames) {
    std::lock_guard guard(lock_);
    // The callback and the rate are stored only once the build has succeeded. A failed first start
    // thus leaves onFrames_ empty, and moveTap has nothing to revive. During the first build
    // startedRate_ is still 0, which tells build to adopt the tap's own rate.
    const auto format = buildWithFallbacks(onFrames);
    onFrames_ = std::move(onFrames);
    startedRate_ = format.sampleRate;
    return format;
}

void PulseCaptureSource::stop() {
    std::lock_guard guard(lock_);
    // An empty callback marks the source as stopped, so a move or retry already waiting on the
    // control queue returns without building a new tap.
    onFrames_ = nullptr;
    teardown();
}

void PulseCaptureSource::setOnInterrupted(InterruptedCallback callback) {
    std::lock_guard guard(lock_);
    onInterrupted_ = std::move(callback);
}

// Changes the streams of the running tap without rebuilding it. An empty list is ignored, so the
// tap keeps its last streams.
void PulseCaptureSource::updateProcesses(const std::vector<std::uint32_t>& processes) {
    std::lock_guard guard(lock_);
    auto* current = std::get_if<Processes>(&target_);
    if (!current || !tap_ || processes.empty()) return;
    const std::set<std::uint32_t> now(processes.begin(), processes.end());
    // Compared as sets, so order and duplicates don't matter: 5, 7 and 7, 5, 5 count as the same
    // streams.
    if (now == std::set<std::uint32_t>(current->sinkInputs.begin(), current->sinkInputs.end())) return;
    current->sinkInputs = processes;
    tap_->setSinkInputs(processes);
    log("[tap] app processes now " + listed(processes) + " (status 0)");
}

// Tries the tap with the output's pair, then without. Whatever a failed build left behind is torn
// down before the next try or the throw, so a CaptureError leaves no half-built tap.
SystemAudioFormat PulseCaptureSource::buildWithFallbacks(const FramesCallback& onFrames) {
    const std::optional<OutputPair> pair = std::holds_alternative<SelfOnly>(target_)
                                               ? std::nullopt
                                               : PulseOutputQueries::defaultOutputPair(connection_);
    try {
        return build(pair, onFrames);
    } catch (const CaptureError& error) {
        teardown();
        // Without a pair the second try would repeat the first, so the error goes straight to the
        // caller.
        if (!pair) throw;
        log("[tap] stereo pair tap failed (" + debugForm(error) + "); falling back to the stereo mixdown");
    }
    try {
        return build(std::nullopt, onFrames);
    } catch (const CaptureError&) {
        teardown();
        throw;
    }
}

// Expects the previous tap to be gone, since it replaces the Delivery that tap would still be
// using. It may throw with a new tap already running; cleaning up is left to buildWithFallbacks.
SystemAudioFormat PulseCaptureSource::build(const std::optional<OutputPair>& pair, const FramesCallback& onFrames) {
    const pid_t self = ProcessInfo::currentPid();
    PulseTap::Selection selection;
    if (const auto* processes = std::get_if<Processes>(&target_)) {
        if (processes->sinkInputs.empty()) throw CaptureError("app processes", std::nullopt, "none");
        selection = {PulseTap::Selection::Kind::sinkInputs, processes->sinkInputs, 0, {}};
    } else if (std::holds_alternative<EverythingButSelf>(target_)) {
        selection = {PulseTap::Selection::Kind::everythingButProcess, {}, self, applicationId};
    } else {
        // A tap on this process alone needs a stream of it to exist, so the process must already
        // be playing something.
        if (PulseOutputQueries::sinkInputsOfProcess(connection_, self).empty()) {
            throw CaptureError("own process object", std::nullopt, "not playing audio yet");
        }
        selection = {PulseTap::Selection::Kind::onlyProcess, {}, self, {}};
    }

    delivery_ = std::make_unique<Delivery>();
    delivery_->onFrames = onFrames;
    // The tap's callback gets a bare pointer, valid because teardown destroys the tap before the
    // Delivery.
    Delivery* delivery = delivery_.get();
    // Posted rather than called directly, because moveTap takes the lock and destroys the very tap
    // that reports the loss.
    auto lost = [this](const std::string& reason) {
        control_.post([this, reason] { moveTap(0, reason); });
    };
    auto tapLog = [this](const std::string& line) { log(QString::fromStdString(line)); };
    tap_ = std::make_unique<PulseTap>(
        connection_, selection, !pair,
        [delivery](const float* data, std::uint32_t frames) { delivery->deliver(data, frames); }, lost, tapLog);
    // The real rate and channel count are known only from here on, so the rest of the Delivery is
    // filled in while the tap already runs.
    const auto layout = tap_->start();

    if (const auto* processes = std::get_if<Processes>(&target_)) {
        log("[tap] app tap created: streams " + listed(processes->sinkInputs));
    } else if (std::holds_alternative<EverythingButSelf>(target_)) {
        log(QString("[tap] tap created: every stream of %1 but process %2's")
                .arg(QString::fromStdString(layout.sinkName)).arg(self));
    } else {
        log(QString("[tap] probe tap created: own process %1 only").arg(self));
    }

    const std::uint32_t channels = layout.channels;
    if (channels == 0 || layout.rate == 0) {
        throw CaptureError("tap format", std::nullopt,
                           QString("expected interleaved float32, got %1 ch at %2 Hz").arg(channels).arg(layout.rate));
    }
    log(QString("[tap] tap format: %1 ch, %2 Hz, float32, interleaved; the output runs at %3 Hz")
            .arg(channels)
            .arg(QString::number(static_cast<double>(layout.rate), 'f', 1))
            .arg(layout.rate));

    tapRate_ = layout.rate;
    tapDelayMillis_ = layout.delayMillis;
    // Applies to rebuilds: a take started at 48000 Hz that moves to an output at 44100 Hz gets a
    // converter from 44100 to 48000, so the receiver sees no change of rate.
    if (startedRate_ > 0 && startedRate_ != tapRate_) {
        delivery->converter = std::make_unique<RateConverter>(static_cast<int>(pieceFrames), tapRate_, startedRate_);
        log(QString("[tap] the output runs at %1 Hz: converted to the take's %2 Hz")
                .arg(static_cast<long long>(tapRate_))
                .arg(static_cast<long long>(startedRate_)));
    }

    delivery->channels = channels;
    if (pair) {
        // Both channel indexes count from 0 and must exist in the stream, or deliver would read
        // outside the frame. Channels 2 and 3 of a two-channel stream are refused, which leads to
        // the mixdown.
        if (static_cast<std::uint32_t>(pair->left) >= channels || static_cast<std::uint32_t>(pair->right) >= channels) {
            throw CaptureError("stereo pair", std::nullopt,
                               QString("OutputPair(deviceUID: \"%1\", stream: %2, left: %3, right: %4) in %5 channels")
                                   .arg(QString::fromStdString(pair->deviceUID))
                                   .arg(pair->stream)
                                   .arg(pair->left)
                                   .arg(pair->right)
                                   .arg(channels));
        }
        delivery->left = static_cast<std::uint32_t>(pair->left);
        delivery->right = static_cast<std::uint32_t>(pair->right);
        log(QString("[tap] multichannel output: stream %1, channels %2 and %3 of %4")
                .arg(pair->stream)
                .arg(pair->left + 1)
                .arg(pair->right + 1)
                .arg(channels));
    } else if (channels != 2) {
        // Without a pair nothing says which channels to pick, so anything but stereo is refused.
        throw CaptureError("tap format", std::nullopt, QString("expected stereo, got %1 channels").arg(channels));
    }
    // Must stay the last change to the Delivery: from here on the sound server's thread reads its
    // fields.
    delivery->armed.store(true, std::memory_order_release);
    log("[tap] device started");
    // The take's rate, not the tap's, once a take has started.
    return {startedRate_ > 0 ? startedRate_ : tapRate_, 2, true};
}

void PulseCaptureSource::teardown() {
    // The tap goes first: once it is stopped no frame is delivered, so the delivery can go.
    tap_.reset();
    delivery_.reset();
}

// Rebuilds the tap on the control queue. Attempt 0 is a reported loss, higher numbers are retries.
// A failed attempt leaves tap_ empty, which is how a further loss report knows that a retry is on
// its way.
void PulseCaptureSource::moveTap(int attempt, const std::string& reason) {
    std::lock_guard guard(lock_);
    if (!onFrames_) return;
    if (attempt == 0) {
        if (!tap_) return;  // a retry is already pending
        log("[tap] " + QString::fromStdString(reason) + ": moving the tap");
    }
    teardown();
    try {
        buildWithFallbacks(onFrames_);
        ++rebuilds_;
        return;
    } catch (const CaptureError& error) {
        teardown();
        // Attempts count from 0, so moveAttempts is the total number of tries. After the last one
        // the source counts as stopped, and the interruption is reported with the lock still held.
        if (attempt + 1 >= moveAttempts) {
            onFrames_ = nullptr;
            log("[tap] couldn't move to the new output: " + debugForm(error));
            if (onInterrupted_) onInterrupted_("The sound output changed, and KIV couldn’t record from the new one");
            return;
        }
        log("[tap] couldn't move to the new output (" + debugForm(error) + "): trying again in 0.25 s");
    }
    // Waiting through the queue instead of sleeping here frees the lock between tries, so stop can
    // get in and end them.
    control_.postAfter(retryDelay, [this, attempt, reason] { moveTap(attempt + 1, reason); });
}

}  // namespace kiv
