#include "analysis/spectral_flux.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace kiv {
namespace {

// One sum per frame, in bin order, in 32 bits: what the batched sums must give bit for bit.
std::vector<double> frameByFrame(const std::vector<std::vector<float>>& frames) {
    std::vector<double> flux;
    for (std::size_t f = 1; f < frames.size(); ++f) {
        float sum = 0;
        for (std::size_t k = 0; k < frames[f].size(); ++k) sum += std::max(0.0f, frames[f][k] - frames[f - 1][k]);
        flux.push_back(sum);
    }
    return flux;
}

// Frame counts on either side of whole batches, a bin count that is not a multiple of the lanes, and
// logs spread over six orders of magnitude (where the order of the additions shows in the last bits).
TEST(SpectralFlux, SameSumsAsOneFrameAtATime) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> exponent(-3.0f, 3.0f);
    for (const std::size_t bins : {1, 7, 513}) {
        for (const std::size_t count : {0, 1, 2, 8, 9, 10, 16, 17, 100}) {
            std::vector<std::vector<float>> frames(count, std::vector<float>(bins));
            for (auto& frame : frames)
                for (float& v : frame) v = std::pow(10.0f, exponent(random));
            if (count > 3) frames[3] = frames[2];  // no growth at all
            SpectralFlux flux(bins);
            std::vector<double> out;
            for (const auto& frame : frames) flux.add(frame, out);
            flux.finish(out);
            flux.finish(out);  // nothing held: adds nothing
            SCOPED_TRACE(testing::Message() << bins << " bins, " << count << " frames");
            EXPECT_EQ(out, frameByFrame(frames));
        }
    }
}

}  // namespace
}  // namespace kiv
