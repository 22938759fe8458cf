/*
 * Tests what a running PulseCaptureSource does when the output under it changes: the default sink
 * moves to one at another rate, or the server dies. Each test starts the source on a server of its
 * own, waits for 4800 frames so the take is under way, then makes the change and polls for the
 * outcome. Frames, log lines and interruption messages may come from another thread, so each is
 * kept and read under a mutex.
 */
#include "audio/pulse_capture_source.h"
#include "capture_test_support.h"
#include "platform/pulse/pulse_connection.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kiv {
namespace {

using namespace std::chrono_literals;

// Tests the condition before the clock, so it is tried at least once even with a deadline of zero.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The callback from log() holds a pointer to this object, so LogLines must outlive the source that
// logs into it; both tests declare it before the source.
struct LogLines {
    std::mutex mutex;
    std::vector<QString> lines;
    CaptureLog log() {
        return CaptureLog([this](const QString& line) {
            std::lock_guard lock(mutex);
            lines.push_back(line);
        });
    }
    bool contains(const QString& text) {
        std::lock_guard lock(mutex);
        return std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return line.contains(text); });
    }
};

TEST(CaptureOutputChange, AnOutputAtAnotherRateIsConvertedToTheTakesRate) {
    test::SoundServer server;
    const QString module =
        server.pactlOutput({"load-module", "module-null-sink", "sink_name=kivtest44", "rate=44100"});
    ASSERT_FALSE(module.isEmpty());
    // A busy sink keeps its rate; an idle one would take on the rate of the first stream moved to it.
    QProcess keeper;
    keeper.setStandardOutputFile(QProcess::nullDevice());
    keeper.start("parec", {"-s", server.address(), "--latency-msec=20", "--rate=44100", "-d", "kivtest44.monitor"});
    ASSERT_TRUE(keeper.waitForStarted(5000));

    test::TonePlayer a(server, "Tone A", "org.kiv.test.tonea", 440);
    LogLines lines;
    PulseCaptureSource source(lines.log(), PulseCaptureSource::EverythingButSelf{}, server.connection());
    test::FrameCollector collector;
    EXPECT_EQ(source.start(collector.callback()).sampleRate, 48000);
    ASSERT_TRUE(collector.waitForFrames(4800));

    ASSERT_TRUE(server.pactl({"set-default-sink", "kivtest44"}));
    EXPECT_TRUE(eventually([&] { return source.rebuilds() > 0; }, 5000ms));
    EXPECT_TRUE(lines.contains("[tap] the output runs at 44100 Hz: converted to the take's 48000 Hz"));
    // Skips 9600 frames (0.2 s) so the changeover stays out of the measurement, then waits for one
    // full second. With 24000 frames in hand, from is 33600 and the wait ends at 81600.
    const auto from = collector.frames() + 9600;
    ASSERT_TRUE(collector.waitForFrames(from + 48000));
    auto heard = collector.left(from);
    heard.resize(48000);
    source.stop();
    // Samples passed on unconverted would be 44100 a second read as 48000, which puts the tone
    // near 479 Hz, so little of it would be left at 440 Hz.
    EXPECT_GT(test::toneLevel(heard, 440, 48000), -24);
    keeper.kill();
    keeper.waitForFinished(2000);
}

TEST(CaptureOutputChange, ASoundServerThatDiesInterruptsTheTakeAndKeepsItsFrames) {
    test::SoundServer server;
    LogLines lines;
    PulseCaptureSource source(lines.log(), PulseCaptureSource::EverythingButSelf{}, server.connection());
    std::mutex mutex;
    std::vector<QString> messages;
    source.setOnInterrupted([&](const QString& message) {
        std::lock_guard lock(mutex);
        messages.push_back(message);
    });
    test::FrameCollector collector;
    source.start(collector.callback());
    ASSERT_TRUE(collector.waitForFrames(4800));

    server.kill();
    ASSERT_TRUE(eventually(
        [&] {
            std::lock_guard lock(mutex);
            return !messages.empty();
        },
        3000ms));
    // Counted once the interruption is reported; the same count after stop shows that no frames
    // follow it.
    const auto kept = collector.frames();
    EXPECT_GE(kept, 4800u);
    EXPECT_TRUE(lines.contains("[tap] the sound server went away mid-take: moving the tap"));
    EXPECT_TRUE(lines.contains("[tap] couldn't move to the new output: CaptureError(step: \"pa_context_connect\""));
    source.stop();
    std::lock_guard lock(mutex);
    // Comparing the whole list also checks that the interruption is reported exactly once.
    EXPECT_EQ(messages, std::vector<QString>{"The sound output changed, and KIV couldn’t record from the new one"});
    EXPECT_EQ(collector.frames(), kept);
}

}  // namespace
}  // namespace kiv
