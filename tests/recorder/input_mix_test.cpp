#include "audio/input_probe.h"
#include "audio/recorder.h"
#include "support/sound_server.h"
#include "support/tone_player.h"
#include "take_fixture.h"
#include "take_samples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>

namespace kiv {
namespace {

using namespace std::chrono_literals;
using test::TakeEvents;

constexpr double programTone = 440;
constexpr double programAmplitude = 0.25;
constexpr double inputTone = 1000;
constexpr double inputAmplitude = 0.5;  // both kinds of test input play at half of full scale

// An input on a clock of its own. On PulseAudio the server's sine source (mono; remapped for a
// stereo input), which renders two seconds ahead and hands them over at once; PipeWire has none, so
// there a tone player feeds an input made from a null output.
struct InputKind {
    const char* story;
    const char* name;
    int rate;
    int channels;
};

class InputMix : public testing::Test {
protected:
    void addInput(const InputKind& kind) {
        if (server.kind() == test::SoundServer::Kind::pulseaudio) {
            // The sine source is mono; a stereo input is made from it.
            const QString sine = kind.channels == 1 ? QString(kind.name) : QString(kind.name) + "_mono";
            ASSERT_GE(server.load("module-sine-source",
                                  {"source_name=" + sine, "frequency=1000", QString("rate=%1").arg(kind.rate)}),
                      0);
            if (kind.channels == 2) {
                ASSERT_GE(server.load("module-remap-source", {"master=" + sine, QString("source_name=") + kind.name,
                                                              "channels=2", "channel_map=front-left,front-right"}),
                          0);
            }
        } else {
            std::vector<double> tones(static_cast<std::size_t>(kind.channels), inputTone);
            ASSERT_GE(server.addMicrophone(kind.name, kind.rate, tones), 0);
        }
    }
    // Records `seconds` after the first audio and returns the take.
    std::vector<float> record(TakeEvents& events, const CaptureTarget& target, const QString& input, double seconds,
                              double* rate) {
        Recorder::Backend backend;
        backend.connection = &server.connection();
        Recorder recorder(&context, backend, events.log());
        path = test::newTakePath();
        const bool inputOnly = target.isInputOnly();
        const auto name = recorder.start(path, target, !inputOnly, input, std::nullopt, nullptr, events.callbacks());
        EXPECT_TRUE(name.has_value());
        EXPECT_TRUE(test::waitUntil([&] { return events.firstFrames > 0; }, 10s)) << "no audio arrived";
        test::runFor(std::chrono::milliseconds(static_cast<int>(seconds * 1000)));
        const auto result = recorder.stop();
        EXPECT_TRUE(result.has_value());
        return test::readTake(path, rate);
    }

