/*
 * Turns samples into normalised bin magnitudes in two stages. The constructor builds the tables,
 * which the const methods then only read: twiddles for a sample's place inside its block and
 * rotations for a block's place inside its frame. magnitudes walks the frames in chunks, has
 * blockDfts fill the partial DFTs of the blocks a chunk covers, and then has frameMagnitudes
 * rotate and add blocksPerFrame_ of them for each frame. The Hann window comes last, in the
 * frequency domain, so a partial DFT depends on no particular frame and can be shared.
 */
#include "analysis/hann_block_bins.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>

namespace kiv {

namespace {

constexpr std::int64_t blocksPerPass = 4;    // blocks that share each load of the twiddles
constexpr std::int64_t columnsPerPass = 16;  // columns summed in registers at once
constexpr std::int64_t framesPerChunk = 256; // bounds the block DFTs held at once

using Lanes = float __attribute__((vector_size(32)));

// Partial DFTs of blocksPerPass blocks (x: one after the other, `block` samples each) at every column.
[[gnu::always_inline]] inline void passOfBlocks(const float* x, std::int64_t block, const float* twiddles, std::int64_t columns,
                                                float* out) {
    // The whole block is summed for 16 columns before the next 16 are begun, so the eight
    // accumulators can stay in registers and out is written once per column. columns must be a
    // multiple of 16, or the last load would run past its row.
    for (std::int64_t c = 0; c < columns; c += columnsPerPass) {
        Lanes sums[blocksPerPass][2] = {};
        for (std::int64_t i = 0; i < block; ++i) {
            Lanes low, high;
            // Copied with memcpy because a vector of floats need not be aligned to 32 bytes, which
            // reading through a Lanes pointer would assume.
            std::memcpy(&low, twiddles + i * columns + c, sizeof low);
            std::memcpy(&high, twiddles + i * columns + c + 8, sizeof high);
            for (std::int64_t b = 0; b < blocksPerPass; ++b) {
                const float v = x[b * block + i];
                sums[b][0] += v * low;
                sums[b][1] += v * high;
            }
        }
        for (std::int64_t b = 0; b < blocksPerPass; ++b) {
            std::memcpy(out + b * columns + c, &sums[b][0], sizeof(Lanes));
            std::memcpy(out + b * columns + c + 8, &sums[b][1], sizeof(Lanes));
        }
    }
}

// The forced inlining compiles the shared loop a second time here with AVX2 and FMA allowed. It
// may run only after hasAvx2 has said yes, as a processor without them would fault on the
// instructions.
__attribute__((target("avx2,fma"))) void passOnAvx2(const float* x, std::int64_t block, const float* twiddles, std::int64_t columns,
                                                   float* out) {
    passOfBlocks(x, block, twiddles, columns, out);
}

void passPlain(const float* x, std::int64_t block, const float* twiddles, std::int64_t columns, float* out) {
    passOfBlocks(x, block, twiddles, columns, out);
}

bool hasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return has;
}

// e^(−2πi × numerator / denominator), the numerator reduced first so that large products keep their precision.
std::complex<double> unitRoot(std::int64_t numerator, std::int64_t denominator) {
    // Whole turns drop out: 9/8 of a turn is the same as 1/8, an angle of −π/4.
    const double angle = -2 * std::numbers::pi * double(numerator % denominator) / double(denominator);
    return {std::cos(angle), std::sin(angle)};
}

}  // namespace

HannBlockBins::HannBlockBins(std::int64_t size, std::int64_t block, std::int64_t lo, std::int64_t hi)
    : size_(size), block_(block), lo_(lo), hi_(hi) {
    // Frames are centred on a block boundary, which takes an even number of blocks. The limits on
    // lo and hi leave room for bins lo−1 and hi, which the window step reads.
    if (block < 1 || size % (2 * block) != 0 || lo < 1 || hi <= lo || hi >= size / 2 - 1)
        throw std::invalid_argument("HannBlockBins: unsupported size or bins");
    blocksPerFrame_ = size / block;
    const std::int64_t wide = bins() + 2;  // bins lo−1...hi: each Hann bin mixes its neighbours
    // Rounded up to whole groups of 16: 10 bins make wide 12, so 24 values take 32 columns. The
    // padding columns keep zero twiddles and therefore sum to zero.
    columns_ = (2 * wide + columnsPerPass - 1) / columnsPerPass * columnsPerPass;
    twiddles_.assign(std::size_t(block * columns_), 0.0f);
    for (std::int64_t i = 0; i < block; ++i) {
        for (std::int64_t c = 0; c < wide; ++c) {
            // Sample i of block m sits at m × block + i in its frame, so its factor for bin j
            // splits in two: e^(−2πi j i / size) here, and e^(−2πi j m / blocksPerFrame_) in the
            // rotations below.
            const std::complex<double> w = unitRoot(i * (lo - 1 + c), size);
            twiddles_[std::size_t(i * columns_ + c)] = float(w.real());
            twiddles_[std::size_t(i * columns_ + wide + c)] = float(w.imag());
        }
    }
    rotations_.resize(std::size_t(2 * blocksPerFrame_ * wide));
    for (std::int64_t m = 0; m < blocksPerFrame_; ++m) {
        for (std::int64_t c = 0; c < wide; ++c) {
            const std::complex<double> w = unitRoot(m * (lo - 1 + c), blocksPerFrame_);
            rotations_[std::size_t(2 * m * wide + c)] = w.real();
            rotations_[std::size_t((2 * m + 1) * wide + c)] = w.imag();
        }
    }
    // The sum of the float window a frame-by-frame FFT would multiply by.
    double sum = 0;
    // The sum is close to size / 2, so a sine of amplitude 1 centred on a bin reads about 0.5.
    for (std::int64_t i = 0; i < size; ++i)
        sum += double(float(0.5 * (1 - std::cos(2 * std::numbers::pi * double(i) / double(size)))));
    scale_ = 1 / sum;
}

