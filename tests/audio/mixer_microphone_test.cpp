#include "mixer_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace kiv {
namespace {

using test::MixerRig;

// Hands every written chunk to the test instead of a file, for takes too long to keep on disk.
class InspectingWriter final : public TakeFileWriter {
public:
    using Inspect = std::function<void(const float*, std::int64_t)>;
    explicit InspectingWriter(Inspect inspect) : inspect_(std::move(inspect)) {}
    Written write(const float* interleaved, std::int64_t frames) override {
        inspect_(interleaved, frames);
        return {frames, std::nullopt};
    }
    void close() override {}

private:
    Inspect inspect_;
};

// Microphone frame m carries m + 1 over its two channels, exact in float.
void stampMic(float* frame, std::int64_t m) {
    frame[0] = static_cast<float>((m + 1) & 0xFFFFF) / 1048576.0f;
    frame[1] = static_cast<float>((m + 1) >> 20) / 1048576.0f;
}

std::int64_t micFrameIn(const float* frame) {
    const auto low = std::lround(frame[0] * 1048576.0);
    const auto high = std::lround(frame[1] * 1048576.0);
    return low + (high << 20) - 1;  // −1: no microphone in this frame
}

// The microphone starts 0.5 s after the system audio and runs `ppm` fast (or slow), arriving in
// 10 ms pieces. For each take frame holding microphone frame m, the capture times of the two frames
// differ by an offset; once the drift correction has its baseline the offset must stay bounded where
// an uncorrected clock would have drifted
// ppm × 200 s = 20 ms. The band is measured against a baseline the smoothed backlog reaches only
// roughly 2 s into flowing, so the offset may wander up to about 10 ms before a correction; 15 ms is
// the bound, well inside what the uncorrected drift would reach.
TEST(MixerMicrophone, ALateDriftingMicrophoneStaysAligned) {
    for (double ppm : {100.0, -100.0}) {
        SCOPED_TRACE(ppm);
        constexpr double rate = 48000;
        const double micRate = rate * (1 + ppm * 1e-6);
        constexpr double micStart = 0.5;
        constexpr double seconds = 200;
        std::int64_t takeFrame = 0;
        double lowest = 1e9, highest = -1e9;
        std::int64_t firstMixed = -1;
        auto inspect = [&](const float* frames, std::int64_t n) {
            for (std::int64_t i = 0; i < n; ++i, ++takeFrame) {
                const std::int64_t m = micFrameIn(frames + 2 * i);
                if (m < 0) continue;
                if (firstMixed < 0) firstMixed = takeFrame;
                if (takeFrame < firstMixed + 5 * rate) continue;  // the baseline is set 2 s into flowing
                const double offset = takeFrame / rate - (micStart + m / micRate);
                lowest = std::min(lowest, offset);
                highest = std::max(highest, offset);
            }
        };
        MixerRig rig(rate, std::make_unique<InspectingWriter>(inspect));
        auto mic = std::make_shared<CaptureRing>(2, 4, 96000);
        int restarts = 0;
        rig.mixer.attachMic(mic, [&] { ++restarts; }, 0.01);

        std::int64_t micSent = 0;
        std::vector<float> piece(2 * 480);
        const double start = rig.now;
        for (int tick = 1; tick <= seconds * 50; ++tick) {
            const double t = tick * 0.02;
            rig.capture(std::vector<float>(2 * 960, 0.0f));
            const auto micDue = static_cast<std::int64_t>(std::max(0.0, t - micStart) * micRate) / 480 * 480;
            for (; micSent < micDue; micSent += 480) {
                for (int i = 0; i < 480; ++i) stampMic(&piece[2 * i], micSent + i);
                KIVRingBufferWrite(mic->pointer(), piece.data(), 480);
            }
            rig.now = start + t;
            rig.mixer.drain();
        }
        const bool ranDryWhileRunning = rig.logged("[mixer] mic ran dry");
        rig.mixer.finish(0);  // drains the held-back system audio, past the microphone's end

        ASSERT_GE(firstMixed, 0) << "the microphone never flowed";
        EXPECT_LT(firstMixed, static_cast<std::int64_t>(2 * rate));
        EXPECT_TRUE(rig.logged("[mixer] mic: cushion "));
        EXPECT_LE(highest - lowest, 0.015) << "offsets from " << lowest << " to " << highest;
        const auto summary = std::find_if(rig.lines.begin(), rig.lines.end(),
                                          [](const QString& l) { return l.contains("repeated to follow its clock"); });
        ASSERT_NE(summary, rig.lines.end());
        // A fast microphone is corrected by throwing frames away, a slow one by repeating them.
        const QString corrected = ppm > 0 ? " 0 dropped" : " 0 repeated";
        EXPECT_FALSE(summary->contains(corrected)) << summary->toStdString();
        EXPECT_FALSE(ranDryWhileRunning) << rig.lines.filter("mic").mid(0, 12).join("\n").toStdString();
        EXPECT_EQ(restarts, 0) << "frames arrived in every report second";
    }
}

TEST(MixerMicrophone, AMicrophoneThatStopsIsAskedToStartAgainEveryOtherSecond) {
    MixerRig rig;
    auto mic = std::make_shared<CaptureRing>(2, 4, 96000);
    int restarts = 0;
    rig.mixer.attachMic(mic, [&] { ++restarts; }, 0);
    for (int tick = 0; tick < 5 * 50; ++tick) {
        rig.capture(std::vector<float>(2 * 960, 0.25f));
        rig.tick();
    }
    EXPECT_EQ(restarts, 3);  // seconds 1, 3 and 5
    EXPECT_TRUE(rig.logged("[mixer] mic sent nothing for a second: asking for it to start again"));
    EXPECT_TRUE(rig.logged("[mixer] mic, last second: 0 ms arrived, watched, not flowing, 0 ms waiting, 0 frames lost"));
    const auto result = rig.mixer.finish(0);
    EXPECT_EQ(result.frames, 5 * 48000);
}

}  // namespace
}  // namespace kiv
