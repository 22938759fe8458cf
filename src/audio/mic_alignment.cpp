#include "audio/mic_alignment.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace kiv {
namespace {

constexpr std::uint32_t historyFrames = 4;
// The largest piece an input delivers at once that the cushion covers; the system ring holds more.
constexpr double largestCushion = 2.5;
// How long the take's start waits for the input's first frames.
constexpr double startWait = 2.5;
constexpr double steepestRatio = 0.01;
// No input's clock is further off than this; a steeper slope in the first seconds is its start.
constexpr double widestDrift = 0.0075;
// How much longer than its largest piece the system audio waits for a late input, and the most it
// waits (the system ring holds more at any rate).
constexpr double lateWait = 1.0;
constexpr double longestWait = 2.0;
// How far an input may run ahead of the system audio beyond its cushion before frames are thrown away.
constexpr double aheadLimit = 1.0;

// A source's NaN or infinite samples are written as silence.
void silenceNonFinite(float* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (!std::isfinite(samples[i])) samples[i] = 0.0f;
}

std::int64_t milliseconds(double seconds) { return static_cast<std::int64_t>(seconds * 1000); }

float catmullRom(float y0, float y1, float y2, float y3, float t) {
    return y1 + 0.5f * t * ((y2 - y0) + t * ((2 * y0 - 5 * y1 + 4 * y2 - y3) + t * (3 * (y1 - y2) + y3 - y0)));
}

}  // namespace

MicAlignment::MicAlignment(std::shared_ptr<CaptureRing> ring, std::function<void()> silent, double latency,
                           double sampleRate, CaptureLog log, std::uint32_t chunkFrames)
    : ring_(std::move(ring)),
      silent_(silent ? std::move(silent) : [] {}),
      latency_(latency),
      sampleRate_(sampleRate),
      log_(std::move(log)),
      scratch_(2 * (historyFrames + static_cast<std::size_t>(chunkFrames * (1 + steepestRatio)) + 8), 0.0f) {}

std::int64_t MicAlignment::framesOf(double seconds) const { return static_cast<std::int64_t>(seconds * sampleRate_); }

void MicAlignment::discard(std::int64_t frames, const char* why) {
    if (frames <= 0) return;
    const std::int64_t before = framesDropped_;
    KIVRingBuffer* mic = ring_->pointer();
    float* into = scratch_.data() + 2 * historyFrames;
    const auto room = static_cast<std::int64_t>(scratch_.size() / 2 - historyFrames);
    while (frames > 0) {
        const auto want = static_cast<std::uint32_t>(std::min(frames, room));
        const std::uint32_t read = KIVRingBufferRead(mic, into, want);
        if (read == 0) break;
        framesDropped_ += read;
        frames -= read;
    }
    if (framesDropped_ > before)
        log_.log(QString("[mixer] mic: %1 ms thrown away: %2")
                     .arg(milliseconds((framesDropped_ - before) / sampleRate_))
                     .arg(QLatin1String(why)));
}

void MicAlignment::growCushionForPieces() {
    cushion_ = std::min(std::max(cushion_, largestPiece_ / sampleRate_ + 0.02), std::max(cushion_, largestCushion));
}

// Counted at every tick, so that frames that came over several ticks without a chunk to mix (the
// output stalled) are no piece; nor is what a late input hands over at once.
void MicAlignment::noteArrivals(std::uint32_t available) {
    if (available <= left_) return;
    arrivedThisSecond_ += available - left_;
    if (!gathering_ && !waiting_) largestPiece_ = std::max(largestPiece_, available - left_);
    growCushionForPieces();
    left_ = available;
}

