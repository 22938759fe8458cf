#include "audio/capture_ring.h"
#include "audio/mixer.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace kiv {
namespace {

// Input frame m carries (m + 1) / 2^25 on both channels: a ramp, so a frame the resampler makes
// between two input frames still tells where it lies, to within two frames.
constexpr double stampScale = 33554432.0;

float stamp(std::int64_t m) { return static_cast<float>((m + 1) / stampScale); }
double stampedFrame(float sample) { return sample * stampScale - 1; }  // −1: no input in this frame

// Hands every written take frame to the test instead of a file.
class InspectingWriter final : public TakeFileWriter {
public:
    explicit InspectingWriter(std::function<void(const float*, std::int64_t)> inspect) : inspect_(std::move(inspect)) {}
    Written write(const float* interleaved, std::int64_t frames) override {
        inspect_(interleaved, frames);
        return {frames, std::nullopt};
    }
    void close() override {}

private:
    std::function<void(const float*, std::int64_t)> inspect_;
};

struct DriftFigures {
    // Capture-time offset of input against take, against its mean over the sixth second of flowing.
    double lowest = 1e9;
    double highest = -1e9;
    double widestBacklogSwing = 0;  // the smoothed backlog against its baseline, in seconds
    std::int64_t firstMixed = -1;
    MicAlignment::Figures mic;
    QStringList lines;
};

// Ten minutes of take in virtual time: silent system audio in 20 ms ticks, the input `ppm` fast or
// slow on its own clock, arriving in pieces of `piece` input frames from 0.3 s on.
DriftFigures runDrift(double ppm, int piece, double seconds = 600) {
    constexpr double rate = 48000;
    const double micRate = rate * (1 + ppm * 1e-6);
    constexpr double micStart = 0.3;
    DriftFigures figures;
    std::int64_t takeFrame = 0;
    std::optional<double> reference;
    double sum = 0;
    std::int64_t count = 0;
    auto inspect = [&](const float* frames, std::int64_t n) {
        for (std::int64_t i = 0; i < n; ++i, ++takeFrame) {
            const double m = stampedFrame(frames[2 * i + 1]);
            if (m < 0) continue;
            if (figures.firstMixed < 0) figures.firstMixed = takeFrame;
            if (takeFrame < figures.firstMixed + 5 * rate) continue;
            const double offset = takeFrame / rate - (micStart + m / micRate);
            if (!reference) {
                sum += offset;
                if (++count == static_cast<std::int64_t>(rate)) reference = sum / count;
                continue;
            }
            figures.lowest = std::min(figures.lowest, offset - *reference);
            figures.highest = std::max(figures.highest, offset - *reference);
        }
    };
    auto system = std::make_shared<CaptureRing>(2, 4, 96000);
    auto mic = std::make_shared<CaptureRing>(2, 4, 96000);
    double now = 100;
    Mixer mixer(std::make_unique<InspectingWriter>(inspect), rate, system,
                CaptureLog([&](const QString& line) { figures.lines << line; }), {}, {}, [&] { return now; }, {});
    mixer.attachMic(mic, {}, 0.01);

    std::int64_t micSent = 0;
    std::vector<float> silence(2 * 960, 0.0f);
    std::vector<float> frames(2 * static_cast<std::size_t>(piece));
    for (int tick = 1; tick <= seconds * 50; ++tick) {
        const double t = tick * 0.02;
        KIVRingBufferWrite(system->pointer(), silence.data(), 960);
        const auto due = static_cast<std::int64_t>(std::max(0.0, t - micStart) * micRate) / piece * piece;
        for (; micSent < due; micSent += piece) {
            for (int i = 0; i < piece; ++i) frames[2 * i] = frames[2 * i + 1] = stamp(micSent + i);
            KIVRingBufferWrite(mic->pointer(), frames.data(), static_cast<std::uint32_t>(piece));
        }
        now += 0.02;
        mixer.drain();
        if (const auto offset = mixer.micFigures()->offset)
            figures.widestBacklogSwing = std::max(figures.widestBacklogSwing, std::fabs(*offset) / rate);
    }
    figures.mic = *mixer.micFigures();
    mixer.finish(1.0);
    return figures;
}

// The part's limit: the input stays within 5 ms of where it was once its drift was measured.
TEST(MixerDrift, AnInputHalfAPercentOffStaysAlignedForTenMinutesWithoutDroppingABlock) {
    struct Case { double ppm; int piece; };
    for (const Case c : {Case{5000, 480}, Case{-5000, 480}, Case{5000, 1024}, Case{-5000, 1024}}) {
        SCOPED_TRACE(testing::Message() << c.ppm << " ppm, pieces of " << c.piece);
        const DriftFigures f = runDrift(c.ppm, c.piece);
        ASSERT_GE(f.firstMixed, 0) << "the input never flowed";
        EXPECT_LT(f.firstMixed, 48000) << "the take starts with the input";
        std::printf("drift %+.1f %% pieces %d: offset from %+.2f ms to %+.2f ms, backlog within %.2f ms of its "
                    "baseline, ratio %.5f, %lld resampled away, %lld resampled in, %lld thrown away, %lld underruns\n",
                    c.ppm / 1e4, c.piece, f.lowest * 1000, f.highest * 1000, f.widestBacklogSwing * 1000, f.mic.ratio,
                    static_cast<long long>(f.mic.resampledAway), static_cast<long long>(f.mic.resampledIn),
                    static_cast<long long>(f.mic.thrownAway), static_cast<long long>(f.mic.underruns));
        EXPECT_GE(f.lowest, -0.005);
        EXPECT_LE(f.highest, 0.005);
        // The backlog itself swings further than the alignment: pieces arrive between ticks.
        EXPECT_LE(f.widestBacklogSwing, 0.008);
        EXPECT_EQ(f.mic.thrownAway, 0) << f.lines.filter("mic").mid(0, 12).join("\n").toStdString();
        EXPECT_EQ(f.mic.underruns, 0);
        EXPECT_NEAR(f.mic.ratio, 1 + c.ppm * 1e-6, 0.001);
        // Ten minutes at half a percent: 144000 frames followed by resampling.
        EXPECT_NEAR(static_cast<double>(c.ppm > 0 ? f.mic.resampledAway : f.mic.resampledIn), 600 * 48000 * 0.005,
                    2000);
    }
}

}  // namespace
}  // namespace kiv
