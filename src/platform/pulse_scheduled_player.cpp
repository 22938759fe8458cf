/*
 * Plays queued float pieces through a PulseAudio stream and tells their owners when each was
 * handed over or heard. The caller's methods fill queue_ under the connection's lock; the server's
 * requests reach write on the main loop's thread, where copyOut scales the pieces into the
 * stream's buffer and completeTaken retires the spent ones. nodeFrames_ counts the frames since
 * play, and noteRenderTime takes the latency off it to find the frame being heard. Sound needs
 * connect first, then both start, which uncorks the stream, and play, which lets the queue drain.
 */
#include "platform/pulse_scheduled_player.h"

#include "diagnostics/platform_error.h"
#include "platform/pulse_connection.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace kiv {
namespace {

using namespace std::chrono_literals;

const QString pulseDomain = QStringLiteral("pulse");
constexpr double targetLatency = 0.08;  // seconds of audio the server holds ahead
constexpr double requestSize = 0.01;

}  // namespace

PulseScheduledPlayer::PulseScheduledPlayer(PulseConnection& connection) : connection_(connection) {}

PulseScheduledPlayer::~PulseScheduledPlayer() {
    // The stream goes before the queue, so no write request can arrive while the pieces are being
    // dropped. Handlers still owed are not run.
    auto lock = connection_.lock();
    disconnectLocked();
    queue_.clear();
    awaitingPlayback_.clear();
}

void PulseScheduledPlayer::fail(const char* call) const {
    // Without a context there is no error number to ask for, so the connection counts as
    // terminated. Callers rely on this not returning: connect uses stream_ right after its null
    // check.
    const int error = connection_.context() ? pa_context_errno(connection_.context()) : PA_ERR_CONNECTIONTERMINATED;
    throw PlatformError(pulseDomain, error,
                        QStringLiteral("%1: %2").arg(QString::fromUtf8(call), QString::fromUtf8(pa_strerror(error))));
}

// Callbacks are cleared under the lock, so none runs once this returns.
void PulseScheduledPlayer::disconnectLocked() {
    // Only the stream and running_ are reset. queue_ and nodePlaying_ stay as they are, so pieces
    // scheduled earlier remain queued across a new connect.
    if (!stream_) return;
    disconnecting_ = true;
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_set_moved_callback(stream_, nullptr, nullptr);
    // A stream that has already failed or ended cannot be disconnected any more, only released.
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
    // Checked after the old stream is gone: a rejected format leaves the player without a stream.
    if (!pa_sample_spec_valid(&spec))
        throw PlatformError(pulseDomain, PA_ERR_INVALID,
                            QStringLiteral("pa_stream_new: %1 Hz, %2 channels cannot be played").arg(spec.rate).arg(spec.channels));
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "music");
    stream_ = pa_stream_new_with_proplist(connection_.context(), "Clip playback", &spec, nullptr, properties);
    // The stream keeps its own copy of the properties, so they are freed before the null check and
    // do not leak when it throws.
    pa_proplist_free(properties);
    if (!stream_) fail("pa_stream_new");
    pa_stream_set_state_callback(stream_, &PulseScheduledPlayer::onState, this);
    pa_stream_set_write_callback(stream_, &PulseScheduledPlayer::onWrite, this);
    pa_stream_set_moved_callback(stream_, &PulseScheduledPlayer::onMoved, this);

    const std::size_t frameBytes = pa_frame_size(&spec);
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    // Rounded to whole frames before the multiplication, so the size never splits a frame: at
    // 48000 Hz in stereo, 3840 frames of 8 bytes make 30720 bytes. minreq comes to 480 frames, or
    // 3840 bytes, in the same way.
    attributes.tlength = static_cast<std::uint32_t>(std::lround(format.sampleRate * targetLatency) * frameBytes);
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(std::lround(format.sampleRate * requestSize) * frameBytes);
    attributes.fragsize = static_cast<std::uint32_t>(-1);
    // Corked, so nothing sounds before start. The two timing flags keep the latency up to date and
    // interpolated between the server's updates, which noteRenderTime and presentationLatency
    // read. With ADJUST_LATENCY the server tries to fit the whole latency, its device's included,
    // into tlength.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_INTERPOLATE_TIMING |
                                                      PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(stream_, nullptr, &attributes, flags, nullptr, nullptr) < 0) {
        disconnectLocked();
        fail("pa_stream_connect_playback");
    }
    // A failure ends the wait as readiness does, since onState signals on each state change; the
    // state is therefore looked at again below.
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
    running_ = true;
}

