#include "audio/input_devices.h"
#include "audio/recorder.h"
#include "audio/song_player.h"
#include "diagnostics/capture_error.h"
#include "support/build_paths.h"
#include "support/sound_server.h"
#include "take_fixture.h"
#include "take_samples.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <exception>

namespace kiv {
namespace {

using namespace std::chrono_literals;
using test::TakeEvents;

// The test microphones play at half of full scale.
constexpr double sineSourceLevel = -6.02;

class RecorderTake : public testing::Test {
protected:
    Recorder makeRecorder() {
        Recorder::Backend backend;
        backend.connection = &server.connection();
        return Recorder(&context, backend, events.log());
    }
    std::optional<QString> start(Recorder& recorder, const CaptureTarget& target, bool mic,
                                 std::optional<QString> uid = std::nullopt, SongPlayer* song = nullptr,
                                 std::function<void()> onFirst = {}) {
        path = test::newTakePath();
        return recorder.start(path, target, mic, uid, std::nullopt, song, events.callbacks(std::move(onFirst)));
    }
    // Runs the take until its first audio and then for `seconds` more.
    void record(double seconds) {
        ASSERT_TRUE(test::waitUntil([&] { return events.firstFrames > 0; }, 5s)) << "no audio arrived";
        test::runFor(std::chrono::milliseconds(static_cast<int>(seconds * 1000)));
    }

    // Runs the take until the file on disk holds a whole window of the microphone's tone. Its
    // stretch starts as late as the latency the server reports, which a busy machine makes long.
    void recordUntilOnDisk(double frequency) {
        bool onDisk = false;
        for (int tries = 0; tries < 100 && !onDisk; ++tries) {
            test::runFor(100ms);
            try {
                onDisk = test::loudestWindow(test::readTake(path), 0, frequency, 48000) > sineSourceLevel - 1.0;
            } catch (const std::exception&) {
                // The reader takes the file's length before its header: a write in between makes
                // the header name more audio than it saw. The next look sees both.
            }
        }
        EXPECT_TRUE(onDisk) << "the microphone's tone never reached the take";
    }

    test::SoundServer server{{.sinks = 1, .microphone = true}};
    QObject context;
    TakeEvents events;
    QString path;
};

TEST_F(RecorderTake, AllAudioWithTheMicrophoneMixedIn) {
    auto recorder = makeRecorder();
    const auto name = start(recorder, CaptureTarget::allMacAudio(), true);
    ASSERT_TRUE(name);
    EXPECT_EQ(events.linesContaining("[recorder] mic and output latency less the capture's delay: "), 1);
    EXPECT_EQ(events.linesContaining(" + mic (" + *name + ")"), 1);
    record(2.5);
    recordUntilOnDisk(440);
    const auto result = recorder.stop();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->sampleRate, 48000);
    EXPECT_FALSE(events.offMainThread);
    EXPECT_TRUE(events.stopped.isEmpty());
    double rate = 0;
    const auto take = test::readTake(path, &rate);
    EXPECT_EQ(static_cast<std::int64_t>(take.size() / 2), result->frames);
    EXPECT_NEAR(test::loudestWindow(take, 0, 440, rate), sineSourceLevel, 1.0);
    EXPECT_NEAR(test::loudestWindow(take, 1, 440, rate), sineSourceLevel, 1.0);
    EXPECT_GT(*std::max_element(events.levels.begin(), events.levels.end()), 0.6);  // √0.5
}

TEST_F(RecorderTake, InputAloneAtTheInputsOwnRate) {
    ASSERT_GE(server.addMicrophone("mic44", 44100, {1000}), 0);
    auto recorder = makeRecorder();
    const auto name = start(recorder, CaptureTarget::inputOnly(), false, "mic44");
    ASSERT_TRUE(name);
    EXPECT_EQ(events.linesContaining("from the input alone (" + *name + ", Inputs\u00A01\u20132, 44100 Hz)"), 1);
    record(1.0);
    const auto result = recorder.stop();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->sampleRate, 44100);
    double rate = 0;
    const auto take = test::readTake(path, &rate);
    EXPECT_EQ(rate, 44100);
    EXPECT_NEAR(test::loudestWindow(take, 0, 1000, rate), sineSourceLevel, 1.0);
}

TEST_F(RecorderTake, MicrophoneAt44100MixedIntoA48000Take) {
    ASSERT_GE(server.addMicrophone("mic44", 44100, {1000}), 0);
    auto recorder = makeRecorder();
    ASSERT_TRUE(start(recorder, CaptureTarget::allMacAudio(), true, "mic44"));
    record(2.5);
    recordUntilOnDisk(1000);
    const auto result = recorder.stop();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->sampleRate, 48000);
    const auto take = test::readTake(path);
    EXPECT_NEAR(test::loudestWindow(take, 0, 1000, 48000), sineSourceLevel, 1.0);
    EXPECT_LT(test::loudestWindow(take, 0, 440, 48000), -40);  // the chosen input, not the default one
}