std::uint32_t MicAlignment::systemHold(std::uint32_t pending) {
    if (started_) {
        noteArrivals(KIVRingBufferAvailable(ring_->pointer()));
        return systemHold_;
    }
    const std::uint32_t available = KIVRingBufferAvailable(ring_->pointer());
    if (available == 0) {
        if (pending < framesOf(startWait)) return pending;
        started_ = true;
        log_.log(QString("[mixer] mic: nothing after %1 ms: the take starts without it").arg(milliseconds(startWait)));
        return systemHold_;
    }
    // The input's first frames: the take starts with them. The system frames that were captured with
    // them (as late as the piece and the input's latency say, at most 0.1 s) join them; older ones
    // are not in the take, for an input that delivers ahead of the clock would otherwise run short
    // of them at the end.
    started_ = true;
    largestPiece_ = available;
    growCushionForPieces();
    const auto joined = std::min<std::int64_t>(pending, framesOf(std::min(0.1, available / sampleRate_ + std::max(0.0, latency_))));
    systemSkip_ = static_cast<std::uint32_t>(pending - joined);
    systemHold_ = static_cast<std::uint32_t>(joined + framesOf(0.03));
    log_.log(QString("[mixer] mic: cushion %1 ms, largest piece %2 ms, latency %3 ms: the Mac audio is held back %4 ms")
                 .arg(milliseconds(cushion_))
                 .arg(milliseconds(largestPiece_ / sampleRate_))
                 .arg(milliseconds(latency_))
                 .arg(milliseconds(systemHold_ / sampleRate_)));
    if (systemSkip_ > 0)
        log_.log(QString("[mixer] mic: its first frames came after %1 ms of Mac audio: the take starts with them")
                     .arg(milliseconds(pending / sampleRate_)));
    watched_ = 0.15;
    lastBacklog_ = available;
    beginFlow();
    average_ = available;
    return systemHold_;
}

std::uint32_t MicAlignment::takeSystemSkip() { return std::exchange(systemSkip_, 0); }

void MicAlignment::releaseSystemHold() {
    started_ = true;
    released_ = true;
    systemHold_ = 0;
    endWait();
}

std::uint32_t MicAlignment::framesCovered(std::uint32_t available) const {
    const double reach = (available + 2.0 - position_) / ratio_;
    auto m = static_cast<std::int64_t>(std::max(0.0, std::ceil(reach)));
    while (m > 0 && framesToRead(static_cast<std::uint32_t>(m)) > available) --m;
    while (framesToRead(static_cast<std::uint32_t>(m + 1)) <= available) ++m;
    return static_cast<std::uint32_t>(m);
}

std::uint32_t MicAlignment::framesReady(std::uint32_t wanted, std::uint32_t waiting) {
    if (!flowing_ || released_ || wanted == 0) return wanted;
    const std::uint32_t covered = framesCovered(KIVRingBufferAvailable(ring_->pointer()));
    if (covered >= wanted) {
        endWait();
        return wanted;
    }
    const double longest = std::min(longestWait, largestPiece_ / sampleRate_ + lateWait);
    if (waiting > framesOf(longest)) {
        // Waited long enough: the input runs dry in the next chunk.
        endWait();
        return wanted;
    }
    if (!waiting_) ++waits_;
    waiting_ = true;
    waitedMost_ = std::max<std::int64_t>(waitedMost_, waiting - covered);
    return covered;
}

void MicAlignment::endWait() {
    if (!waiting_) return;
    waiting_ = false;
    log_.log(QString("[mixer] mic came late: the Mac audio waited for it, %1 ms at most")
                 .arg(milliseconds(waitedMost_ / sampleRate_)));
    waitedMost_ = 0;
}

