#pragma once

#include <complex>
#include <cstdint>
#include <span>
#include <vector>

namespace kiv {

// A few low bins of Hann-windowed DFTs of one size over frames that step by a block of samples, as a
// frame-by-frame FFT gives them but without the FFTs: each block's partial DFT at the wanted bins is
// worked out once and shared by every frame that covers the block. Frame k spans samples
// k × block − size / 2 ... k × block + size / 2 − 1; samples outside the audio, NaN or infinite count
// as silence. Cheaper than an FFT per frame when the bins are few and the frames overlap many times.
class HannBlockBins final {
public:
    // size: a multiple of 2 × block; bins lo...hi−1 with 1 ≤ lo < hi < size / 2 − 1.
    HannBlockBins(std::int64_t size, std::int64_t block, std::int64_t lo, std::int64_t hi);

    std::int64_t bins() const { return hi_ - lo_; }

    // |X(j)| / (the window's sum) of bins lo...hi−1 of frames [from, to): (to − from) × bins() values,
    // frame-major.
    std::vector<float> magnitudes(std::span<const float> samples, std::int64_t from, std::int64_t to) const;

private:
    void blockDfts(std::span<const float> samples, std::int64_t firstBlock, std::int64_t blocks, std::vector<float>& out) const;
    void frameMagnitudes(const float* blockDfts, std::vector<double>& rect, float* out) const;

    std::int64_t size_;
    std::int64_t block_;
    std::int64_t lo_;
    std::int64_t hi_;
    std::int64_t blocksPerFrame_;
    std::int64_t columns_;  // a block's partial DFT: real parts of bins lo−1...hi, then imaginary parts, padded
    std::vector<float> twiddles_;                   // block × columns_
    std::vector<double> rotations_;  // block m's shift in a frame: bins() + 2 real parts, then as many imaginary
    double scale_ = 0;
};

}  // namespace kiv
