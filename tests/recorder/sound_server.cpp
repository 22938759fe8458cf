/*
 * Runs a private PulseAudio daemon for the tests and measures the audio they record. Each
 * microphone is a null sink into which paplay plays a generated tone, with the sink's monitor
 * remapped to a named source. Control goes through pactl at the daemon's own address, while the
 * code under test uses the connection held here. The free functions at the end read a take back
 * and work out how loud a tone is in it.
 */
#include "sound_server.h"

#include "diagnostics/capture_error.h"
#include "platform/audio_file_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>

namespace kiv::test {

// Failures are recorded with ADD_FAILURE because the ASSERT macros return from the function, which
// a constructor doesn't allow. Construction therefore goes on after one.
SoundServer::SoundServer(bool withMicrophone) {
    auto environment = QProcessEnvironment::systemEnvironment();
    // Keeps the daemon's runtime files in the temporary directory, apart from those of a sound
    // server the user is running.
    environment.insert("XDG_RUNTIME_DIR", dir_.path());
    process_.setProcessEnvironment(environment);
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.setStandardErrorFile(dir_.path() + "/pulse.log");
    const QString socket = dir_.path() + "/native";
    // With -n the default startup script is skipped, so only the modules named here are loaded.
    // The idle time of -1 keeps the daemon alive while no client is connected.
    QStringList arguments{"-n", "--daemonize=no", "--exit-idle-time=-1", "--system=false", "--disallow-exit",
                          "--use-pid-file=no", "--log-target=stderr",
                          "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket,
                          "--load=module-null-sink sink_name=kivtest rate=48000 sink_properties=device.description=KIVTest"};
    process_.start("pulseaudio", arguments);
    if (!process_.waitForStarted(5000)) ADD_FAILURE() << "pulseaudio did not start";
    connection_ = std::make_unique<PulseConnection>(PulseConnection::Options{
        address().toStdString(), "KIV Audio Recorder", "org.kiv.AudioRecorder"});
    // A started process may not have its socket open yet, so connecting is tried again every 20 ms
    // for up to 10 s.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        try {
            connection_->ensureConnected();
            break;
        } catch (const CaptureError&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    if (!connection_->isConnected()) ADD_FAILURE() << "pulseaudio does not answer";
    pactl({"set-default-sink", "kivtest"});
    if (withMicrophone) {
        addMicrophone("kivmic", 48000, {440}, "KIVMicrophone");
        pactl({"set-default-source", "kivmic"});
    }
}

// Adds an input with one channel per frequency and returns the index of its source module, or -1
// if the sink can't be loaded. Unloading that index takes the input away while its sink stays.
int SoundServer::addMicrophone(const QString& name, int rate, const std::vector<double>& frequencies,
                               const QString& description) {
    const auto channels = static_cast<int>(frequencies.size());
    QStringList positions;
    // One frequency gives the map "mono"; two give "aux0,aux1".
    for (int channel = 0; channel < channels; ++channel) positions << (channels == 1 ? "mono" : QString("aux%1").arg(channel));
    const QString map = positions.join(",");
    const QString sink = name + "_air";
    if (load("module-null-sink", {"sink_name=" + sink, QString("rate=%1").arg(rate), QString("channels=%1").arg(channels),
                                  "channel_map=" + map}) < 0)
        return -1;
    // The same map on both sides with remix=no keeps each channel's tone to itself.
    const int module = load("module-remap-source",
                            {"master=" + sink + ".monitor", "source_name=" + name, QString("channels=%1").arg(channels),
                             "channel_map=" + map, "master_channel_map=" + map, "remix=no",
                             "source_properties=device.description=" + (description.isEmpty() ? name : description)});
    const QString tone = dir_.path() + "/" + name + ".wav";
    // The tone lasts 60 seconds and is played once, so the input is silent after that.
    QStringList synth{"-n", "-r", QString::number(rate), "-c", QString::number(channels), "-b", "16", tone, "synth", "60"};
    for (const double frequency : frequencies) synth << "sine" << QString::number(frequency);
    // A gain of -6.02 dB halves the full-scale sine: 10^(-6.02 / 20) is about 0.5.
    synth << "gain" << "-6.02";
    if (QProcess::execute("sox", synth) != 0) ADD_FAILURE() << "sox could not make the tone";
    auto player = std::make_unique<QProcess>();
    player->start("paplay", {"-s", address(), "--device=" + sink, "--channel-map=" + map, "--latency-msec=20", tone});
    if (!player->waitForStarted(5000)) ADD_FAILURE() << "paplay did not start";
    // The list keeps the process object alive, since destroying a QProcess kills its program.
    players_.push_back(std::move(player));
    return module;
}

// Players and the connection go before the daemon they depend on.
SoundServer::~SoundServer() {
    for (auto& player : players_) {
        player->kill();
        player->waitForFinished(2000);
    }
    connection_.reset();
    // A test may have ended the daemon already through kill().
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished(5000);
}

bool SoundServer::pactl(const QStringList& arguments) const {
    return QProcess::execute("pactl", QStringList{"-s", address()} + arguments) == 0;
}

// Waits up to 5 s and returns standard output only, so an error message from pactl doesn't show up
// in the result.
QString SoundServer::pactlOutput(const QStringList& arguments) const {
    QProcess process;
    process.start("pactl", QStringList{"-s", address()} + arguments);
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Leaves the connection in place, so that its users see the server vanish under them.
void SoundServer::kill() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished(5000);
}

// pactl prints the new module's index, such as "23"; output that isn't a number counts as failure
// and gives -1.
int SoundServer::load(const QString& module, const QStringList& arguments) {
    bool ok = false;
    const int index = pactlOutput(QStringList{"load-module", module} + arguments).toInt(&ok);
    return ok ? index : -1;
}

// Correlates the samples with a cosine and a sine, so the tone's phase doesn't matter, and returns
// its level in dB of full scale. Over whole periods a sine of amplitude 0.5 gives -6.02.
double toneLevel(const std::vector<float>& samples, double frequency, double rate) {
    if (samples.empty()) return -200;
    double re = 0;
    double im = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double phase = 2 * std::numbers::pi * frequency * static_cast<double>(i) / rate;
        re += samples[i] * std::cos(phase);
        im += samples[i] * std::sin(phase);
    }
    const double amplitude = 2 * std::hypot(re, im) / static_cast<double>(samples.size());
    // The floor meets the formula at 1e-10, which is -200 dB, and keeps the logarithm away from
    // zero.
    return amplitude > 1e-10 ? 20 * std::log10(amplitude) : -200;
}

// Expects stereo, with channel 0 or 1. A start past the end gives an empty result.
std::vector<float> channelOf(const std::vector<float>& interleaved, int channel, std::size_t fromFrame) {
    std::vector<float> out;
    for (std::size_t frame = fromFrame; 2 * frame + 1 < interleaved.size(); ++frame)
        out.push_back(interleaved[2 * frame + static_cast<std::size_t>(channel)]);
    return out;
}

std::vector<float> readTake(const QString& path, double* rate) {
    const auto file = openAudioFile(path);
    if (rate) *rate = file->format().sampleRate;
    // Room for the frames the header names, at two channels; it is cut below to what was really
    // read.
    std::vector<float> samples(static_cast<std::size_t>(file->format().frames) * 2);
    const auto got = file->read(samples, file->format().frames);
    samples.resize(static_cast<std::size_t>(got) * 2);
    return samples;
}

}  // namespace kiv::test
