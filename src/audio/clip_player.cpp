/*
 * Streams a clip to an engine as pieces laid end to end on one timeline, and keeps a list that
 * turns a time on it back into a file frame. play works out the region, queues the first pieces
 * and starts the engine; completed pieces then call for more through pieceDone, refill and
 * scheduleNext. cursor_ is the next file frame to schedule, queued_ counts pieces awaiting
 * pieceDone, and finishing_ says that the end is scheduled. The last piece's completion, or a
 * fallback timer when it does not come, ends the play.
 */
#include "audio/clip_player.h"

#include "audio/exception_guard.h"
#include "diagnostics/capture_error.h"
#include "diagnostics/platform_error.h"
#include "library/kept_frames.h"
#include "library/loudness.h"
#include "library/normalize_enabled.h"
#include "platform/audio_file_reader.h"
#include "platform/core/log_category.h"

#include <QMetaObject>

#include <algorithm>
#include <cmath>

namespace kiv {
namespace {

using namespace std::chrono_literals;

// Filling goes on while the count is at or below this, so three counted pieces normally wait:
// counts of 0, 1 and 2 each let one more in.
constexpr int maximumQueued = 2;
constexpr std::size_t piecesKept = 64;
// Long enough for a launch to put its window up and for a run of arrow keys to settle on a clip.
constexpr auto prepareDelay = 300ms;

Clock::Duration seconds(double value) {
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(std::max(value, 0.0)));
}

double secondsOf(Clock::Duration duration) { return std::chrono::duration<double>(duration).count(); }

// Sound-server failures of an engine call become the guard's error for that step.
void guarded(const QString& step, const std::function<void()>& body) {
    catchingException(step, [&] {
        try {
            body();
        } catch (const PlatformError& error) {
            throw AudioEngineException(error.domain(), error.message().isEmpty() ? std::nullopt
                                                                                 : std::optional(error.message()));
        }
    });
}

}  // namespace

QString ClipPlayer::describe(const std::exception& error) {
    if (const auto* capture = dynamic_cast<const CaptureError*>(&error)) return capture->description();
    if (const auto* platform = dynamic_cast<const PlatformError*>(&error))
        if (!platform->message().isEmpty()) return platform->message();
    return QString::fromUtf8(error.what());
}

namespace {

// Scales interleaved samples frame by frame, with both ends of the ramp included: five frames
// fading in get 0, 0.25, 0.5, 0.75 and 1. Fewer than two frames are left as they are, since the
// divisor n - 1 would be zero.
void applyFade(std::vector<float>& samples, int channels, bool fadeIn) {
    const auto n = static_cast<std::int64_t>(samples.size()) / std::max(channels, 1);
    if (n < 2) return;
    for (std::int64_t j = 0; j < n; ++j) {
        const float ramp = static_cast<float>(static_cast<double>(j) / static_cast<double>(n - 1));
        const float factor = fadeIn ? ramp : 1.0f - ramp;
        for (int c = 0; c < channels; ++c) samples[static_cast<std::size_t>(j * channels + c)] *= factor;
    }
}

// A file name from the library, never a path that could lead out of the Recordings folder.
bool isPlainFileName(const QString& name) {
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains(QChar(0));
}

}  // namespace

// An empty `openFile` falls back to openAudioFile. The engine is made with the member makeEngine_,
// because the parameter has already been moved from; this depends on makeEngine_ being declared
// before engine_.
ClipPlayer::ClipPlayer(EngineFactory makeEngine, QString recordingsFolder, Clock& clock, FileOpener openFile,
                       QObject* parent)
    : QObject(parent), makeEngine_(std::move(makeEngine)), recordingsFolder_(std::move(recordingsFolder)),
      clock_(clock), openFile_(openFile ? std::move(openFile) : FileOpener(openAudioFile)),
      engine_(makeEngine_()) {
    observeConfiguration();
}

// The engine goes first: once it is gone no handler of it can run.
ClipPlayer::~ClipPlayer() { engine_.reset(); }

// MARK: opening and connecting

