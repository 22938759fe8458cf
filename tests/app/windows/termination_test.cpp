#include "app/first_run_model.h"
#include "library/library_store.h"
#include "platform/core/user_defaults.h"
#include "support/sound_server.h"
#include "support/temp_home.h"
#include "support/x_server.h"
#include "support/wait_until.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <optional>
#include <vector>

namespace kiv {
namespace {

using namespace std::chrono_literals;

// Key codes that type these keys on the X server's default (US) layout.
constexpr std::uint8_t keyR = 27;
constexpr std::uint8_t keyDown = 116;
constexpr std::uint8_t keyBackspace = 22;

// Folders of the test's own, as the program finds them: it may be started in them more than once.
class ProgramHome {
public:
    ProgramHome() {
        for (const char* name : {"data", "config", "cache"}) QDir().mkpath(home.file(name));
    }
    QString file(const QString& name) const { return home.file(name); }
    QString data() const { return home.file("data/KIV Audio Recorder"); }
    QString diagnostics() const { return data() + "/Diagnostics"; }
    // Marks the first run as done, so the program opens its main window.
    void skipFirstRun() const {
        QDir().mkpath(file("config/KIV Audio Recorder"));
        UserDefaults(file("config/KIV Audio Recorder/defaults.json")).setBool(FirstRunModel::completedKey, true);
    }
    std::vector<Recording> library() const { return LibraryStore(data() + "/library.json").load(); }

private:
    test::ScratchDir home;
};

// The real program. Under xvfb-run unless the test gives it a display (and a sound server) of its own.
class RunningProgram {
public:
    struct Desktop {
        QString display;
        QString soundServer;
    };

    explicit RunningProgram(const ProgramHome& home, const std::optional<Desktop>& desktop = std::nullopt) : home(home) {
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
        if (desktop) {
            environment.insert("DISPLAY", desktop->display);
            environment.insert("PULSE_SERVER", desktop->soundServer);
        }
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (desktop) process.start(KIV_PROGRAM, {});
        else process.start("xvfb-run", {"-a", KIV_PROGRAM});
    }
    ~RunningProgram() {
        if (process.state() != QProcess::NotRunning) {
            if (pid > 0) ::kill(pid, SIGKILL);
            process.kill();
            process.waitForFinished(10000);
        }
    }

    QStringList markers() const { return QDir(home.diagnostics()).entryList({"session-*.json"}, QDir::Files); }
    QString log() const {
        QFile file(home.diagnostics() + "/kiv.log");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // The program's own process, known from its session marker once it has started.
    bool started() {
        const QStringList found = markers();
        if (found.size() != 1) return false;
        pid = QString(found[0]).remove("session-").remove(".json").toInt();
        return pid > 0;
    }
    bool waitForStart() {
        return test::waitUntil([&] { return started(); }, 60000ms) &&
               test::waitUntil([&] { return log().contains("[kiv] started: KIV "); }, 10000ms);
    }
    // Ends it as the desktop's logout does; true when it then quit the normal way.
    bool terminate() {
        if (::kill(pid, SIGTERM) != 0 || !process.waitForFinished(60000)) return false;
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }
    bool quitNormally() const {
        const QString text = log();
        return text.contains("[kiv] ended by SIGTERM\n") && text.endsWith(" [kiv] quit\n");
    }

    const ProgramHome& home;
    QProcess process;
    pid_t pid = 0;
};

// The desktop's logout ends the program with SIGTERM: it quits the normal way and leaves no unfinished session.
TEST(Termination, SigtermQuitsNormally) {
    if (QStandardPaths::findExecutable("xvfb-run").isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
    const ProgramHome home;
    RunningProgram program(home);
    ASSERT_TRUE(program.waitForStart()) << program.log().toStdString();

    EXPECT_TRUE(program.terminate());
    EXPECT_TRUE(program.markers().isEmpty());
    EXPECT_TRUE(program.quitNormally()) << program.log().toStdString();
}

// Another program's tone, playing until the test ends.
class TonePlayer {
public:
    explicit TonePlayer(const QString& soundServer) {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PULSE_SERVER", soundServer);
        process.setProcessEnvironment(environment);
        process.start(KIV_TONE_PLAYER, {"Tone", "org.example.Tone", "440", "0.25"});
    }
    ~TonePlayer() {
        process.closeWriteChannel();
        if (!process.waitForFinished(5000)) process.kill();
        process.waitForFinished(1000);
    }
    bool playing() { return process.waitForReadyRead(15000); }

private:
    QProcess process;
};

// A logout in the middle of a take keeps the take, and one right after an edit keeps the edit.
TEST(Termination, SigtermKeepsTheTakeAndTheLatestEdit) {
    test::SoundServer sound({.keepSinksAwake = true});
    test::PrivateXServer x;
    if (!x.isRunning()) GTEST_SKIP() << "Xvfb is not installed";
    test::OtherXClient keyboard;
    ASSERT_TRUE(keyboard.isConnected());
    const RunningProgram::Desktop desktop{x.display(), sound.address()};
    ProgramHome home;
    home.skipFirstRun();
    TonePlayer tone(sound.address());
    ASSERT_TRUE(tone.playing());

    {
        RunningProgram program(home, desktop);
        ASSERT_TRUE(program.waitForStart()) << program.log().toStdString();
        // The record shortcut works from any program once the window has taken it: press until it has.
        const bool asked = test::waitUntil([&] {
            keyboard.type(keyR, {test::OtherXClient::controlL, test::OtherXClient::altL});
            return test::waitUntil([&] { return program.log().contains("[recorder] start requested"); }, 3000ms);
        }, 60000ms);
        ASSERT_TRUE(asked) << program.log().toStdString();
        ASSERT_TRUE(test::waitUntil([&] {
            const QFileInfoList takes = QDir(home.data() + "/Recordings").entryInfoList({"*.caf"}, QDir::Files);
            return takes.size() == 1 && takes[0].size() > 200'000;
        }, 30000ms)) << program.log().toStdString();

        EXPECT_TRUE(program.terminate());
        EXPECT_TRUE(program.quitNormally()) << program.log().toStdString();
        EXPECT_TRUE(program.markers().isEmpty());
    }
    const std::vector<Recording> kept = home.library();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_GT(kept[0].duration, 0.5);
    const QString master = home.data() + "/Recordings/" + kept[0].masterFile;
    ASSERT_TRUE(QFileInfo::exists(master));

    {
        RunningProgram program(home, desktop);
        ASSERT_TRUE(program.waitForStart()) << program.log().toStdString();
        // Select the clip and delete it; the logout comes as soon as its files have moved, before the
        // library's save would otherwise have been written.
        const bool deleted = test::waitUntil([&] {
            keyboard.type(keyDown, {});
            keyboard.type(keyBackspace, {});
            return test::waitUntil([&] { return !QFileInfo::exists(master); }, 2000ms);
        }, 60000ms);
        ASSERT_TRUE(deleted) << program.log().toStdString();
        EXPECT_TRUE(program.terminate());
        EXPECT_TRUE(program.quitNormally()) << program.log().toStdString();
    }
    EXPECT_TRUE(home.library().empty());
}

}  // namespace
}  // namespace kiv