TEST_F(RecorderTake, DemoTakeHoldsTheSongSampleExactly) {
    SongPlayer player(server.connection(), kiv::test::sourcePath(KIV_DEMO_SONG));
    player.start();
    auto recorder = makeRecorder();
    start(recorder, CaptureTarget::allMacAudio(), false, std::nullopt, &player,
          [&player] { player.clock().running.store(true); });
    EXPECT_EQ(events.linesContaining("[recorder] the song is mixed in"), 1);
    record(2.0);
    const auto result = recorder.stop();
    player.stop();
    ASSERT_TRUE(result);

    const auto song = player.convertedSamples(48000);
    EXPECT_EQ(player.decodes(), 1);  // the take's copy came from the player's cache
    const auto take = test::readTake(path);
    const auto frames = static_cast<std::int64_t>(take.size() / 2);
    std::int64_t first = 0;
    while (first < frames && take[2 * first] == 0 && take[2 * first + 1] == 0) ++first;
    ASSERT_LT(first + 48000, frames) << "the song is not in the take";
    // The song's frame that the take's first sounding frame holds: the one whose window matches.
    const std::int64_t window = 4096;
    std::optional<std::int64_t> offset;
    for (std::int64_t candidate = 0; candidate < 48000 && !offset; ++candidate) {
        bool same = true;
        for (std::int64_t k = 0; k < window && same; ++k)
            same = take[2 * (first + k)] == song[2 * (candidate + k)];
        if (same) offset = candidate;
    }
    ASSERT_TRUE(offset) << "the song is not in the take";
    float worst = 0;
    for (std::int64_t k = 0; first + k < frames; ++k)
        for (int channel = 0; channel < 2; ++channel)
            worst = std::max(worst, std::abs(take[2 * (first + k) + channel] - song[2 * (*offset + k) + channel]));
    EXPECT_EQ(worst, 0.0f);
    // Every frame the player rendered before the take stopped is in the take, from the first on.
    EXPECT_EQ(*offset, 0);
}

TEST_F(RecorderTake, MissingSongFailsTheStartAndLeavesNoFile) {
    SongPlayer player(server.connection(), std::nullopt);
    auto recorder = makeRecorder();
    try {
        start(recorder, CaptureTarget::allMacAudio(), true, std::nullopt, &player);
        FAIL() << "the take started";
    } catch (const CaptureError& error) {
        EXPECT_EQ(error.step(), "salt-and-glass-loop.m4a is missing from the app bundle");
    }
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(recorder.isRunning());
}

TEST_F(RecorderTake, InputThatDisappearsMidTake) {
    const int module = server.addMicrophone("mic2", 48000, {660});
    ASSERT_GE(module, 0);
    auto recorder = makeRecorder();
    ASSERT_TRUE(start(recorder, CaptureTarget::allMacAudio(), true, "mic2"));
    record(1.5);
    ASSERT_TRUE(server.pactl({"unload-module", QString::number(module)}));
    // PipeWire's pulse server may refuse a record stream for a moment while it tears an input down:
    // then the first try fails and a retry starts the default input.
    EXPECT_TRUE(test::waitUntil(
        [&] { return events.linesContaining(": started again on a fresh engine on ") > 0; }, 5s))
        << events.lines().join("\n").toStdString();
    EXPECT_GE(events.linesContaining("[mic] mic2 isn't connected; the default input instead"), 1);
    test::runFor(2000ms);
    const auto result = recorder.stop();
    ASSERT_TRUE(result);
    const auto take = test::readTake(path);
    EXPECT_EQ(static_cast<std::int64_t>(take.size() / 2), result->frames);
    // Nothing recorded is lost, and the default input carries on. (How much of the chosen input's
    // first stretch is mixed in depends on how long the mixer holds the output back for it.)
    EXPECT_GE(result->frames, 48000 * 3);
    EXPECT_GT(test::loudestWindow(take, 0, 440, 48000), -12);
}

TEST_F(RecorderTake, ServerGoneKeepsWhatWasRecorded) {
    auto recorder = makeRecorder();
    ASSERT_TRUE(start(recorder, CaptureTarget::allMacAudio(), true));
    record(1.0);
    recordUntilOnDisk(440);
    server.kill();
    EXPECT_TRUE(test::waitUntil([&] { return !events.stopped.isEmpty(); }, 8s));
    EXPECT_FALSE(events.offMainThread);
    const auto result = recorder.stop();
    ASSERT_TRUE(result);
    EXPECT_GE(result->frames, 48000);
    const auto take = test::readTake(path);
    EXPECT_EQ(static_cast<std::int64_t>(take.size() / 2), result->frames);
    EXPECT_NEAR(test::loudestWindow(take, 0, 440, 48000), sineSourceLevel, 1.0);
}

TEST(RecorderWithoutInputs, InputOnlyTakeFailsAndLeavesNoFile) {
    test::SoundServer server{{.sinks = 1}};
    EXPECT_TRUE(InputDevices::listMicDevices(server.connection()).empty());
    QObject context;
    TakeEvents events;
    Recorder::Backend backend;
    backend.connection = &server.connection();
    Recorder recorder(&context, backend, events.log());
    const QString path = test::newTakePath();
    try {
        recorder.start(path, CaptureTarget::inputOnly(), false, std::nullopt, std::nullopt, nullptr, events.callbacks());
        FAIL() << "the take started";
    } catch (const CaptureError& error) {
        EXPECT_EQ(error.step(), "microphone");
        EXPECT_EQ(error.detail(), "no input device");
    }
    EXPECT_FALSE(QFile::exists(path));
    // A take of the computer's sound asked to add a microphone goes on without one.
    const auto name = recorder.start(path, CaptureTarget::allMacAudio(), true, std::nullopt, std::nullopt, nullptr,
                                     events.callbacks());
    EXPECT_EQ(name, std::nullopt);
    EXPECT_EQ(events.linesContaining("[recorder] mic unavailable: microphone failed: no input device"), 1);
    EXPECT_TRUE(recorder.stop());
}

}  // namespace
}  // namespace kiv
