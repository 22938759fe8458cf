/*
 * Runs a libpulse context on a mainloop thread and turns its callbacks into blocking calls and
 * listener events. A caller holding the lock starts an operation and sleeps in waitFor or
 * waitUntil; callbacks on the loop's thread record a result and signal, and the caller then checks
 * its condition again. connectLocked creates the context, waits until it is ready and subscribes,
 * while dropContextLocked clears it away before a new attempt, after a failed one and at
 * destruction. Server events and the loss of a ready context reach the listeners through dispatch.
 */
#include "platform/pulse/pulse_connection.h"

#include "diagnostics/capture_error.h"

#include <pulse/rtclock.h>

#include <stdexcept>
#include <vector>

namespace kiv {

namespace {

// Lives on the stack of the caller that waits, so the callback must not run after the wait
// returns; waitFor cancels an unfinished operation before it does.
struct OperationDone {
    PulseConnection* connection;
    bool success = false;
    bool finished = false;
};

void onSubscribed(pa_context*, int success, void* userdata) {
    auto* done = static_cast<OperationDone*>(userdata);
    done->success = success != 0;
    done->finished = true;
    done->connection->signal();
}

struct Timeout {
    PulseConnection* connection;
    bool expired = false;
};

void onTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    auto* timeout = static_cast<Timeout*>(userdata);
    timeout->expired = true;
    timeout->connection->signal();
}

// The type packs a facility and a change into one value, each read through its own mask. Of the
// facilities connectLocked subscribes to, only the server is left for the default.
PulseConnection::Event::Facility facilityOf(pa_subscription_event_type_t type) {
    using Facility = PulseConnection::Event::Facility;
    switch (type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) {
        case PA_SUBSCRIPTION_EVENT_SINK: return Facility::sink;
        case PA_SUBSCRIPTION_EVENT_SOURCE: return Facility::source;
        case PA_SUBSCRIPTION_EVENT_SINK_INPUT: return Facility::sinkInput;
        case PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT: return Facility::sourceOutput;
        default: return Facility::server;
    }
}

PulseConnection::Event::Change changeOf(pa_subscription_event_type_t type) {
    using Change = PulseConnection::Event::Change;
    switch (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) {
        case PA_SUBSCRIPTION_EVENT_NEW: return Change::added;
        case PA_SUBSCRIPTION_EVENT_REMOVE: return Change::removed;
        default: return Change::changed;
    }
}

}  // namespace

PulseConnection::Lock::Lock(pa_threaded_mainloop* mainloop) : mainloop_(mainloop) {
    // Callbacks already run with the lock held; locking again from the loop's thread is not allowed.
    if (pa_threaded_mainloop_in_thread(mainloop_)) mainloop_ = nullptr;
    else pa_threaded_mainloop_lock(mainloop_);
}

PulseConnection::Lock::~Lock() {
    // Null when the constructor found itself on the loop's thread: that lock belongs to the loop
    // and must stay held.
    if (mainloop_) pa_threaded_mainloop_unlock(mainloop_);
}

PulseConnection::PulseConnection() : PulseConnection(Options{}) {}

PulseConnection::PulseConnection(Options options) : options_(std::move(options)) {
    mainloop_ = pa_threaded_mainloop_new();
    if (!mainloop_) throw std::bad_alloc();
    pa_threaded_mainloop_set_name(mainloop_, "kiv-pulse");
    if (pa_threaded_mainloop_start(mainloop_) < 0) {
        // The destructor does not run when a constructor throws, so the loop is freed here.
        pa_threaded_mainloop_free(mainloop_);
        throw CaptureError("pa_threaded_mainloop_start");
    }
}

PulseConnection::~PulseConnection() {
    {
        // The guard's scope ends before the stop below, which joins the loop's thread: with the
        // lock still held, that thread could not finish and the join would hang.
        auto guard = lock();
        dropContextLocked();
        listeners_.clear();
    }
    pa_threaded_mainloop_stop(mainloop_);
    pa_threaded_mainloop_free(mainloop_);
}

