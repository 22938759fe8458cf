#include "platform/pulse/pulse_scheduled_player.h"

#include "diagnostics/platform_error.h"
#include "platform/pulse/pulse_connection.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace kiv {
namespace {

using namespace std::chrono_literals;

const QString pulseDomain = QStringLiteral("pulse");
// The server asks for more once a request's worth has been played, and still holds tlength − minreq
// then: that is how late the write callback may run (on a busy machine its thread can wait well over
// 100 ms) before the sink runs dry and the rest of the play is heard late. With latency adjustment the
// sink itself is asked for (tlength − 2 × minreq) / 2, which keeps the first sound quick.
constexpr double targetLatency = 0.4;
constexpr double requestSize = 0.15;
// Requests between two timing measurements; the ones between carry the last measurement forward.
constexpr int requestsPerMeasurement = 2;

}  // namespace

PulseScheduledPlayer::PulseScheduledPlayer(PulseConnection& connection) : connection_(connection.playback()) {}

PulseScheduledPlayer::~PulseScheduledPlayer() {
    auto lock = connection_.lock();
    disconnectLocked();
    queue_.clear();
}

void PulseScheduledPlayer::fail(const char* call) const {
    const int error = connection_.context() ? pa_context_errno(connection_.context()) : PA_ERR_CONNECTIONTERMINATED;
    throw PlatformError(pulseDomain, error,
                        QStringLiteral("%1: %2").arg(QString::fromUtf8(call), QString::fromUtf8(pa_strerror(error))));
}

// Callbacks are cleared under the lock, so none runs once this returns.
void PulseScheduledPlayer::disconnectLocked() {
    if (!stream_) return;
    disconnecting_ = true;
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_set_moved_callback(stream_, nullptr, nullptr);
    pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
    pa_stream_set_started_callback(stream_, nullptr, nullptr);
    ++playEpoch_;
    if (timingOperation_) {
        pa_operation_cancel(timingOperation_);
        pa_operation_unref(timingOperation_);
        timingOperation_ = nullptr;
    }
    timingPending_ = false;
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
    running_ = false;
    disconnecting_ = false;
}

void PulseScheduledPlayer::connect(const PlaybackFormat& format) {
    connection_.ensureConnected();
    auto lock = connection_.lock();
    disconnectLocked();
    format_ = format;
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = static_cast<std::uint32_t>(std::lround(format.sampleRate));
    spec.channels = static_cast<std::uint8_t>(format.channels);
    if (!pa_sample_spec_valid(&spec))
        throw PlatformError(pulseDomain, PA_ERR_INVALID,
                            QStringLiteral("pa_stream_new: %1 Hz, %2 channels cannot be played").arg(spec.rate).arg(spec.channels));
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "music");
    stream_ = pa_stream_new_with_proplist(connection_.context(), "Clip playback", &spec, nullptr, properties);
    pa_proplist_free(properties);
    if (!stream_) fail("pa_stream_new");
    pa_stream_set_state_callback(stream_, &PulseScheduledPlayer::onState, this);
    pa_stream_set_write_callback(stream_, &PulseScheduledPlayer::onWrite, this);
    pa_stream_set_moved_callback(stream_, &PulseScheduledPlayer::onMoved, this);
    pa_stream_set_underflow_callback(stream_, &PulseScheduledPlayer::onUnderflow, this);
    pa_stream_set_started_callback(stream_, &PulseScheduledPlayer::onStarted, this);

    const std::size_t frameBytes = pa_frame_size(&spec);
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(std::lround(format.sampleRate * targetLatency) * frameBytes);
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(std::lround(format.sampleRate * requestSize) * frameBytes);
    attributes.fragsize = static_cast<std::uint32_t>(-1);
    // No automatic timing updates or interpolation: each write asks for the timing once, so a playing
    // stream stays measured and an idle or corked one asks for nothing.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(stream_, nullptr, &attributes, flags, nullptr, nullptr) < 0) {
        disconnectLocked();
        fail("pa_stream_connect_playback");
    }
    const auto settled = [this] {
        const auto state = pa_stream_get_state(stream_);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    };
    connection_.waitUntil(settled, 3s);
    if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
        disconnectLocked();
        fail("pa_stream_connect_playback");
    }
}

