/*
 * Extends a kept series of onset flux with the frames that new samples complete, trims it to the
 * window and works out the tempo from it. Frame n starts at sample n × hop_ of the take, so frames
 * from different readings line up. Samples that leave a gap, go back or have a new rate restart
 * the series.
 */
#include "analysis/live_tempo_frames.h"

#include "analysis/grid_division.h"
#include "analysis/tempo_analysis.h"

#include <algorithm>
#include <array>
#include <exception>

namespace kiv {

namespace {

constexpr std::int64_t frameSize = 1024;
constexpr std::size_t bins = frameSize / 2 + 1;

}  // namespace

std::optional<std::int64_t> LiveTempoFrames::read(std::span<const float> samples, std::int64_t end, double rate) {
    return read(samples, end - static_cast<std::int64_t>(samples.size()), end, rate);
}

std::optional<std::int64_t> LiveTempoFrames::read(std::span<const float> tail, std::int64_t windowStart, std::int64_t end,
                                                  double rate) {
    ++work_.readings;
    // Also turns away NaN; the kept frames are left as they were.
    if (!(rate > 0) || rate > 1e7) return std::nullopt;
    try {
        return readChecked(tail, windowStart, end, rate);
    } catch (const std::exception&) {  // frames perhaps half made: the next reading starts over
        started_ = false;
        return std::nullopt;
    }
}

std::optional<std::int64_t> LiveTempoFrames::readChecked(std::span<const float> tail, std::int64_t windowStart,
                                                         std::int64_t end, double rate) {
    const std::int64_t start = end - static_cast<std::int64_t>(tail.size());
    // A new rate, samples from before the last reading's end, or a gap before the next frame's start.
    if (!started_ || rate != rate_ || end < inputEnd_ || start > nextFrame_ * hop_) {
        // Rounds up to the next multiple of the hop, so the grid still counts from sample 0 after
        // a restart in mid-take.
        reset(rate, ceilDiv(std::max<std::int64_t>(start, 0), static_cast<std::int64_t>(TempoAnalysis::onsetHop(rate))));
    }
    inputEnd_ = end;
    addFrames(tail, start, end);

    // Tested after addFrames, so that a short window's frames are already kept for later readings.
    if (static_cast<double>(end - windowStart) < 2 * rate) return std::nullopt;
    // Flux into the window's first frame depends on a frame outside the window, hence the + 1.
    // With a hop of 256 and a window from 1000, the first frame is 4 (sample 1024) and the first
    // flux used is the one into frame 5.
    const std::int64_t first = std::max(ceilDiv(std::max<std::int64_t>(windowStart, 0), hop_) + 1, fluxBase_);
    // Flux into frames before the window's first is never read again.
    if (first > fluxBase_) {
        // Limited to what is stored, so fluxBase_ moves by exactly the number of values erased.
        const auto drop = std::min<std::int64_t>(first - fluxBase_, static_cast<std::int64_t>(flux_.size()));
        flux_.erase(flux_.begin(), flux_.begin() + drop);
        fluxBase_ += drop;
    }
    return TempoAnalysis::bpmOfFlux(flux_, rate);
}

void LiveTempoFrames::reset(double rate, std::int64_t firstFrame) {
    rate_ = rate;
    hop_ = static_cast<std::int64_t>(TempoAnalysis::onsetHop(rate));
    started_ = true;
    nextFrame_ = firstFrame;
    // A new object, so no flux is taken between frames on either side of a restart.
    sums_.emplace(bins);
    flux_.clear();
    // The first frame made has no frame before it, so no flux.
    fluxBase_ = firstFrame + 1;
}

void LiveTempoFrames::addFrames(std::span<const float> samples, std::int64_t start, std::int64_t end) {
    // Not one more whole frame fits; the samples are asked for again through firstNeeded.
    if (nextFrame_ * hop_ + frameSize > end) return;
    // The last frame that fits whole. With a hop of 256 and an end of 3000 it is 1976 / 256 = 7,
    // covering samples 1792 to 2815.
    const std::int64_t lastFrame = (end - frameSize) / hop_;
    const std::int64_t from = nextFrame_ * hop_;
    // Ends exactly where the last frame does, leaving out samples that belong only to an
    // unfinished frame.
    const std::span<const float> span =
        samples.subspan(static_cast<std::size_t>(from - start), static_cast<std::size_t>(lastFrame * hop_ + frameSize - from));
    std::array<float, bins> logs{};
    TempoAnalysis::magnitudeFrames(span, frameSize, static_cast<std::size_t>(hop_), true, [&](std::span<const float> magnitudes) {
        TempoAnalysis::onsetLogs(magnitudes, logs);
        sums_->add(logs, flux_);
    });
    sums_->finish(flux_);
    work_.frames += lastFrame + 1 - nextFrame_;
    nextFrame_ = lastFrame + 1;
}

}  // namespace kiv
