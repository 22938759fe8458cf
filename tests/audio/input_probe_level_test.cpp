#include "audio/input_probe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kiv {
namespace {

constexpr double rate = 48000;

// An input handing the probe pieces of a steady tone's peak `level` on a virtual clock, read every
// 0.1 s as the Source popup reads it.
struct ProbeRig {
    double now = 100;
    std::unique_ptr<InputProbe> probe = InputProbe::measuring(1, [this] { return now; });

    void hand(double seconds, float level) {
        const auto frames = static_cast<std::uint32_t>(seconds * rate);
        std::vector<float> samples(frames);
        for (std::uint32_t i = 0; i < frames; ++i) samples[i] = (i % 2 == 0 ? level : -level);
        probe->meter(samples.data(), frames, 1, rate);
    }
    float read() const { return probe->levels().now.at(0); }
};

struct Piece {
    double at;       // seconds from the start
    double seconds;  // of audio
    float level;
};

struct Expect {
    double from, to;  // the reads in this span
    float lowest, highest;
};

TEST(InputProbeLevel, TheShownLevelFollowsTheInputOverTimeHoweverItsFramesCome) {
    std::vector<Piece> small;  // 2048-frame pieces as they are captured: a second of tone, then silence
    for (double at = 0.0427; at < 3; at += 2048 / rate) small.push_back({at, 2048 / rate, at <= 1.0 ? 0.5f : 0.0f});
    const double e2 = std::exp(-2.0);  // half a second of falling
    struct Case {
        const char* story;
        std::vector<Piece> pieces;
        std::vector<Expect> expects;
    } cases[] = {
        {"two seconds at once, every two seconds",
         {{0, 2, 0.5f}, {2.02, 2, 0.5f}, {4.01, 2, 0.5f}},
         {{0.1, 5.9, 0.45f, 0.5f}}},
        {"two seconds at once, then nothing",
         {{0, 2, 0.5f}},
         // Shown over the two seconds the piece lasts, then falling by the meter's own falloff.
         {{0.1, 1.9, 0.45f, 0.5f}, {2.5, 2.5, 0.5f * 0.8f * e2, 0.5f * 1.25f * e2}, {4, 6, 0, 0.01f}}},
        {"small pieces as they come, then silence",
         small,
         {{0.1, 1.0, 0.45f, 0.5f}, {1.5, 1.5, 0.5f * 0.7f * e2, 0.5f * 1.4f * e2}, {2.5, 3, 0, 0.01f}}},
        {"an input that stalls, then hands over the 300 ms it held",
         {{0, 1, 0.5f}, {1.3, 0.3, 0.5f}},
         // Falling while nothing came, shown again over the time the late piece lasts.
         {{0.1, 0.9, 0.45f, 0.5f}, {1.2, 1.2, 0.1f, 0.45f}, {1.4, 1.5, 0.45f, 0.5f}, {2.5, 3, 0, 0.03f}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.story);
        ProbeRig rig;
        const double start = rig.now;
        std::size_t next = 0;
        for (int tick = 0; tick <= 600; ++tick) {  // 10 ms steps, six seconds
            rig.now = start + tick * 0.01;
            for (; next < c.pieces.size() && c.pieces[next].at <= tick * 0.01 + 1e-9; ++next)
                rig.hand(c.pieces[next].seconds, c.pieces[next].level);
            if (tick % 10 != 0) continue;
            const double at = tick * 0.01;
            const float level = rig.read();
            for (const auto& e : c.expects) {
                if (at < e.from - 1e-9 || at > e.to + 1e-9) continue;
                EXPECT_GE(level, e.lowest) << "at " << at << " s";
                EXPECT_LE(level, e.highest) << "at " << at << " s";
            }
        }
    }
}

// The slow level, which tells the pairs that carry sound, still follows the frames' own time.
TEST(InputProbeLevel, TheSteadyLevelRisesWithTheFramesDuration) {
    ProbeRig rig;
    rig.hand(2, 0.5f);
    const float steady = rig.probe->levels().steady.at(0);
    EXPECT_NEAR(steady, 0.5f * 0.5f, 0.01f);  // weight min(2 × 0.25, 1)
}

}  // namespace
}  // namespace kiv
