#include "audio/pulse_capture_source.h"
#include "audio/song_player.h"
#include "capture_test_support.h"
#include "platform/pulse_connection.h"
#include "platform/pulse_probe_tone.h"
#include "platform/pulse_scheduled_player.h"
#include "support/build_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>

namespace kiv {
namespace {

using test::FrameCollector;
using test::TonePlayer;

constexpr double rate = 48000;
constexpr std::size_t takeFrames = 4 * 48000;
// A sine crosses zero between two samples, so a run of silent frames is a gap in the capture. Gaps
// of the capture's own making last from the queue's prime (30 ms) up to a second; a run shorter than
// 25 ms is a quantum the sound server itself dropped on a busy machine, which no client can bridge.
constexpr std::size_t gapFrames = 1200;

// Stretches of at least `gapFrames` silent frames, and the longest stretch in frames.
std::pair<int, std::size_t> silentStretches(const std::vector<float>& samples) {
    int stretches = 0;
    std::size_t longest = 0;
    std::size_t run = 0;
    for (const float sample : samples) {
        run = std::abs(sample) < 1e-4f ? run + 1 : 0;
        if (run == gapFrames) ++stretches;
        longest = std::max(longest, run);
    }
    return {stretches, longest};
}

// The take starts at the other program's first sound, as a take's clock starts at the first audio.
std::optional<std::size_t> firstSound(const FrameCollector& collector) {
    for (std::size_t seen = 0; seen < 5 * 48000 && collector.waitForFrames(seen + 960);) {
        const auto left = collector.left(seen);
        const auto found = std::find_if(left.begin(), left.end(), [](float sample) { return std::abs(sample) >= 1e-4f; });
        if (found != left.end()) return seen + static_cast<std::size_t>(found - left.begin());
        seen += left.size();
    }
    return std::nullopt;
}

// The application's own sounds, each played through the engine on the connection the capture uses.
struct OwnSound {
    const char* name;
    std::function<std::shared_ptr<void>(PulseConnection&)> play;
};

std::shared_ptr<void> demoSong(PulseConnection& connection) {
    auto song = std::make_shared<SongPlayer>(connection, kiv::test::sourcePath(KIV_DEMO_SONG));
    song->start();
    song->clock().running = true;
    return song;
}

std::shared_ptr<void> clipPlayback(PulseConnection& connection) {
    auto player = std::make_shared<PulseScheduledPlayer>(connection);
    player->connect({rate, 2});
    player->prepare();
    player->start();
    std::vector<float> clip(2 * 6 * static_cast<std::size_t>(rate));
    for (std::size_t frame = 0; frame < clip.size() / 2; ++frame)
        clip[2 * frame] = clip[2 * frame + 1] = 0.25f * static_cast<float>(std::sin(2 * std::numbers::pi * 1000 * frame / rate));
    player->scheduleBuffer(std::move(clip), std::nullopt, {});
    player->play();
    return player;
}

std::shared_ptr<void> testTone(PulseConnection& connection) {
    auto tone = std::make_shared<ProbeTone>(connection, 1000, 0.25f);
    tone->start();
    tone->setAudible(true);
    return tone;
}

// What one take heard of the other program, and whether that program kept its stream fed meanwhile.
struct Take {
    std::vector<float> samples;
    bool otherRanDry = false;
};

Take takeWhile(test::SoundServer& server, TonePlayer& other) {
    PulseCaptureSource source(CaptureLog([](const QString&) {}), PulseCaptureSource::EverythingButSelf{},
                              server.connection());
    FrameCollector collector;
    const int before = other.underflows();
    source.start(collector.callback());
    const auto first = firstSound(collector);
    if (!first || !collector.waitForFrames(*first + takeFrames, std::chrono::seconds(10))) return {};
    source.stop();
    Take take{collector.left(*first), other.underflows() != before};
    take.samples.resize(takeFrames);
    return take;
}

TEST(CaptureWithOwnSound, OtherProgramsArriveWithoutGapsWhileTheApplicationPlays) {
    test::SoundServer server;
    TonePlayer other(server, "Tone A", "org.kiv.test.tonea", 440);
    const OwnSound sounds[] = {{"demo song", demoSong}, {"clip playback", clipPlayback}, {"test tone", testTone}};
    for (const auto& sound : sounds) {
        SCOPED_TRACE(sound.name);
        const auto playing = sound.play(server.connection());
        // A take during which the other program itself ran dry (a busy machine did not run it in
        // time) has gaps in what it played: that take says nothing of the capture, and is taken again.
        Take take;
        for (int attempt = 0; attempt < 3 && (attempt == 0 || take.otherRanDry); ++attempt) take = takeWhile(server, other);
        ASSERT_EQ(take.samples.size(), takeFrames) << "the other program was not heard";
        ASSERT_FALSE(take.otherRanDry) << "the other program ran dry in every take";
        const auto [stretches, longest] = silentStretches(take.samples);
        EXPECT_EQ(stretches, 0) << "the longest is " << longest * 1000 / 48000 << " ms";
        EXPECT_GT(test::toneLevel(take.samples, 440, rate), -24);
        EXPECT_LT(test::toneLevel(take.samples, 1000, rate), -60);
    }
}

}  // namespace
}  // namespace kiv
