#include "platform/pulse/pulse_tap.h"

#include "diagnostics/capture_error.h"
#include "platform/pulse/jitter_queue.h"
#include "platform/pulse/pulse_connection.h"
#include "platform/pulse/pulse_queries.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace kiv {

namespace {

constexpr std::uint32_t maxSlackMillis = 100;
constexpr std::uint32_t queueMillis = 500;
// PipeWire's pulse server hands a monitor over up to a few pieces late now and then, more so on a busy
// machine; a queue bridges that once it has seen it. A stream silent for longer was paused.
constexpr std::uint32_t largestPrimeMillis = 200;
constexpr std::uint32_t pauseMillis = 250;
// PipeWire's pulse server may tell of a sink's change before the sink-inputs it lists show the move
// that changed it, and tells nothing more once they do: the list is asked for again a few times.
constexpr pa_usec_t lookAgainMicros = 250'000;
constexpr int looksAgain = 4;
// How long a default output that is not listed is waited for before a new client is asked for it.
constexpr std::chrono::milliseconds askAnewAfter{300};

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ",") + name;
    return text;
}

void forget(pa_stream*& stream) {
    if (!stream) return;
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    stream = nullptr;
}

}  // namespace

// One followed sink-input: its record stream and its frames not yet summed.
struct PulseTap::Member {
    PulseTap* tap = nullptr;
    std::uint32_t index = 0;
    pa_stream* stream = nullptr;
    JitterQueue queue;
};

PulseTap::PulseTap(PulseConnection& connection, Selection selection, bool stereoMixdown, Frames frames, Lost lost,
                   Log log)
    : connection_(connection),
      selection_(std::move(selection)),
      stereoMixdown_(stereoMixdown),
      frames_(std::move(frames)),
      lostHandler_(std::move(lost)),
      log_(std::move(log)) {}

PulseTap::~PulseTap() { stop(); }

// The default output as this connection is told it, once it is listed. While the default output
// changes (PipeWire's session manager settles on one a moment after a change) the server may name a
// sink it does not list yet: ask again for a little while. PipeWire's pulse server 0.3.65 can also
// stop telling a client that connected as the session started of later changes of the default, so
// that it names none ("@DEFAULT_SINK@") for as long as it lives, while a new client is told the
// output everything plays to: then that one is followed.
std::pair<PulseServerInfo, PulseDeviceInfo> PulseTap::defaultOutput(std::chrono::milliseconds timeout) {
    PulseServerInfo server;
    std::vector<PulseDeviceInfo> listed;
    const auto named = [&](const std::string& name) {
        return std::find_if(listed.begin(), listed.end(), [&](const PulseDeviceInfo& device) { return device.name == name; });
    };
    const auto start = std::chrono::steady_clock::now();
    bool askedAnew = false;
    for (bool first = true; first || std::chrono::steady_clock::now() < start + timeout; first = false) {
        if (!first) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        server = PulseQueries::serverInfo(connection_);
        listed = PulseQueries::sinks(connection_);
        if (const auto found = named(server.defaultSinkName); found != listed.end()) return {server, *found};
        if (askedAnew || std::chrono::steady_clock::now() < start + askAnewAfter) continue;
        askedAnew = true;
        try {
            PulseConnection fresh(connection_.options());
            const auto told = PulseQueries::serverInfo(fresh).defaultSinkName;
            if (const auto found = named(told); found != listed.end()) {
                log_("[tap] the server names \"" + server.defaultSinkName + "\" as the default output here and \"" +
                     told + "\" to a new client: following " + told);
                return {server, *found};
            }
        } catch (const CaptureError&) {
            // The server went away: the loop's next question says so.
        }
    }
    std::vector<std::string> names;
    for (const auto& device : listed) names.push_back(device.name);
    throw CaptureError("default sink", std::nullopt,
                       QString::fromStdString("no output: the server names \"" + server.defaultSinkName +
                                              "\" and lists [" + joined(names) + "]"));
}

