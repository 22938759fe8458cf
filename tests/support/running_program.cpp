/*
 * Runs the real program as a child process in a home folder of its own and follows it through the
 * files it writes. The constructor notes what earlier runs left there and then starts the program;
 * waitForStart must come next, since it finds the process id that terminate and kill signal.
 * Afterwards the log and the library on disk show how the run went.
 */
#include "support/build_paths.h"
#include "support/running_program.h"

#include "app/first_run_model.h"
#include "library/library_store.h"
#include "platform/core/user_defaults.h"
#include "support/wait_until.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

#include <chrono>
#include <csignal>

namespace kiv::test {

using namespace std::chrono_literals;

ProgramHome::ProgramHome() {
    for (const char* name : {"data", "config", "cache"}) QDir().mkpath(home.file(name));
}

void ProgramHome::skipFirstRun() const {
    QDir().mkpath(file("config/KIV Audio Recorder"));
    UserDefaults(file("config/KIV Audio Recorder/defaults.json")).setBool(FirstRunModel::completedKey, true);
}

// Loads through a new store, so it sees what is on disk.
std::vector<Recording> ProgramHome::library() const { return LibraryStore(data() + "/library.json").load(); }

RunningProgram::RunningProgram(const ProgramHome& home, const std::optional<Desktop>& desktop, const QString& consoleFile)
    : home(home) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child would otherwise inherit the test program's own settings, such as the offscreen
    // platform.
    environment.remove("KIV_UNDER_TEST");
    environment.remove("QT_QPA_PLATFORM");
    // On a real display libxkbcommon-x11 reads past a string's end where strict string checks look, and
    // the display's GL driver, unloaded at exit, leaves allocations the leak check can't name: neither is ours.
    environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + ":strict_string_checks=0:detect_leaks=0");
    environment.insert("XDG_DATA_HOME", home.file("data"));
    environment.insert("XDG_CONFIG_HOME", home.file("config"));
    environment.insert("XDG_CACHE_HOME", home.file("cache"));
    if (desktop) {
        environment.insert("DISPLAY", desktop->display);
        environment.insert("PULSE_SERVER", desktop->soundServer);
    }
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (!consoleFile.isEmpty()) {
        // Forwarded errors would go past the file, so the channels are separated first. Appending
        // keeps the output of earlier runs.
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.setStandardErrorFile(consoleFile, QIODevice::Append);
    }
    // A marker and log lines left by an earlier run in the same home are not this one's.
    markersBefore = markers();
    startsBefore = log().count("[kiv] started: KIV ");
    // Without a desktop, xvfb-run provides a display, and `process` is then that wrapper, not the
    // program.
    if (desktop) process.start(kiv::test::buildPath(KIV_PROGRAM), {});
    else process.start("xvfb-run", {"-a", kiv::test::buildPath(KIV_PROGRAM)});
}

RunningProgram::~RunningProgram() {
    if (process.state() == QProcess::NotRunning) return;
    // Both are killed because `pid` is the program itself, while `process` may be the wrapper
    // around it.
    if (pid > 0) ::kill(pid, SIGKILL);
    process.kill();
    process.waitForFinished(10000);
}

QStringList RunningProgram::markers() const {
    return QDir(home.diagnostics()).entryList({"session-*.json"}, QDir::Files);
}

QString RunningProgram::log() const {
    QFile file(home.diagnostics() + "/kiv.log");
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool RunningProgram::waitForStart() {
    return waitUntil([&] {
               for (const QString& marker : markers()) {
                   if (!markersBefore.contains(marker)) {
                       // "session-4242.json" gives 4242. A name without a number gives 0, and the
                       // wait goes on.
                       pid = QString(marker).remove("session-").remove(".json").toInt();
                       return pid > 0;
                   }
               }
               return false;
           }, 60000ms) &&
           waitUntil([&] { return log().count("[kiv] started: KIV ") > startsBefore; }, 10000ms);
}

bool RunningProgram::terminate() {
    if (::kill(pid, SIGTERM) != 0) return false;
    return waitForExit();
}

bool RunningProgram::kill() {
    // Only the end is awaited, as a killed program has no normal exit to check.
    if (::kill(pid, SIGKILL) != 0 || !process.waitForFinished(60000)) return false;
    return true;
}

bool RunningProgram::waitForExit() {
    if (!process.waitForFinished(60000)) return false;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool RunningProgram::quitNormally() const {
    const QString text = log();
    // The quit line must be the very last, so anything logged after it makes this false.
    return text.contains("[kiv] ended by SIGTERM\n") && text.endsWith(" [kiv] quit\n");
}

}  // namespace kiv::test