void ClipPlayer::openFile(const Recording& recording) {
    if (file_ && fileID_ == recording.id) return;
    if (!isPlainFileName(recording.masterFile))
        throw PlatformError(PlatformError::fileDomain, ENOENT,
                            QStringLiteral("The file “%1” couldn’t be opened.").arg(recording.masterFile));
    const QString path = recordingsFolder_ + '/' + recording.masterFile;
    // Opened into a local first: when opening throws, the file, path and ID of the clip before are
    // still in place and agree with each other.
    auto opened = openFile_(path);
    file_ = std::move(opened);
    filePath_ = path;
    edgeReader_.reset();
    fileID_ = recording.id;
}

// A second reader on the same file, opened when a fade or seam first needs it, so that reading
// edges here does not disturb the reader handed to the engine for segments. openFile drops it when
// the clip changes.
AudioFileReader* ClipPlayer::edgeFile() {
    if (!file_) return nullptr;
    if (!edgeReader_) edgeReader_ = openFile_(filePath_);
    return edgeReader_.get();
}

void ClipPlayer::prepareOutput() {
    outputReady_ = true;
    try {
        engine_->setMaximumFramesPerRender(4096);
    } catch (const std::exception&) {
        // A limit the output refuses is no reason not to play.
    }
    engine_->setOutputVolume(muted_ ? 0.0f : 1.0f);
}

void ClipPlayer::connectNodes(const PlaybackFormat& format) { engine_->connect(format); }

float ClipPlayer::loudnessGain(const Recording& recording) const {
    return kiv::loudnessGain(normalizeEnabled(), recording.masterPeak);
}

std::pair<std::int64_t, std::int64_t> ClipPlayer::keptFrames(const Recording& recording, std::int64_t length) {
    const auto kept = kiv::keptFrames(recording, length);
    return {kept.start, kept.end};
}

// Brings the engine to the given format and does nothing more when it is already connected at it.
// A different format gets a new engine rather than a reconnection of the old one.
void ClipPlayer::connectOutput(const PlaybackFormat& format) {
    if (connectedFormat_ && *connectedFormat_ != format) {
        engine_->stop();
        freshEngine();
    }
    if (!hasGainStage_) {
        hasGainStage_ = true;
        connectedFormat_.reset();
    }
    if (!outputReady_) prepareOutput();
    if (!connectedFormat_ || *connectedFormat_ != format) {
        try {
            guarded(QStringLiteral("connect"), [&] { connectNodes(format); });
        } catch (...) {
            // A failed connection leaves an engine in an unknown state, so it is replaced before
            // the error goes on to the caller.
            freshEngine();
            throw;
        }
        connectedFormat_ = format;
    }
}

// MARK: play and stop

void ClipPlayer::prepare(const Recording& recording) {
    cancelTimer(prepareTask_);
    if (isPlaying_) return;
    try {
        openFile(recording);
        const auto& fileFormat = file_->format();
        connectOutput(PlaybackFormat{fileFormat.sampleRate, static_cast<int>(fileFormat.channels)});
    } catch (const std::exception&) {
        // The play that follows meets the same failure and reports it.
    }
}

void ClipPlayer::prepareSoon(const Recording& recording) {
    if (isPlaying_ || (fileID_ == recording.id && connectedFormat_)) return;
    cancelTimer(prepareTask_);
    prepareTask_ = clock_.schedule(prepareDelay, this, [this, recording] {
        // The timer has fired, so its ID is cleared before prepare, which would otherwise cancel
        // it.
        prepareTask_.reset();
        prepare(recording);
    });
}

