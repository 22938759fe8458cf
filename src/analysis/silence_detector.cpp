#include "analysis/silence_detector.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace kiv {

namespace {

constexpr double headPad = 0.03;
constexpr double tailPad = 0.06;
constexpr double minimumKept = 0.08;

// max(x, 0) that also turns a NaN into 0.
double atLeastZero(double x) { return x > 0 ? x : 0; }

// Adds each frame's sum of squares to `sum`, frame after frame, as add() does.
// Channels is a std::integral_constant for the common counts, so their inner loop unrolls, or a
// plain count; the sums run in the same order either way.
template <typename Channels>
double addSquares(const float* samples, std::size_t frames, Channels channels, double sum) {
    for (std::size_t i = 0; i < frames; ++i) {
        double q = 0;
        for (std::size_t c = 0; c < channels; ++c) {
            const float x = samples[i * channels + c];
            q += static_cast<double>(x * x);
        }
        sum += q;
    }
    return sum;
}

double addSquares(const float* samples, std::size_t frames, std::size_t channels, double sum) {
    switch (channels) {
    case 1: return addSquares(samples, frames, std::integral_constant<std::size_t, 1>{}, sum);
    case 2: return addSquares(samples, frames, std::integral_constant<std::size_t, 2>{}, sum);
    default: return addSquares<std::size_t>(samples, frames, channels, sum);
    }
}

}  // namespace

SilenceDetector::SilenceDetector(double sampleRate)
    : framesPerWindow_(std::max<std::int64_t>(1, std::llround(0.02 * sampleRate))),
      sampleRate_(sampleRate) {}

void SilenceDetector::add(double sumOfSquares, std::int64_t channels) {
    sumSquares_ += sumOfSquares;
    samplesInWindow_ += channels;
    framesInWindow_ += 1;
    if (framesInWindow_ == framesPerWindow_) closeWindow();
}

void SilenceDetector::addFrames(std::span<const float> samples, std::int64_t channels) {
    if (channels < 1) return;
    const auto width = static_cast<std::size_t>(channels);
    const std::size_t frames = samples.size() / width;
    // Window by window: the frames up to the open window's end, then close it.
    for (std::size_t done = 0; done < frames;) {
        const std::size_t run =
            std::min(frames - done, static_cast<std::size_t>(framesPerWindow_ - framesInWindow_));
        sumSquares_ = addSquares(samples.data() + done * width, run, width, sumSquares_);
        samplesInWindow_ += static_cast<std::int64_t>(run) * channels;
        framesInWindow_ += static_cast<std::int64_t>(run);
        done += run;
        if (framesInWindow_ == framesPerWindow_) closeWindow();
    }
}

void SilenceDetector::closeWindow() {
    if (samplesInWindow_ > 0 && sumSquares_ / static_cast<double>(samplesInWindow_) >= threshold_) {
        if (!firstLoud_) firstLoud_ = windowIndex_;
        lastLoud_ = windowIndex_;
    }
    windowIndex_ += 1;
    sumSquares_ = 0;
    samplesInWindow_ = 0;
    framesInWindow_ = 0;
}

SilenceDetector::Result SilenceDetector::result(std::int64_t totalFrames) {
    if (framesInWindow_ > 0) closeWindow();
    if (totalFrames < 1 || !firstLoud_ || !lastLoud_) return {};

    const double total = static_cast<double>(totalFrames) / sampleRate_;
    const double soundStart = static_cast<double>(*firstLoud_ * framesPerWindow_) / sampleRate_;
    const double soundEnd =
        std::min(static_cast<double>((*lastLoud_ + 1) * framesPerWindow_) / sampleRate_, total);

    double start = atLeastZero(soundStart - headPad) / total;
    double end = (total - std::min(soundEnd + tailPad, total)) / total;
    const double kept = 1 - start - end;
    if (kept >= minimumKept) return {start, end};

    // Too little is kept: widen the kept region to the minimum, splitting the deficit evenly.
    const double widenedStart = atLeastZero(start - (minimumKept - kept) / 2);
    end = atLeastZero(1 - widenedStart - minimumKept);
    start = atLeastZero(1 - end - minimumKept);
    return {start, end};
}

}  // namespace kiv
