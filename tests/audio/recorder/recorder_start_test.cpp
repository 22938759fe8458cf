/*
 * Drives the recorder's start, retry, stop and discard paths with a fake capture source and a fake
 * clock. The fixture passes both in through Recorder::Backend: the source adds the length of each
 * attempt to the clock, and sleeping only moves the clock on, so retry limits are tested without
 * waiting. The callbacks are real queued work, so tests that expect one run the main thread's
 * events with waitUntil. Takes are written to real files, whose presence is checked afterwards.
 */
#include "audio/recorder.h"
#include "diagnostics/capture_error.h"
#include "take_fixture.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>

namespace kiv {
namespace {

using namespace std::chrono_literals;
using test::TakeEvents;

// A capture source that refuses to start a given number of times, each refusal taking a given
// time on the test's clock; once started it delivers one second of a steady 0.25 at once.
class RefusingSource final : public SystemAudioSource {
public:
    // The clock is borrowed through now and changed by each start, so it must outlive the source.
    RefusingSource(int refusals, std::chrono::steady_clock::duration perAttempt,
                   std::chrono::steady_clock::time_point* now, bool interruptWhileStarting = false)
        : refusals_(refusals), perAttempt_(perAttempt), now_(now), interrupt_(interruptWhileStarting) {}

    QString name() const override { return "fake"; }
    SystemAudioFormat start(FramesCallback onFrames) override {
        // Counted before the refusal check, so attempts includes the one that succeeds: 4 refusals
        // and a start make 5.
        ++attempts;
        *now_ += perAttempt_;
        // The attempt's number goes into the error, which lets a test tell which refusal reached
        // the caller.
        if (attempts <= refusals_)
            throw CaptureError("AudioHardwareCreateProcessTap", attempts, QString("refusal %1").arg(attempts));
        // Reports the interruption before start has returned, the moment at which a recorder is
        // only half set up. It needs the callback to have been set before start.
        if (interrupt_ && interrupted_) interrupted_("The output went away");
        const std::vector<float> second(2 * 48000, 0.25f);
        // The buffer points into the local vector, so the frames are valid only during the
        // onFrames call. Its size is in bytes: 2 × 48000 samples × 4 = 384000.
        const KIVAudioBuffer buffer{2, static_cast<std::uint32_t>(second.size() * sizeof(float)), second.data()};
        onFrames(std::span<const KIVAudioBuffer>(&buffer, 1), 48000);
        return {48000, 2, true};
    }
    void stop() override { ++stops; }
    void updateProcesses(const std::vector<std::uint32_t>&) override {}
    void setOnInterrupted(InterruptedCallback callback) override { interrupted_ = std::move(callback); }
    double captureDelay() const override { return 0.02; }

    int attempts = 0;
    int stops = 0;

private:
    int refusals_;
    std::chrono::steady_clock::duration perAttempt_;
    std::chrono::steady_clock::time_point* now_;
    bool interrupt_;
    InterruptedCallback interrupted_;
};

// Builds recorders on the fake source and clock. The recorder is a local of each test body, so it
// is destroyed before the fixture members that its backend and callbacks refer to.
class RecorderStart : public testing::Test {
protected:
    Recorder makeRecorder(int refusals, std::chrono::steady_clock::duration perAttempt = 1ms,
                          bool interrupt = false) {
        Recorder::Backend backend;
        // The settings are captured by value because the backend calls this after makeRecorder has
        // returned; only the fixture itself is captured by pointer.
        backend.makeSource = [=, this](const CaptureTarget&, const CaptureLog&) {
            auto source = std::make_unique<RefusingSource>(refusals, perAttempt, &now, interrupt);
            // A plain look at a source that is handed over on return; made is usable only while
            // its new owner keeps it.
            made = source.get();
            return source;
        };
        backend.now = [this] { return now; };
        // Records the delay and moves the clock by it, so the recorder sees the time pass at once.
        backend.sleep = [this](std::chrono::steady_clock::duration delay) {
            sleeps.push_back(delay);
            now += delay;
        };
        return Recorder(&context, backend, events.log());
    }
    std::optional<QString> startTake(Recorder& recorder) {
        // Set before start, so that a test can still check the file after start has thrown.
        path = test::newTakePath();
        return recorder.start(path, CaptureTarget::allMacAudio(), false, std::nullopt, std::nullopt, nullptr,
                              events.callbacks());
    }

