/*
 * Records one microphone input through the sound server, turns its frames into stereo at the
 * take's rate and writes them to the shared ring. Audio runs on the server's thread through the
 * stream's callback into the conversion, while changes of the input, requests to restart and timed
 * retries run as tasks of control_ and take lock_. A start falls back from the picked device to
 * the default one, and a restart that fails is tried again after a growing delay. The stream's
 * callback points into the conversion, so the two are made together and the stream is dropped
 * first.
 */
#include "audio/mic_input.h"

#include "audio/input_devices.h"
#include "audio/rate_converter.h"
#include "diagnostics/capture_error.h"
#include "platform/pulse/pulse_connection.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kiv {

namespace {

// Sizes both the stereo buffer and the converter, so convert() must never hand on more frames than
// this at once.
constexpr int pieceFrames = 4096;

QString errorText(const std::exception& error) {
    if (const auto* capture = dynamic_cast<const CaptureError*>(&error)) return capture->description();
    return QString::fromUtf8(error.what());
}

// Whole numbers get a decimal: 250 ms gives "0.25", 2000 ms gives "2" and then "2.0".
QString seconds(std::chrono::milliseconds delay) {
    const double value = static_cast<double>(delay.count()) / 1000.0;
    QString text = QString::number(value, 'g', 6);
    if (!text.contains('.')) text += ".0";
    return text;
}

}  // namespace

QString formatDescription(double rate, std::uint32_t channels, bool interleaved) {
    return QString("<%1 ch, %2 Hz, Float32%3>")
        .arg(channels)
        .arg(static_cast<qint64>(rate))
        .arg(interleaved || channels == 1 ? ", interleaved" : ", deinterleaved");
}

// What the sound server's thread needs to turn one input's frames into the take's: the channel pair
// and the rate converter, made for one stream and dropped with it.
struct MicInput::Conversion {
    KIVRingBuffer* ring = nullptr;
    std::uint32_t channels = 0;
    std::array<int, 2> map{0, 0};
    std::unique_ptr<RateConverter> converter;
    std::vector<float> stereo = std::vector<float>(2 * pieceFrames);

    // Larger blocks are cut up: 10000 frames go through as 4096, 4096 and 1808. A block whose
    // channel count differs from the one set at the start is dropped whole, because the map and
    // the stride would no longer fit it.
    void convert(const float* data, std::uint32_t frames, std::uint32_t dataChannels) {
        if (dataChannels != channels) return;
        for (std::uint32_t done = 0; done < frames;) {
            const auto piece = std::min<std::uint32_t>(pieceFrames, frames - done);
            const float* in = data + static_cast<std::size_t>(done) * channels;
            for (std::uint32_t frame = 0; frame < piece; ++frame) {
                // With 4 channels and the map {2, 3}, frame 5 is read from samples 22 and 23. A
                // map that names one channel twice puts it on both sides.
                stereo[2 * frame] = in[static_cast<std::size_t>(frame) * channels + map[0]];
                stereo[2 * frame + 1] = in[static_cast<std::size_t>(frame) * channels + map[1]];
            }
            if (!converter) {
                KIVRingBufferWrite(ring, stereo.data(), piece);
            } else {
                // The converter may give a different number of frames than it took, or none yet,
                // so the write goes by what it made.
                const int made = converter->process(stereo.data(), static_cast<int>(piece));
                if (made > 0) KIVRingBufferWrite(ring, converter->output(), static_cast<std::uint32_t>(made));
            }
            done += piece;
        }
    }
};

MicInput::MicInput(std::shared_ptr<CaptureRing> ring, CaptureLog log, double targetRate,
                   std::optional<QString> deviceUID, std::optional<InputPair> pair)
    : MicInput(std::move(ring), std::move(log), targetRate, std::move(deviceUID), pair, PulseConnection::shared()) {}