void ClipPlayer::play(const Recording& recording, double from, std::optional<double> end, bool loop) {
    cancelTimer(prepareTask_);
    current_ = CurrentPlay{recording, end, loop};
    recoveries_ = 0;
    openFile(recording);
    const auto& fileFormat = file_->format();
    const PlaybackFormat format{fileFormat.sampleRate, static_cast<int>(fileFormat.channels)};
    connectOutput(format);

    const float gain = loudnessGain(recording);
    // A glide left from setGain would overwrite the gain set below at its next step.
    cancelTimer(glide_);
    // The gain is a linear factor and the engine takes decibels: 2 becomes about 6.02 dB, and 1
    // becomes 0 dB, for which the stage is bypassed.
    engine_->setBypass(gain == 1.0f);
    engine_->setGain(20.0f * std::log10(gain));

    engine_->stop();
    // The node no longer plays; a play that fails from here on must not leave the player saying it does.
    isPlaying_ = false;
    cancelTimer(stopTask_);
    ++generation_;
    rate_ = format.sampleRate;
    // 3 ms in frames: 144 at 48000 Hz, 132 at 44100 Hz.
    fadeFrames_ = std::llround(rate_ * 0.003);

    const std::int64_t length = fileFormat.frames;
    const auto [in, out] = keptFrames(recording, length);
    // `from` and `end` are seconds after the in point, not after the file's start: with the in
    // point at frame 48000 and a rate of 48000, a `from` of 0.5 starts at frame 72000. The start
    // is held between 0 and `last`, and an empty stretch returns with nothing scheduled.
    const std::int64_t last = end ? std::min<std::int64_t>(in + std::llround(*end * rate_), length) : out;
    const std::int64_t first = std::max<std::int64_t>(std::min<std::int64_t>(in + std::llround(from * rate_), last), 0);
    if (first >= last) return;

    inPoint_ = in;
    loopable_ = !end && in < out;
    // A loop wraps to the in point even when this play began further on; only a play with its own
    // end keeps its starting frame here.
    regionStart_ = end ? first : in;
    regionEnd_ = last;
    looping_ = loopable_ && loop;
    cursor_ = first;
    queued_ = 0;
    finishing_ = false;
    pieces_.clear();
    timeline_ = 0;
    startPosition_ = static_cast<double>(first - in) / rate_;

    // The fade-in is used only when a fade-out fits as well, so more than 288 frames at 48000 Hz.
    // Its buffer has no completion and is not counted in queued_. When it cannot be read, cursor_
    // stays put and the clip starts without a fade.
    if (2 * fadeFrames_ < last - first) {
        if (auto fade = readEdge(first, fadeFrames_, true)) {
            scheduleBuffer(std::move(*fade), first, std::nullopt, {});
            cursor_ = first + fadeFrames_;
        }
    }
    while (queued_ <= maximumQueued && !finishing_)
        if (!scheduleNext()) break;

    // The pause due after the last stop must not fall on this play. An engine still running from
    // before skips preparing and starting.
    cancelTimer(idleTask_);
    if (!engine_->isRunning()) {
        guarded(QStringLiteral("prepare"), [&] { engine_->prepare(); });
        engine_->start();
    }
    guarded(QStringLiteral("play"), [&] { engine_->play(); });
    isPlaying_ = true;
    startStallWatch();
}

void ClipPlayer::stop() {
    cancelTimer(stopTask_);
    cancelTimer(finishFallback_);
    cancelTimer(stallWatch_);
    // Completions and timers made before this carry the old number, so none of them can act on a
    // later play.
    ++generation_;
    engine_->stop();
    isPlaying_ = false;
    looping_ = false;
    startPosition_ = 0;
    scheduleIdlePause();
}

// MARK: scheduling