    QObject context;
    TakeEvents events;
    std::chrono::steady_clock::time_point now{};
    std::vector<std::chrono::steady_clock::duration> sleeps;
    RefusingSource* made = nullptr;
    QString path;
};

TEST_F(RecorderStart, RefusedFourTimesThenStarts) {
    auto recorder = makeRecorder(4);
    EXPECT_EQ(startTake(recorder), std::nullopt);
    EXPECT_TRUE(recorder.isRunning());
    EXPECT_EQ(made->attempts, 5);
    EXPECT_EQ(events.linesContaining("[recorder] the capture was refused ("), 4);
    EXPECT_EQ(events.linesContaining("): trying again in 0.25 s"), 4);
    // One sleep follows each refusal that is retried, all of 0.25 s: the delay does not grow here.
    EXPECT_EQ(sleeps, std::vector<std::chrono::steady_clock::duration>(4, 250ms));
    EXPECT_EQ(events.linesContaining("[recorder] recording to " + QFileInfo(path).fileName() + " via fake"), 1);
    const auto result = recorder.stop();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->sampleRate, 48000);
    EXPECT_GE(result->frames, 48000);  // at least one second
    EXPECT_TRUE(QFile::exists(path));
    // The take was handed out by the first stop, so a second one has nothing to return.
    EXPECT_FALSE(recorder.stop());
}

TEST_F(RecorderStart, RefusedFiveTimesThrowsTheFifthError) {
    auto recorder = makeRecorder(5);
    try {
        startTake(recorder);
        FAIL() << "the start went through";
    } catch (const CaptureError& error) {
        EXPECT_EQ(error.detail(), "refusal 5");
    }
    // Five attempts have four sleeps between them; the fifth refusal is thrown without another.
    EXPECT_EQ(sleeps.size(), 4u);
    EXPECT_FALSE(recorder.isRunning());
    EXPECT_FALSE(recorder.stop());
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(RecorderStart, SlowRefusalsGiveUpAfterTwoSeconds) {
    auto recorder = makeRecorder(5, 900ms);
    try {
        startTake(recorder);
        FAIL() << "the start went through";
    } catch (const CaptureError& error) {
        EXPECT_EQ(error.detail(), "refusal 2");  // 0.9 s, then 0.25 s asleep, then 0.9 s: past 2 s
    }
    // Only the first refusal was followed by a retry and logged as such; the second went to the
    // caller.
    EXPECT_EQ(events.linesContaining("the capture was refused"), 1);
}

TEST_F(RecorderStart, InterruptionWhileStartingReachesTheMainThread) {
    auto recorder = makeRecorder(0, 1ms, true);
    startTake(recorder);
    // The reason arrives once the main thread runs its queued calls, which waitUntil does.
    EXPECT_TRUE(test::waitUntil([&] { return !events.stopped.isEmpty(); }, 2s));
    EXPECT_EQ(events.stopped, QStringList{"The output went away"});
    EXPECT_FALSE(events.offMainThread);
    recorder.stop();
}

TEST_F(RecorderStart, DiscardLeavesNoFile) {
    auto recorder = makeRecorder(0);
    startTake(recorder);
    ASSERT_TRUE(QFile::exists(path));
    recorder.discard();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(events.linesContaining("[recorder] discarded"), 1);
    EXPECT_FALSE(recorder.isRunning());
    EXPECT_FALSE(recorder.stop());
    recorder.discard();  // nothing without a take
    // Still one line: the second discard logged nothing.
    EXPECT_EQ(events.linesContaining("[recorder] discarded"), 1);
}

TEST_F(RecorderStart, LevelsAndFirstFramesArriveOnTheMainThread) {
    auto recorder = makeRecorder(0);
    startTake(recorder);
    // Waits in real time, since the levels come repeatedly while the take runs.
    EXPECT_TRUE(test::waitUntil([&] { return events.firstFrames > 0 && events.levels.size() >= 3; }, 3s));
    recorder.stop();
    EXPECT_FALSE(events.offMainThread);
    // Peaks of 0.25 reach the model as 0.5.
    for (const double level : events.levels) EXPECT_DOUBLE_EQ(level, 0.5);
}

}  // namespace
}  // namespace kiv
