/*
 * Runs the input classes against a sound server: listing its devices, capturing one into a ring,
 * and metering one through a probe. The capture tests start a MicInput, wait until the ring holds
 * 1.5 s of audio, read it out and measure known tones on each side. Log lines collected by the
 * fixture show what was started and with which formats.
 */
#include "audio/input_devices.h"
#include "audio/input_probe.h"
#include "audio/mic_input.h"
#include "support/sound_server.h"
#include "support/take_samples.h"
#include "take_fixture.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace kiv {
namespace {

using namespace std::chrono_literals;

// Every test begins with one output, one virtual microphone and an empty log.
class Inputs : public testing::Test {
protected:
    test::SoundServer server{{.sinks = 1, .microphone = true}};
    test::TakeEvents events;
};

TEST_F(Inputs, ListLeavesOutMonitors) {
    ASSERT_GE(server.addMicrophone("second", 44100, {1000}), 0);
    const auto devices = InputDevices::listMicDevices(server.connection());
    // The output's monitor source is left out, so only the fixture's microphone and the one just
    // added remain, with the default first.
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].id, "kivmic");
    EXPECT_TRUE(devices[0].isDefault);
    EXPECT_TRUE(devices[0].isVirtual);
    EXPECT_EQ(devices[0].name, "KIVMicrophone");
    EXPECT_EQ(devices[1].id, "second");
    EXPECT_FALSE(devices[1].isDefault);
    EXPECT_EQ(InputDevices::inputChannelCount("kivmic", server.connection()), 1);
    // A monitor and an unknown name both give 0 channels rather than an error.
    EXPECT_EQ(InputDevices::inputChannelCount("kivtest.monitor", server.connection()), 0);
    EXPECT_EQ(InputDevices::inputChannelCount("gone", server.connection()), 0);
    EXPECT_FALSE(InputDevices::deviceIDForUID("gone", server.connection()));
    // PipeWire runs every node at its graph's rate and says so: no input there runs at 44.1 kHz.
    const int secondRate = server.kind() == test::SoundServer::Kind::pipewire ? 48000 : 44100;
    EXPECT_EQ(InputDevices::inputSampleRate(QString("second"), server.connection()), secondRate);
    EXPECT_EQ(InputDevices::defaultInputName(server.connection()), "KIVMicrophone");
}

TEST_F(Inputs, MonoInputFeedsBothSidesAtTheTakesRate) {
    auto ring = std::make_shared<CaptureRing>(2, 4, 96000);
    MicInput mic(ring, events.log(), 44100, std::nullopt, std::nullopt, server.connection());
    {
        // start, setRunning and observeConfiguration are called with the mic's lock held; stop
        // further down is called without it.
        std::lock_guard guard(mic.lock());
        mic.start();
        mic.setRunning(true);
        mic.observeConfiguration();
    }
    // 66150 frames are 1.5 s at 44100 Hz, the take's rate, although the device runs at 48000 Hz.
    ASSERT_TRUE(test::waitUntil([&] { return KIVRingBufferAvailable(ring->pointer()) >= 66150; }, 5s));
    std::vector<float> frames(2 * 66150);
    KIVRingBufferRead(ring->pointer(), frames.data(), 66150);
    mic.stop();
    // -6.02 dB is half of full scale (20 · log10 0.5). Both sides must reach it, so the single
    // channel is copied to each side and not split between them.
    EXPECT_NEAR(test::loudestWindow(frames, 0, 440, 44100), -6.02, 1.0);
    EXPECT_NEAR(test::loudestWindow(frames, 1, 440, 44100), -6.02, 1.0);
    EXPECT_EQ(events.linesContaining("[mic] started: "), 1);
    EXPECT_EQ(events.linesContaining("<1 ch, 48000 Hz, Float32, interleaved> → <2 ch, 44100 Hz, Float32, interleaved>"), 1);
    EXPECT_EQ(events.linesContaining("[mic] stopped"), 1);
}

// An eight-channel interface: a null output of eight channels played into, remapped as an input.
TEST_F(Inputs, EightChannelInputWithPairSevenEight) {
    // One tone per channel: 440 Hz is on channel 6 and 880 Hz on channel 7, the two that the pair
    // {6, false} picks.
    ASSERT_GE(server.addMicrophone("in8", 48000, {100, 150, 200, 250, 300, 350, 440, 880}, "Interface"), 0);
    EXPECT_EQ(InputDevices::inputChannelCount("in8", server.connection()), 8);
    auto ring = std::make_shared<CaptureRing>(2, 4, 96000);
    MicInput mic(ring, events.log(), 48000, QString("in8"), InputPair{6, false}, server.connection());
    QString name;
    {
        std::lock_guard guard(mic.lock());
        name = mic.start();
        mic.setRunning(true);
    }
    EXPECT_EQ(name, "Interface");
    // 72000 frames are 1.5 s at 48000 Hz.
    ASSERT_TRUE(test::waitUntil([&] { return KIVRingBufferAvailable(ring->pointer()) >= 72000; }, 5s));
    std::vector<float> frames(2 * 72000);
    KIVRingBufferRead(ring->pointer(), frames.data(), 72000);
    mic.stop();
    EXPECT_NEAR(test::loudestWindow(frames, 0, 440, 48000), -6.02, 1.0);
    // Under -40 dB the other tone counts as absent. These checks catch swapped sides, a mix of the
    // pair, and channel 0 (100 Hz) leaking in.
    EXPECT_LT(test::loudestWindow(frames, 0, 880, 48000), -40);
    EXPECT_NEAR(test::loudestWindow(frames, 1, 880, 48000), -6.02, 1.0);
    EXPECT_LT(test::loudestWindow(frames, 1, 440, 48000), -40);
    EXPECT_LT(test::loudestWindow(frames, 0, 100, 48000), -40);
}

TEST_F(Inputs, ProbeMetersEveryChannel) {
    auto probe = InputProbe::make("kivmic", events.log(), server.connection());
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->channels(), 1);
    EXPECT_EQ(events.linesContaining("[probe] listening to 1 inputs"), 1);
    // The meter has nothing to show until audio arrives, so the test waits for it. The tone peaks
    // at about 0.5, and the bounds 0.4 and 0.51 leave room around that.
    ASSERT_TRUE(test::waitUntil([&] { return probe->levels().now[0] > 0.4f; }, 5s));
    EXPECT_LE(probe->levels().now[0], 0.51f);
    EXPECT_GT(probe->levels().steady[0], 0.0f);
    probe->stop();
}

TEST_F(Inputs, ProbeOfAMissingDeviceIsNoneAndSilent) {
    EXPECT_FALSE(InputProbe::make("gone", events.log(), server.connection()));
    EXPECT_TRUE(events.lines().isEmpty());
}

}  // namespace
}  // namespace kiv