void PulseScheduledPlayer::pause() {
    auto lock = connection_.lock();
    // Corking keeps the audio the server already holds, and queue_ and nodeFrames_ stay too, so
    // start resumes where this left off.
    if (stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY) corkLocked(true);
    running_ = false;
}

bool PulseScheduledPlayer::isRunning() const {
    auto lock = connection_.lock();
    // running_ stays true when the stream fails by itself, so the stream's state has to be asked
    // as well.
    return running_ && stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY;
}

void PulseScheduledPlayer::corkLocked(bool cork) {
    // Releasing the operation does not cancel it. Nobody waits for the server's answer, so
    // running_ says what was asked for, not what the server has done.
    if (pa_operation* operation = pa_stream_cork(stream_, cork ? 1 : 0, nullptr, nullptr)) pa_operation_unref(operation);
}

void PulseScheduledPlayer::flushLocked() {
    if (!stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY) return;
    if (pa_operation* operation = pa_stream_flush(stream_, nullptr, nullptr)) pa_operation_unref(operation);
}

void PulseScheduledPlayer::setMaximumFramesPerRender(int frames) {
    auto lock = connection_.lock();
    // At least one frame, or write could never fit a whole frame into a chunk.
    maximumFrames_ = std::max(frames, 1);
}

void PulseScheduledPlayer::setConfigurationChangeHandler(std::function<void()> handler) {
    auto lock = connection_.lock();
    configurationHandler_ = std::move(handler);
}

void PulseScheduledPlayer::scheduleSegment(AudioFileReader& file, std::int64_t start, std::int64_t frames,
                                           std::optional<CompletionType> type, Completion done) {
    // The file is read before the lock is taken, so slow reading does not hold up the main loop,
    // and a read that throws leaves the queue untouched.
    scheduleBuffer(readSegment(file, start, frames), type, std::move(done));
}

void PulseScheduledPlayer::scheduleBuffer(std::vector<float> interleaved, std::optional<CompletionType> type,
                                          Completion done) {
    // Frames are counted with the connected format, so the samples must have its channel count:
    // 9600 samples in stereo are 4800 frames.
    const auto frames = static_cast<std::int64_t>(interleaved.size()) / std::max(format_.channels, 1);
    auto lock = connection_.lock();
    queue_.push_back(Item{std::move(interleaved), frames, 0, type, std::move(done)});
    // A piece of no frames at the front of a playing node is retired at once instead of waiting
    // for the next write request.
    completeTaken();
}

// The node starts now: what the server still holds from before is dropped, so the first piece is heard
// after the output's latency and not after stale silence.
void PulseScheduledPlayer::play() {
    auto lock = connection_.lock();
    if (!stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY) fail("pa_stream_write");
    flushLocked();
    nodePlaying_ = true;
    nodeFrames_ = 0;
    renderTime_.reset();
    // Pieces of no frames scheduled before play were held back while nodePlaying_ was false; those
    // at the front are retired now.
    completeTaken();
}

void PulseScheduledPlayer::stop() {
    auto lock = connection_.lock();
    // The stream stays uncorked if it was running: write goes on filling it with silence, and a
    // later play needs no new start.
    if (nodePlaying_) flushLocked();
    nodePlaying_ = false;
    nodeFrames_ = 0;
    renderTime_.reset();
    queue_.clear();
    awaitingPlayback_.clear();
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
    // Decibels to an amplitude factor: 0 dB gives 1, -20 dB gives 0.1. Bypassing leaves
    // gainDecibels_ alone, so the gain returns afterwards. The store is atomic because copyOut
    // reads it on the main loop's thread without this method taking the lock.
    linearGain_.store(bypass_ ? 1.0f : std::pow(10.0f, gainDecibels_ / 20.0f), std::memory_order_relaxed);
}

void PulseScheduledPlayer::setOutputVolume(float volume) { volume_.store(std::clamp(volume, 0.0f, 1.0f), std::memory_order_relaxed); }

double PulseScheduledPlayer::presentationLatency() const {
    auto lock = connection_.lock();
    pa_usec_t latency = 0;
    int negative = 0;
    // Microseconds become seconds, and a negative latency counts as none. While the server has no
    // timing to offer, the target latency is the estimate.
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
    // Signalled on every change and before anything else, because connect waits for the stream to
    // settle.
    player->connection_.signal();
    const auto state = pa_stream_get_state(stream);
    if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && !player->disconnecting_)
        player->configurationChanged();
}

void PulseScheduledPlayer::onMoved(pa_stream*, void* self) { static_cast<PulseScheduledPlayer*>(self)->configurationChanged(); }

void PulseScheduledPlayer::onWrite(pa_stream*, std::size_t bytes, void* self) {
    static_cast<PulseScheduledPlayer*>(self)->write(bytes);
}

