#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace kiv {

// The spectral flux of log-spectrogram frames handed over one after another: for each frame after the
// first, the sum over its bins, in bin order and in 32 bits, of max(0, its log − the frame before's).
// Eight frames' sums run side by side, each still adding in bin order, so every value is the one a
// sum frame by frame gives; they only stop waiting on one another's additions.
class SpectralFlux final {
public:
    explicit SpectralFlux(std::size_t bins);

    // Takes the next frame's logs (bins values); appends to out the sums that are complete.
    void add(std::span<const float> logs, std::vector<double>& out);
    // Appends the sums still held.
    void finish(std::vector<double>& out);

private:
    static constexpr std::size_t batch = 8;

    std::size_t bins_;
    // Bin-major: bin k holds the frame before the batch, then the batch's frames.
    std::vector<float> columns_;
    std::size_t held_ = 0;  // frames of the batch so far
    bool started_ = false;
};

}  // namespace kiv