bool ClipPlayer::scheduleNext() {
    // Schedules the next stretch at cursor_ and returns whether filling may go on. False means
    // that there is no file or that only the end marker was left to schedule.
    if (!file_) return false;
    const std::int64_t a = cursor_;
    const std::int64_t c = regionEnd_;
    if (a >= c && looping_) {
        if (auto seam = seamBuffer(c, regionStart_)) {
            const auto frames = frameCount(*seam);
            scheduleBuffer(std::move(*seam), regionStart_, CompletionType::dataConsumed, pieceDoneHandler());
            ++queued_;
            // The seam already contains the first frames of the region, so the next piece starts
            // after them.
            cursor_ = regionStart_ + frames;
            return true;
        }
    }
    if (a >= c) {
        finishing_ = true;
        // A loop whose seam cannot be made ends as a play ends at its region's end, rather than going
        // on in silence with nothing left to end it.
        looping_ = false;
        scheduleEndMarker();
        return false;
    }

    // Pieces of 0.2 s are 9600 frames at 48000 Hz. A single play of frames 0 to 24000 whose
    // fade-in took 144 goes on with 144 to 9744 and 9744 to 19344; the next piece would pass the
    // end, so it becomes 19344 to 23856 and a faded tail from 23856 to 24000.
    const std::int64_t chunk = std::llround(rate_ * 0.2);
    const std::int64_t d = a + chunk;
    const std::int64_t m = std::min(c, d);
    if (!looping_ && d >= c) {
        finishing_ = true;
        // When less than one fade is left, the tail starts at the cursor and no plain segment goes
        // before it.
        const std::int64_t b = std::max(m - fadeFrames_, a);
        if (a < b) scheduleSegment(a, b - a, std::nullopt, {});
        // Whichever form the tail takes, it carries the end handler. It waits for the sound to
        // have been played, not just consumed, so that onFinished does not come early. It is not
        // counted in queued_, as pieceDone never sees it.
        if (auto tail = readEdge(b, m - b, false))
            scheduleBuffer(std::move(*tail), b, CompletionType::dataPlayedBack, endReachedHandler());
        else
            scheduleSegment(b, m - b, CompletionType::dataPlayedBack, endReachedHandler());
        armFinishFallback();
        cursor_ = m;
        return true;
    }
    // The region ends less than one fade before the file does: nothing follows to crossfade with, so the
    // last piece before the wrap is faded out instead.
    if (looping_ && d >= c && file_->format().frames - c < fadeFrames_ && fadeFrames_ < m - a) {
        const std::int64_t l = m - fadeFrames_;
        scheduleSegment(a, l - a, std::nullopt, {});
        if (auto tail = readEdge(l, fadeFrames_, false))
            scheduleBuffer(std::move(*tail), l, CompletionType::dataConsumed, pieceDoneHandler());
        else
            scheduleSegment(l, m - l, CompletionType::dataConsumed, pieceDoneHandler());
        ++queued_;
        cursor_ = m;
        return true;
    }
    scheduleSegment(a, m - a, CompletionType::dataConsumed, pieceDoneHandler());
    ++queued_;
    cursor_ = m;
    return true;
}

// One silent frame whose only purpose is its completion. It is needed when everything up to the
// region's end is already queued without an end handler, as when looping is switched off after the
// last piece was scheduled.
void ClipPlayer::scheduleEndMarker() {
    const auto channels = static_cast<std::size_t>(std::max<std::int64_t>(file_->format().channels, 1));
    scheduleBuffer(Buffer(channels, 0.0f), regionEnd_, CompletionType::dataPlayedBack, endReachedHandler());
    armFinishFallback();
}

void ClipPlayer::scheduleBuffer(Buffer samples, std::int64_t frame, std::optional<CompletionType> type,
                                ScheduledPlayer::Completion done) {
    // Counted before the samples are moved away. The piece is recorded only once the engine call
    // has returned, so a call that throws leaves timeline_ unchanged.
    const auto frames = frameCount(samples);
    guarded(QStringLiteral("scheduleBuffer"), [&] { engine_->scheduleBuffer(std::move(samples), type, std::move(done)); });
    appendPiece(frame, frames);
}

void ClipPlayer::scheduleSegment(std::int64_t start, std::int64_t frames, std::optional<CompletionType> type,
                                 ScheduledPlayer::Completion done) {
    guarded(QStringLiteral("scheduleSegment"),
            [&] { engine_->scheduleSegment(*file_, start, frames, type, std::move(done)); });
    appendPiece(start, frames);
}

// Pieces follow one another without gaps, so timeline_ is both the start of the next piece and the
// total scheduled since play reset it.
void ClipPlayer::appendPiece(std::int64_t frame, std::int64_t length) {
    pieces_.push_back(Piece{timeline_, frame, length});
    timeline_ += length;
}

std::int64_t ClipPlayer::frameCount(const Buffer& samples) const {
    const auto channels = file_ ? std::max<std::int64_t>(file_->format().channels, 1) : 1;
    return static_cast<std::int64_t>(samples.size()) / channels;
}