PulseConnection& PulseConnection::shared() {
    static PulseConnection connection;
    return connection;
}

PulseConnection& PulseConnection::playback() {
    // Read without the mutex: the flag is set before the new connection is handed out and does not
    // change afterwards.
    if (forPlayback_) return *this;
    std::lock_guard guard(playbackLock_);
    if (!playback_) {
        playback_ = std::make_unique<PulseConnection>(options_);
        playback_->forPlayback_ = true;
    }
    return *playback_;
}

void PulseConnection::ensureConnected(std::chrono::milliseconds timeout) {
    auto guard = lock();
    if (contextReady()) return;
    connectLocked(timeout);
}

bool PulseConnection::isConnected() const {
    auto guard = lock();
    return contextReady();
}

bool PulseConnection::contextReady() const {
    return context_ && pa_context_get_state(context_) == PA_CONTEXT_READY;
}

void PulseConnection::connectLocked(std::chrono::milliseconds timeout) {
    // A context that failed or was disconnected cannot be connected again, so each attempt starts
    // from a new one.
    dropContextLocked();
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, options_.applicationName.c_str());
    if (!options_.applicationId.empty()) pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, options_.applicationId.c_str());
    context_ = pa_context_new_with_proplist(api(), options_.applicationName.c_str(), properties);
    pa_proplist_free(properties);
    if (!context_) throw CaptureError("pa_context_new");
    pa_context_set_state_callback(context_, &PulseConnection::onContextState, this);
    const char* server = options_.server.empty() ? nullptr : options_.server.c_str();
    // Never start a server of our own: no server is an answer (capture is unavailable).
    if (pa_context_connect(context_, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        // Read before the drop, which releases the context that holds the error.
        const int error = pa_context_errno(context_);
        dropContextLocked();
        throw CaptureError("pa_context_connect", error, QString::fromUtf8(pa_strerror(error)));
    }
    // The states between connecting and ready count as good but not ready, so they keep the wait
    // going; failure and termination end it.
    const auto settled = [this] {
        const auto state = pa_context_get_state(context_);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    };
    waitUntil(settled, timeout);
    if (!contextReady()) {
        // A plain timeout leaves no error on the context, so 0 is reported as PA_ERR_TIMEOUT
        // below.
        const int error = pa_context_errno(context_);
        dropContextLocked();
        throw CaptureError("pa_context_connect", error ? error : PA_ERR_TIMEOUT,
                           QString::fromUtf8(pa_strerror(error ? error : PA_ERR_TIMEOUT)));
    }
    // Set only once ready, so that an attempt that fails earlier throws to its caller without
    // telling listeners of a lost connection.
    wasReady_ = true;
    pa_context_set_subscribe_callback(context_, &PulseConnection::onSubscription, this);
    const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                                          PA_SUBSCRIPTION_MASK_SINK_INPUT |
                                                          PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT |
                                                          PA_SUBSCRIPTION_MASK_SERVER);
    OperationDone done{this};
    // Two results are needed: waitFor tells that the operation ran to its end, done.success that
    // the server accepted the subscription. Without it no events would arrive, so the whole
    // connection is given up.
    if (!waitFor(pa_context_subscribe(context_, mask, &onSubscribed, &done)) || !done.success) {
        const int error = pa_context_errno(context_);
        dropContextLocked();
        throw CaptureError("pa_context_subscribe", error, QString::fromUtf8(pa_strerror(error)));
    }
}

void PulseConnection::dropContextLocked() {
    if (!context_) return;
    // Callbacks go first because disconnecting changes the context's state: onContextState would
    // otherwise report a deliberate drop to the listeners as a lost connection.
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
    wasReady_ = false;
}

// A null operation is a call libpulse refused, and counts as failed. The caller must not unref the
// operation afterwards.
bool PulseConnection::waitFor(pa_operation* operation) {
    if (!operation) return false;
    // Any signal wakes the waiters, whoever it was meant for, so the state is checked again each
    // time. The context is checked too, since an operation cannot complete once the connection is
    // gone.
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING && contextReady()) {
        pa_threaded_mainloop_wait(mainloop_);
    }
    const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    // Keeps the callback from writing later to userdata on the caller's stack.
    if (!done) pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return done;
}