void PulseScheduledPlayer::prepare() {
    auto lock = connection_.lock();
    if (!stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY)
        throw PlatformError(pulseDomain, PA_ERR_BADSTATE, QStringLiteral("the playback stream is not connected"));
}

void PulseScheduledPlayer::start() {
    auto lock = connection_.lock();
    if (!stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY) fail("pa_stream_cork");
    corkLocked(false);
    anchor_.reset();
    running_ = true;
}

void PulseScheduledPlayer::pause() {
    auto lock = connection_.lock();
    if (stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY) corkLocked(true);
    anchor_.reset();
    running_ = false;
}

bool PulseScheduledPlayer::isRunning() const {
    auto lock = connection_.lock();
    return running_ && stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY;
}

void PulseScheduledPlayer::corkLocked(bool cork) {
    if (pa_operation* operation = pa_stream_cork(stream_, cork ? 1 : 0, nullptr, nullptr)) pa_operation_unref(operation);
}

void PulseScheduledPlayer::flushLocked() {
    if (!stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY) return;
    if (pa_operation* operation = pa_stream_flush(stream_, nullptr, nullptr)) pa_operation_unref(operation);
}

void PulseScheduledPlayer::setMaximumFramesPerRender(int frames) {
    auto lock = connection_.lock();
    maximumFrames_ = std::max(frames, 1);
}

void PulseScheduledPlayer::setConfigurationChangeHandler(std::function<void()> handler) {
    auto lock = connection_.lock();
    configurationHandler_ = std::move(handler);
}

void PulseScheduledPlayer::scheduleSegment(AudioFileReader& file, std::int64_t start, std::int64_t frames,
                                           std::optional<CompletionType> type, Completion done) {
    scheduleBuffer(readSegment(file, start, frames), type, std::move(done));
}

void PulseScheduledPlayer::scheduleBuffer(std::vector<float> interleaved, std::optional<CompletionType> type,
                                          Completion done) {
    auto lock = connection_.lock();
    queue_.push(std::move(interleaved), format_.channels, type, std::move(done));
    completeTaken();
    runConsumed();
}

// The node starts now: what the server still holds from before is dropped, so the first piece is heard
// after the output's latency and not after stale silence.
void PulseScheduledPlayer::play() {
    auto lock = connection_.lock();
    if (!stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY) fail("pa_stream_write");
    flushLocked();
    started_ = false;
    nodePlaying_ = true;
    nodeFrames_ = 0;
    silenceSinceItem_ = 0;
    filled_ = false;
    ++playEpoch_;
    renderTime_.reset();
    anchor_.reset();
    completeTaken();
    runConsumed();
}

void PulseScheduledPlayer::stop() {
    auto lock = connection_.lock();
    if (nodePlaying_) flushLocked();
    nodePlaying_ = false;
    nodeFrames_ = 0;
    ++playEpoch_;
    renderTime_.reset();
    anchor_.reset();
    queue_.clear();
    consumed_.clear();
}

std::optional<RenderTime> PulseScheduledPlayer::lastRenderTime() const {
    auto lock = connection_.lock();
    return renderTime_;
}

void PulseScheduledPlayer::setGain(float decibels) {
    gainDecibels_ = decibels;
    applyGain();
}

void PulseScheduledPlayer::setBypass(bool bypass) {
    bypass_ = bypass;
    applyGain();
}

void PulseScheduledPlayer::applyGain() {
    linearGain_.store(bypass_ ? 1.0f : std::pow(10.0f, gainDecibels_ / 20.0f), std::memory_order_relaxed);
}

void PulseScheduledPlayer::setOutputVolume(float volume) { volume_.store(std::clamp(volume, 0.0f, 1.0f), std::memory_order_relaxed); }

double PulseScheduledPlayer::presentationLatency() const {
    auto lock = connection_.lock();
    pa_usec_t latency = 0;
    int negative = 0;
    if (stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY && pa_stream_get_latency(stream_, &latency, &negative) == 0)
        return negative ? 0.0 : static_cast<double>(latency) / 1e6;
    return targetLatency;
}

