#pragma once

#include "analysis/spectral_flux.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kiv {

// The live tempo of one take, read every second over its last 30 s without working out again what the
// reading before already had. The onset frames (1024 samples every onsetHop) sit on a grid counted
// from the take's first kept sample, and their spectral flux is kept: a reading makes only the frames
// the new sound completes, then works out the tempo from the flux of the frames inside its window.
//
// Against TempoAnalysis::bpmOf of the same window, whose frames start at the window's first sample,
// the frames sit up to a hop later, so the onset curve is sampled slightly differently.
class LiveTempoFrames final {
public:
    // What the readings so far have worked out, for benchmarks and tests.
    struct Work {
        std::int64_t readings = 0;
        std::int64_t frames = 0;  // onset frames transformed
    };

    // The tempo of the take's samples [end - samples.size(), end), at the take's rate; `end` counts
    // the take's samples from its first kept one. Starts over when the samples do not follow on from
    // the last reading's. None when the window is shorter than 2 s or no tempo is found. Never throws.
    std::optional<std::int64_t> read(std::span<const float> samples, std::int64_t end, double rate);

    // The same for the window [windowStart, end), given only its samples from `tail`'s start on:
    // tail holds [end - tail.size(), end), and needs to start no later than firstNeeded().
    std::optional<std::int64_t> read(std::span<const float> tail, std::int64_t windowStart, std::int64_t end, double rate);

    // The first sample the next reading needs of its window; 0 (the whole window) before the first.
    std::int64_t firstNeeded() const { return started_ ? nextFrame_ * hop_ : 0; }

    const Work& work() const { return work_; }
    // The flux the last reading worked from, for tests.
    std::span<const double> windowFlux() const { return flux_; }

private:
    std::optional<std::int64_t> readChecked(std::span<const float> tail, std::int64_t windowStart, std::int64_t end,
                                            double rate);
    void reset(double rate, std::int64_t firstFrame);
    void addFrames(std::span<const float> samples, std::int64_t start, std::int64_t end);

    double rate_ = 0;
    std::int64_t hop_ = 1;
    bool started_ = false;
    std::int64_t inputEnd_ = 0;
    std::int64_t nextFrame_ = 0;  // the first grid frame not yet made

    // flux_[i] is the flux into frame fluxBase_ + i from the frame before it.
    std::optional<SpectralFlux> sums_;
    std::vector<double> flux_;
    std::int64_t fluxBase_ = 0;

    Work work_;
};

}  // namespace kiv