bool PulseConnection::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    if (done()) return true;
    Timeout expiry{this};
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
    pa_time_event* event = nullptr;
    // With a context the deadline is on libpulse's monotonic clock, which setting the system time
    // does not move; without one, the loop's own timer takes a wall-clock time. A timeout of 3 s
    // adds 3,000,000 microseconds in either case.
    if (context_) {
        event = pa_context_rttime_new(context_, pa_rtclock_now() + static_cast<pa_usec_t>(micros), &onTimeout, &expiry);
    } else {
        struct timeval when {};
        pa_gettimeofday(&when);
        pa_timeval_add(&when, static_cast<pa_usec_t>(micros));
        event = api()->time_new(api(), &when, &onTimeout, &expiry);
    }
    const auto failed = [this] { return context_ && !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)); };
    while (!done() && !expiry.expired && !failed()) pa_threaded_mainloop_wait(mainloop_);
    // The timer points at expiry on this stack frame, so it must be freed before returning,
    // whether or not it fired.
    api()->time_free(event);
    // Asks the condition itself rather than the timer, so a condition met just as the time ran out
    // still counts.
    return done();
}

bool PulseConnection::waitUntilReady(pa_stream* stream, std::chrono::milliseconds timeout) {
    const auto settled = [stream] {
        const auto state = pa_stream_get_state(stream);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    };
    // A failed stream settles the wait as well, so its state decides the result.
    return waitUntil(settled, timeout) && pa_stream_get_state(stream) == PA_STREAM_READY;
}

CaptureError PulseConnection::streamError(const char* step) const {
    const int error = context_ ? pa_context_errno(context_) : PA_ERR_CONNECTIONTERMINATED;
    return CaptureError(step, error, QString::fromUtf8(pa_strerror(error)));
}

PulseConnection::ListenerId PulseConnection::addListener(Listener listener) {
    auto guard = lock();
    // Ids are not reused, so an id copied by dispatch cannot reach a listener added later in its
    // place.
    const ListenerId id = nextListener_++;
    listeners_.emplace(id, std::make_shared<Listener>(std::move(listener)));
    return id;
}

void PulseConnection::removeListener(ListenerId id) {
    auto guard = lock();
    listeners_.erase(id);
}

void PulseConnection::dispatch(const Event& event) {
    // Iterating the map itself would break when a listener removes entries. A listener added
    // during the round is not told of this event.
    std::vector<ListenerId> ids;
    ids.reserve(listeners_.size());
    for (const auto& [id, listener] : listeners_) ids.push_back(id);
    // A listener may remove itself or another one; each is looked up again before it is told.
    for (const ListenerId id : ids) {
        const auto found = listeners_.find(id);
        if (found == listeners_.end()) continue;
        // Shares ownership during the call, so a listener that removes itself does not destroy the
        // function it is running in.
        const auto listener = found->second;
        (*listener)(event);
    }
}

void PulseConnection::onContextState(pa_context* context, void* userdata) {
    auto* self = static_cast<PulseConnection*>(userdata);
    // Signals on every state change, which is what lets connectLocked see progress and the waits
    // notice a failure.
    self->signal();
    const auto state = pa_context_get_state(context);
    if (self->wasReady_ && !PA_CONTEXT_IS_GOOD(state)) {
        // Cleared before the dispatch, so one loss is reported once. The failed context stays in
        // place until the next connect or the destructor drops it.
        self->wasReady_ = false;
        self->dispatch({Event::Facility::connection, Event::Change::removed, PA_INVALID_INDEX});
    }
}

void PulseConnection::onSubscription(pa_context*, pa_subscription_event_type_t type, std::uint32_t index,
                                     void* userdata) {
    auto* self = static_cast<PulseConnection*>(userdata);
    self->dispatch({facilityOf(type), changeOf(type), index});
}

}  // namespace kiv
