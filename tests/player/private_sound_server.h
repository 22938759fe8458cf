#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

namespace kiv::test {

// A PulseAudio server of the player tests' own, with the null sinks kivtest (default) and kivtest2, so
// that changing its default output or corking its streams disturbs no other test program.
class PrivateSoundServer final {
public:
    PrivateSoundServer();
    ~PrivateSoundServer();
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    bool running() const { return running_; }
    const std::string& address() const { return address_; }
    // Runs pactl against this server; returns its standard output, or none on failure.
    QString pactl(const QStringList& arguments) const;

private:
    QTemporaryDir dir_;
    // Low-latency readers on both monitors: an idle null sink otherwise holds back what it plays.
    std::vector<std::unique_ptr<QProcess>> keepers_;
    std::string address_;
    bool running_ = false;
};

}  // namespace kiv::test
