/*
 * Records one source and passes its samples to a handler straight from libpulse's read callback.
 * start() looks the source up, opens a stream in its format and channel order, and only then
 * listens to server events. Stream state, stream moves and source events all meet in report(),
 * which tells the owner that the input is no longer what was opened. The callbacks and the public
 * methods share stream_, input_ and reported_ under the connection's lock; stopLocked() undoes
 * whatever start() has set up so far, so it also serves its failure path.
 */
#include "platform/pulse/pulse_record_stream.h"

#include "diagnostics/capture_error.h"
#include "platform/pulse/pulse_connection.h"
#include "platform/pulse/pulse_queries.h"

#include <pulse/pulseaudio.h>

#include <algorithm>

namespace kiv {

namespace {

// An empty name is first resolved to the server's default source, so the result carries the real
// name. None means that no source has that name; a server that cannot answer throws instead.
std::optional<PulseRecordStream::Input> findInput(PulseConnection& connection, const std::string& name) {
    const std::string wanted = name.empty() ? PulseQueries::serverInfo(connection).defaultSourceName : name;
    for (const auto& source : PulseQueries::sources(connection)) {
        if (source.name != wanted) continue;
        return PulseRecordStream::Input{source.index, source.name, source.description,
                                        {source.sampleRate, source.channels}, source.channelPositions};
    }
    return std::nullopt;
}

// The source's own positions, so that the server hands its channels over as they are: a stream whose
// positions differ is remixed, and a front-left/front-right input read as aux0/aux1 is silence.
pa_channel_map channelMap(const std::vector<std::string>& positions, std::uint8_t channels) {
    pa_channel_map map;
    pa_channel_map_init(&map);
    map.channels = channels;
    // One missing or unknown position spoils the whole map: it then becomes aux0, aux1 and so on
    // for all channels, rather than a mix of real and made-up positions.
    bool known = positions.size() == channels;
    for (std::uint8_t i = 0; known && i < channels; ++i) {
        map.map[i] = pa_channel_position_from_string(positions[i].c_str());
        known = map.map[i] != PA_CHANNEL_POSITION_INVALID;
    }
    if (!known || !pa_channel_map_valid(&map)) pa_channel_map_init_extend(&map, channels, PA_CHANNEL_MAP_AUX);
    return map;
}

}  // namespace

PulseRecordStream::PulseRecordStream(PulseConnection& connection, Frames frames, Changed changed)
    : connection_(connection), frames_(std::move(frames)), changed_(std::move(changed)) {}

PulseRecordStream::~PulseRecordStream() { stop(); }

PulseRecordStream::Input PulseRecordStream::start(const std::string& sourceName, std::chrono::milliseconds timeout) {
    stop();
    connection_.ensureConnected();
    const auto input = findInput(connection_, sourceName);
    // A source without a usable format is treated like a missing one. The upper limit also lets
    // the channel count fit the 8-bit field below.
    if (!input || input->format.sampleRate == 0 || input->format.channels == 0 ||
        input->format.channels > PA_CHANNELS_MAX)
        throw CaptureError("pa_context_get_source_info_by_name", PA_ERR_NOENTITY,
                           QString::fromUtf8(pa_strerror(PA_ERR_NOENTITY)));

    auto guard = connection_.lock();
    input_ = *input;
    // A new stream may report inputChanged again.
    reported_ = false;
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, input->format.sampleRate,
                              static_cast<std::uint8_t>(input->format.channels)};
    const pa_channel_map map = channelMap(input->positions, spec.channels);
    stream_ = pa_stream_new(connection_.context(), "KIV Audio Recorder input", &spec, &map);
    if (!stream_) throw connection_.streamError("pa_stream_new");
    pa_stream_set_state_callback(stream_, &PulseRecordStream::onState, this);
    pa_stream_set_read_callback(stream_, &PulseRecordStream::onRead, this);
    pa_stream_set_moved_callback(stream_, &PulseRecordStream::onMoved, this);
    pa_buffer_attr attributes{};
    attributes.maxlength = UINT32_MAX;
    // In bytes: for stereo float 1024 frames of 8 bytes are 8192, about 21 ms at 48000.
    attributes.fragsize = static_cast<std::uint32_t>(fragmentFrames * pa_frame_size(&spec));
    // The server is asked not to move the stream to another source. The two timing flags keep the
    // timing data fresh and interpolated, so latency() can answer without a round trip.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE |
                                                      PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING);
    if (pa_stream_connect_record(stream_, input->name.c_str(), &attributes, flags) < 0 ||
        !connection_.waitUntilReady(stream_, timeout)) {
        // Taken before the teardown, whose own calls could change the context's error.
        const auto error = connection_.streamError("pa_stream_connect_record");
        stopLocked();
        throw error;
    }
    // Added once the stream is ready, so a failed start leaves no listener behind. It captures
    // this object, so stopLocked() has to remove it.
    listener_ = connection_.addListener([this](const PulseConnection::Event& event) {
        if (event.facility == PulseConnection::Event::Facility::connection)
            report(Change::inputChanged);
        else if (event.facility == PulseConnection::Event::Facility::source)
            onSourceEvent(static_cast<int>(event.change), event.index);
    });
    return input_;
}

void PulseRecordStream::stop() {
    auto guard = connection_.lock();
    stopLocked();
}