std::optional<std::uint32_t> PulseScheduledPlayer::streamIndex() const {
    auto lock = connection_.lock();
    if (!stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY) return std::nullopt;
    return pa_stream_get_index(stream_);
}

// MARK: the main loop's thread

void PulseScheduledPlayer::onState(pa_stream* stream, void* self) {
    auto* player = static_cast<PulseScheduledPlayer*>(self);
    player->connection_.signal();
    const auto state = pa_stream_get_state(stream);
    if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && !player->disconnecting_)
        player->configurationChanged();
}

void PulseScheduledPlayer::onMoved(pa_stream*, void* self) { static_cast<PulseScheduledPlayer*>(self)->configurationChanged(); }

// What was written is now heard later than the last timing said: measure again at once.
void PulseScheduledPlayer::onUnderflow(pa_stream*, void* self) {
    auto* player = static_cast<PulseScheduledPlayer*>(self);
    if (player->nodePlaying_ && player->started_) ++player->health_.underruns;
    player->started_ = false;
    player->anchor_.reset();
    player->requestTiming();
}

// The server plays what was written: from the first time after play, or again after running dry. The
// flush at play empties the server's buffer, and the underflow it reports comes before this, so
// it is not counted as the stream running dry. The first render time is measured now rather than at
// the next request.
void PulseScheduledPlayer::onStarted(pa_stream*, void* self) {
    auto* player = static_cast<PulseScheduledPlayer*>(self);
    player->started_ = true;
    player->requestTiming();
}

PulseScheduledPlayer::Health PulseScheduledPlayer::health() const {
    auto lock = connection_.lock();
    return health_;
}

void PulseScheduledPlayer::onWrite(pa_stream*, std::size_t bytes, void* self) {
    static_cast<PulseScheduledPlayer*>(self)->write(bytes);
}

void PulseScheduledPlayer::configurationChanged() {
    if (configurationHandler_) configurationHandler_();
}

// Every request is written as few blocks as the memory pool allows (each block the server takes costs a
// wake-up when it gives it back), filled in renders of at most maximumFrames_. The timing is asked for
// here, where this thread is awake anyway, every requestsPerMeasurement requests.
void PulseScheduledPlayer::write(std::size_t bytes) {
    noteCushion();
    carryRenderTime();
    const std::size_t frameBytes = sizeof(float) * static_cast<std::size_t>(std::max(format_.channels, 1));
    while (bytes >= frameBytes) {
        std::size_t chunk = bytes;
        void* data = nullptr;
        if (pa_stream_begin_write(stream_, &data, &chunk) < 0 || !data) break;
        chunk = std::min(chunk, bytes);
        chunk -= chunk % frameBytes;
        if (chunk == 0) {
            pa_stream_cancel_write(stream_);
            break;
        }
        const auto frames = static_cast<std::int64_t>(chunk / frameBytes);
        const auto channels = static_cast<std::int64_t>(std::max(format_.channels, 1));
        for (std::int64_t done = 0; done < frames;) {
            const std::int64_t render = std::min<std::int64_t>(frames - done, maximumFrames_);
            copyOut(static_cast<float*>(data) + done * channels, render);
            done += render;
        }
        if (pa_stream_write(stream_, data, chunk, nullptr, 0, PA_SEEK_RELATIVE) < 0) break;
        bytes -= chunk;
    }
    if (!anchor_ || ++requestsSinceMeasurement_ >= requestsPerMeasurement) requestTiming();
    runConsumed();
}

void PulseScheduledPlayer::copyOut(float* out, std::int64_t frames) {
    const int channels = std::max(format_.channels, 1);
    const float factor = linearGain_.load(std::memory_order_relaxed) * volume_.load(std::memory_order_relaxed);
    std::int64_t done = 0;
    while (done < frames) {
        completeTaken();
        if (!nodePlaying_ || queue_.empty()) {
            std::fill(out + done * channels, out + frames * channels, 0.0f);
            if (nodePlaying_) nodeFrames_ += frames - done;
            if (nodePlaying_) silenceSinceItem_ += frames - done;
            return;
        }
        if (silenceSinceItem_ > 0) {
            ++health_.starvations;
            health_.starvedFrames += silenceSinceItem_;
            silenceSinceItem_ = 0;
        }
        const std::int64_t count = queue_.take(out + done * channels, frames - done, factor);
        done += count;
        nodeFrames_ += count;
    }
    completeTaken();
}

