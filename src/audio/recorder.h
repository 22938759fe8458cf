#pragma once

#include "audio/capture_ring.h"
#include "audio/capture_target.h"
#include "audio/input_pair.h"
#include "audio/mic_input.h"
#include "audio/mixer.h"
#include "audio/system_audio_source.h"
#include "diagnostics/capture_log.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace kiv {

class PulseConnection;
class SongPlayer;

// Runs one take at a time: builds the capture chain (the system ring, the capture source with
// retries while it is refused, the mixer over the take file, the microphone on a ring of its own
// with its latency compensated, the demo song), or an input feeding the mixer directly; stops it
// keeping the file, or discards it.
//
// `start`, `stop` and `discard` block while the sources start and stop and the song is converted:
// call them off the main thread, one at a time (the model serialises them). The three callbacks
// reach the main thread through calls queued on `context`, in the order they were raised.
class Recorder final {
public:
    struct Callbacks {
        std::function<void(const QString& reason)> onStopped;
        std::function<void()> onFirstFrames;
        std::function<void(double level)> onLevel;
    };

    // What a recorder is built on; tests hand in a fake source and a clock of their own.
    struct Backend {
        using SourceFactory = std::function<std::unique_ptr<SystemAudioSource>(const CaptureTarget&, const CaptureLog&)>;
        PulseConnection* connection = nullptr;  // none: the shared connection
        SourceFactory makeSource;               // none: the sound server's per-stream capture
        std::function<std::chrono::steady_clock::time_point()> now;   // the continuous clock
        std::function<void(std::chrono::steady_clock::duration)> sleep;
        std::function<double()> uptime;         // the mixer's clock, in seconds
    };

    static constexpr int startAttempts = 5;
    static constexpr auto startWindow = std::chrono::seconds(2);
    static constexpr auto retryDelay = std::chrono::milliseconds(250);

    explicit Recorder(QObject* context);
    Recorder(QObject* context, Backend backend, CaptureLog log = CaptureLog());
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Returns the name of the microphone mixed in (none when none was asked for or it failed to
    // open), or the input's name for an input-only take. Throws what the failing step threw.
    std::optional<QString> start(const QString& url, const CaptureTarget& target, bool micWanted,
                                 const std::optional<QString>& deviceUID, const std::optional<InputPair>& pair,
                                 SongPlayer* songPlayer, Callbacks callbacks);
    // Stops the take and finishes its file; none when no take runs.
    std::optional<Mixer::Result> stop();
    // Stops the take, cancels the mixer and deletes the take file; nothing when no take runs.
    void discard();

    // The running take's parts, for the model (process lists, pause, live readings).
    SystemAudioSource* source() const;
    Mixer* mixer() const;
    bool isRunning() const;

private:
    struct Take {
        std::unique_ptr<SystemAudioSource> source;
        std::unique_ptr<MicInput> input;
        std::unique_ptr<Mixer> mixer;
        std::unique_ptr<MicInput> mic;
        std::optional<QString> url;
        std::shared_ptr<CaptureRing> ring;
        std::shared_ptr<CaptureRing> micRing;
    };
    struct Handovers;

    std::optional<QString> startSystem(const QString& url, const CaptureTarget& target, bool micWanted,
                                       const std::optional<QString>& deviceUID, const std::optional<InputPair>& pair,
                                       SongPlayer* songPlayer, const std::shared_ptr<Handovers>& handovers);
    std::optional<QString> startInputOnly(const QString& url, const std::optional<QString>& deviceUID,
                                          const std::optional<InputPair>& pair,
                                          const std::shared_ptr<Handovers>& handovers);
    SystemAudioFormat startWithRetries(SystemAudioSource& source, const std::shared_ptr<CaptureRing>& ring);
    std::optional<QString> addMic(Take& take, const SystemAudioSource& source, double rate,
                                  const std::optional<QString>& deviceUID, const std::optional<InputPair>& pair);
    std::unique_ptr<Mixer> makeMixer(const QString& url, double rate, std::shared_ptr<CaptureRing> ring,
                                     const std::shared_ptr<Handovers>& handovers);
    std::optional<Take> takeOver();
    static void stopParts(Take& take);

    QPointer<QObject> context_;
    Backend backend_;
    PulseConnection& connection_;
    CaptureLog log_;
    mutable std::mutex lock_;
    std::optional<Take> take_;
};

}  // namespace kiv