PulseTap::Layout PulseTap::start(std::chrono::milliseconds timeout) {
    connection_.ensureConnected(timeout);
    const auto [server, sink] = defaultOutput(timeout);
    layout_ = {sink.name, sink.index, sink.sampleRate, stereoMixdown_ ? 2u : sink.channels,
               stereoMixdown_ ? std::vector<std::string>{"front-left", "front-right"} : sink.channelPositions};
    const bool pipeWire = server.serverName.find("PipeWire") != std::string::npos;
    const std::uint32_t pacerFragmentMillis = pipeWire ? pipeWireFragmentMillis : fragmentMillis;
    streamFragmentMillis_ = pipeWire ? pipeWireFragmentMillis : fragmentMillis;
    const std::uint32_t prime = pipeWire ? pipeWirePrimeMillis : primeMillis;
    layout_.delayMillis = pacerFragmentMillis + prime;
    mixed_.assign(static_cast<std::size_t>(layout_.rate) * layout_.channels, 0.0f);
    primeFrames_ = layout_.rate * prime / 1000;
    listener_ = connection_.addListener([this](const PulseConnection::Event& event) {
        onEvent(static_cast<int>(event.facility), static_cast<int>(event.change), event.index);
    });

    auto guard = connection_.lock();
    try {
        pacer_ = newStream("KIV Audio Recorder pacer");
        pa_stream_set_state_callback(pacer_, &PulseTap::onPacerState, this);
        pa_stream_set_read_callback(pacer_, &PulseTap::onPacerRead, this);
        const std::uint32_t frameBytes = layout_.channels * sizeof(float);
        pa_buffer_attr attributes{};
        attributes.maxlength = UINT32_MAX;
        attributes.fragsize = layout_.rate * pacerFragmentMillis / 1000 * frameBytes;
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(pacer_, sink.monitorSourceName.c_str(), &attributes, flags) < 0 ||
            !connection_.waitUntilReady(pacer_, timeout)) {
            throw connection_.streamError("pa_stream_connect_record");
        }
        running_ = true;
        track(pa_context_get_sink_input_info_list(connection_.context(), &PulseTap::onSinkInputInfo, this));
        if (selection_.kind == Selection::Kind::sinkInputs) {
            for (const auto index : selection_.sinkInputs) addMember(index);
        }
    } catch (...) {
        stopLocked();
        throw;
    }
    return layout_;
}

void PulseTap::stop() {
    auto guard = connection_.lock();
    stopLocked();
}

void PulseTap::stopLocked() {
    if (listener_) connection_.removeListener(listener_);
    listener_ = 0;
    running_ = false;
    for (auto* operation : operations_) {
        pa_operation_cancel(operation);
        pa_operation_unref(operation);
    }
    operations_.clear();
    stopLookingAgain();
    forget(pacer_);
    for (auto& [index, member] : members_) forget(member->stream);
    members_.clear();
    sinks_.clear();
}

bool PulseTap::isLost() const {
    auto guard = connection_.lock();
    return lost_;
}

void PulseTap::setSinkInputs(const std::vector<std::uint32_t>& sinkInputs) {
    auto guard = connection_.lock();
    selection_.sinkInputs = sinkInputs;
    if (!running_) return;
    for (auto& [index, member] : members_) {
        const bool kept = std::find(sinkInputs.begin(), sinkInputs.end(), index) != sinkInputs.end();
        if (!kept && !member->queue.ended()) closeMember(*member);
    }
    for (const auto index : sinkInputs) addMember(index);
}

std::vector<std::uint32_t> PulseTap::sinkInputs() const {
    auto guard = connection_.lock();
    std::vector<std::uint32_t> indices;
    for (const auto& [index, member] : members_) {
        if (!member->queue.ended()) indices.push_back(index);
    }
    return indices;
}

