#include "support/temp_home.h"
#include "support/wait_until.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>

namespace kiv {
namespace {

using namespace std::chrono_literals;

// The real program, on a display of its own, with folders of the test's own.
class RunningProgram {
public:
    RunningProgram() {
        for (const char* name : {"data", "config", "cache"}) QDir().mkpath(home.file(name));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("KIV_UNDER_TEST");
        environment.remove("QT_QPA_PLATFORM");
        // On a real display libxkbcommon-x11 reads past a string's end where strict string checks look, and
        // the display's GL driver, unloaded at exit, leaves allocations the leak check can't name: neither is ours.
        environment.insert("ASAN_OPTIONS",
                           environment.value("ASAN_OPTIONS") + ":strict_string_checks=0:detect_leaks=0");
        environment.insert("XDG_DATA_HOME", home.file("data"));
        environment.insert("XDG_CONFIG_HOME", home.file("config"));
        environment.insert("XDG_CACHE_HOME", home.file("cache"));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start("xvfb-run", {"-a", KIV_PROGRAM});
    }
    ~RunningProgram() {
        if (process.state() != QProcess::NotRunning) {
            if (pid > 0) ::kill(pid, SIGKILL);
            process.kill();
            process.waitForFinished(10000);
        }
    }

    QString diagnostics() const { return home.file("data/KIV Audio Recorder/Diagnostics"); }
    QStringList markers() const { return QDir(diagnostics()).entryList({"session-*.json"}, QDir::Files); }
    QString log() const {
        QFile file(diagnostics() + "/kiv.log");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // The program's own process, known from its session marker once it has started.
    bool started() {
        const QStringList found = markers();
        if (found.size() != 1) return false;
        pid = QString(found[0]).remove("session-").remove(".json").toInt();
        return pid > 0;
    }

    test::ScratchDir home;
    QProcess process;
    pid_t pid = 0;
};

// The desktop's logout ends the program with SIGTERM: it quits the normal way and leaves no unfinished session.
TEST(Termination, SigtermQuitsNormally) {
    if (QStandardPaths::findExecutable("xvfb-run").isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
    RunningProgram program;
    ASSERT_TRUE(test::waitUntil([&] { return program.started(); }, 60000ms)) << program.log().toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return program.log().contains("[kiv] started: KIV "); }, 10000ms));

    ASSERT_EQ(::kill(program.pid, SIGTERM), 0);
    ASSERT_TRUE(program.process.waitForFinished(60000));
    EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.process.exitCode(), 0);
    EXPECT_TRUE(program.markers().isEmpty());
    const QString log = program.log();
    EXPECT_TRUE(log.contains(QRegularExpression("\\[kiv\\] ended by SIGTERM\n[^\n]* \\[kiv\\] quit\n$"))) << log.toStdString();
}

}  // namespace
}  // namespace kiv
