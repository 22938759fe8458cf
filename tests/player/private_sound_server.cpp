/*
 * Starts a PulseAudio daemon whose socket, pid file and log live in a temporary directory, then
 * waits until it answers `pactl` before choosing the default sink and attaching a reader to each
 * monitor. A failure on the way to that answer leaves `running_` false. Teardown stops the readers
 * first, then the daemon.
 */
#include "private_sound_server.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <csignal>

namespace kiv::test {

PrivateSoundServer::PrivateSoundServer() {
    if (!dir_.isValid()) return;
    QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    address_ = "unix:" + (dir_.path() + "/pulse/native").toStdString();
    QProcess server;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", dir_.path());
    // An inherited value would point to some other server.
    environment.remove("PULSE_SERVER");
    server.setProcessEnvironment(environment);
    server.start("pulseaudio",
                 {"--daemonize=yes", "--exit-idle-time=-1", "--system=false", "-n", "--disallow-exit",
                  "--use-pid-file=yes", "--log-target=file:" + dir_.path() + "/pulse.log",
                  "--load=module-native-protocol-unix auth-anonymous=1",
                  "--load=module-null-sink sink_name=kivtest rate=48000",
                  "--load=module-null-sink sink_name=kivtest2 rate=48000"});
    // The launched process exits once the daemon has detached, so its exit code tells whether
    // startup worked, and the daemon outlives the local `server` object.
    if (!server.waitForFinished(10000) || server.exitCode() != 0) return;
    for (int i = 0; i < 100 && !running_; ++i) {
        // Only a null string means failure here; up to 100 tries are made, with 50 ms between
        // them.
        running_ = !pactl({"info"}).isNull();
        if (!running_) QThread::msleep(50);
    }
    if (!running_) return;
    pactl({"set-default-sink", "kivtest"});
    for (const char* monitor : {"kivtest.monitor", "kivtest2.monitor"}) {
        auto keeper = std::make_unique<QProcess>();
        keeper->setStandardOutputFile(QProcess::nullDevice());
        keeper->start("parec", {"-s", QString::fromStdString(address_), "--latency-msec=20", "-d", monitor});
        keeper->waitForStarted(5000);
        keepers_.push_back(std::move(keeper));
    }
    // Both readers connected: the sinks then render from the first frame played into them.
    for (int i = 0; i < 100 && pactl({"list", "short", "source-outputs"}).count('\n') < 2; ++i) QThread::msleep(50);
}

PrivateSoundServer::~PrivateSoundServer() {
    for (auto& keeper : keepers_) {
        keeper->terminate();
        keeper->waitForFinished(2000);
    }
    // The daemon detached from the process that launched it, so its id is known only from this
    // file. `dir_` is removed after this body has run, so the file can still be read.
    QFile pid(dir_.path() + "/pulse/pid");
    if (pid.open(QIODevice::ReadOnly)) {
        const auto id = pid.readAll().trimmed().toLongLong();
        // Unreadable text parses as 0, and `kill` with 0 would signal the test's own process
        // group.
        if (id > 0) ::kill(static_cast<pid_t>(id), SIGTERM);
    }
}

QString PrivateSoundServer::pactl(const QStringList& arguments) const {
    QProcess process;
    process.start("pactl", QStringList{"-s", QString::fromStdString(address_)} + arguments);
    if (!process.waitForFinished(5000) || process.exitCode() != 0) {
        qWarning("pactl %s: %s", qPrintable(arguments.join(' ')), process.readAllStandardError().constData());
        return {};
    }
    QString output = QString::fromUtf8(process.readAllStandardOutput());
    // A command such as `set-default-sink` succeeds without printing, so its result is made empty
    // but not null, which keeps it apart from the failure above.
    return output.isNull() ? QString(QLatin1String("")) : output;
}

}  // namespace kiv::test