// Tries at least one piece even when enough are waiting, then goes on until the queue is full or
// the end is scheduled; pieceDone checks the count before it comes here.
void ClipPlayer::refill() {
    while (!finishing_) {
        if (!scheduleNext() || queued_ > maximumQueued) break;
    }
}

// Runs outside any play call that could pass an exception on, so a failure ends the play instead.
void ClipPlayer::refillOrEnd() {
    try {
        refill();
    } catch (const std::exception& error) {
        endAfterError(error);
    }
}

void ClipPlayer::endAfterError(const std::exception& error) {
    consoleLine(QStringLiteral("playback ends: %1").arg(describe(error)));
    // Stopped before the callback, so that onFinished finds the player idle and may start another
    // play.
    stop();
    if (onFinished) onFinished();
}

// MARK: completion handlers

ScheduledPlayer::Completion ClipPlayer::pieceDoneHandler() {
    const int generation = generation_;
    return [this, generation] {
        // With the player as context object, Qt drops the queued call if the player is destroyed
        // first.
        QMetaObject::invokeMethod(
            this, [this, generation] {
                if (generation == generation_) pieceDone();
            },
            Qt::QueuedConnection);
    };
}

ScheduledPlayer::Completion ClipPlayer::endReachedHandler() {
    const int generation = generation_;
    return [this, generation] {
        QMetaObject::invokeMethod(
            this, [this, generation] {
                if (generation == generation_) endReached();
            },
            Qt::QueuedConnection);
    };
}

void ClipPlayer::pieceDone() {
    --queued_;
    if (queued_ <= maximumQueued) refillOrEnd();
}

// A tail scheduled before looping was switched back on can still complete here. By then looping_
// is true and finishing_ false, so neither branch runs and the loop goes on.
void ClipPlayer::endReached() {
    if (looping_ && finishing_) {
        finishing_ = false;
        cursor_ = regionEnd_;
        refillOrEnd();
    } else if (!looping_) {
        isPlaying_ = false;
        scheduleIdlePause();
        if (onFinished) onFinished();
    }
}

// MARK: edge buffers

std::optional<ClipPlayer::Buffer> ClipPlayer::readEdge(std::int64_t start, std::int64_t length, bool fadeIn) {
    if (length <= 0) return std::nullopt;
    auto* reader = edgeFile();
    if (!reader) return std::nullopt;
    const std::int64_t frames = std::min(length, reader->format().frames - start);
    if (frames <= 0) return std::nullopt;
    auto samples = readSegment(*reader, start, frames);
    applyFade(samples, static_cast<int>(reader->format().channels), fadeIn);
    return samples;
}

// A linear crossfade over one fade length from what would have followed `from` into the frames at `to`.
std::optional<ClipPlayer::Buffer> ClipPlayer::seamBuffer(std::int64_t from, std::int64_t to) {
    // Without a fade length, a reader or frames at `to` there is no seam, and each caller has its
    // own way on. The result stands for the frames from `to` onwards, so callers move the cursor
    // by its length.
    if (fadeFrames_ <= 0) return std::nullopt;
    auto* reader = edgeFile();
    if (!reader) return std::nullopt;
    const std::int64_t length = reader->format().frames;
    const auto channels = static_cast<std::int64_t>(std::max<std::int64_t>(reader->format().channels, 1));
    const std::int64_t n = std::min(fadeFrames_, length - to);
    if (n <= 0) return std::nullopt;
    auto fresh = readSegment(*reader, to, n);
    // The file may end less than one fade after `from`; the missing old frames count as silence.
    const std::int64_t oldFrames = std::min(length - from, fadeFrames_);
    const Buffer old = oldFrames > 0 ? readSegment(*reader, from, oldFrames) : Buffer{};
    const double span = n > 1 ? static_cast<double>(n - 1) : 1.0;
    for (std::int64_t j = 0; j < n; ++j) {
        // With 144 frames the weight of the new sound runs from 0 at frame 0 to 1 at frame 143,
        // where it meets the piece that follows at full level.
        const double w = static_cast<double>(j) / span;
        for (std::int64_t c = 0; c < channels; ++c) {
            const auto index = static_cast<std::size_t>(j * channels + c);
            const double before = j < oldFrames ? old[index] : 0.0;
            fresh[index] = static_cast<float>((1.0 - w) * before + w * fresh[index]);
        }
    }
    return fresh;
}