MicInput::MicInput(std::shared_ptr<CaptureRing> ring, CaptureLog log, double targetRate,
                   std::optional<QString> deviceUID, std::optional<InputPair> pair, PulseConnection& connection)
    : ring_(std::move(ring)),
      log_(std::move(log)),
      targetRate_(targetRate),
      deviceUID_(std::move(deviceUID)),
      pair_(pair),
      connection_(connection) {
    // The finite check is needed for NaN, which would pass both range comparisons.
    if (!std::isfinite(targetRate) || targetRate < 1000 || targetRate > 768000 || !ring_) throw CaptureError("mic format");
}

MicInput::~MicInput() {
    std::lock_guard guard(lock_);
    running_ = false;
    dropStream();
}

// Returns the name of the input in use. Throws when no input can be opened, and by then the
// previous stream is already gone.
QString MicInput::start() {
    std::string sourceName;
    bool named = false;
    if (deviceUID_) {
        if (!InputDevices::deviceIDForUID(*deviceUID_, connection_))
            log_.log("[mic] " + *deviceUID_ + " isn't connected; the default input instead");
        else {
            sourceName = deviceUID_->toStdString();
            named = true;
        }
    }

    // Without a real input the server's default source is an output's monitor: not a microphone.
    if (!named && !InputDevices::defaultInputName(connection_))
        throw CaptureError("microphone", std::nullopt, "no input device");

    dropStream();
    auto conversion = std::make_unique<Conversion>();
    // Moving the owner into conversion_ later leaves this address unchanged. If the start throws,
    // the stream, declared after the conversion, is destroyed before it.
    auto* raw = conversion.get();
    auto stream = std::make_unique<PulseRecordStream>(
        connection_,
        [raw](const float* data, std::uint32_t frames, std::uint32_t channels) { raw->convert(data, frames, channels); },
        [this](PulseRecordStream::Change change) {
            // Only posts: handling the change may drop this very stream, which must not happen
            // inside its own callback.
            post(change == PulseRecordStream::Change::rateChanged ? "rate changed" : "input changed");
        });
    // Frames arrive only once the stream is ready, and the conversion is complete by then: its fields
    // are set while the connection's lock keeps the server's thread out.
    {
        auto pulse = connection_.lock();
        raw->ring = ring_->pointer();
    }
    PulseRecordStream::Input input;
    try {
        input = stream->start(sourceName);
    } catch (const CaptureError& error) {
        // Only a picked device has something to fall back to; a failure of the default input goes
        // to the caller.
        if (!named) throw;
        log_.log("[mic] couldn't pick " + *deviceUID_ + " (" + QString::number(error.status().value_or(0)) +
                 "); the default input instead");
        named = false;
        // The check for a real default input was passed over for a picked device, so it is made
        // here.
        if (!InputDevices::defaultInputName(connection_)) throw CaptureError("microphone", std::nullopt, "no input device");
        input = stream->start({});
    }
    {
        auto pulse = connection_.lock();
        const auto channels = input.format.channels;
        // Until this is set the count is 0, so convert() drops a block that comes earlier.
        raw->channels = channels;
        // Without a chosen pair the first channel is used, as mono if the input has just one.
        const InputPair pair = pair_.value_or(InputPair{0, channels == 1});
        raw->map = InputPair::channelMap(static_cast<int>(channels), pair.first, pair.mono);
        // At equal rates there is no converter and the frames go straight to the ring. The target
        // is compared without its fraction.
        if (input.format.sampleRate != static_cast<std::uint32_t>(targetRate_))
            raw->converter = std::make_unique<RateConverter>(pieceFrames, input.format.sampleRate, targetRate_);
    }
    conversion_ = std::move(conversion);
    stream_ = std::move(stream);
    // Kept so that handle() can tell a real change of input from a notice about the same one.
    startedOn_ = CurrentInput{input.index, static_cast<double>(input.format.sampleRate), input.format.channels};

    QString name;
    if (named && !input.description.empty()) name = QString::fromStdString(input.description);
    else name = InputDevices::defaultInputName(connection_).value_or("Microphone");
    log_.log("[mic] started: " + name + ", " + formatDescription(input.format.sampleRate, input.format.channels) +
             " → " + formatDescription(targetRate_, 2));
    return name;
}

