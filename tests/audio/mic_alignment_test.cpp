#include "audio/capture_ring.h"
#include "audio/mic_alignment.h"
#include "diagnostics/capture_log.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace kiv {
namespace {

// The microphone aligned with system audio that the test offers, in virtual time. Each tick drains
// the system audio as the mixer does: all but the frames held back, in chunks of at most 4096, each
// with the microphone mixed in and then handed to `inspect`.
struct AlignmentRig {
    using Inspect = std::function<void(const float*, std::int64_t)>;
    static constexpr std::uint32_t chunkFrames = 4096;

    AlignmentRig(double latency, Inspect inspect = {})
        : inspect(std::move(inspect)),
          alignment(mic, [this] { ++restarts; }, latency, rate, CaptureLog([this](const QString& line) { lines << line; }),
                    chunkFrames) {}

    void capture(const std::vector<float>& frames) {
        KIVRingBufferWrite(system->pointer(), frames.data(), static_cast<std::uint32_t>(frames.size() / 2));
    }
    // One 20 ms tick.
    void tick() { drain(alignment.systemHold()); }
    // The end of the take: the held-back system audio goes out, then the summary is logged.
    void finish() {
        alignment.releaseSystemHold();
        drain(0);
        alignment.logSummary();
    }
    bool logged(const QString& start) const {
        for (const auto& line : lines)
            if (line.startsWith(start)) return true;
        return false;
    }

    void drain(std::uint32_t hold) {
        std::uint32_t available = KIVRingBufferAvailable(system->pointer());
        while (available > hold) {
            const std::uint32_t n = KIVRingBufferRead(system->pointer(), chunk.data(), std::min(available - hold, chunkFrames));
            if (n == 0) break;
            alignment.mix(chunk.data(), n, available);
            if (inspect) inspect(chunk.data(), n);
            written += n;
            if (n < chunkFrames) break;
            available = KIVRingBufferAvailable(system->pointer());
        }
    }

    double rate = 48000;
    QStringList lines;
    int restarts = 0;
    std::int64_t written = 0;
    Inspect inspect;
    std::vector<float> chunk = std::vector<float>(2 * std::size_t{chunkFrames});
    std::shared_ptr<CaptureRing> system = std::make_shared<CaptureRing>(2, 4, 96000);
    std::shared_ptr<CaptureRing> mic = std::make_shared<CaptureRing>(2, 4, 96000);
    MicAlignment alignment;
};

// Microphone frame m carries (m + 1) / 2^25 on both channels: a ramp, so that a frame the resampler
// makes between two microphone frames still tells where it lies, to within two frames.
void stampMic(float* frame, std::int64_t m) { frame[0] = frame[1] = static_cast<float>((m + 1) / 33554432.0); }

std::int64_t micFrameIn(const float* frame) {
    return std::lround(frame[1] * 33554432.0) - 1;  // −1: no microphone in this frame
}

// The microphone starts 0.5 s after the system audio and runs `ppm` fast (or slow), arriving in
// 10 ms pieces. For each take frame holding microphone frame m, the capture times of the two frames
// differ by an offset; once the drift correction has its baseline the offset must stay bounded where
// an uncorrected clock would have drifted
// ppm × 200 s = 20 ms. The band is measured against a baseline the smoothed backlog reaches only
// roughly 2 s into flowing, so the offset may wander up to about 10 ms before a correction; 15 ms is
// the bound, well inside what the uncorrected drift would reach.
TEST(MicAlignment, ALateDriftingMicrophoneStaysAligned) {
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
        AlignmentRig rig(0.01, inspect);
        const auto& mic = rig.mic;
        const int& restarts = rig.restarts;

        std::int64_t micSent = 0;
        std::vector<float> piece(2 * 480);
        for (int tick = 1; tick <= seconds * 50; ++tick) {
            const double t = tick * 0.02;
            rig.capture(std::vector<float>(2 * 960, 0.0f));
            const auto micDue = static_cast<std::int64_t>(std::max(0.0, t - micStart) * micRate) / 480 * 480;
            for (; micSent < micDue; micSent += 480) {
                for (int i = 0; i < 480; ++i) stampMic(&piece[2 * i], micSent + i);
                KIVRingBufferWrite(mic->pointer(), piece.data(), 480);
            }
            rig.tick();
        }
        const bool ranDryWhileRunning = rig.logged("[mixer] mic ran dry");
        rig.finish();  // drains the held-back system audio, past the microphone's end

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

TEST(MicAlignment, AMicrophoneThatStopsIsAskedToStartAgainEveryOtherSecond) {
    AlignmentRig rig(0);
    const int& restarts = rig.restarts;
    for (int tick = 0; tick < 5 * 50; ++tick) {
        rig.capture(std::vector<float>(2 * 960, 0.25f));
        rig.tick();
    }
    EXPECT_EQ(restarts, 3);  // seconds 1, 3 and 5
    EXPECT_TRUE(rig.logged("[mixer] mic sent nothing for a second: asking for it to start again"));
    EXPECT_TRUE(rig.logged("[mixer] mic, last second: 0 ms arrived, watched, not flowing, 0 ms waiting, 0 frames lost"));
    rig.finish();
    EXPECT_EQ(rig.written, 5 * 48000);
}

}  // namespace
}  // namespace kiv