// MARK: positions

std::optional<std::int64_t> ClipPlayer::mapTimeline(std::int64_t sampleTime, std::size_t* index) const {
    // Searches from the newest piece back for the first that starts at or before the time. With
    // 144 frames from file frame 1000 followed by a piece from 1144, time 200 lies 56 into the
    // second and gives 1200. A time past the last piece stays on its last frame, and negative
    // times count as 0.
    const std::int64_t t = std::max<std::int64_t>(sampleTime, 0);
    for (std::size_t i = pieces_.size(); i-- > 0;) {
        const auto& piece = pieces_[i];
        if (piece.timelineStart <= t) {
            if (index) *index = i;
            return piece.frame + std::min(t - piece.timelineStart, std::max<std::int64_t>(piece.length - 1, 0));
        }
    }
    return std::nullopt;
}

std::optional<std::int64_t> ClipPlayer::playedFrame() {
    if (!isPlaying_) return std::nullopt;
    const auto render = engine_->lastRenderTime();
    if (!render) return std::nullopt;
    std::size_t index = 0;
    const auto frame = mapTimeline(render->sampleTime, &index);
    // A long loop would otherwise grow the list without end. Eight pieces before the current one
    // stay, so that slightly earlier times still map: at index 60 the first 52 go.
    if (frame && pieces_.size() > piecesKept && index >= 9)
        pieces_.erase(pieces_.begin(), pieces_.begin() + static_cast<std::ptrdiff_t>(index - 8));
    return frame;
}

double ClipPlayer::position(Clock::TimePoint at) {
    if (isPlaying_) {
        if (const auto render = engine_->lastRenderTime()) {
            // Moves the last render time to the moment asked for: 0.05 s later at 48000 Hz adds
            // 2400 frames. The limit of 0.2 s either way keeps an old render time from carrying
            // the playhead far off.
            const double correction = std::clamp(secondsOf(at - render->hostTime), -0.2, 0.2);
            const auto t = render->sampleTime + static_cast<std::int64_t>(std::trunc(correction * render->sampleRate));
            if (const auto frame = mapTimeline(t)) return static_cast<double>(*frame - inPoint_) / rate_;
        }
    }
    if (const auto frame = playedFrame()) return static_cast<double>(*frame - inPoint_) / rate_;
    // Used while nothing plays and before the first render gives a time.
    return startPosition_;
}

// MARK: timers

void ClipPlayer::cancelTimer(std::optional<Clock::TimerId>& timer) {
    if (timer) clock_.cancel(*timer);
    timer.reset();
}

// Counted on the node's timeline rather than in file frames: before the first render, and after a
// wrap, the file frames say nothing of how much is still to be heard.
void ClipPlayer::armFinishFallback() {
    // While play is still filling the queue isPlaying_ is false, so nothing counts as heard and
    // the whole timeline is waited for.
    const auto render = isPlaying_ ? engine_->lastRenderTime() : std::nullopt;
    const std::int64_t heard = render ? std::max<std::int64_t>(render->sampleTime, 0) : 0;
    const double remaining = static_cast<double>(timeline_ - heard) / rate_;
    // With 96000 frames scheduled, 48000 heard, a rate of 48000 and a latency of 0.05 s, this is
    // 1.35 s; the last 0.3 s leaves the real completion time to come first.
    const double wait = engine_->presentationLatency() + std::max(remaining, 0.0) + 0.3;
    cancelTimer(finishFallback_);
    const int generation = generation_;
    finishFallback_ = clock_.schedule(seconds(wait), this, [this, generation] {
        finishFallback_.reset();
        if (generation != generation_ || !isPlaying_ || !finishing_ || looping_) return;
        stop();
        if (onFinished) onFinished();
    });
}

