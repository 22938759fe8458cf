/*
 * Builds a take from its parts: captures write frames into rings, and a mixer gets those rings and
 * the file's path. A start assembles the take in a local variable and moves it into take_ under
 * lock_ once the mixer runs; a failure that ends the start is thrown to the caller. stop() and
 * discard() take it out again under the lock, stop the captures and then finish or cancel the
 * mixer. Events of the take travel through Handovers to the context's thread.
 */
#include "audio/recorder.h"

#include "audio/input_devices.h"
#include "audio/pulse_capture_source.h"
#include "audio/song_player.h"
#include "diagnostics/capture_error.h"
#include "library/library_folders.h"
#include "platform/pulse/pulse_connection.h"
#include "platform/pulse/pulse_output_queries.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <thread>

namespace kiv {

namespace {

constexpr double ringSeconds = 4;
constexpr double ringRate = 96000;

// A CaptureError is logged by its own description, other exceptions by what().
QString errorText(const std::exception& error) {
    if (const auto* capture = dynamic_cast<const CaptureError*>(&error)) return capture->description();
    return QString::fromUtf8(error.what());
}

void removeFile(const std::optional<QString>& url) {
    if (url) QFile::remove(*url);
}

// Fills in just the members the caller left empty, so one can be replaced without the others. The
// connection comes first because the default makeSource captures it.
Recorder::Backend completed(Recorder::Backend backend) {
    if (!backend.connection) backend.connection = &PulseConnection::shared();
    if (!backend.makeSource) {
        PulseConnection* connection = backend.connection;
        backend.makeSource = [connection](const CaptureTarget& target, const CaptureLog& log) {
            // A target that is not an app records everything but this process, which keeps the
            // program's own sounds out of the take.
            PulseCaptureSource::Target tapTarget = PulseCaptureSource::EverythingButSelf{};
            if (const auto* app = target.asApp()) tapTarget = PulseCaptureSource::Processes{app->processes};
            return std::make_unique<PulseCaptureSource>(log, tapTarget, *connection);
        };
    }
    if (!backend.now) backend.now = [] { return std::chrono::steady_clock::now(); };
    if (!backend.sleep) backend.sleep = [](std::chrono::steady_clock::duration delay) { std::this_thread::sleep_for(delay); };
    if (!backend.uptime) {
        backend.uptime = [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        };
    }
    return backend;
}

}  // namespace

// The callbacks of one take, handed to the main thread through queued calls on the context; a
// context that is gone drops them.
struct Recorder::Handovers {
    QPointer<QObject> context;
    Callbacks callbacks;

