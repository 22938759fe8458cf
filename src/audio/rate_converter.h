#pragma once

#include <cstdint>
#include <memory>

namespace kiv {

// Resamples interleaved stereo float frames block by block with Catmull-Rom interpolation. The read
// position and the last three input frames carry over between blocks, so the output is continuous;
// converting allocates nothing, so it runs on the capture's real-time queue.
class RateConverter final {
public:
    RateConverter(int largestInputBlock, double inputRate, double outputRate);
    RateConverter(const RateConverter&) = delete;
    RateConverter& operator=(const RateConverter&) = delete;

    // Converts `n` frames (at most the largest block) into output(); returns the frames written.
    // The caller consumes them before the next call.
    int process(const float* input, int n) noexcept;

    const float* output() const { return output_.get(); }
    int capacity() const { return capacity_; }
    double ratio() const { return ratio_; }

private:
    float sample(const float* input, int index, int channel) const noexcept;
    void keepHistory(const float* input, int n) noexcept;

    double ratio_;
    int capacity_;
    std::unique_ptr<float[]> output_;
    float history_[6] = {};  // the last three input frames, oldest first
    double position_ = 0;
};

}  // namespace kiv
