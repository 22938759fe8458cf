/*
 * Tests how the demo song is decoded, cached per sample rate and tied to a shared clock, and how
 * the record cues are played. The decoding tests need no sound server, while the others start one
 * of their own with a single sink. The clock test goes through start, running and stop in turn, as
 * the song's position depends on both the player and the running flag.
 */
#include "audio/record_sound_player.h"
#include "audio/song_player.h"
#include "diagnostics/capture_error.h"
#include "support/build_paths.h"
#include "support/sound_server.h"
#include "take_fixture.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace kiv {
namespace {

using namespace std::chrono_literals;

TEST(DemoSong, DecodesALoopOfALittleOverSixteenSeconds) {
    const auto samples = SongPlayer::decodeSong(kiv::test::sourcePath(KIV_DEMO_SONG), 48000);
    // Samples are interleaved stereo, so half their number is the frame count: 16.15 s is 775,200
    // frames.
    const double seconds = static_cast<double>(samples.size() / 2) / 48000;
    EXPECT_GT(seconds, 16.15);
    EXPECT_LT(seconds, 17.0);
    float peak = 0;
    for (const float sample : samples) peak = std::max(peak, std::abs(sample));
    EXPECT_GT(peak, 0.1f);
    EXPECT_LE(peak, SongPlayer::gain);
    // The seam: the step from the last frame to the first is no larger than the song's own steps.
    double largestStep = 0;
    // Starts at 2 because the same channel's previous sample lies two places back.
    for (std::size_t i = 2; i < samples.size(); ++i)
        largestStep = std::max(largestStep, static_cast<double>(std::abs(samples[i] - samples[i - 2])));
    const std::size_t last = samples.size() - 2;
    // The seam must stay under half of the largest step: if that is 0.2, the jump must be below
    // 0.1.
    EXPECT_LT(std::abs(samples[0] - samples[last]), largestStep * 0.5);
    EXPECT_LT(std::abs(samples[1] - samples[last + 1]), largestStep * 0.5);
}

TEST(DemoSong, ConvertsToOtherRatesAndCaches) {
    test::SoundServer server{{.sinks = 1}};
    SongPlayer player(server.connection(), kiv::test::sourcePath(KIV_DEMO_SONG));
    const auto at48 = player.convertedSamples(48000);
    const auto again = player.convertedSamples(48000);
    // The second request at the same rate must not decode again; a new rate below adds one decode.
    EXPECT_EQ(player.decodes(), 1);
    EXPECT_EQ(at48, again);
    const auto at44 = player.convertedSamples(44100);
    EXPECT_EQ(player.decodes(), 2);
    // Both buffers are stereo, so the sizes compare like frame counts: 44100 / 48000 = 0.91875.
    EXPECT_NEAR(static_cast<double>(at44.size()) / static_cast<double>(at48.size()), 44100.0 / 48000, 0.001);
}

TEST(DemoSong, MissingOrUnreadable) {
    try {
        SongPlayer::decodeSong(std::nullopt, 48000);
        FAIL();
    } catch (const CaptureError& error) {
        // The description is the error's step with "failed" added, hence the odd wording.
        EXPECT_EQ(error.description(), "salt-and-glass-loop.m4a is missing from the app bundle failed");
    }
    QTemporaryDir dir;
    QFile garbage(dir.path() + "/salt-and-glass-loop.m4a");
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    // The file exists under the right name, so it is the content that makes decoding throw.
    garbage.write(QByteArray(4096, 'x'));
    garbage.close();
    EXPECT_THROW(SongPlayer::decodeSong(garbage.fileName(), 48000), CaptureError);
}

TEST(DemoSong, ClockMovesOnlyWhileRunning) {
    test::SoundServer server{{.sinks = 1}};
    SongPlayer player(server.connection(), kiv::test::sourcePath(KIV_DEMO_SONG));
    player.start();
    player.start();  // already playing: nothing
    EXPECT_TRUE(player.isPlaying());
    test::runFor(300ms);
    // Playing alone leaves the clock at zero; the position waits for the running flag.
    EXPECT_EQ(player.clock().position.load(), 0);
    EXPECT_EQ(player.track({}, 48000).phase(), 0.0);
    player.clock().running.store(true);
    ASSERT_TRUE(test::waitUntil([&] { return player.clock().position.load() > 4800; }, 3s));
    player.clock().running.store(false);
    // Lets an advance already under way land before the position is taken as frozen.
    test::runFor(100ms);
    const auto frozen = player.clock().position.load();
    test::runFor(200ms);
    EXPECT_EQ(player.clock().position.load(), frozen);
    // The phase is in seconds: position 4800 gives 0.1.
    EXPECT_NEAR(player.track({}, 48000).phase(), static_cast<double>(frozen) / 48000, 1e-9);
    player.stop();
    EXPECT_FALSE(player.isPlaying());
    // Stopping drops the buffer but keeps the position.
    EXPECT_EQ(player.clock().position.load(), frozen);
    EXPECT_FALSE(player.clock().hasBuffer());
}

TEST(RecordSoundPlayer, PlaysCuesThroughTheServer) {
    test::SoundServer server{{.sinks = 1}};
    RecordSoundPlayer sounds(server.connection());
    sounds.play(true, 3);
    sounds.play(false, 3);
    sounds.waitUntilIdle();
    EXPECT_EQ(sounds.played(), 2);
    // The last cue's stream stays while the cue plays (the server names its driver its own way), then
    // goes: a stream left open would feed silence and wake the idle application 100 times a second.
    EXPECT_FALSE(server.pactlOutput({"list", "short", "sink-inputs"}).isEmpty());
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!server.pactlOutput({"list", "short", "sink-inputs"}).trimmed().isEmpty() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(server.pactlOutput({"list", "short", "sink-inputs"}).trimmed().isEmpty());
}

}  // namespace
}  // namespace kiv