pa_stream* PulseTap::newStream(const char* name) {
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, layout_.rate, static_cast<std::uint8_t>(layout_.channels)};
    pa_channel_map map{};
    if (stereoMixdown_ || !pa_channel_map_parse(&map, joined(layout_.positions).c_str())) {
        pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    }
    pa_stream* stream = pa_stream_new(connection_.context(), name, &spec, &map);
    if (!stream) throw connection_.streamError("pa_stream_new");
    return stream;
}

void PulseTap::addMember(std::uint32_t index) {
    if (members_.count(index) && !members_[index]->queue.ended()) return;
    const auto frames = [this](std::uint32_t millis) { return layout_.rate * millis / 1000; };
    const JitterQueue::Sizes sizes{frames(queueMillis), primeFrames_, frames(maxSlackMillis), frames(largestPrimeMillis),
                                   frames(pauseMillis)};
    auto member = std::make_unique<Member>(Member{this, index, nullptr, JitterQueue(layout_.channels, sizes)});
    if (!connectMember(*member)) return;
    // A stream that ended but still drains is replaced; its last frames are dropped with it.
    if (auto old = members_.find(index); old != members_.end()) forget(old->second->stream);
    members_[index] = std::move(member);
}

bool PulseTap::connectMember(Member& member) {
    try {
        member.stream = newStream("KIV Audio Recorder capture");
    } catch (const CaptureError& error) {
        log_("[tap] couldn't follow stream " + std::to_string(member.index) + ": " + error.description().toStdString());
        return false;
    }
    pa_stream_set_state_callback(member.stream, &PulseTap::onMemberState, &member);
    pa_stream_set_read_callback(member.stream, &PulseTap::onMemberRead, &member);
    pa_stream_set_monitor_stream(member.stream, member.index);
    pa_buffer_attr attributes{};
    attributes.maxlength = UINT32_MAX;
    attributes.fragsize = layout_.rate * streamFragmentMillis_ / 1000 * layout_.channels * sizeof(float);
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(member.stream, nullptr, &attributes, flags) < 0) {
        forget(member.stream);
        return false;
    }
    return true;
}

void PulseTap::closeMember(Member& member) {
    forget(member.stream);
    member.queue.end();
}

// PulseAudio ends the monitor of a sink-input that moved; PipeWire keeps it. Either way what happens
// next is decided by where the server says the sink-input is now (considerSinkInput), and a
// sink-input that is gone is closed by its removal event.
void PulseTap::memberStreamEnded(Member& member) {
    forget(member.stream);
    track(pa_context_get_sink_input_info(connection_.context(), member.index, &PulseTap::onSinkInputInfo, this));
}

bool PulseTap::wanted(std::uint32_t index, std::uint32_t sinkIndex, std::optional<pid_t> pid,
                      const std::string& applicationId) const {
    switch (selection_.kind) {
        case Selection::Kind::sinkInputs:
            return std::find(selection_.sinkInputs.begin(), selection_.sinkInputs.end(), index) !=
                   selection_.sinkInputs.end();
        case Selection::Kind::everythingButProcess:
            return sinkIndex == layout_.sinkIndex && pid != selection_.process &&
                   (selection_.excludedApplicationId.empty() || applicationId != selection_.excludedApplicationId);
        case Selection::Kind::onlyProcess: return pid == selection_.process;
    }
    return false;
}