// Pieces whose every frame has been handed to the server: consumed handlers run once the write is done
// (the caller's thread they wake then finds the lock free), played-back ones once the render position
// passes their end.
void PulseScheduledPlayer::completeTaken() {
    if (nodePlaying_) queue_.retireTaken(nodeFrames_, consumed_);
}

void PulseScheduledPlayer::runConsumed() {
    std::vector<Completion> due;
    due.swap(consumed_);
    for (auto& done : due) done();
}

// How much the server still held when it asked for more: what it held at the last measurement less the
// time since. The first request after play, into an emptied buffer, says nothing.
void PulseScheduledPlayer::noteCushion() {
    if (!nodePlaying_) return;
    if (filled_ && anchor_) {
        const double since = std::chrono::duration<double>(std::chrono::steady_clock::now() - anchor_->hostTime).count();
        const double held = std::max(latencyAtRender_ - since, 0.0);
        if (!health_.lowestCushion || held < *health_.lowestCushion) health_.lowestCushion = held;
    }
    filled_ = true;
}

// The server's read position, measured when it answered: the frame being heard then is the last one
// written less what the server still holds and less the sink's latency (negative until the sink has
// played through its latency). It is timed from when the request left plus the transport time, which
// stays right when this thread answers late on a busy machine; libpulse's own interpolation times a
// reply by when this thread read it, and drifts.
void PulseScheduledPlayer::requestTiming() {
    if (!stream_ || timingPending_ || pa_stream_get_state(stream_) != PA_STREAM_READY) return;
    timingOperation_ = pa_stream_update_timing_info(stream_, &PulseScheduledPlayer::onTiming, this);
    if (!timingOperation_) return;
    timingPending_ = true;
    timingSent_ = std::chrono::steady_clock::now();
    timingEpoch_ = playEpoch_;
}

void PulseScheduledPlayer::onTiming(pa_stream*, int success, void* self) {
    auto* player = static_cast<PulseScheduledPlayer*>(self);
    player->timingPending_ = false;
    if (player->timingOperation_) pa_operation_unref(player->timingOperation_);
    player->timingOperation_ = nullptr;
    if (success && player->timingEpoch_ == player->playEpoch_) player->noteRenderTime();
}

void PulseScheduledPlayer::noteRenderTime() {
    if (!nodePlaying_) return;
    const pa_timing_info* info = pa_stream_get_timing_info(stream_);
    if (!info || info->write_index_corrupt || info->read_index_corrupt) return;
    // Corked, or drained and waiting to buffer again: nothing new is heard, the last render stands.
    if (!info->playing) return;
    const double frameBytes = sizeof(float) * static_cast<double>(std::max(format_.channels, 1));
    const double held = static_cast<double>(info->write_index - info->read_index) / frameBytes;
    const double sinkFrames = static_cast<double>(info->sink_usec) * format_.sampleRate / 1e6;
    const std::int64_t heard = nodeFrames_ - std::llround(held + sinkFrames);
    const auto measured = timingSent_ + std::chrono::microseconds(info->transport_usec);
    renderTime_ = RenderTime{heard, measured, format_.sampleRate};
    anchor_ = renderTime_;
    requestsSinceMeasurement_ = 0;
    latencyAtRender_ = (held + sinkFrames) / format_.sampleRate;
    queue_.completePlayedBack(heard);
}

// A request proves the server went on playing until it was sent: the render time moves on from the
// last measurement by the time since, at the stream's rate. Without a measurement since the stream
// last started (after play, an uncork or running dry) there is nothing to carry forward.
void PulseScheduledPlayer::carryRenderTime() {
    if (!nodePlaying_ || !anchor_) return;
    const auto now = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(now - anchor_->hostTime).count();
    if (elapsed <= 0) return;
    const std::int64_t frames = anchor_->sampleTime + std::llround(elapsed * anchor_->sampleRate);
    renderTime_ = RenderTime{std::min(frames, nodeFrames_), now, anchor_->sampleRate};
    queue_.completePlayedBack(renderTime_->sampleTime);
}

}  // namespace kiv