// The engine stays running for a second after a play, so that another one soon after need not
// start it again.
void ClipPlayer::scheduleIdlePause() {
    cancelTimer(idleTask_);
    idleTask_ = clock_.schedule(1s, this, [this] {
        idleTask_.reset();
        if (!isPlaying_ && engine_->isRunning()) engine_->pause();
    });
}

// MARK: gain, loop and trim while playing

void ClipPlayer::setGain(float gain) {
    if (!hasGainStage_) return;
    cancelTimer(glide_);
    engine_->setBypass(false);
    // Starts from the gain in force, so a change during a glide continues from where that glide
    // had got to.
    const float from = engine_->gain();
    const float to = 20.0f * std::log10(gain);
    glideStep(from, to, clock_.now(), engineSerial_);
}

// Linear in decibels over 0.4 s, a step every 4 ms.
void ClipPlayer::glideStep(float from, float to, Clock::TimePoint started, std::uint64_t serial) {
    glide_ = clock_.schedule(4ms, this, [this, from, to, started, serial] {
        glide_.reset();
        if (serial != engineSerial_) return;
        // Progress comes from the clock and not from a count of steps, so late timers do not
        // lengthen the glide. From -6 to 0 dB, 0.1 s gives a quarter of the way, -4.5 dB. A
        // changed engine serial ends the glide, as its values belonged to the engine before.
        const double e = std::min(secondsOf(clock_.now() - started) / 0.4, 1.0);
        engine_->setGain(static_cast<float>(from + (to - from) * e));
        if (e < 1.0) glideStep(from, to, started, serial);
    });
}

void ClipPlayer::setLooping(bool on) {
    if (!isPlaying_ || !loopable_ || looping_ == on) return;
    looping_ = on;
    cancelTimer(stopTask_);
    if (on) {
        // The end may already be scheduled, with no counted piece left to call for more, so
        // filling has to be restarted here.
        finishing_ = false;
        refillOrEnd();
        return;
    }
    const auto played = playedFrame();
    if (!played || cursor_ >= *played) return;  // not wrapped yet: the schedule ends at the region end
    // Here the schedule has already wrapped while the playhead is still before the region's end,
    // so frames from the start are queued behind it. A timer stops the play at the end instead: at
    // frame 90000 of a region ending at 96000, at 48000 Hz, in 0.125 s.
    const double remaining = std::max(static_cast<double>(regionEnd_ - *played) / rate_, 0.0);
    const int generation = generation_;
    stopTask_ = clock_.schedule(seconds(remaining), this, [this, generation] {
        stopTask_.reset();
        if (generation != generation_ || !isPlaying_) return;
        stop();
        if (onFinished) onFinished();
    });
}

void ClipPlayer::updateRegion(const Recording& recording) {
    if (!isPlaying_ || !loopable_ || !file_) return;
    const auto [c, e] = keptFrames(recording, file_->format().frames);
    if (c >= e) return;
    if (looping_) {
        // A playhead outside the new region has no place in the loop, so the loop starts over at
        // the new in point.
        if (const auto played = playedFrame(); played && (*played < c || *played >= e)) {
            try {
                play(recording, 0, std::nullopt, true);
            } catch (const std::exception& error) {
                // The old play was already stopped: say so rather than leave it thought playing.
                endAfterError(error);
            }
            return;
        }
    }
    inPoint_ = c;
    regionStart_ = c;
    regionEnd_ = e;
    // Pieces already queued still play. A cursor inside the new region simply goes on, and without
    // looping there is nothing to wrap. Otherwise the loop is led back now, by a seam from where
    // the schedule stood to the new start.
    if ((cursor_ >= c && cursor_ < e) || !looping_) return;
    const std::int64_t oldCursor = cursor_;
    // Set before the seam is tried, so that without one the next piece still begins at the new
    // start.
    cursor_ = c;
    try {
        auto seam = seamBuffer(oldCursor, c);
        if (!seam) return;
        const auto frames = frameCount(*seam);
        scheduleBuffer(std::move(*seam), regionStart_, CompletionType::dataConsumed, pieceDoneHandler());
        ++queued_;
        cursor_ = regionStart_ + frames;
    } catch (const std::exception& error) {
        endAfterError(error);
    }
}

}  // namespace kiv
