#pragma once

#include "platform/pulse_connection.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace kiv::test {

// A sound server of one test's own: the sink kivtest (the default) and, unless told otherwise, the
// microphone kivmic (440 Hz at half of full scale, 48 kHz) as the default input. Takes of everything
// that plays must not meet the other suites' sounds on the shared server.
//
// A microphone here is an input that delivers in real time: a null output of its own, played into by
// a tone player of its own, remapped as an input (not a monitor). The server's sine source would not
// do: it delivers in blocks of up to two seconds.
class SoundServer final {
public:
    explicit SoundServer(bool withMicrophone = true);
    ~SoundServer();
    QString address() const { return "unix:" + dir_.path() + "/native"; }
    PulseConnection& connection() { return *connection_; }
    bool pactl(const QStringList& arguments) const;
    QString pactlOutput(const QStringList& arguments) const;
    // The server goes away.
    void kill();
    // Loads a module; returns its index, or -1.
    int load(const QString& module, const QStringList& arguments);
    // A microphone named `name` hearing one sine per channel; returns the input's module, or -1.
    int addMicrophone(const QString& name, int rate, const std::vector<double>& frequencies,
                      const QString& description = {});

private:
    QTemporaryDir dir_;
    QProcess process_;
    std::unique_ptr<PulseConnection> connection_;
    std::vector<std::unique_ptr<QProcess>> players_;
};

// The level of one frequency in a signal, in dBFS of a sine's peak (−200 for silence).
double toneLevel(const std::vector<float>& samples, double frequency, double rate);

// One channel of a take file from a frame on.
std::vector<float> channelOf(const std::vector<float>& interleaved, int channel, std::size_t fromFrame = 0);

// A whole take file as interleaved stereo, and its rate.
std::vector<float> readTake(const QString& path, double* rate = nullptr);

}  // namespace kiv::test