    void post(std::function<void()> call) const {
        if (!context) return;
        QMetaObject::invokeMethod(context.data(), std::move(call), Qt::QueuedConnection);
    }
    void stopped(const QString& reason) const {
        // The queued call carries its own copy of the callbacks, so it can still run after the
        // take and its Handovers are gone.
        post([callbacks = callbacks, reason] {
            if (callbacks.onStopped) callbacks.onStopped(reason);
        });
    }
    void firstFrames() const {
        post([callbacks = callbacks] {
            if (callbacks.onFirstFrames) callbacks.onFirstFrames();
        });
    }
    void level(float peak) const {
        // The square root lifts quiet levels for display: a peak of 0.01 gives 0.1 and 0.25 gives
        // 0.5.
        const double value = std::sqrt(std::clamp(static_cast<double>(peak), 0.0, 1.0));
        post([callbacks = callbacks, value] {
            if (callbacks.onLevel) callbacks.onLevel(value);
        });
    }
};

Recorder::Recorder(QObject* context) : Recorder(context, Backend{}) {}

// connection_ is bound to what completed() put into backend_, so backend_ must be declared before
// connection_ in the class.
Recorder::Recorder(QObject* context, Backend backend, CaptureLog log)
    : context_(context), backend_(completed(std::move(backend))), connection_(*backend_.connection), log_(std::move(log)) {}

// A take still held here is thrown away together with its file; call stop() first to keep it.
Recorder::~Recorder() { discard(); }

// Returns the name of the microphone or input in use, or none when the take has no mic, and throws
// when the take cannot start. For an input-only target, micWanted and songPlayer are ignored.
std::optional<QString> Recorder::start(const QString& url, const CaptureTarget& target, bool micWanted,
                                       const std::optional<QString>& deviceUID, const std::optional<InputPair>& pair,
                                       SongPlayer* songPlayer, Callbacks callbacks) {
    createLibraryFolders();
    log_.log("[recorder] start requested");
    auto handovers = std::make_shared<Handovers>(Handovers{context_, std::move(callbacks)});
    if (target.isInputOnly()) return startInputOnly(url, deviceUID, pair, handovers);
    return startSystem(url, target, micWanted, deviceUID, pair, songPlayer, handovers);
}

std::optional<QString> Recorder::startSystem(const QString& url, const CaptureTarget& target, bool micWanted,
                                             const std::optional<QString>& deviceUID,
                                             const std::optional<InputPair>& pair, SongPlayer* songPlayer,
                                             const std::shared_ptr<Handovers>& handovers) {
    // Until the move into take_ at the end, stop(), discard() and isRunning() see nothing of this
    // take, so each failure below has to undo its own work.
    Take take;
    // The source writes here from its first frame, so the ring is made before the capture's rate
    // is known and uses the fixed ringRate.
    take.ring = std::make_shared<CaptureRing>(2, ringSeconds, ringRate);
    take.source = backend_.makeSource(target, log_);
    // Installed before the source starts, so that an interruption while the take is still being
    // built is reported rather than lost.
    take.source->setOnInterrupted([handovers](const QString& message) { handovers->stopped(message); });
    // This rate then governs the whole take: the mixer, the mic and the song are all set up with
    // it.
    const auto format = startWithRetries(*take.source, take.ring);

    try {
        take.mixer = makeMixer(url, format.sampleRate, take.ring, handovers);
    } catch (...) {
        // The source is already writing through a bare pointer to the ring, so it stops before the
        // take and its ring are destroyed.
        take.source->stop();
        throw;
    }
    take.url = url;

    std::optional<QString> micName;
    // A mic that fails does not end the take: addMic() logs the error and the recording goes on
    // without it.
    if (micWanted) micName = addMic(take, *take.source, format.sampleRate, deviceUID, pair);

    if (songPlayer) {
        try {
            auto samples = songPlayer->convertedSamples(format.sampleRate);
            take.mixer->setSong(songPlayer->track(std::move(samples), format.sampleRate));
            log_.log("[recorder] the song is mixed in");
        } catch (...) {
            // Unlike a mic error, a song error ends the start. The captures stop before the mixer
            // is cancelled, and the file goes last.
            take.source->stop();
            if (take.mic) take.mic->stop();
            take.mixer->cancel();
            removeFile(take.url);
            throw;
        }
    }

    take.mixer->start();
    // Read before the move below, which leaves take.source null.
    const QString sourceName = take.source->name();
    {
        std::lock_guard guard(lock_);
        take_ = std::move(take);
    }
    QString line = "[recorder] recording to " + QFileInfo(url).fileName() + " via " + sourceName;
    if (micName) line += " + mic (" + *micName + ")";
    log_.log(line);
    return micName;
}

// Tries until the source starts, startAttempts is reached or startWindow has passed, then rethrows
// the last error. The window is checked before the pause, so a last attempt may begin up to one
// retryDelay after it has closed.
SystemAudioFormat Recorder::startWithRetries(SystemAudioSource& source, const std::shared_ptr<CaptureRing>& ring) {
    const auto began = backend_.now();
    KIVRingBuffer* pointer = ring->pointer();
    for (int attempt = 1;; ++attempt) {
        try {
            // The callback holds a bare pointer and does not keep the ring alive; the caller's
            // shared ring must outlast the running source.
            return source.start([pointer](std::span<const KIVAudioBuffer> buffers, std::uint32_t frames) {
                KIVRingBufferWriteBufferList(pointer, buffers, frames);
            });
        } catch (const std::exception& error) {
            if (attempt == startAttempts || backend_.now() - began >= startWindow) throw;
            log_.log("[recorder] the capture was refused (" + errorText(error) + "): trying again in 0.25 s");
            backend_.sleep(retryDelay);
        }
    }
}

std::unique_ptr<Mixer> Recorder::makeMixer(const QString& url, double rate, std::shared_ptr<CaptureRing> ring,
                                           const std::shared_ptr<Handovers>& handovers) {
    // A write error reaches onStopped just as an interrupted source does. Neither ends the take
    // here: it stays in take_ until stop() or discard() is called.
    return std::make_unique<Mixer>(
        url, rate, std::move(ring), log_, [handovers] { handovers->firstFrames(); },
        [handovers](const QString& description) {
            handovers->stopped(QStringLiteral("KIV couldn’t write any more of the take (") + description + ")");
        },
        backend_.uptime, [handovers](float peak) { handovers->level(peak); });
}

std::optional<QString> Recorder::addMic(Take& take, const SystemAudioSource& source, double rate,
                                        const std::optional<QString>& deviceUID, const std::optional<InputPair>& pair) {
    try {
        auto micRing = std::make_shared<CaptureRing>(2, ringSeconds, ringRate);
        auto mic = std::make_unique<MicInput>(micRing, log_, rate, deviceUID, pair, connection_);
        QString name;
        double inputLatency = 0;
        {
            // Held from the start to the latency reading, so other code that takes the mic's lock
            // does not find it half set up.
            std::lock_guard guard(mic->lock());
            name = mic->start();
            mic->setRunning(true);
            mic->observeConfiguration();
            inputLatency = mic->presentationLatency();
        }
        // How far the mic trails the captured sound, in seconds. With 20 ms of input latency, 30
        // ms of output latency and a capture delay of 40 ms it is 10 ms; a longer capture delay
        // makes it negative.
        const double latency =
            inputLatency + PulseOutputQueries::defaultOutputLatency(connection_) - source.captureDelay();
        log_.log(QString("[recorder] mic and output latency less the capture's delay: %1 ms")
                     .arg(static_cast<qint64>(latency * 1000)));
        // Moving the take moves just the owning pointer, so this address stays valid for as long
        // as the take keeps its mic.
        MicInput* raw = mic.get();
        take.mixer->attachMic(micRing, [raw] { raw->requestRestart(); }, latency);
        take.mic = std::move(mic);
        take.micRing = std::move(micRing);
        return name;
    } catch (const std::exception& error) {
        if (take.mic) take.mic->stop();
        take.mic.reset();
        log_.log("[recorder] mic unavailable: " + errorText(error));
        return std::nullopt;
    }
}

std::optional<QString> Recorder::startInputOnly(const QString& url, const std::optional<QString>& deviceUID,
                                                const std::optional<InputPair>& pair,
                                                const std::shared_ptr<Handovers>& handovers) {
    double rate = InputDevices::inputSampleRate(deviceUID, connection_);
    // Written as a negation so that NaN also falls back: 0, NaN and 4000 become 48000, while 44100
    // is kept. Infinity and rates above 768000 are refused next, before there is anything to undo.
    if (!(rate >= 8000)) rate = 48000;
    if (!std::isfinite(rate) || rate > 768000)
        throw CaptureError("format", std::nullopt, "input at " + QString::number(rate, 'f', 1) + " Hz");

    Take take;
    // Here the rate is known beforehand, so an input at 192000 Hz gets a ring made for that rate
    // rather than for 96000.
    take.ring = std::make_shared<CaptureRing>(2, ringSeconds, std::max(rate, ringRate));
    take.mixer = makeMixer(url, rate, take.ring, handovers);
    take.url = url;
    QString name;
    try {
        take.input = std::make_unique<MicInput>(take.ring, log_, rate, deviceUID, pair, connection_);
        std::lock_guard guard(take.input->lock());
        name = take.input->start();
        take.input->setRunning(true);
        take.input->observeConfiguration();
    } catch (...) {
        // The guard in the try block has been released by now, so the input is not destroyed while
        // its own lock is held.
        take.input.reset();
        take.mixer->cancel();
        removeFile(take.url);
        throw;
    }
    take.mixer->start();
    {
        std::lock_guard guard(lock_);
        take_ = std::move(take);
    }
    log_.log(QString("[recorder] recording to %1 from the input alone (%2, %3, %4 Hz)")
                 .arg(QFileInfo(url).fileName(), name, pair ? pair->label() : InputPair::label(0, false))
                 .arg(static_cast<qint64>(rate)));
    return name;
}

// Hands the take to one caller only: if stop() and discard() meet, the second finds nothing and
// returns.
std::optional<Recorder::Take> Recorder::takeOver() {
    std::lock_guard guard(lock_);
    if (!take_ || !take_->mixer || (!take_->source && !take_->input)) return std::nullopt;
    auto take = std::move(take_);
    // A moved-from optional still holds a value, so without the reset isRunning() would stay true.
    take_.reset();
    return take;
}

void Recorder::stopParts(Take& take) {
    if (take.source) take.source->stop();
    if (take.mic) take.mic->stop();
    if (take.input) take.input->stop();
}

std::optional<Mixer::Result> Recorder::stop() {
    auto take = takeOver();
    if (!take) return std::nullopt;
    // Runs after lock_ is released, so source(), mixer() and isRunning() do not wait while the
    // take is finished.
    stopParts(*take);
    return take->mixer->finish(1.0);
}

void Recorder::discard() {
    auto take = takeOver();
    if (!take) return;
    stopParts(*take);
    take->mixer->cancel();
    // The file is removed after the cancel, once the mixer has been told to give it up.
    removeFile(take->url);
    log_.log("[recorder] discarded");
}

// Null for an input-only take as well as when there is no take. The pointer is not owned and the
// lock ends with the call, so it must not be used once the take has been stopped or discarded.
SystemAudioSource* Recorder::source() const {
    std::lock_guard guard(lock_);
    return take_ ? take_->source.get() : nullptr;
}

Mixer* Recorder::mixer() const {
    std::lock_guard guard(lock_);
    return take_ ? take_->mixer.get() : nullptr;
}

// Turns false as soon as stop() has taken the take over, even while the mixer is still finishing
// the file.
bool Recorder::isRunning() const {
    std::lock_guard guard(lock_);
    return take_.has_value();
}

}  // namespace kiv
