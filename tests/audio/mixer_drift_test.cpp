#include "audio/capture_ring.h"
#include "audio/mixer.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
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
    double lowestAt = 0, highestAt = 0;  // take seconds
    double widestBacklogSwing = 0;  // the smoothed backlog against its baseline, in seconds
    std::int64_t firstMixed = -1;
    MicAlignment::Figures mic;
    QStringList lines;
};

// A take in virtual time: silent system audio in 20 ms ticks, the input `ppm` fast or slow on its own
// clock, arriving in pieces of `piece` input frames from 0.3 s on.
struct Scenario {
    double ppm = 0;
    int piece = 480;
    double seconds = 600;
    bool renderedAhead = false;  // each piece is handed over when it begins, as a source that renders ahead
    // While true the input (or the system audio) hands over nothing; what it held comes at once after.
    std::function<bool(double t)> inputHeld = [](double) { return false; };
    std::function<bool(double t)> systemHeld = [](double) { return false; };
    bool systemLost = false;  // what the system audio held is never handed over (the output stopped)
    // At this time the input hands over this many seconds of silence beyond its clock, once.
    double extraAt = -1;
    double extraSeconds = 0;
};

DriftFigures runTake(const Scenario& s) {
    constexpr double rate = 48000;
    const double micRate = rate * (1 + s.ppm * 1e-6);
    constexpr double micStart = 0.3;
    const int piece = s.piece;
    DriftFigures figures;
    std::int64_t takeFrame = 0;
    std::optional<double> reference;
    double sum = 0;
    std::int64_t count = 0;
    double previous = -1;
    int run = 0;
    auto inspect = [&](const float* frames, std::int64_t n) {
        for (std::int64_t i = 0; i < n; ++i, ++takeFrame) {
            const double m = stampedFrame(frames[2 * i + 1]);
            // Frames made across a seam with silence are no stamp: only runs of steps near one count.
            run = std::fabs(m - std::exchange(previous, m) - 1) < 4 ? run + 1 : 0;
            if (m < 0) continue;
            if (figures.firstMixed < 0) figures.firstMixed = takeFrame;
            if (run < 4) continue;
            if (takeFrame < figures.firstMixed + 5 * rate) continue;
            const double offset = takeFrame / rate - (micStart + m / micRate);
            if (!reference) {
                sum += offset;
                if (++count == static_cast<std::int64_t>(rate)) reference = sum / count;
                continue;
            }
            if (offset - *reference > figures.highest) figures.highestAt = takeFrame / rate;
            if (offset - *reference < figures.lowest) figures.lowestAt = takeFrame / rate;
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
    std::int64_t systemDue = 0;
    bool extraSent = false;
    std::vector<float> silence(2 * 4096, 0.0f);
    std::vector<float> frames(2 * static_cast<std::size_t>(piece));
    for (int tick = 1; tick <= s.seconds * 50; ++tick) {
        const double t = tick * 0.02;
        systemDue = s.systemLost && s.systemHeld(t) ? 0 : systemDue + 960;
        for (; !s.systemHeld(t) && systemDue > 0; systemDue -= std::min<std::int64_t>(systemDue, 4096))
            KIVRingBufferWrite(system->pointer(), silence.data(), static_cast<std::uint32_t>(std::min<std::int64_t>(systemDue, 4096)));
        // In whole take frames, so that the pieces' phase against the ticks never wanders by rounding.
        const std::int64_t elapsed = std::max<std::int64_t>(0, tick * std::int64_t{960} - static_cast<std::int64_t>(micStart * rate));
        const auto produced = static_cast<std::int64_t>(static_cast<double>(elapsed) * (micRate / rate));
        const auto due = s.renderedAhead ? (produced + piece - 1) / piece * piece : produced / piece * piece;
        for (; !s.inputHeld(t) && micSent < due; micSent += piece) {
            for (int i = 0; i < piece; ++i) frames[2 * i] = frames[2 * i + 1] = stamp(micSent + i);
            KIVRingBufferWrite(mic->pointer(), frames.data(), static_cast<std::uint32_t>(piece));
        }
        if (s.extraAt >= 0 && t >= s.extraAt && !extraSent) {
            extraSent = true;
            for (auto left = static_cast<std::int64_t>(s.extraSeconds * micRate); left > 0; left -= 4096)
                KIVRingBufferWrite(mic->pointer(), silence.data(), static_cast<std::uint32_t>(std::min<std::int64_t>(left, 4096)));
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

DriftFigures runDrift(double ppm, int piece, double seconds = 600) {
    Scenario s;
    s.ppm = ppm, s.piece = piece, s.seconds = seconds;
    return runTake(s);
}

std::string micLines(const DriftFigures& f) { return f.lines.filter("mic").mid(0, 16).join("\n").toStdString(); }

// The frames the summary line says were dropped to follow the input's clock.
long long summaryDropped(const DriftFigures& f) {
    for (const QString& line : f.lines) {
        if (!line.contains(" dropped and ")) continue;
        const auto words = line.section(" frames mixed in, ", 1).section(" dropped", 0, 0);
        return words.toLongLong();
    }
    return -1;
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

// An input or an output that stalls and then hands over what it held is waited for, not cut: every
// input frame is mixed in step with the system audio, none is thrown away, the input never runs dry.
TEST(MixerDrift, AStallThatTheCushionCoversDropsNothingAndStaysInStep) {
    const auto between = [](double from, double to) { return [from, to](double t) { return t >= from && t < to; }; };
    struct Case {
        const char* story;
        Scenario scenario;
        double offsetBound = 0.005;
    };
    std::vector<Case> cases;
    Scenario steady;
    steady.seconds = 40;
    cases.push_back({"no stall", steady});
    for (const double stall : {0.3, 0.6}) {
        Scenario input;
        input.seconds = 40, input.inputHeld = between(20, 20 + stall);
        cases.push_back({stall < 0.5 ? "the input stalls 300 ms" : "the input stalls 600 ms", input});
    }
    Scenario burst;  // a source that renders two seconds ahead and hands them over at once, once 300 ms late
    burst.seconds = 60, burst.piece = 96000, burst.renderedAhead = true, burst.inputHeld = between(30, 30.3);
    cases.push_back({"a two-second piece comes 300 ms late", burst});
    Scenario output;
    output.seconds = 40, output.systemHeld = between(20, 20.3);
    cases.push_back({"the output stalls 300 ms while the input flows", output});
    Scenario stopped;  // the take goes on in silence while the input's piece comes late
    stopped.seconds = 60, stopped.piece = 96000, stopped.renderedAhead = true;
    stopped.inputHeld = between(30.2, 30.6), stopped.systemHeld = between(29.8, 31), stopped.systemLost = true;
    // The silence for a stopped output is counted on the ticks, not to the frame: a shift of a few ticks.
    cases.push_back({"the output stops 1.2 s while a two-second piece comes 300 ms late", stopped, 0.08});
    Scenario both;
    both.seconds = 40, both.ppm = 5000, both.inputHeld = between(12, 12.4), both.systemHeld = between(25, 25.4);
    cases.push_back({"a fast input and an output stall 400 ms each", both});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        const DriftFigures f = runTake(c.scenario);
        std::printf("%s: offset from %+.2f ms (at %.2f s) to %+.2f ms (at %.2f s), %lld waits, %lld thrown away, %lld underruns, summary "
                    "dropped %lld\n",
                    c.story, f.lowest * 1000, f.lowestAt, f.highest * 1000, f.highestAt, static_cast<long long>(f.mic.waits),
                    static_cast<long long>(f.mic.thrownAway), static_cast<long long>(f.mic.underruns), summaryDropped(f));
        ASSERT_GE(f.firstMixed, 0) << "the input never flowed";
        EXPECT_EQ(f.mic.thrownAway, 0) << micLines(f);
        EXPECT_EQ(f.mic.underruns, 0) << micLines(f);
        EXPECT_GE(f.lowest, -c.offsetBound) << micLines(f);
        EXPECT_LE(f.highest, c.offsetBound) << micLines(f);
        // What the summary calls dropped is what the resampler took net to follow the input's clock.
        EXPECT_EQ(summaryDropped(f), f.mic.resampledAway);
        EXPECT_LE(f.mic.resampledAway, c.scenario.ppm > 0 ? 0.006 * 48000 * c.scenario.seconds : 2000);
    }
}

// An input that hands over three seconds beyond its clock is ahead for good: once its backlog has
// stayed up longer than such a piece would take to come down, what keeps it ahead is thrown away,
// once, said in the log and counted in the summary.
TEST(MixerDrift, AnInputSecondsAheadBeyondItsCushionLosesWhatKeepsItAheadAndSaysSo) {
    Scenario s;
    s.seconds = 30, s.extraAt = 15, s.extraSeconds = 3;
    const DriftFigures f = runTake(s);
    std::printf("3 s ahead: %lld thrown away, offset from %+.2f ms to %+.2f ms, summary dropped %lld\n",
                static_cast<long long>(f.mic.thrownAway), f.lowest * 1000, f.highest * 1000, summaryDropped(f));
    ASSERT_GE(f.firstMixed, 0);
    // Three seconds, less what the resampler took while it was still taken for a piece.
    EXPECT_GE(f.mic.thrownAway, 2.5 * 48000);
    EXPECT_LE(f.mic.thrownAway, 3 * 48000);
    EXPECT_EQ(f.lines.filter("ahead of the Mac audio beyond its cushion").size(), 1) << micLines(f);
    EXPECT_EQ(summaryDropped(f), f.mic.thrownAway + f.mic.resampledAway);
    EXPECT_EQ(f.mic.underruns, 0);
}

}  // namespace
}  // namespace kiv