void MicAlignment::mix(float* chunk, std::uint32_t n, std::int64_t backlog) {
    if (n == 0) return;
    KIVRingBuffer* mic = ring_->pointer();
    std::uint32_t available = KIVRingBufferAvailable(mic);
    noteArrivals(available);
    const std::int64_t lag = backlog - std::min<std::int64_t>(systemHold_, backlog);
    if (flowing_ && keepInStep(n, static_cast<std::int64_t>(available) - lag)) available = KIVRingBufferAvailable(mic);
    std::optional<std::uint32_t> read;
    if (flowing_) read = followClock(n, available);
    else if (startFlowing(n, available, lag)) read = framesToRead(n);
    if (read) {
        const std::int64_t beside = static_cast<std::int64_t>(available) - lag;
        const bool late = waiting_;
        add(chunk, n, *read);
        // What waits on either side is in step. A wait for a late input, or an input far ahead, is
        // no clock to follow.
        if (!late && beside <= framesOf(flowCushion_ + aheadLimit) + std::int64_t{largestPiece_})
            steer(n, static_cast<double>(beside));
        else flowTime_ += n / sampleRate_;
    }
    watch(n);
}

// A bursty input's backlog comes down to its cushion between pieces, and a late one's once the system
// audio that waited for it has gone; one whose backlog stays over a second above its cushion the whole
// time is ahead of the system audio for good, and what stayed above it is thrown away.
bool MicAlignment::keepInStep(std::uint32_t n, std::int64_t backlog) {
    lowest_ = std::min(lowest_, backlog);
    aheadWatched_ += n / sampleRate_;
    // Long enough for the backlog of an input that hands over its pieces at once to come down.
    if (aheadWatched_ < std::max(1.0, 2 * largestPiece_ / sampleRate_ + 0.5)) return false;
    const std::int64_t lowest = std::exchange(lowest_, std::numeric_limits<std::int64_t>::max());
    aheadWatched_ = 0;
    const std::int64_t usual = usualLowest_.value_or(framesOf(flowCushion_));
    if (lowest <= usual + framesOf(aheadLimit)) {
        usualLowest_ = lowest;
        return false;
    }
    discard(lowest - usual, "it stayed over a second ahead of the Mac audio beyond its cushion");
    return true;
}

std::uint32_t MicAlignment::framesToRead(std::uint32_t n) const {
    const double last = position_ + (n - 1) * ratio_;
    const auto highest = static_cast<std::int64_t>(std::floor(last)) + 2;
    return static_cast<std::uint32_t>(std::max<std::int64_t>(0, highest - (historyFrames - 1)));
}

std::optional<std::uint32_t> MicAlignment::followClock(std::uint32_t n, std::uint32_t available) {
    const std::uint32_t read = framesToRead(n);
    if (available >= read) return read;
    const double cap = std::max(0.2, std::min(largestPiece_ / sampleRate_ + 0.02, largestCushion) + 0.2);
    const double grown = std::min(cushion_ + 0.02, std::max(cushion_, cap));
    log_.log(QString("[mixer] mic ran dry after %1 s: the cushion grows to %2 ms")
                 .arg(QString::asprintf("%.1f", flowTime_))
                 .arg(milliseconds(grown)));
    cushion_ = grown;
    flowing_ = false;
    ++underruns_;
    lastBacklog_ = available;
    return std::nullopt;
}