// Lets handle() act on input and rate changes; a silent input or a retry is handled without it.
void MicInput::observeConfiguration() { observing_ = true; }

double MicInput::presentationLatency() const { return stream_ ? stream_->latency() : 0; }

// A retry already scheduled may still run, but handle() returns at once when running_ is false.
void MicInput::stop() {
    std::lock_guard guard(lock_);
    running_ = false;
    retryPending_ = false;
    observing_ = false;
    dropStream();
    log_.log("[mic] stopped");
}

void MicInput::requestRestart() { post("silent"); }

void MicInput::post(const QString& reason) {
    control_.post([this, reason] { handle(reason); });
}

void MicInput::handle(const QString& reason) {
    std::lock_guard guard(lock_);
    if (!running_) return;
    // While a retry is due, other reasons are ignored, since the retry starts the input afresh
    // anyway.
    if (retryPending_) {
        if (reason != "retry") return;
        retryPending_ = false;
    }
    if (reason == "input changed" || reason == "rate changed") {
        if (!observing_) return;
        const auto now = currentInput();
        // Same index, rate and channels: a stream still running is left alone, and a stopped one
        // is started again without counting as a restart. If that fails, the full restart below
        // follows, with its retries.
        if (startedOn_ && now && *now == *startedOn_) {
            if (stream_ && stream_->isRunning()) return;
            try {
                start();
                log_.log("[mic] input changed: the same device and format, carried on");
                return;
            } catch (const std::exception& error) {
                log_.log("[mic] input changed: couldn't carry on (" + errorText(error) + "); a fresh engine");
            }
        }
    }
    restart(reason);
}

// Called with lock_ held. A success sets the delay back to its shortest; a failure leaves no
// stream and schedules one retry.
void MicInput::restart(const QString& reason) {
    observing_ = false;
    dropStream();
    try {
        const QString name = start();
        log_.log("[mic] " + reason + ": started again on a fresh engine on " + name);
        refusals_ = 0;
        ++restarts_;
    } catch (const std::exception& error) {
        // Taken before the count goes up, so the first refusal waits the shortest time.
        const auto delay = retryDelay(refusals_);
        ++refusals_;
        log_.log("[mic] " + reason + ": couldn't start again (" + errorText(error) +
                 "); Mac audio only until it can, next try in " + seconds(delay) + " s");
        retryPending_ = true;
        control_.postAfter(delay, [this] { handle("retry"); });
    }
    observeConfiguration();
}

// Gives 250, 500, 1000 and then 2000 ms for every later refusal; the clamp also keeps the shift
// small however long the refusals go on.
std::chrono::milliseconds MicInput::retryDelay(int refusals) {
    const int shift = std::clamp(refusals, 0, 3);
    return std::min(std::chrono::milliseconds(250 << shift), std::chrono::milliseconds(2000));
}

std::optional<MicInput::CurrentInput> MicInput::currentInput() const {
    if (!stream_) return std::nullopt;
    const auto input = stream_->currentInput();
    if (!input) return std::nullopt;
    return CurrentInput{input->index, static_cast<double>(input->format.sampleRate), input->format.channels};
}

// Does nothing when there is no stream, so it may be called repeatedly.
void MicInput::dropStream() {
    // Stopping under the connection's lock keeps the server's thread out of the conversion, so both
    // can go.
    if (stream_) stream_->stop();
    stream_.reset();
    conversion_.reset();
}

int MicInput::restarts() const {
    std::lock_guard guard(lock_);
    return restarts_;
}

// The input of the last successful start; dropping the stream doesn't clear it.
std::optional<MicInput::CurrentInput> MicInput::startedOn() const {
    std::lock_guard guard(lock_);
    return startedOn_;
}

}  // namespace kiv