void HannBlockBins::blockDfts(std::span<const float> samples, std::int64_t firstBlock, std::int64_t blocks,
                              std::vector<float>& out) const {
    // Passes are whole, so 5 blocks are worked out as 8, and out has room for the surplus, which
    // no frame reads.
    const std::int64_t passes = (blocks + blocksPerPass - 1) / blocksPerPass;
    out.resize(std::size_t(passes * blocksPerPass * columns_));
    std::vector<float> x(std::size_t(blocksPerPass * block_));
    const auto length = std::int64_t(samples.size());
    const auto pass = hasAvx2() ? passOnAvx2 : passPlain;
    for (std::int64_t p = 0; p < passes; ++p) {
        const std::int64_t from = (firstBlock + p * blocksPerPass) * block_;
        for (std::int64_t i = 0; i < blocksPerPass * block_; ++i) {
            const std::int64_t at = from + i;
            // Frames near either end reach past the audio, and from is negative for the earliest
            // ones, so the range test has to come before the index is made unsigned.
            const float v = at >= 0 && at < length ? samples[std::size_t(at)] : 0.0f;
            // A NaN or infinite sample would spoil every bin of the frames over it.
            x[std::size_t(i)] = std::isfinite(v) ? v : 0.0f;
        }
        pass(x.data(), block_, twiddles_.data(), columns_, out.data() + p * blocksPerPass * columns_);
    }
}

// Adds the frame's partial DFTs, each turned by its block's rotation, in double to keep rounding
// small over many terms. blockDfts points at the frame's first block; rect is scratch space that
// magnitudes reuses from frame to frame.
void HannBlockBins::frameMagnitudes(const float* blockDfts, std::vector<double>& rect, float* out) const {
    const std::int64_t wide = bins() + 2;
    rect.assign(std::size_t(2 * wide), 0.0);
    double* re = rect.data();
    double* im = re + wide;
    for (std::int64_t m = 0; m < blocksPerFrame_; ++m) {
        const float* dft = blockDfts + m * columns_;
        const double* shiftRe = rotations_.data() + 2 * m * wide;
        const double* shiftIm = shiftRe + wide;
        for (std::int64_t c = 0; c < wide; ++c) {
            const double a = dft[c], b = dft[wide + c];
            re[c] += shiftRe[c] * a - shiftIm[c] * b;
            im[c] += shiftRe[c] * b + shiftIm[c] * a;
        }
    }
    // The Hann window is ½ − ¼ e^(2πi n/N) − ¼ e^(−2πi n/N): on the unwindowed DFT, three neighbouring bins.
    for (std::int64_t c = 1; c + 1 < wide; ++c) {
        // At c = 1 this is bin lo, made from bins lo−1 to lo+1. The two outer columns serve only
        // as neighbours, so out gets exactly bins() values.
        const double hRe = 0.5 * re[c] - 0.25 * (re[c - 1] + re[c + 1]);
        const double hIm = 0.5 * im[c] - 0.25 * (im[c - 1] + im[c + 1]);
        out[c - 1] = float(std::sqrt(hRe * hRe + hIm * hIm) * scale_);
    }
}

std::vector<float> HannBlockBins::magnitudes(std::span<const float> samples, std::int64_t from, std::int64_t to) const {
    std::vector<float> out(std::size_t(std::max<std::int64_t>(to - from, 0) * bins()));
    std::vector<float> dfts;
    std::vector<double> rect;
    // Neighbouring frames share all but one block: 256 frames of 8 blocks need 263 block DFTs, not
    // 2048. Blocks that straddle two chunks are worked out again in the second.
    for (std::int64_t first = from; first < to; first += framesPerChunk) {
        const std::int64_t last = std::min(to, first + framesPerChunk);
        // Frame k starts at block k − blocksPerFrame / 2.
        blockDfts(samples, first - blocksPerFrame_ / 2, last - first + blocksPerFrame_ - 1, dfts);
        // Each following frame starts one block later, which is one row of columns_ values further
        // on.
        for (std::int64_t k = first; k < last; ++k)
            frameMagnitudes(dfts.data() + (k - first) * columns_, rect, out.data() + (k - from) * bins());
    }
    return out;
}

}  // namespace kiv
