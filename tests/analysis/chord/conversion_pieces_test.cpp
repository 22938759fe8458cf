// The chord analysis feeds the sample-rate converter in pieces; what it gives must be, to the bit,
// what one conversion of the whole buffer gives, since the spectrum and the chord model read it.
#include "analysis/chord_analysis.h"
#include "platform/files/soxr_resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kiv {
namespace {

std::vector<float> music(std::size_t count, double rate) {
    std::vector<float> x(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = double(i) / rate;
        x[i] = float(0.4 * std::sin(2 * M_PI * 261.63 * t) + 0.2 * std::sin(2 * M_PI * 1318.5 * t) * std::exp(-std::fmod(t, 0.5) * 8));
    }
    return x;
}

// One call with all the input and room for all the output, then the drain.
std::vector<float> convertedAtOnce(const std::vector<float>& x, double rate) {
    SoxrResampler converter(rate, 22050, 1);
    std::vector<float> out(std::size_t(double(x.size()) * 22050 / rate) + 1024);
    const float* in = x.data();
    float* to = out.data();
    std::size_t written = converter.process(&in, x.size(), &to, out.size()).outputWritten;
    for (std::size_t more = 1; more > 0; written += more) {
        float* tail = out.data() + written;
        more = converter.process(nullptr, 0, &tail, out.size() - written).outputWritten;
    }
    out.resize(written);
    return out;
}

TEST(ConversionPieces, ResamplingGivesWhatOneWholeConversionGives) {
    for (const double rate : {48000.0, 44100.0, 96000.0, 8000.0}) {
        SCOPED_TRACE(rate);
        const std::vector<float> x = music(std::size_t(rate * 3.3), rate);
        const std::vector<float> expected = convertedAtOnce(x, rate);
        ASSERT_GT(expected.size(), 70000u);
        EXPECT_EQ(ChordAnalysis::resampleTo22050(x, rate), expected);
    }
}

}  // namespace
}  // namespace kiv