// The ratio follows the input's clock, measured on each block's highest backlog (just after a piece
// came), which the pieces' arrival sways least; a block spans two of the largest pieces. Until the
// baseline is taken the backlog is measured with a least-squares line, whose slope gives the input's
// rate and whose end the baseline; from then on the backlog, smoothed over at least twice its largest
// piece, is held at its baseline by a critically damped proportional-integral correction, slow enough
// that the pieces' arrival does not sway the ratio.
void MicAlignment::steer(std::uint32_t n, double available) {
    const double rate = sampleRate_;
    const double seconds = n / rate;
    flowTime_ += seconds;
    blockTop_ = std::max(blockTop_, available);
    blockTime_ += seconds;
    if (blockTime_ < std::max(0.1, 2 * largestPiece_ / rate)) return;
    const double top = std::exchange(blockTop_, std::numeric_limits<double>::lowest());
    const double span = std::exchange(blockTime_, 0.0);
    const double smoothing = std::max(1.0, 2 * largestPiece_ / rate);
    const double omega = 0.5 / smoothing;
    average_ += (top - average_) * std::min(span / smoothing, 1.0);
    if (!baseline_) {
        if (flowTime_ >= 0.5) slope_.add(flowTime_, top / rate);  // after the input's start
        if (flowTime_ < std::max(2.0, 10 * largestPiece_ / rate)) return;
        // The line's end, not the smoothed backlog, which lags behind a drifting one.
        average_ = slope_.at(flowTime_) * rate;
        baseline_ = average_;
        const double measured = std::clamp(ratio_ + slope_.slope(), 1 - widestDrift, 1 + widestDrift);
        integral_ = (measured - 1) / (omega * omega);
        slope_ = {};
    }
    const double error = (average_ - *baseline_) / rate;
    const double widest = steepestRatio / (omega * omega);
    const double integral = std::clamp(integral_ + error * span, -widest, widest);
    const double wanted = 1 + 2 * omega * error + omega * omega * integral;
    // While the ratio is at its limit the integral does not grow on, or it would overshoot after a step.
    if (std::fabs(wanted - 1) <= steepestRatio || std::fabs(integral) < std::fabs(integral_)) integral_ = integral;
    ratio_ = std::clamp(wanted, 1 - steepestRatio, 1 + steepestRatio);
}

bool MicAlignment::startFlowing(std::uint32_t n, std::uint32_t available, std::int64_t lag) {
    const double rate = sampleRate_;
    const std::uint32_t piece = available > lastBacklog_ ? available - lastBacklog_ : 0;
    lastBacklog_ = available;
    if (!gathering_ && available > 0) watched_ += n / rate;
    const std::int64_t need = framesOf(cushion_) + n;
    if (watched_ < 0.15 || available < need) return false;
    const auto hold = static_cast<std::uint32_t>(framesOf(std::max(0.0, cushion_ + latency_)));
    if (systemHold_ < hold) {
        log_.log(QString("[mixer] mic: cushion %1 ms, largest piece %2 ms, latency %3 ms: the Mac audio is held back %4 ms")
                     .arg(milliseconds(cushion_))
                     .arg(milliseconds(largestPiece_ / rate))
                     .arg(milliseconds(latency_))
                     .arg(milliseconds(hold / rate)));
        systemHold_ = hold;
        gathering_ = true;
        return false;
    }
    if (gathering_) {
        gathering_ = false;
        return false;
    }
    if (std::int64_t{piece} * 2 < largestPiece_) return false;
    if (underruns_ > 0) log_.log(QString("[mixer] mic flows again (cushion %1 ms)").arg(milliseconds(cushion_)));
    // What came while it was not mixed in belongs to take frames already written, beyond the system
    // audio still waiting.
    const std::int64_t keep = framesOf(cushion_) + std::max<std::int64_t>(lag, n);
    discard(std::int64_t{available} - keep, "it came while the input was not mixed in, for take frames already written");
    beginFlow();
    average_ = static_cast<double>(KIVRingBufferAvailable(ring_->pointer())) - static_cast<double>(lag);
    return true;
}

// The resampler starts afresh on the next frame waiting; the ratio it learnt is kept.
void MicAlignment::beginFlow() {
    flowing_ = true;
    baseline_.reset();
    slope_ = {};
    blockTop_ = std::numeric_limits<double>::lowest();
    blockTime_ = 0;
    flowTime_ = 0;
    lowest_ = std::numeric_limits<std::int64_t>::max();
    usualLowest_.reset();
    aheadWatched_ = 0;
    flowCushion_ = cushion_;
    flowPiece_ = largestPiece_;
    position_ = historyFrames;
    std::fill_n(scratch_.begin(), 2 * historyFrames, 0.0f);
}

