#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace kiv {

class CaptureError;

// The program's one connection to the sound server (PulseAudio, or PipeWire's pulse server), on a
// pa_threaded_mainloop of its own.
//
// How to use it:
// - `PulseConnection::shared()` is the process's connection; tests make their own with `Options`
//   (another server address, another client name). `ensureConnected()` connects, and connects again
//   after the server went away; it throws CaptureError "pa_context_connect" when no server answers.
// - Everything that touches `context()` or a pa_stream runs with the main loop locked:
//   `auto lock = connection.lock();` then pa_stream_new(connection.context(), ...) and friends.
//   Callbacks of libpulse run on the main loop's thread with the lock already held; `lock()` there is
//   a no-op, so shared code may take it either way.
// - Waiting (never on the main loop's thread): give every stream and operation callback a call to
//   `signal()`, then under the lock `waitFor(operation)` (takes the operation over and unrefs it) or
//   `waitUntil(condition, timeout)`. Waits end early when the connection fails.
// - Events: `addListener` is told on the main loop's thread, lock held, of sinks, sources,
//   sink-inputs and source-outputs added, changed or removed, of server changes (the default sink or
//   source), and of the connection being lost (`Facility::connection`, `Change::removed`). A listener
//   must not wait; it may start operations whose callbacks carry on.
// - Queries of server, sink, source and sink-input information: PulseQueries (pulse_queries.h).
class PulseConnection final {
public:
    struct Options {
        std::string server;  // empty: $PULSE_SERVER or the session's server
        std::string applicationName = "KIV Audio Recorder";
        std::string applicationId = "org.kiv.AudioRecorder";  // empty: the streams carry none
    };

    struct Event {
        enum class Facility { sink, source, sinkInput, sourceOutput, server, connection };
        enum class Change { added, changed, removed };
        Facility facility;
        Change change;
        std::uint32_t index;
    };

    using Listener = std::function<void(const Event&)>;
    using ListenerId = std::uint64_t;

    class Lock final {
    public:
        explicit Lock(pa_threaded_mainloop* mainloop);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* mainloop_;
    };

    explicit PulseConnection(Options options);
    PulseConnection();
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    static PulseConnection& shared();

    // What this connection was made with: a connection to the same server under the same name.
    const Options& options() const { return options_; }

    // A second connection to the same server, made on first use, for the program's own playback
    // streams. A connection's thread busy with playback requests holds back the record streams it
    // also carries (PipeWire's pulse server then hands them over late and in bursts), so capture and
    // playback never share one. The playback connection's own playback() is itself. Any thread.
    PulseConnection& playback();

    // Any thread but the main loop's.
    void ensureConnected(std::chrono::milliseconds timeout = std::chrono::seconds(3));
    bool isConnected() const;

    [[nodiscard]] Lock lock() const { return Lock(mainloop_); }

    // With the lock held.
    pa_context* context() const { return context_; }
    pa_threaded_mainloop* mainloop() const { return mainloop_; }
    pa_mainloop_api* api() const { return pa_threaded_mainloop_get_api(mainloop_); }
    bool contextReady() const;
    void signal() const { pa_threaded_mainloop_signal(mainloop_, 0); }
    bool waitFor(pa_operation* operation);
    bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    bool inMainloopThread() const { return pa_threaded_mainloop_in_thread(mainloop_) != 0; }
    // Waits until a stream just connected is ready; false when it failed or `timeout` passed first.
    // The stream's state callback must call `signal()`.
    bool waitUntilReady(pa_stream* stream, std::chrono::milliseconds timeout);
    // The failed call `step` with the context's last error (the connection's end when none is left).
    CaptureError streamError(const char* step) const;

    // Any thread (the lock is taken when needed).
    ListenerId addListener(Listener listener);
    void removeListener(ListenerId id);

private:
    static void onContextState(pa_context* context, void* self);
    static void onSubscription(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index,
                               void* self);
    void connectLocked(std::chrono::milliseconds timeout);
    void dropContextLocked();
    void dispatch(const Event& event);

    Options options_;
    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    bool wasReady_ = false;
    ListenerId nextListener_ = 1;
    std::map<ListenerId, std::shared_ptr<Listener>> listeners_;
    bool forPlayback_ = false;
    std::mutex playbackLock_;
    std::unique_ptr<PulseConnection> playback_;
};

}  // namespace kiv
