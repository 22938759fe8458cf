#pragma once

#include "platform/pulse/pulse_connection.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace kiv::test {

// A sound server of one test's own, shaped like the one the test script starts: null sinks kivtest (the
// default) and kivtest2, and on request the microphone kivmic. Tests that switch outputs, kill the
// server or listen to everything that plays must not meet the other suites' sounds, which run at the
// same time. It is PulseAudio, or PipeWire's pulse server when KIV_SOUND_SERVER is "pipewire" (the
// test script runs the sound suites once with each).
//
// A microphone here is an input that delivers in real time: a null output of its own, played into by
// a tone player of its own, remapped as an input (not a monitor). The server's sine source would not
// do: it delivers in blocks of up to two seconds.
class SoundServer final {
public:
    struct Options {
        int sinks = 2;  // kivtest, then kivtest2, at 48 kHz
        // kivmic (440 Hz at half of full scale, 48 kHz) as the default input.
        bool microphone = false;
        // A low-latency reader on every sink's monitor: an idle null sink otherwise holds back the
        // first frames played into it.
        bool keepSinksAwake = false;
        // A server that does not come up fails the test; otherwise the test asks `running()`.
        bool required = true;
    };

    enum class Kind { pulseaudio, pipewire };
    // The kind KIV_SOUND_SERVER asks for.
    static Kind chosenKind();

    SoundServer();
    explicit SoundServer(Options options);
    ~SoundServer();
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    bool running() const { return running_; }
    Kind kind() const { return kind_; }
    QString address() const;
    // A connection under the application's own name, connected once the server answers.
    PulseConnection& connection() { return *connection_; }
    // Runs pactl against this server: whether it succeeded, or its trimmed output (empty on failure).
    bool pactl(const QStringList& arguments) const;
    QString pactlOutput(const QStringList& arguments) const;
    // The server goes away at once, as if it crashed.
    void kill();
    // Loads a module; returns its index, or -1.
    int load(const QString& module, const QStringList& arguments);
    // A microphone named `name` hearing one sine per channel; returns the input's module, or -1.
    int addMicrophone(const QString& name, int rate, const std::vector<double>& frequencies,
                      const QString& description = {});

private:
    bool runPactl(const QStringList& arguments, QString* output) const;
    bool startPulseAudio(const Options& options);
    bool startPipeWire(const Options& options);
    bool connect();
    void keepSinksAwake(int sinks);
    void signalPipeWire(const QString& program, int signal) const;

    Kind kind_;
    QTemporaryDir dir_;
    QProcess process_;  // pulseaudio, or the PipeWire session under dbus-run-session
    std::unique_ptr<PulseConnection> connection_;
    std::vector<std::unique_ptr<QProcess>> keepers_;
    std::vector<std::unique_ptr<QProcess>> players_;
    bool running_ = false;
};

}  // namespace kiv::test