// Needs the lock held. It can run on a stream that was never made or is already stopped: the id 0,
// the empty list and the null stream each skip their part.
void PulseRecordStream::stopLocked() {
    if (listener_ != 0) {
        connection_.removeListener(listener_);
        listener_ = 0;
    }
    // A cancelled operation no longer calls back, which matters because its callback holds this
    // object's address. The unref gives up the reference kept in the list.
    for (auto* operation : operations_) {
        pa_operation_cancel(operation);
        pa_operation_unref(operation);
    }
    operations_.clear();
    if (!stream_) return;
    // Without callbacks the disconnect below cannot be reported as a lost input.
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_moved_callback(stream_, nullptr, nullptr);
    // Only a stream still being created or ready can be disconnected; a failed one is just
    // released.
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
}

// False once inputChanged has been reported, even if the stream itself is still ready.
bool PulseRecordStream::isRunning() const {
    auto guard = connection_.lock();
    return stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY && !reported_;
}

std::optional<PulseRecordStream::Input> PulseRecordStream::currentInput() const {
    try {
        std::string name;
        {
            // Only the name is copied under the lock; the query comes after its release because it
            // waits for the main loop's thread.
            auto guard = connection_.lock();
            name = input_.name;
        }
        return findInput(connection_, name);
    } catch (const CaptureError&) {
        return std::nullopt;
    }
}

double PulseRecordStream::latency() const {
    auto guard = connection_.lock();
    if (!stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY) return 0;
    pa_usec_t usec = 0;
    int negative = 0;
    // Missing timing data or a negative latency counts as 0. Otherwise microseconds become
    // seconds: 25000 gives 0.025.
    if (pa_stream_get_latency(stream_, &usec, &negative) < 0 || negative) return 0;
    return static_cast<double>(usec) / 1e6;
}

void PulseRecordStream::onState(pa_stream* stream, void* self) {
    auto* me = static_cast<PulseRecordStream*>(self);
    // Wakes start(), which waits for the stream to become ready.
    me->connection_.signal();
    const auto state = pa_stream_get_state(stream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) me->report(Change::inputChanged);
}

void PulseRecordStream::onRead(pa_stream*, std::size_t bytes, void* self) {
    static_cast<PulseRecordStream*>(self)->read(bytes);
}

void PulseRecordStream::onMoved(pa_stream*, void* self) {
    static_cast<PulseRecordStream*>(self)->report(Change::inputChanged);
}

// `readable` is what the stream holds when the callback runs; nothing arrives while it runs, so
// reading exactly that much spares asking again (every libpulse call costs a system call).
void PulseRecordStream::read(std::size_t readable) {
    const std::uint32_t channels = input_.format.channels;
    while (stream_ && readable > 0) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        // Peek shows the oldest fragment and keeps showing it until it is dropped, so each pass
        // must drop what it has handled, holes included. The data pointer is valid only until that
        // drop.
        if (pa_stream_peek(stream_, &data, &bytes) < 0) return;
        if (bytes == 0) return;
        readable -= std::min(readable, bytes);
        const std::size_t frameBytes = channels * sizeof(float);
        // A hole: the server lost frames; the mixer's watch of the input notices the gap.
        if (!data) {
            pa_stream_drop(stream_);
            continue;
        }
        if (frames_ && channels > 0)
            frames_(static_cast<const float*>(data), static_cast<std::uint32_t>(bytes / frameBytes), channels);
        pa_stream_drop(stream_);
    }
}

// inputChanged passes once per start(), since a removed source can also fail the stream and arrive
// here twice. Only inputChanged sets the flag; after a rate change the stream still counts as
// running.
void PulseRecordStream::report(Change change) {
    if (reported_ && change == Change::inputChanged) return;
    if (change == Change::inputChanged) reported_ = true;
    if (changed_) changed_(change);
}

// Events come for every source, so others are dropped by index. A removal is reported at once,
// while a change says nothing about what changed and needs a query.
void PulseRecordStream::onSourceEvent(int change, std::uint32_t index) {
    if (index != input_.index) return;
    if (change == static_cast<int>(PulseConnection::Event::Change::removed)) {
        report(Change::inputChanged);
        return;
    }
    if (change != static_cast<int>(PulseConnection::Event::Change::changed)) return;
    // The source's format may have changed; ask without waiting (this is the main loop's thread).
    pa_operation* operation = pa_context_get_source_info_by_index(
        connection_.context(), index,
        [](pa_context*, const pa_source_info* info, int eol, void* self) {
            auto* me = static_cast<PulseRecordStream*>(self);
            if (eol || !info || !me->stream_) return;
            // The rate is compared first, so when rate and channel count both change only
            // rateChanged is reported.
            if (info->sample_spec.rate != me->input_.format.sampleRate)
                me->report(Change::rateChanged);
            else if (info->sample_spec.channels != me->input_.format.channels)
                me->report(Change::inputChanged);
        },
        this);
    if (!operation) return;
    // Finished operations are released here, so the list holds little more than those still
    // running and does not grow with every source event.
    std::erase_if(operations_, [](pa_operation* pending) {
        if (pa_operation_get_state(pending) == PA_OPERATION_RUNNING) return false;
        pa_operation_unref(pending);
        return true;
    });
    operations_.push_back(operation);
}

}  // namespace kiv
