/*
 * Sums the positive growth of log frames, eight at a time. add() files each frame as one column of
 * a bin-major table and calls finish() once eight are held. finish() subtracts each bin's row from
 * the same row shifted by one, then keeps the newest frame as the next batch's predecessor. The
 * caller must run finish() after its last frame to get a partial batch.
 */
#include "analysis/spectral_flux.h"

#include <algorithm>
#include <cstring>

namespace kiv {

namespace {

constexpr std::size_t stride = 9;  // the frame before and eight frames, for each bin

using Lanes = float __attribute__((vector_size(32)));

}  // namespace

SpectralFlux::SpectralFlux(std::size_t bins) : bins_(bins), columns_(bins * stride, 0.0f) {
    static_assert(batch + 1 == stride);
}

void SpectralFlux::add(std::span<const float> logs, std::vector<double>& out) {
    const std::size_t lane = started_ ? held_ + 1 : 0;
    for (std::size_t k = 0; k < bins_; ++k) columns_[k * stride + lane] = logs[k];
    if (!started_) {
        started_ = true;
        return;
    }
    if (++held_ == batch) finish(out);
}

void SpectralFlux::finish(std::vector<double>& out) {
    if (held_ == 0) return;
    const Lanes zero = {};
    Lanes sums = {};
    for (std::size_t k = 0; k < bins_; ++k) {
        Lanes before, now;
        std::memcpy(&before, columns_.data() + k * stride, sizeof before);
        std::memcpy(&now, columns_.data() + k * stride + 1, sizeof now);
        const Lanes growth = now - before;
        // std::max(0.0f, growth), lane by lane.
        sums += zero < growth ? growth : zero;
    }
    // With three frames held, lanes 3 to 7 summed leftover columns, so only lanes 0 to 2 go out.
    for (std::size_t j = 0; j < held_; ++j) out.push_back(sums[j]);
    for (std::size_t k = 0; k < bins_; ++k) columns_[k * stride] = columns_[k * stride + held_];
    held_ = 0;
}

}  // namespace kiv
