#include "audio/rate_converter.h"

#include "diagnostics/capture_error.h"

#include <algorithm>
#include <cmath>

namespace kiv {
namespace {

// Output frames for one block of input; rates that are not positive, or a block that would need
// more than 2^26 output frames, make no converter.
int outputCapacity(int largestInputBlock, double inputRate, double outputRate) {
    const double ratio = inputRate / outputRate;
    const double frames = std::ceil(std::max(largestInputBlock, 0) / ratio) + 8;
    if (!(inputRate > 0) || !(outputRate > 0) || !std::isfinite(ratio) || !(frames <= (1 << 26)))
        throw CaptureError("RateConverter", std::nullopt,
                           QString("%1 Hz to %2 Hz").arg(inputRate).arg(outputRate));
    return static_cast<int>(frames);
}

}  // namespace

RateConverter::RateConverter(int largestInputBlock, double inputRate, double outputRate)
    : ratio_(inputRate / outputRate),
      capacity_(outputCapacity(largestInputBlock, inputRate, outputRate)),
      output_(std::make_unique<float[]>(2 * static_cast<std::size_t>(capacity_))) {}

// Index k of the block is input frame k, or history frame k + 3 when negative.
float RateConverter::sample(const float* input, int index, int channel) const noexcept {
    return index < 0 ? history_[(index + 3) * 2 + channel] : input[index * 2 + channel];
}

int RateConverter::process(const float* input, int n) noexcept {
    double p = position_;
    int i = 0;
    for (; i < capacity_; ++i) {
        const double c = std::floor(p);
        const int k = static_cast<int>(c);
        if (k + 2 >= n) break;
        const float t = static_cast<float>(p - c);
        for (int ch = 0; ch < 2; ++ch) {
            const float y0 = sample(input, k - 1, ch), y1 = sample(input, k, ch);
            const float y2 = sample(input, k + 1, ch), y3 = sample(input, k + 2, ch);
            output_[i * 2 + ch] =
                y1 + 0.5f * t * ((y2 - y0) + t * ((2 * y0 - 5 * y1 + 4 * y2 - y3) + t * (3 * (y1 - y2) + y3 - y0)));
        }
        p += ratio_;
    }
    position_ = p - n;
    keepHistory(input, n);
    return i;
}

void RateConverter::keepHistory(const float* input, int n) noexcept {
    float next[6];
    for (int f = 0; f < 3; ++f) {
        const int index = n - 3 + f;  // in the sequence history then input
        for (int ch = 0; ch < 2; ++ch) next[f * 2 + ch] = sample(input, index, ch);
    }
    for (int s = 0; s < 6; ++s) history_[s] = next[s];
}

}  // namespace kiv
