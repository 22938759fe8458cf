/*
 * Checks the parts of the recorder that work on plain values, without a sound server: error texts,
 * retry delays, the format text used in logs, the filter that decides which inputs are offered,
 * and a round trip of the start cue through WAV bytes.
 */
#include "audio/audio_didnt_start_error.h"
#include "audio/input_devices.h"
#include "audio/mic_input.h"
#include "audio/record_sound_player.h"
#include "audio/record_sounds.h"
#include "audio/take_stopped_error.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(RecorderErrors, Texts) {
    EXPECT_EQ(AudioDidntStartError::description(),
              "Your Mac's sound didn't respond. Try again, and if it keeps happening, restart your Mac.");
    // The reason is passed without a full stop, because the description adds one before its own
    // sentence.
    const TakeStoppedError error(QStringLiteral("KIV couldn’t write any more of the take (disk full)"));
    EXPECT_EQ(error.description(), QStringLiteral("KIV couldn’t write any more of the take (disk full). What KIV "
                                                  "recorded until then is kept as a clip."));
}

TEST(MicInput, RetryDelaysGrowToTwoSeconds) {
    // The delay doubles from 250 ms and is capped: n = 3 gives 2000, and n = 4 gives 2000 as well
    // instead of 4000.
    const long expected[] = {250, 500, 1000, 2000, 2000, 2000};
    for (int n = 0; n < 6; ++n) EXPECT_EQ(MicInput::retryDelay(n).count(), expected[n]) << n;
}

TEST(MicInput, FormatDescription) {
    EXPECT_EQ(formatDescription(48000, 2), "<2 ch, 48000 Hz, Float32, interleaved>");
    EXPECT_EQ(formatDescription(44100, 8, false), "<8 ch, 44100 Hz, Float32, deinterleaved>");
}

struct OfferCase {
    const char* name;
    const char* id;
    bool isVirtual;
    bool offered;
};

TEST(InputDevices, Filters) {
    // The pairs of similar names mark the filter's limits: "TEAMS" is caught in capitals,
    // "Gotomatic" passes although it begins with "goto", and the physical "Zoom H4n" passes while
    // "ZoomAudioDevice" does not. "Something" is refused by its id alone.
    const OfferCase cases[] = {
        {"Built-in Microphone", "alsa_input.pci", false, true},
        {"ZoomAudioDevice", "zoom", false, false},
        {"Microsoft Teams Audio", "teams", true, false},
        {"My TEAMS mic", "remap", true, false},
        {"Zoom H4n", "alsa_input.usb-zoom", false, true},
        {"GoTo Meeting", "goto", true, false},
        {"Gotomatic", "goto", true, true},
        {"KIV Audio Recorder Tap", "x", false, false},
        {"Something", "CADefaultDeviceAggregate-1", false, false},
        {"Null Input", "null", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(InputDevices::offered(c.name, c.id, c.isVirtual), c.offered);
    }
}

TEST(RecordSoundPlayer, ReadsTheCueItsWavBytesHold) {
    const auto samples = RecordSounds::synthesize(true, 3);
    const auto wav = RecordSounds::wavData(samples);
    ASSERT_TRUE(wav);
    const auto read = RecordSoundPlayer::wavSamples(*wav);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), samples.size());
    // Every 97th sample is compared, with a tolerance of about two steps of a 16-bit scale.
    for (std::size_t i = 0; i < samples.size(); i += 97) EXPECT_NEAR((*read)[i], samples[i], 1.0 / 16000) << i;
    // 40 bytes are fewer than the 44 of a plain WAV header.
    EXPECT_FALSE(RecordSoundPlayer::wavSamples(wav->left(40)));
    QByteArray stereo = *wav;
    // Byte 22 is the low byte of the header's channel count, so this claims stereo.
    stereo[22] = 2;
    EXPECT_FALSE(RecordSoundPlayer::wavSamples(stereo));
}

}  // namespace
}  // namespace kiv