void PulseScheduledPlayer::configurationChanged() {
    if (configurationHandler_) configurationHandler_();
}

void PulseScheduledPlayer::write(std::size_t bytes) {
    const std::size_t frameBytes = sizeof(float) * static_cast<std::size_t>(std::max(format_.channels, 1));
    while (bytes >= frameBytes) {
        // One request may take several rounds, each at most maximumFrames_ long.
        // pa_stream_begin_write may shrink the chunk further, so it is cut back to whole frames
        // afterwards.
        std::size_t chunk = std::min(bytes, static_cast<std::size_t>(maximumFrames_) * frameBytes);
        void* data = nullptr;
        if (pa_stream_begin_write(stream_, &data, &chunk) < 0 || !data) return;
        chunk -= chunk % frameBytes;
        if (chunk == 0) {
            // A buffer that was begun but will not be written has to be given back.
            pa_stream_cancel_write(stream_);
            return;
        }
        copyOut(static_cast<float*>(data), static_cast<std::int64_t>(chunk / frameBytes));
        if (pa_stream_write(stream_, data, chunk, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
        bytes -= chunk;
    }
    // Taken after the last chunk, when nodeFrames_ covers all that was written. The early returns
    // above leave the previous render time standing.
    noteRenderTime();
}

void PulseScheduledPlayer::copyOut(float* out, std::int64_t frames) {
    const int channels = std::max(format_.channels, 1);
    // Read once for the whole chunk, so a change of gain or volume takes effect from the next
    // chunk and not within one.
    const float factor = linearGain_.load(std::memory_order_relaxed) * volume_.load(std::memory_order_relaxed);
    std::int64_t done = 0;
    while (done < frames) {
        // Retiring first guarantees that the front piece still has frames to give, so each round
        // moves forward. It also records a piece's end before nodeFrames_ grows past it.
        completeTaken();
        if (!nodePlaying_ || queue_.empty()) {
            std::fill(out + done * channels, out + frames * channels, 0.0f);
            // Silence counts as node time only while the node plays. If 100 of 480 frames came
            // from a piece, the other 380 are zeros and the sample time still advances by 480.
            if (nodePlaying_) nodeFrames_ += frames - done;
            return;
        }
        auto& item = queue_.front();
        const std::int64_t count = std::min(frames - done, item.frames - item.taken);
        const float* from = item.samples.data() + item.taken * channels;
        float* to = out + done * channels;
        for (std::int64_t i = 0; i < count * channels; ++i) to[i] = from[i] * factor;
        item.taken += count;
        done += count;
        nodeFrames_ += count;
    }
    completeTaken();
}

// Pieces whose every frame has been handed to the server: consumed handlers run now, played-back ones
// once the render position passes their end.
void PulseScheduledPlayer::completeTaken() {
    if (!nodePlaying_) return;
    while (!queue_.empty() && queue_.front().taken >= queue_.front().frames) {
        // Taken off the queue before its handler runs, so a handler that schedules more finds the
        // queue in order. Pieces of 100 and 50 frames played back to back get the end times 100
        // and 150.
        Item item = std::move(queue_.front());
        queue_.pop_front();
        if (!item.done || !item.type) continue;
        if (*item.type == CompletionType::dataConsumed) item.done();
        else awaitingPlayback_.push_back({nodeFrames_, std::move(item.done)});
    }
}

void PulseScheduledPlayer::noteRenderTime() {
    if (!nodePlaying_) return;
    pa_usec_t latency = 0;
    int negative = 0;
    std::int64_t latencyFrames = std::lround(format_.sampleRate * targetLatency);
    if (pa_stream_get_latency(stream_, &latency, &negative) == 0)
        latencyFrames = negative ? 0 : std::llround(static_cast<double>(latency) * format_.sampleRate / 1e6);
    // With 9600 frames written and 80000 microseconds of latency at 48000 Hz, 3840 frames are
    // still on their way and frame 5760 is heard. Right after play the result can be negative:
    // nothing of the node has been heard yet.
    const std::int64_t heard = nodeFrames_ - latencyFrames;
    renderTime_ = RenderTime{heard, std::chrono::steady_clock::now(), format_.sampleRate};
    if (awaitingPlayback_.empty()) return;
    std::vector<PlayedBack> waiting;
    // The loop walks a local list, so a handler that adds to awaitingPlayback_ does not disturb
    // it; entries whose end lies ahead go back to wait for a later write.
    waiting.swap(awaitingPlayback_);
    for (auto& entry : waiting) {
        if (entry.endTime <= heard) entry.done();
        else awaitingPlayback_.push_back(std::move(entry));
    }
}

}  // namespace kiv