// Reads `read` input frames behind the history and makes `n` take frames from them at the ratio.
void MicAlignment::add(float* chunk, std::uint32_t n, std::uint32_t read) {
    float* frames = scratch_.data();
    const std::uint32_t got = KIVRingBufferRead(ring_->pointer(), frames + 2 * historyFrames, read);
    std::fill(frames + 2 * (historyFrames + got), frames + 2 * (historyFrames + read), 0.0f);
    silenceNonFinite(frames + 2 * historyFrames, 2 * std::size_t{got});
    framesMixed_ += got;
    for (std::uint32_t i = 0; i < n; ++i) {
        const double p = position_ + i * ratio_;
        const auto k = static_cast<std::size_t>(p);
        const auto t = static_cast<float>(p - static_cast<double>(k));
        for (std::size_t c = 0; c < 2; ++c)
            chunk[2 * i + c] += catmullRom(frames[2 * (k - 1) + c], frames[2 * k + c], frames[2 * (k + 1) + c],
                                           frames[2 * (k + 2) + c], t);
    }
    resampledNet_ += std::int64_t{read} - std::int64_t{n};
    position_ += n * ratio_ - read;
    std::copy_n(frames + 2 * std::size_t{read}, 2 * historyFrames, frames);
}

void MicAlignment::watch(std::uint32_t n) {
    KIVRingBuffer* mic = ring_->pointer();
    const std::uint32_t a = KIVRingBufferAvailable(mic);
    secondFrames_ += n;
    const auto second = static_cast<std::int64_t>(sampleRate_);
    if (secondFrames_ < second) {
        left_ = a;
        return;
    }
    ++secondsSinceAsked_;
    silentSeconds_ = arrivedThisSecond_ == 0 ? silentSeconds_ + 1 : 0;
    // An input that hands over seconds at once is silent between its pieces: it counts as silent only
    // once more seconds than its largest piece have passed without anything.
    const std::int64_t silentEnough = 1 + static_cast<std::int64_t>(largestPiece_ / sampleRate_);
    if (silentSeconds_ >= silentEnough && secondsSinceAsked_ >= 2) {
        log_.log("[mixer] mic sent nothing for a second: asking for it to start again");
        secondsSinceAsked_ = 0;
        silent_();
    }
    if (!(flowing_ && arrivedThisSecond_ * 2 >= second)) {
        const char* state = flowing_ ? "flowing"
            : gathering_            ? "waiting for the Mac audio to gather"
                                       : "watched, not flowing";
        log_.log(QString("[mixer] mic, last second: %1 ms arrived, %2, %3 ms waiting, %4 frames lost to a full ring so far")
                     .arg(arrivedThisSecond_ * 1000 / second)
                     .arg(QLatin1String(state))
                     .arg(milliseconds(a / sampleRate_))
                     .arg(KIVRingBufferDropped(mic)));
    }
    arrivedThisSecond_ = 0;
    secondFrames_ = 0;
    left_ = a;
}

MicAlignment::Figures MicAlignment::figures() const {
    Figures figures{framesMixed_,
                    framesDropped_,
                    std::max<std::int64_t>(0, resampledNet_),
                    std::max<std::int64_t>(0, -resampledNet_),
                    waits_,
                    underruns_,
                    ratio_,
                    std::nullopt};
    if (baseline_) figures.offset = average_ - *baseline_;
    return figures;
}

void MicAlignment::logSummary() const {
    log_.log(QString("[mixer] mic: %1 frames mixed in, %2 dropped and %3 repeated to follow its clock, cushion %4 ms "
                     "after %5 underruns, %6 lost to a full ring")
                 .arg(framesMixed_)
                 .arg(framesDropped_ + std::max<std::int64_t>(0, resampledNet_))
                 .arg(std::max<std::int64_t>(0, -resampledNet_))
                 .arg(milliseconds(cushion_))
                 .arg(underruns_)
                 .arg(KIVRingBufferDropped(ring_->pointer())));
}

}  // namespace kiv
