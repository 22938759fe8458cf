/*
 * Starts a private PulseAudio or PipeWire server in a temporary directory and shapes it for a test
 * through pactl. The constructor launches the server, waits until one PulseConnection gets an
 * answer, then sets the default output, starts monitor readers and adds a microphone as asked.
 * Everything finds the server by a socket address derived from the directory and the kind, so both
 * are fixed before anything starts. The helper processes belong to the object, and the destructor
 * ends them before the server.
 */
#include "support/build_paths.h"
#include "support/sound_server.h"

#include "diagnostics/capture_error.h"
#include "platform/pulse_queries.h"

#include <QFile>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <thread>

namespace kiv::test {
namespace {

// kivtest, kivtest2, kivtest3 ... described as KIVTest, KIVTest2 ...
QString sinkName(int sink, const QString& stem = "kivtest") {
    return sink == 0 ? stem : stem + QString::number(sink + 1);
}

}  // namespace

SoundServer::SoundServer() : SoundServer(Options{}) {}

// Any value other than "pipewire", unset included, gives PulseAudio.
SoundServer::Kind SoundServer::chosenKind() {
    return qEnvironmentVariable("KIV_SOUND_SERVER") == "pipewire" ? Kind::pipewire : Kind::pulseaudio;
}

SoundServer::SoundServer(Options options) : kind_(chosenKind()) {
    auto environment = QProcessEnvironment::systemEnvironment();
    // The PipeWire session puts its socket below the runtime directory, which is where address()
    // looks for it. PULSE_SERVER is dropped so that clients inside the session are not sent to
    // another server.
    environment.insert("XDG_RUNTIME_DIR", dir_.path());
    environment.remove("PULSE_SERVER");
    process_.setProcessEnvironment(environment);
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.setStandardErrorFile(dir_.path() + "/server.log");
    // Only the address is handed over here, the server not being started yet; connect() does the
    // waiting.
    connection_ = std::make_unique<PulseConnection>(PulseConnection::Options{
        address().toStdString(), "KIV Audio Recorder", "org.kiv.AudioRecorder"});
    running_ = kind_ == Kind::pipewire ? startPipeWire(options) : startPulseAudio(options);
    // Logs are gathered by name and absent ones skipped, since PulseAudio leaves just server.log.
    // The failure is non-fatal: the object is still built, with running() false, and its
    // destructor stops whatever did start.
    if (!running_) {
        QString logs;
        for (const QString name : {"server", "pipewire", "wireplumber", "pipewire-pulse"}) {
            QFile log(dir_.path() + "/" + name + ".log");
            if (log.open(QIODevice::ReadOnly)) logs += name + ": " + QString::fromUtf8(log.readAll()) + "\n";
        }
        if (options.required) ADD_FAILURE() << "the sound server does not answer: " << logs.toStdString();
        return;
    }
    if (options.sinks > 0) pactl({"set-default-sink", sinkName(0)});
    // Comes before the microphone, so that keepSinksAwake() counts its own readers and no other
    // recording stream.
    if (options.keepSinksAwake) keepSinksAwake(options.sinks);
    if (options.microphone) {
        addMicrophone("kivmic", 48000, {440}, "KIVMicrophone");
        pactl({"set-default-source", "kivmic"});
    }
}

QString SoundServer::address() const {
    return "unix:" + dir_.path() + (kind_ == Kind::pipewire ? "/pulse/native" : "/native");
}

bool SoundServer::startPulseAudio(const Options& options) {
    // With -n the server loads no default script, so it has just the modules named here. It stays
    // in the foreground, which makes process_ the server itself and lets kill() reach it, and it
    // neither exits when idle nor at a client's request.
    QStringList arguments{"-n", "--daemonize=no", "--exit-idle-time=-1", "--system=false", "--disallow-exit",
                          "--use-pid-file=no", "--log-target=stderr",
                          "--load=module-native-protocol-unix auth-anonymous=1 socket=" + dir_.path() + "/native"};
    for (int sink = 0; sink < options.sinks; ++sink)
        arguments << "--load=module-null-sink sink_name=" + sinkName(sink) +
                         " rate=48000 sink_properties=device.description=" + sinkName(sink, "KIVTest");
    process_.start("pulseaudio", arguments);
    // waitForStarted() only tells that the program was launched; connect() tells that its socket
    // answers.
    return process_.waitForStarted(5000) && connect();
}

// pipewire-pulse makes its sinks through the same module the PulseAudio server loads at start.
bool SoundServer::startPipeWire(const Options& options) {
    process_.start("dbus-run-session",
                   {"--", "bash", sourcePath("scripts/lib/pipewire-session.sh"), dir_.path()});
    // Sinks are loaded through pactl, so the server has to answer first.
    if (!process_.waitForStarted(5000) || !connect()) return false;
    for (int sink = 0; sink < options.sinks; ++sink) {
        if (load("module-null-sink", {"sink_name=" + sinkName(sink), "rate=48000",
                                      "sink_properties=device.description=" + sinkName(sink, "KIVTest")}) < 0)
            return false;
    }
    const auto listed = [this](const QString& name) {
        return pactlOutput({"list", "short", "sinks"}).contains(name);
    };
    // Sinks are made in order, so the last one being listed stands for all of them. The wait
    // sleeps for two seconds at most.
    for (int i = 0; i < 100 && options.sinks > 0 && !listed(sinkName(options.sinks - 1)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // WirePlumber picks a default output of its own a moment after the sinks appear; until then the
    // server names none (or one that is gone), and on a busy machine it may change its mind once more.
    // Tests start with kivtest, as on PulseAudio: wait until the connection the test uses has been
    // told kivtest, listed, for a quarter of a second, asking again whenever another one is named.
    // pipewire-pulse answers each client from what that client was told of the default: should new
    // clients be told kivtest for half a second while the connection still is not, it is made again.
    if (options.sinks > 0) {
        const QString wanted = sinkName(0);
        // What the test's own connection believes, as opposed to get-default-sink below, which
        // asks through a new client each time. An error counts as not told yet.
        const auto told = [this] {
            try {
                const auto sink = PulseQueries::defaultSink(*connection_);
                return sink ? QString::fromStdString(sink->name) : QString();
            } catch (const CaptureError&) {
                return QString();
            }
        };
        pactl({"set-default-sink", wanted});
        int steady = 0;
        int apart = 0;  // checks in a row where a new client is told kivtest and the connection is not
        // A round sleeps 20 ms, so 12 good rounds in a row make 240 ms and 25 rounds apart make
        // 500 ms. One wrong answer sets steady back to zero. The loop ends after 500 rounds, at
        // least ten seconds, and start-up then goes on.
        for (int i = 0; i < 500 && steady < 12; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (told() == wanted) {
                ++steady;
                apart = 0;
                continue;
            }
            steady = 0;
            // The server itself names another output, so the request is repeated; this is no sign
            // of a stale connection, hence apart starts over.
            if (pactlOutput({"get-default-sink"}) != wanted) {
                apart = 0;
                pactl({"set-default-sink", wanted});
            } else if (++apart == 25) {
                qWarning("the test's connection was not told the default output: connecting again");
                apart = 0;
                // Replacing the object is possible because this runs inside the constructor,
                // before a caller can hold the reference that connection() returns.
                connection_ = std::make_unique<PulseConnection>(PulseConnection::Options{
                    address().toStdString(), "KIV Audio Recorder", "org.kiv.AudioRecorder"});
                if (!connect()) return false;
            }
        }
    }
    return true;
}

// Clients go first and the server last, so no helper outlives the server it is attached to. The
// temporary directory, a member, is removed after this body, when nothing needs the socket or pid
// files any more.
SoundServer::~SoundServer() {
    for (auto& keeper : keepers_) {
        keeper->terminate();
        keeper->waitForFinished(2000);
    }
    for (auto& player : players_) {
        player->kill();
        player->waitForFinished(2000);
    }
    connection_.reset();
    kill();
}

// ensureConnected() throws while the server is still coming up, so it is retried every 20 ms for
// up to ten seconds on a clock that time changes do not affect.
bool SoundServer::connect() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        try {
            connection_->ensureConnected();
            return true;
        } catch (const CaptureError&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    return connection_->isConnected();
}

void SoundServer::keepSinksAwake(int sinks) {
    for (int sink = 0; sink < sinks; ++sink) {
        auto keeper = std::make_unique<QProcess>();
        // parec writes raw audio to its standard output, which would otherwise pile up in
        // QProcess's buffer.
        keeper->setStandardOutputFile(QProcess::nullDevice());
        keeper->start("parec", {"-s", address(), "--latency-msec=20", "-d", sinkName(sink) + ".monitor"});
        keeper->waitForStarted(5000);
        keepers_.push_back(std::move(keeper));
    }
    // Every reader connected: the sinks then render from the first frame played into them.
    const auto readers = [this] {
        return pactlOutput({"list", "short", "source-outputs"}).split('\n', Qt::SkipEmptyParts).size();
    };
    // Started is not yet connected: the server's list of recording streams must reach one per
    // sink. Sleeps for five seconds at most, then goes on.
    for (int i = 0; i < 100 && readers() < sinks; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// The address is passed explicitly, so the command reaches this server whatever PULSE_SERVER says.
// A program that is missing, takes over five seconds, crashes or exits non-zero counts as failed
// and leaves a warning.
bool SoundServer::runPactl(const QStringList& arguments, QString* output) const {
    QProcess process;
    process.start("pactl", QStringList{"-s", address()} + arguments);
    const bool ok = process.waitForFinished(5000) && process.exitStatus() == QProcess::NormalExit &&
                    process.exitCode() == 0;
    if (!ok)
        qWarning("pactl %s: %s", qPrintable(arguments.join(' ')), process.readAllStandardError().constData());
    // Filled on failure too; pactlOutput() is what turns a failure into an empty string.
    if (output) *output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    return ok;
}

bool SoundServer::pactl(const QStringList& arguments) const {
    return runPactl(arguments, nullptr);
}

QString SoundServer::pactlOutput(const QStringList& arguments) const {
    QString output;
    return runPactl(arguments, &output) ? output : QString();
}

void SoundServer::kill() {
    running_ = false;
    // Makes a second call harmless, such as the destructor's after a test has killed the server.
    if (process_.state() == QProcess::NotRunning) return;
    // The pulse server goes at once; the session script then stops pipewire and wireplumber and ends.
    if (kind_ == Kind::pipewire) signalPipeWire("pipewire-pulse", SIGKILL);
    else process_.kill();
    // For PipeWire, process_ is the dbus-run-session wrapper. If the session does not end within
    // five seconds of losing its pulse server, the session and the wrapper are both killed.
    if (!process_.waitForFinished(5000) && kind_ == Kind::pipewire) {
        signalPipeWire("session", SIGKILL);
        process_.kill();
        process_.waitForFinished(5000);
    }
}

void SoundServer::signalPipeWire(const QString& program, int signal) const {
    QFile file(dir_.path() + "/" + program + ".pid");
    if (!file.open(QIODevice::ReadOnly)) return;
    const pid_t pid = file.readAll().trimmed().toInt();
    // An unreadable number parses as 0, and kill() with 0 would signal the test's own process
    // group, with -1 every process it may reach. The :: is needed because the member kill() hides
    // the system call.
    if (pid > 0) ::kill(pid, signal);
}

int SoundServer::load(const QString& module, const QStringList& arguments) {
    bool ok = false;
    // pactl prints the new module's index. Empty output does not parse and becomes -1; 0 is a
    // valid index, so callers test for less than zero.
    const int index = pactlOutput(QStringList{"load-module", module} + arguments).toInt(&ok);
    return ok ? index : -1;
}

// Builds the chain tone file, paplay, the sink `name`_air, its monitor, and the remapped source
// `name`.
int SoundServer::addMicrophone(const QString& name, int rate, const std::vector<double>& frequencies,
                               const QString& description) {
    const auto channels = static_cast<int>(frequencies.size());
    QStringList positions;
    // One frequency gives "mono", two give "aux0,aux1". Sink, source and player share this map,
    // and remix is off, so each sine stays in its own channel.
    for (int channel = 0; channel < channels; ++channel) positions << (channels == 1 ? "mono" : QString("aux%1").arg(channel));
    const QString map = positions.join(",");
    const QString sink = name + "_air";
    if (load("module-null-sink", {"sink_name=" + sink, QString("rate=%1").arg(rate), QString("channels=%1").arg(channels),
                                  "channel_map=" + map}) < 0)
        return -1;
    const int module = load("module-remap-source",
                            {"master=" + sink + ".monitor", "source_name=" + name, QString("channels=%1").arg(channels),
                             "channel_map=" + map, "master_channel_map=" + map, "remix=no",
                             "source_properties=device.description=" + (description.isEmpty() ? name : description)});
    const QString tone = dir_.path() + "/" + name + ".wav";
    // The tone lasts sixty seconds and is played through once.
    QStringList synth{"-n", "-r", QString::number(rate), "-c", QString::number(channels), "-b", "16", tone, "synth", "60"};
    for (const double frequency : frequencies) synth << "sine" << QString::number(frequency);
    // -6.02 dB halves the full-scale sine: 10^(-6.02/20) is about 0.5.
    synth << "gain" << "-6.02";
    // execute() blocks until sox is done, so paplay opens a finished file.
    if (QProcess::execute("sox", synth) != 0) ADD_FAILURE() << "sox could not make the tone";
    auto player = std::make_unique<QProcess>();
    player->start("paplay", {"-s", address(), "--device=" + sink, "--channel-map=" + map, "--latency-msec=20", tone});
    if (!player->waitForStarted(5000)) ADD_FAILURE() << "paplay did not start";
    players_.push_back(std::move(player));
    return module;
}

}  // namespace kiv::test