void PulseTap::considerSinkInput(const pa_sink_input_info& info) {
    const char* applicationId = pa_proplist_gets(info.proplist, PA_PROP_APPLICATION_ID);
    const char* processText = pa_proplist_gets(info.proplist, PA_PROP_APPLICATION_PROCESS_ID);
    std::optional<pid_t> pid;
    if (processText) pid = static_cast<pid_t>(std::atol(processText));
    const auto last = sinks_.find(info.index);
    const bool moved = last != sinks_.end() && last->second != info.sink;
    sinks_[info.index] = info.sink;
    const auto found = members_.find(info.index);
    Member* member = found != members_.end() && !found->second->queue.ended() ? found->second.get() : nullptr;
    const std::string stream = "[tap] stream " + std::to_string(info.index);
    if (!wanted(info.index, info.sink, pid, applicationId ? applicationId : "")) {
        if (!member) return;
        closeMember(*member);
        if (moved) log_(stream + " moved to another output: left out of the capture");
        return;
    }
    if (!member) {
        addMember(info.index);
        if (moved) log_(stream + " moved to this output: captured");
        return;
    }
    if (moved) log_(stream + " moved to another output: following it");
    if (!member->stream) connectMember(*member);
}

void PulseTap::onEvent(int facility, int change, std::uint32_t index) {
    using Facility = PulseConnection::Event::Facility;
    using Change = PulseConnection::Event::Change;
    if (!running_ || lost_) return;
    const auto what = static_cast<Facility>(facility);
    const auto how = static_cast<Change>(change);
    pa_context* context = connection_.context();
    if (what == Facility::connection) {
        lose("the sound server went away mid-take");
    } else if (what == Facility::sinkInput && how == Change::removed) {
        sinks_.erase(index);
        if (const auto found = members_.find(index); found != members_.end() && !found->second->queue.ended())
            closeMember(*found->second);
    } else if (what == Facility::sinkInput) {
        track(pa_context_get_sink_input_info(context, index, &PulseTap::onSinkInputInfo, this));
    } else if (what == Facility::server) {
        track(pa_context_get_server_info(context, &PulseTap::onServerInfo, this));
    } else if (what == Facility::sink && index == layout_.sinkIndex && how == Change::removed) {
        lose("the output changed mid-take");
    } else if (what == Facility::sink) {
        if (index == layout_.sinkIndex)
            track(pa_context_get_sink_info_by_index(context, index, &PulseTap::onSinkInfo, this));
        // PipeWire tells of a monitored sink-input's move only as a change of the sinks it left and
        // joined: look at where every stream plays now, and again shortly.
        track(pa_context_get_sink_input_info_list(context, &PulseTap::onSinkInputInfo, this));
        lookAgainSoon();
    }
}

void PulseTap::lookAgainSoon() {
    looksLeft_ = looksAgain;
    stopLookingAgain();
    lookAgain_ = pa_context_rttime_new(connection_.context(), pa_rtclock_now() + lookAgainMicros, &PulseTap::onLookAgain, this);
}

void PulseTap::stopLookingAgain() {
    if (lookAgain_) connection_.api()->time_free(lookAgain_);
    lookAgain_ = nullptr;
}

void PulseTap::onLookAgain(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    auto* self = static_cast<PulseTap*>(userdata);
    self->stopLookingAgain();
    if (!self->running_ || self->lost_) return;
    self->track(pa_context_get_sink_input_info_list(self->connection_.context(), &PulseTap::onSinkInputInfo, self));
    if (--self->looksLeft_ > 0)
        self->lookAgain_ = pa_context_rttime_new(self->connection_.context(), pa_rtclock_now() + lookAgainMicros,
                                                 &PulseTap::onLookAgain, self);
}

void PulseTap::lose(const std::string& reason) {
    if (lost_ || !running_) return;
    lost_ = true;
    if (lostHandler_) lostHandler_(reason);
}

void PulseTap::track(pa_operation* operation) {
    pruneOperations();
    if (operation) operations_.push_back(operation);
}

void PulseTap::pruneOperations() {
    std::erase_if(operations_, [](pa_operation* operation) {
        if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) return false;
        pa_operation_unref(operation);
        return true;
    });
}

