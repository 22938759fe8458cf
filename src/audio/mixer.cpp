/*
 * Turns captured system audio, a microphone and a song into one stereo take. The timer's tick
 * compares the ring's fill with the clock and then either drains the ring or writes silence; both
 * ways end in process, which mixes into the shared chunk_, meters it and writes it. Callers'
 * changes are passed to the queue, so the private steps can share fields without a lock. The
 * microphone and the song must be set before start, and finish runs one last tick before it pads
 * and closes the file.
 */
#include "audio/mixer.h"

#include "diagnostics/capture_error.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kiv {
namespace {

constexpr double minimumRate = 8000;
constexpr double maximumRate = 768000;

// Nearest whole number, halves away from zero; what no frame count can be becomes 0.
std::int64_t nearest(double value) {
    // The bound lies just under the largest 64-bit integer, about 9.22e18, so llround cannot
    // overflow. 2.5 gives 3 and -2.5 gives -3.
    if (!std::isfinite(value) || std::fabs(value) >= 9.0e18) return 0;
    return std::llround(value);
}

// The range test is negated so that NaN, which fails both comparisons, is refused as well. Both
// limits themselves are allowed.
double checkedRate(double sampleRate) {
    if (!(sampleRate >= minimumRate && sampleRate <= maximumRate))
        throw CaptureError("sample rate", std::nullopt, QString::number(sampleRate, 'g', 10) + " Hz");
    return sampleRate;
}

// A source's NaN or infinite samples are written as silence.
void silenceNonFinite(float* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (!std::isfinite(samples[i])) samples[i] = 0.0f;
}

// A plain cast would wrap: -1 would become over four billion frames. Here it becomes 0, and too
// large a count becomes the 32-bit maximum.
std::uint32_t clampToFrames(std::int64_t value) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(value, 0, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

// The rate is checked while the arguments for create are made, so a refused rate throws before any
// file exists.
Mixer::Mixer(const QString& path, double sampleRate, std::shared_ptr<CaptureRing> ring, CaptureLog log,
             std::function<void()> onFirstFrames, std::function<void(const QString&)> onWriteFailed, Clock clock,
             std::function<void(float)> onBar)
    : Mixer(TakeFileWriter::create(path, checkedRate(sampleRate)), sampleRate, std::move(ring), std::move(log),
            std::move(onFirstFrames), std::move(onWriteFailed), std::move(clock), std::move(onBar)) {}

// The chunk holds 8192 samples, two for each of 4096 frames. A level bar covers a twelfth of a
// second, 4000 frames at 48000 Hz, and at least one frame so that the count in measureLevel can
// reach it.
Mixer::Mixer(std::unique_ptr<TakeFileWriter> file, double sampleRate, std::shared_ptr<CaptureRing> ring,
             CaptureLog log, std::function<void()> onFirstFrames, std::function<void(const QString&)> onWriteFailed,
             Clock clock, std::function<void(float)> onBar)
    : ring_(std::move(ring)),
      log_(std::move(log)),
      sampleRate_(checkedRate(sampleRate)),
      onBar_(std::move(onBar)),
      onFirstFrames_(std::move(onFirstFrames)),
      onWriteFailed_(std::move(onWriteFailed)),
      clock_(std::move(clock)),
      live_(std::make_shared<LiveAudio>(sampleRate_)),
      file_(std::move(file)),
      chunk_(2 * std::size_t{chunkFrames}),
      framesPerBar_(std::max<std::int64_t>(1, static_cast<std::int64_t>(sampleRate_ / 12))) {}

// No new tick starts after this; one already running ends before the queue, the first member to be
// destroyed, has joined its thread.
Mixer::~Mixer() { queue_.cancelTimer(); }

void Mixer::attachMic(std::shared_ptr<CaptureRing> ring, std::function<void()> silent, double latency) {
    if (!ring) return;
    queue_.sync([&] { mic_.emplace(std::move(ring), std::move(silent), latency, sampleRate_, log_, chunkFrames); });
}

void Mixer::setSong(std::optional<SongTrack> song) {
    queue_.sync([&] { song_ = std::move(song); });
}

void Mixer::start() {
    queue_.startTimer(std::chrono::milliseconds(20), [this] { tick(); });
}

// Posted without waiting, so it takes effect between two ticks. While paused the ring is still
// drained, which keeps it from filling up, but process writes nothing and the song stands still.
void Mixer::setPaused(bool paused) {
    queue_.async([this, paused] { paused_ = paused; });
}

void Mixer::drain() {
    queue_.sync([this] { tick(); });
}

Mixer::Result Mixer::finish(double minimumSeconds) {
    Result result;
    queue_.sync([&] { result = finishOnQueue(minimumSeconds); });
    return result;
}

// Once file_ is empty a later tick returns at once, and a later finish still reports the frames
// written so far.
void Mixer::cancel() {
    queue_.cancelTimer();
    queue_.sync([this] {
        if (file_) file_->close();
        file_.reset();
    });
}

std::optional<MicAlignment::Figures> Mixer::micFigures() {
    std::optional<MicAlignment::Figures> figures;
    queue_.sync([&] {
        if (mic_) figures = mic_->figures();
    });
    return figures;
}

std::int64_t Mixer::framesOf(double seconds) const { return static_cast<std::int64_t>(seconds * sampleRate_); }

std::uint32_t Mixer::systemHold() const { return mic_ ? mic_->systemHold() : 0; }

std::int64_t Mixer::milliseconds(double seconds) { return static_cast<std::int64_t>(seconds * 1000); }

// One step of the take. Growth of the ring since the end of the last tick counts as an arrival:
// 480 frames left then and 1440 now mean 960 new ones. The skip comes before any draining, so
// skipped frames never reach the mix.
void Mixer::tick() {
    if (!file_) return;
    KIVRingBuffer* ring = ring_->pointer();
    const double now = clock_();
    const std::uint32_t pending = KIVRingBufferAvailable(ring);
    if (pending > lastPending_) noteArrival(now, pending - lastPending_);
    const std::uint32_t hold = mic_ ? mic_->systemHold(pending) : 0;
    if (mic_) skipSystem(mic_->takeSystemSkip());
    if (systemIdle_) {
        // Frames within the hold don't count as a return of the output, since they would have to
        // stay in the ring anyway.
        if (pending > hold) {
            systemIdle_ = false;
            log_.log("[mixer] the output sends again");
        } else {
            // While idle, the clock sets the length: 20 ms since the last tick give 960 frames of
            // silence at 48000 Hz. A clock that steps back gives none.
            writeSilence(nearest(std::max(0.0, now - lastDrain_) * sampleRate_));
        }
    } else if (lastArrival_ && now - coveredUntil_ >= 0.5) {
        // Needs a first arrival, so an output that has never sent anything causes no silence here;
        // finish then pads the take.
        const double gap = now - coveredUntil_;
        systemIdle_ = true;
        log_.log(QString("[mixer] the output sent nothing for %1 ms: the take goes on in silence")
                     .arg(milliseconds(now - *lastArrival_)));
        // What is left in the ring goes out first, then silence fills the rest of the gap. With a
        // gap of 0.5 s at 48000 Hz, g is 24000; if 960 frames are pending, they are drained with
        // 23040 as the extra backlog, and 23040 frames of silence follow.
        const std::uint32_t g = clampToFrames(nearest(gap * sampleRate_));
        const std::uint32_t k = std::min(pending, g);
        const std::uint32_t drained = drainRing(0, g - k, false);
        writeSilence(nearest(std::max(0.0, gap - drained / sampleRate_) * sampleRate_));
    }
    lastDrain_ = now;
    // Silence still owed belongs before the audio that has come since. It is tried again first,
    // and the ring stays untouched until nothing is owed, or the take would be out of order.
    if (!systemIdle_ && silenceOwed_ > 0) writeSilence(0);
    if (!systemIdle_ && silenceOwed_ == 0) drainRing(hold, 0);
    lastPending_ = KIVRingBufferAvailable(ring);
}

// A source may deliver ahead of the clock, seconds at once: the output counts as silent only once
// the clock has passed what it delivered by half a second. What is ahead carries over from one
// arrival to the next by at most a tenth of a second, so a source a little fast on the clock stops
// counting as ahead.
void Mixer::noteArrival(double now, std::uint32_t frames) {
    lastArrival_ = now;
    // At 48000 Hz, 960 frames arriving at 10.00 s reach to 10.02 s. A burst of 96000 frames
    // reaches to 12.00 s, so without further arrivals the output counts as silent from 12.50 s.
    coveredUntil_ = std::min(std::max(coveredUntil_, now), now + 0.1) + frames / sampleRate_;
}

// Reads frames and throws them away, with chunk_ as scratch space. An empty ring ends it early,
// and the rest of the request is dropped.
void Mixer::skipSystem(std::uint32_t frames) {
    while (frames > 0) {
        const std::uint32_t read = KIVRingBufferRead(ring_->pointer(), chunk_.data(), std::min(frames, chunkFrames));
        if (read == 0) break;
        frames -= read;
    }
}

// Leaves `hold` frames in the ring and returns how many it took out. `extra` counts silence the
// caller will write afterwards; it is added to the backlog because these frames are that much
// older.
std::uint32_t Mixer::drainRing(std::uint32_t hold, std::int64_t extra, bool waitForMic) {
    KIVRingBuffer* ring = ring_->pointer();
    std::uint32_t available = KIVRingBufferAvailable(ring);
    std::uint32_t drained = 0;
    while (available > hold) {
        std::uint32_t wanted = std::min(available - hold, chunkFrames);
        if (mic_ && waitForMic) wanted = mic_->framesReady(wanted, available - hold);
        if (wanted == 0) break;
        const std::uint32_t read = KIVRingBufferRead(ring, chunk_.data(), wanted);
        if (read == 0) break;
        silenceNonFinite(chunk_.data(), 2 * std::size_t{read});
        // The backlog is how far the chunk's first frame lies behind the newest one. With 10000
        // frames available and a hold of 960, the chunks are 4096, 4096 and 848 frames with
        // backlogs 10000, 5904 and 1808.
        process(read, extra + available);
        drained += read;
        // A short chunk ends the pass, so a producer that keeps adding frames cannot keep the tick
        // here.
        if (read < chunkFrames) break;
        available = KIVRingBufferAvailable(ring);
    }
    return drained;
}

// A late microphone is waited for here too: the silence it cannot cover yet is written later.
void Mixer::writeSilence(std::int64_t frames) {
    // The debt outlives the call; calling with 0 just tries to pay what is left.
    silenceOwed_ += frames;
    while (silenceOwed_ > 0 && file_) {
        std::uint32_t n = static_cast<std::uint32_t>(std::min<std::int64_t>(silenceOwed_, chunkFrames));
        if (mic_) n = mic_->framesReady(n, clampToFrames(silenceOwed_));
        if (n == 0) break;
        // Cleared on each pass, because process has mixed the microphone and the song into the
        // same chunk.
        std::fill_n(chunk_.begin(), 2 * n, 0.0f);
        process(n, systemHold() + silenceOwed_);
        silenceOwed_ -= n;
    }
}

// The microphone is mixed even when nothing will be written, so it goes on being consumed along
// with the system audio. The first-second meter also comes before the return and therefore hears
// paused audio too.
void Mixer::process(std::uint32_t n, std::int64_t backlog) {
    if (mic_) mic_->mix(chunk_.data(), n, backlog);
    mixSong(n, backlog);
    meterFirstSecond(n);
    if (paused_ || writeFailed_ || !file_) return;
    const TakeFileWriter::Written written = file_->write(chunk_.data(), n);
    // Counted before the error is looked at, since a failed write may have stored part of the
    // chunk. Levels and the live buffer get the chunk only if the write succeeded.
    framesWritten_ += written.frames;
    if (written.error) {
        failWrite(*written.error);
        return;
    }
    measureLevel(n);
    live_->append(chunk_.data(), n);
}

void Mixer::failWrite(const QString& description) {
    log_.log("[mixer] write failed: " + description);
    // Stays set for good: process and padWithSilence both stop writing on it, so the callback
    // fires once at most.
    writeFailed_ = true;
    if (onWriteFailed_) onWriteFailed_(description);
}

// Peak and count carry over between chunks. At 48000 Hz with chunks of 960 frames, a bar of 4000
// frames ends inside the fifth. The sum of the sources can exceed full scale, hence the cap at 1.
void Mixer::measureLevel(std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) {
        barPeak_ = std::max({barPeak_, std::fabs(chunk_[2 * i]), std::fabs(chunk_[2 * i + 1])});
        if (++barFrames_ == framesPerBar_) {
            if (onBar_) onBar_(std::min(barPeak_, 1.0f));
            barPeak_ = 0;
            barFrames_ = 0;
        }
    }
}

void Mixer::mixSong(std::uint32_t n, std::int64_t backlog) {
    if (!song_ || song_->samples.size() < 2 || paused_) return;
    const double phase = song_->phase ? song_->phase() : 0.0;
    // The song position of the chunk's first frame, negative if the song begins later. The phase
    // is asked once and then counted on in frames, so clock jitter cannot cause gaps. A phase of
    // 0.01 s at 48000 Hz and a backlog of 960 give 480 - 960 = -480.
    const std::int64_t p = songPosition_ ? *songPosition_ : nearest(phase * song_->sampleRate) - backlog;
    // With p = -480 and n = 960 the song starts 480 frames into this chunk. framesWritten_ is
    // still the take frame of the chunk's start, as the write comes later.
    if (!songStartFrame_ && p <= 0 && p + n > 0) songStartFrame_ = framesWritten_ - p;
    const auto length = static_cast<std::int64_t>(song_->samples.size() / 2);
    if (!songEndFrame_ && p < length && p + n >= length) songEndFrame_ = framesWritten_ + (length - p);
    // Limits the sum to the part of the chunk that overlaps the song; with no overlap both limits
    // meet and nothing is added.
    const std::int64_t first = std::clamp<std::int64_t>(-p, 0, n);
    const std::int64_t last = std::clamp<std::int64_t>(length - p, 0, n);
    const float* samples = song_->samples.data();
    for (std::int64_t i = first; i < last; ++i) {
        chunk_[2 * i] += samples[2 * (p + i)];
        chunk_[2 * i + 1] += samples[2 * (p + i) + 1];
    }
    songPosition_ = p + n;
}

void Mixer::meterFirstSecond(std::uint32_t n) {
    const auto second = static_cast<std::int64_t>(sampleRate_);
    if (framesSeen_ >= second) return;
    if (framesSeen_ == 0) {
        log_.log(QString("[mixer] first callback fired: %1 frames at %2 Hz").arg(n).arg(second));
        if (onFirstFrames_) onFirstFrames_();
    }
    for (std::size_t i = 0; i < 2 * std::size_t{n}; ++i) firstSecondPeak_ = std::max(firstSecondPeak_, std::fabs(chunk_[i]));
    framesSeen_ += n;
    if (framesSeen_ >= second) {
        const QString level = firstSecondPeak_ > 0 ? QString::asprintf("%.1f dBFS", 20 * std::log10(firstSecondPeak_))
                                                   : QStringLiteral("-inf dBFS (digital silence)");
        log_.log(QString::asprintf("[mixer] peak of first second: %.5f (", firstSecondPeak_) + level + ")");
    }
}

// Straight to the file, no mixing; only frames that reached the file count.
std::int64_t Mixer::padWithSilence(std::int64_t target) {
    // One clearing is enough, as nothing is mixed in here. 5000 missing frames go out as 4096 and
    // 904; a target already reached writes nothing.
    std::fill(chunk_.begin(), chunk_.end(), 0.0f);
    while (framesWritten_ < target && !writeFailed_) {
        const std::int64_t n = std::min<std::int64_t>(target - framesWritten_, chunkFrames);
        const TakeFileWriter::Written written = file_->write(chunk_.data(), n);
        framesWritten_ += written.frames;
        if (written.error) failWrite(*written.error);
    }
    return framesWritten_;
}

// The hold is released before the last tick, because the tick reads it and leaves that many frames
// in the ring. Padding follows, so the silence lands after the last audio.
Mixer::Result Mixer::finishOnQueue(double minimumSeconds) {
    queue_.cancelTimer();
    if (mic_) mic_->releaseSystemHold();
    tick();
    if (file_) {
        padWithSilence(framesOf(minimumSeconds));
        file_->close();
        file_.reset();
    }
    const std::uint64_t dropped = KIVRingBufferDropped(ring_->pointer());
    if (dropped > 0) log_.log(QString("[mixer] dropped %1 frames (ring overflow)").arg(dropped));
    if (mic_) mic_->logSummary();
    log_.log(QString("[mixer] finished: %1 frames, %2 s")
                 .arg(framesWritten_)
                 .arg(QString::asprintf("%.2f", framesWritten_ / sampleRate_)));
    Result result{framesWritten_, sampleRate_, std::nullopt};
    // A range is reported only if both the song's first and last frames fell into mixed chunks; a
    // take stopped in mid-song has none.
    if (songStartFrame_ && songEndFrame_ && *songStartFrame_ < *songEndFrame_)
        result.songFrames = std::make_pair(*songStartFrame_, *songEndFrame_);
    return result;
}

}  // namespace kiv