    test::SoundServer server{{.sinks = 1, .microphone = false, .keepSinksAwake = true}};
    QObject context;
    QString path;
};

// The RMS of a band 60 Hz wide around a tone over one second of a channel: the power of the
// discrete Fourier transform's bins in it, so that a tone resampled a little off pitch still counts.
double bandRms(const std::vector<float>& take, int channel, double fromSecond, double frequency, double rate) {
    const auto from = static_cast<std::size_t>(fromSecond * rate);
    auto samples = test::channelOf(take, channel, from);
    samples.resize(std::min(samples.size(), static_cast<std::size_t>(rate)));
    const auto n = static_cast<double>(samples.size());
    double power = 0;
    for (double bin = std::round((frequency - 30) * n / rate); bin <= std::round((frequency + 30) * n / rate); ++bin) {
        double re = 0, im = 0;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const double phase = 2 * std::numbers::pi * bin * static_cast<double>(i) / n;
            re += samples[i] * std::cos(phase);
            im += samples[i] * std::sin(phase);
        }
        power += 2 * (re * re + im * im) / (n * n);
    }
    return std::sqrt(power);
}

struct Seconds {
    double first, middle, last;
};

Seconds bandThrough(const std::vector<float>& take, int channel, double frequency, double rate) {
    const double length = take.size() / 2.0 / rate;
    return {bandRms(take, channel, 0, frequency, rate), bandRms(take, channel, length / 2 - 0.5, frequency, rate),
            bandRms(take, channel, length - 1, frequency, rate)};
}

void expectBand(const char* what, const Seconds& band, double amplitude) {
    const double full = amplitude / std::sqrt(2.0);
    std::printf("  %-8s RMS first %.4f, middle %.4f, last %.4f (full %.4f)\n", what, band.first, band.middle,
                band.last, full);
    // The input's last frames come after the take's end by its latency (at most 0.1 s are waited
    // for), and a busy test server now and then leaves a gap in a tone player's input.
    EXPECT_GT(band.first, 0.6 * full) << what << " in the first second";
    EXPECT_GT(band.middle, 0.8 * full) << what << " in the middle second";
    EXPECT_GT(band.last, 0.6 * full) << what << " in the last second";
}

// Prints what the mixer did with the input; with KIV_TEST_PROFILE set, also the take's bands every half
// second and the mixer's log.
void profile(const std::vector<float>& take, double rate, const TakeEvents& events) {
    // What the mixer did with the input: what it mixed, waited for and threw away.
    for (const QString& line : events.lines())
        if (line.contains("[mixer] mic") && !line.contains("last second")) std::printf("    %s\n", qPrintable(line));
    if (!qEnvironmentVariableIsSet("KIV_TEST_PROFILE")) return;
    for (double at = 0; at + 0.5 <= take.size() / 2.0 / rate; at += 0.5) {
        auto part = test::channelOf(take, 0, static_cast<std::size_t>(at * rate));
        part.resize(static_cast<std::size_t>(rate / 2));
        std::printf("    %.1f s: input %.3f program %.3f\n", at, std::pow(10, test::toneLevel(part, inputTone, rate) / 20),
                    std::pow(10, test::toneLevel(part, programTone, rate) / 20));
    }
    std::printf("%s\n", qPrintable(events.lines().filter("m").join("\n")));
}

TEST_F(InputMix, TheTakeHoldsTheInputBesideTheComputersSoundThroughout) {
    addInput({"mono", "deskmic", 48000, 1});
    test::TonePlayer player(server, "Tone A", "org.kiv.test.tonea", programTone, programAmplitude);
    ASSERT_TRUE(test::waitUntil([&] { return player.started(); }, 5s));
    struct Case {
        const char* story;
        CaptureTarget target;
        bool program;
    };
    const Case cases[] = {
        {"all sound + input", CaptureTarget::allMacAudio(), true},
        {"one application + input", CaptureTarget::app("org.kiv.test.tonea", "Tone A", {player.sinkInput()}), true},
        {"input alone", CaptureTarget::inputOnly(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.story);
        std::printf("%s (%s):\n", c.story,
                    server.kind() == test::SoundServer::Kind::pulseaudio ? "PulseAudio" : "PipeWire");
        double rate = 0;
        TakeEvents events;
        const auto take = record(events, c.target, "deskmic", 6.0, &rate);
        ASSERT_GT(take.size() / 2.0 / rate, 5.0);
        profile(take, rate, events);
        for (int channel = 0; channel < 2; ++channel) {
            expectBand("input", bandThrough(take, channel, inputTone, rate), inputAmplitude);
            if (c.program) expectBand("program", bandThrough(take, channel, programTone, rate), programAmplitude);
        }
        EXPECT_EQ(events.linesContaining("[mixer] the output sent nothing"), 0) << events.lines().join("\n").toStdString();
    }
}

// The input's rate and channel count differ from the take's: it is converted and still fills the take.
TEST_F(InputMix, InputsOfOtherRatesAndChannelCountsMixIn) {
    const InputKind kinds[] = {{"44.1 kHz mono", "deskmic44", 44100, 1}, {"48 kHz stereo", "deskmic2", 48000, 2}};
    for (const auto& kind : kinds) {
        if (kind.rate != 48000 && server.kind() == test::SoundServer::Kind::pipewire) continue;  // one graph rate
        SCOPED_TRACE(kind.story);
        std::printf("%s input beside all sound:\n", kind.story);
        addInput(kind);
        double rate = 0;
        TakeEvents events;
        const auto take = record(events, CaptureTarget::allMacAudio(), kind.name, 4.0, &rate);
        EXPECT_EQ(rate, 48000);
        profile(take, rate, events);
        for (int channel = 0; channel < 2; ++channel)
            expectBand("input", bandThrough(take, channel, inputTone, rate), inputAmplitude);
    }
}

// The Source popup's level: what the probe reads is the input's own peak, from its first frames on,
// whether the input hands over its frames as they come or seconds at once.
TEST_F(InputMix, TheProbeReadsTheInputsRealLevel) {
    addInput({"mono", "deskmic", 48000, 1});
    const auto probe = InputProbe::make("deskmic", CaptureLog(), server.connection());
    ASSERT_TRUE(probe);
    ASSERT_TRUE(test::waitUntil([&] { return probe->levels().now.at(0) > 0; }, 5s)) << "the probe heard nothing";
    float lowest = 1, highest = 0;
    for (int read = 0; read < 30; ++read) {  // as the popup reads it, every 0.1 s
        test::runFor(100ms);
        const float level = probe->levels().now.at(0);
        lowest = std::min(lowest, level);
        highest = std::max(highest, level);
    }
    std::printf("probe level from %.3f to %.3f\n", lowest, highest);
    EXPECT_GT(lowest, 0.8 * inputAmplitude);
    EXPECT_LT(highest, 1.05 * inputAmplitude);
}

}  // namespace
}  // namespace kiv