// `readable` is what the stream holds when the callback runs; nothing arrives while it runs, so
// reading exactly that much spares an empty peek (every libpulse call costs a system call).
void PulseTap::readPacer(std::size_t readable) {
    const void* data = nullptr;
    std::size_t bytes = 0;
    const std::uint32_t frameBytes = layout_.channels * sizeof(float);
    const std::uint32_t largest = static_cast<std::uint32_t>(mixed_.size() / layout_.channels);
    while (readable > 0 && pa_stream_peek(pacer_, &data, &bytes) == 0 && bytes > 0) {
        readable -= std::min(readable, bytes);
        // Only the pacer's timing is used; what the sink's monitor holds includes our own sounds.
        auto frames = static_cast<std::uint32_t>(bytes / frameBytes);
        while (frames > 0) {
            const std::uint32_t chunk = std::min(frames, largest);
            mix(chunk);
            frames -= chunk;
        }
        pa_stream_drop(pacer_);
    }
}

void PulseTap::readMember(Member& member, std::size_t readable) {
    const void* data = nullptr;
    std::size_t bytes = 0;
    const std::uint32_t frameBytes = layout_.channels * sizeof(float);
    while (readable > 0 && member.stream && pa_stream_peek(member.stream, &data, &bytes) == 0 && bytes > 0) {
        readable -= std::min(readable, bytes);
        member.queue.push(static_cast<const float*>(data), static_cast<std::uint32_t>(bytes / frameBytes));
        pa_stream_drop(member.stream);
    }
}

void PulseTap::mix(std::uint32_t frames) {
    const std::uint32_t channels = layout_.channels;
    std::fill(mixed_.begin(), mixed_.begin() + static_cast<std::ptrdiff_t>(frames) * channels, 0.0f);
    for (auto& [index, member] : members_) member->queue.addInto(mixed_.data(), frames);
    std::erase_if(members_, [](const auto& entry) {
        const auto& member = entry.second;
        if (!member->queue.finished()) return false;
        forget(member->stream);
        return true;
    });
    if (frames_) frames_(mixed_.data(), frames);
}

void PulseTap::onPacerRead(pa_stream*, std::size_t bytes, void* self) { static_cast<PulseTap*>(self)->readPacer(bytes); }

void PulseTap::onPacerState(pa_stream* stream, void* userdata) {
    auto* self = static_cast<PulseTap*>(userdata);
    self->connection_.signal();
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) self->lose("the output changed mid-take");
}

void PulseTap::onMemberRead(pa_stream*, std::size_t bytes, void* userdata) {
    auto* member = static_cast<Member*>(userdata);
    member->tap->readMember(*member, bytes);
}

void PulseTap::onMemberState(pa_stream* stream, void* userdata) {
    auto* member = static_cast<Member*>(userdata);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream)) || member->queue.ended()) return;
    member->tap->memberStreamEnded(*member);
}

void PulseTap::onSinkInputInfo(pa_context*, const pa_sink_input_info* info, int eol, void* userdata) {
    auto* self = static_cast<PulseTap*>(userdata);
    if (eol == 0 && info && self->running_) self->considerSinkInput(*info);
}

void PulseTap::onServerInfo(pa_context* context, const pa_server_info* info, void* userdata) {
    auto* self = static_cast<PulseTap*>(userdata);
    if (!info || !info->default_sink_name) return;
    if (self->layout_.sinkName == info->default_sink_name) return;
    // A name the server does not list is no output to move to (see defaultOutput).
    self->track(pa_context_get_sink_info_by_name(context, info->default_sink_name, &PulseTap::onNewDefaultSink, self));
}

void PulseTap::onNewDefaultSink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto* self = static_cast<PulseTap*>(userdata);
    if (eol == 0 && info && self->running_ && info->name != self->layout_.sinkName) self->lose("the output changed mid-take");
}

void PulseTap::onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto* self = static_cast<PulseTap*>(userdata);
    if (eol != 0 || !info || info->sample_spec.rate == self->layout_.rate) return;
    self->lose("the output's rate changed from " + std::to_string(self->layout_.rate) + " to " +
               std::to_string(info->sample_spec.rate) + " Hz mid-take");
}

}  // namespace kiv
