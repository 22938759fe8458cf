#include "audio/mic_alignment.h"

#include <algorithm>
#include <cmath>

namespace kiv {
namespace {

// A source's NaN or infinite samples are written as silence.
void silenceNonFinite(float* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (!std::isfinite(samples[i])) samples[i] = 0.0f;
}

std::int64_t milliseconds(double seconds) { return static_cast<std::int64_t>(seconds * 1000); }

}  // namespace

MicAlignment::MicAlignment(std::shared_ptr<CaptureRing> ring, std::function<void()> silent, double latency,
                           double sampleRate, CaptureLog log, std::uint32_t chunkFrames)
    : ring_(std::move(ring)),
      silent_(silent ? std::move(silent) : [] {}),
      latency_(latency),
      sampleRate_(sampleRate),
      log_(std::move(log)),
      scratch_(2 * std::size_t{chunkFrames}, 0.0f) {}

std::int64_t MicAlignment::framesOf(double seconds) const { return static_cast<std::int64_t>(seconds * sampleRate_); }

void MicAlignment::discard(std::int64_t frames) {
    KIVRingBuffer* mic = ring_->pointer();
    while (frames > 0) {
        const auto want = static_cast<std::uint32_t>(std::min<std::int64_t>(frames, static_cast<std::int64_t>(scratch_.size() / 2)));
        const std::uint32_t read = KIVRingBufferRead(mic, scratch_.data(), want);
        if (read == 0) break;
        framesDropped_ += read;
        frames -= read;
    }
}

void MicAlignment::mix(float* chunk, std::uint32_t n, std::int64_t backlog) {
    KIVRingBuffer* mic = ring_->pointer();
    const std::int64_t cushion = framesOf(cushion_);
    const std::int64_t lag = backlog - std::min<std::int64_t>(systemHold_, backlog);
    const std::int64_t limit = framesOf(0.1) + cushion + lag;
    std::uint32_t available = KIVRingBufferAvailable(mic);
    if (available > left_) arrivedThisSecond_ += available - left_;
    if (available > limit) {
        discard(available - cushion - lag);
        available = KIVRingBufferAvailable(mic);
        average_ = available;
    }
    const std::optional<std::uint32_t> take = flowing_ ? followClock(n, available) : startFlowing(n, available);
    if (take) add(chunk, n, *take);
    watch(n);
}

std::optional<std::uint32_t> MicAlignment::followClock(std::uint32_t n, std::uint32_t available) {
    const double rate = sampleRate_;
    if (available < n) {
        const double grown = std::min(cushion_ + 0.02, 0.2);
        log_.log(QString("[mixer] mic ran dry after %1 s: the cushion grows to %2 ms")
                     .arg(QString::asprintf("%.1f", flowTime_))
                     .arg(milliseconds(grown)));
        cushion_ = grown;
        flowing_ = false;
        ++underruns_;
        lastBacklog_ = available;
        return std::nullopt;
    }
    flowTime_ += n / rate;
    average_ += (available - average_) * std::min(n / rate, 1.0);
    if (!baseline_ && flowTime_ >= 2) baseline_ = average_;
    if (!baseline_ || n < 2) return n;
    const double tolerance = 0.005 * rate;
    if (average_ < *baseline_ - tolerance) {
        ++framesRepeated_;
        return n - 1;
    }
    if (average_ > *baseline_ + tolerance && n < available) discard(1);
    return n;
}

std::optional<std::uint32_t> MicAlignment::startFlowing(std::uint32_t n, std::uint32_t available) {
    const double rate = sampleRate_;
    const std::uint32_t piece = available > lastBacklog_ ? available - lastBacklog_ : 0;
    lastBacklog_ = available;
    if (!gathering_) {
        largestPiece_ = std::max(largestPiece_, piece);
        if (available > 0) watched_ += n / rate;
        cushion_ = std::min(std::max(cushion_, largestPiece_ / rate + 0.02), 0.2);
    }
    const std::int64_t need = framesOf(cushion_) + n;
    if (watched_ < 0.15 || available < need) return std::nullopt;
    const auto hold = static_cast<std::uint32_t>(framesOf(std::max(0.0, cushion_ + latency_)));
    if (systemHold_ < hold) {
        log_.log(QString("[mixer] mic: cushion %1 ms, largest piece %2 ms, latency %3 ms: the Mac audio is held back %4 ms")
                     .arg(milliseconds(cushion_))
                     .arg(milliseconds(largestPiece_ / rate))
                     .arg(milliseconds(latency_))
                     .arg(milliseconds(hold / rate)));
        systemHold_ = hold;
        gathering_ = true;
        return std::nullopt;
    }
    if (gathering_) {
        gathering_ = false;
        return std::nullopt;
    }
    if (std::int64_t{piece} * 2 < largestPiece_) return std::nullopt;
    if (underruns_ > 0) log_.log(QString("[mixer] mic flows again (cushion %1 ms)").arg(milliseconds(cushion_)));
    discard(available - need);
    flowing_ = true;
    baseline_.reset();
    flowTime_ = n / rate;
    average_ = static_cast<double>(need);
    return n;
}

// `take` frames read; when one short of `n`, the last one is repeated to fill the chunk.
void MicAlignment::add(float* chunk, std::uint32_t n, std::uint32_t take) {
    const std::uint32_t read = KIVRingBufferRead(ring_->pointer(), scratch_.data(), take);
    framesMixed_ += read;
    std::uint32_t mixed = read;
    if (take < n && read > 0) {
        scratch_[2 * read] = scratch_[2 * (read - 1)];
        scratch_[2 * read + 1] = scratch_[2 * (read - 1) + 1];
        mixed = read + 1;
    }
    silenceNonFinite(scratch_.data(), 2 * std::size_t{mixed});
    for (std::size_t i = 0; i < 2 * std::size_t{mixed}; ++i) chunk[i] += scratch_[i];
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
    if (arrivedThisSecond_ == 0 && secondsSinceAsked_ >= 2) {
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

void MicAlignment::logSummary() const {
    log_.log(QString("[mixer] mic: %1 frames mixed in, %2 dropped and %3 repeated to follow its clock, cushion %4 ms "
                     "after %5 underruns, %6 lost to a full ring")
                 .arg(framesMixed_)
                 .arg(framesDropped_)
                 .arg(framesRepeated_)
                 .arg(milliseconds(cushion_))
                 .arg(underruns_)
                 .arg(KIVRingBufferDropped(ring_->pointer())));
}

}  // namespace kiv
