// Launch and idle figures of the application, on the offscreen platform (or QT_QPA_PLATFORM's).
//
//   kiv_bench_launch [runs]
//
// Makes a library of 10,000 clips in a temporary home, then starts itself `runs` times as a fresh
// process that launches the application exactly as `kiv` does and reports, from the moment the parent
// started the process: the process and Qt start, the application object, the model (library loaded
// and repaired), the QML load of the main window and its first frame; after each, a bare Qt Quick window (one Window with a
// Rectangle) started the same way, its first frame the floor the launch is set against. A last run then leaves the window idle and counts,
// over 10 s each, the frames rendered and the wake-ups of all the process's threads (context
// switches): as launched, with another clip chosen, after a 3 s take, and after playing a clip.
//
//   kiv_bench_launch [runs] --launch-only
//
// The launches and bare windows alone, without the idle run.
//
//   kiv_bench_launch [runs] --binary <kiv>
//
// Also runs the real program `runs` times on the same library and times it from outside: the first
// frame is the scene graph's own frame log, resident memory and CPU time come from /proc. The last run
// is left idle for 10 s, as above.
#include "app/app_model.h"
#include "library/library_folders.h"
#include "library/library_store.h"
#include "maintenance/crash_reporter.h"
#include "platform/core/user_defaults.h"
#include "shell/app_windows.h"
#include "shell/kiv_audio_recorder_app.h"
#include "support/app_run_home.h"
#include "support/large_library.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <string_view>
#include <vector>

namespace {

using Steady = std::chrono::steady_clock;

constexpr int clipCount = 10000;
constexpr auto idleSeconds = 10;

// CPU time of the calling thread: under load a step's wall time also holds the time spent waiting for a core.
double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double msSince(std::int64_t startNs) {
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now().time_since_epoch()).count();
    return static_cast<double>(now - startNs) / 1e6;
}

// Context switches of every thread of a process so far: each is a wake-up or a preemption.
long long contextSwitches(const QString& pid = "self") {
    long long total = 0;
    const QString tasks = "/proc/" + pid + "/task";
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks + "/" + task + "/status");
        if (!status.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                total += line.split(':').last().trimmed().toLongLong();
        }
    }
    return total;
}

// Context switches of each thread of this process so far, by thread name and id.
std::map<QString, long long> threadSwitches() {
    std::map<QString, long long> threads;
    for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm("/proc/self/task/" + task + "/comm");
        QFile status("/proc/self/task/" + task + "/status");
        if (!comm.open(QIODevice::ReadOnly) || !status.open(QIODevice::ReadOnly)) continue;
        long long& count = threads[QString::fromUtf8(comm.readAll().trimmed()) + " " + task];
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                count += line.split(':').last().trimmed().toLongLong();
    }
    return threads;
}

// Wake-ups between two counts: of the threads alive at the second, those that started in between
// included. A thread that ended in between takes its count with it.
long long wokeBetween(const std::map<QString, long long>& before, const std::map<QString, long long>& after) {
    long long total = 0;
    for (const auto& [thread, count] : after) {
        const auto was = before.find(thread);
        total += count - (was == before.end() ? 0 : was->second);
    }
    return total;
}

// The thread that woke most between two counts, as "name (wake-ups)", for a busy idle's report.
QString busiestThread(const std::map<QString, long long>& before, const std::map<QString, long long>& after) {
    QString name;
    long long most = 0;
    for (const auto& [thread, count] : after) {
        const auto was = before.find(thread);
        const long long woke = count - (was == before.end() ? 0 : was->second);
        if (woke > most) {
            most = woke;
            name = thread;
        }
    }
    return name.section(' ', 0, -2).replace(' ', '_') + "(" + QString::number(most) + ")";
}

// Nanoseconds on a CPU of every live thread of a process so far.
long long cpuNanoseconds(const QString& pid) {
    long long total = 0;
    const QString tasks = "/proc/" + pid + "/task";
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(tasks + "/" + task + "/schedstat");
        if (schedstat.open(QIODevice::ReadOnly)) total += schedstat.readAll().split(' ').first().toLongLong();
    }
    return total;
}

long long residentKilobytes(const QString& pid) {
    QFile status("/proc/" + pid + "/status");
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

// A library as a person's would stand on disk: every clip with its master and peaks file (empty
// here: launch only looks for them), so that launch has nothing to repair.
void makeLibrary() {
    const std::vector<kiv::Recording> clips = kiv::bench::makeLibrary(clipCount);
    kiv::createLibraryFolders();
    for (const kiv::Recording& clip : clips) {
        QFile(kiv::recordingsFolder() + "/" + clip.masterFile).open(QIODevice::WriteOnly);
        QFile(kiv::peaksFolder() + "/" + clip.peaksFile.value_or(QString())).open(QIODevice::WriteOnly);
    }
    kiv::LibraryStore(kiv::libraryFileURL()).save(clips);
    kiv::UserDefaults::standard().setBool("hasCompletedFirstRun", true);
}

int child(int argc, char** argv, bool idle) {
    const std::int64_t startNs = qgetenv("KIV_BENCH_START_NS").toLongLong();
    QApplication application(argc, argv);
    const double qtStart = msSince(startNs);

    kiv::KIVAudioRecorderApp app(application, kiv::AppOptions{{}, [] {}, true});
    const double modelStart = msSince(startNs);
    const double modelCpuStart = threadCpuMs();
    app.firstRunModel();
    app.model();
    const double modelEnd = msSince(startNs);
    const double modelCpu = threadCpuMs() - modelCpuStart;

    double windowMade = 0;
    int frames = 0;
    bool measuring = false;
    std::map<QString, long long> threadsBefore;
    // Two seconds to settle, then the frames and wake-ups of the next ten, printed after `label`.
    std::function<void(const char*, std::function<void()>)> measureIdle = [&](const char* label,
                                                                              std::function<void()> then) {
        QTimer::singleShot(2000, [&, label, then] {
            frames = 0;
            measuring = true;
            threadsBefore = threadSwitches();
            QTimer::singleShot(idleSeconds * 1000, [&, label, then] {
                const auto threadsAfter = threadSwitches();
                std::printf("%s %d %lld %s\n", label, frames, wokeBetween(threadsBefore, threadsAfter),
                            qPrintable(busiestThread(threadsBefore, threadsAfter)));
                std::fflush(stdout);
                then();
            });
        });
    };
    app.launch();
    QObject::connect(&app.windows(), &kiv::AppWindows::windowMade, [&](const QString& id, QQuickWindow* window) {
        if (id != kiv::AppWindows::main) return;
        windowMade = msSince(startNs);
        QObject::connect(window, &QQuickWindow::frameSwapped, [&, window] {
            ++frames;
            if (frames != 1 || measuring) return;
            const double firstFrame = msSince(startNs);
            std::printf("launch %.1f %.1f %.1f %.1f %.1f %.1f\n", qtStart, modelStart - qtStart, modelEnd - modelStart,
                        windowMade - modelEnd, firstFrame - windowMade, modelCpu);
            std::fflush(stdout);
            if (!idle) {
                // Ended as a quit ends it, or the next launch would ask about an unexpected end.
                QTimer::singleShot(0, [&app] {
                    app.crashReporter().endSession();
                    QCoreApplication::exit(0);
                });
                return;
            }
            // Let the launch settle, count what the idle window does; then again with another clip chosen.
            measureIdle("idle", [&] {
                const auto& clips = app.model().recordings();
                if (!clips.isEmpty()) app.model().select(clips.back().id);
                measureIdle("idle-chosen", [&] {
                    // A three-second take, kept; idle again once its analysis has had time to end.
                    app.model().take().startRecording();
                    QTimer::singleShot(3000, [&] {
                        app.model().take().stopAndKeep();
                        QTimer::singleShot(8000, [&] {
                            measureIdle("idle-after-take", [&] {
                                // The take's clip played for two seconds and paused.
                                app.model().select(app.model().recordings().front().id);
                                app.model().playback().play();
                                QTimer::singleShot(2000, [&] {
                                    if (!app.model().playback().isPlaying())
                                        std::fprintf(stderr, "the take's clip did not play\n");
                                    app.model().playback().pause();
                                    measureIdle("idle-after-play", [&app] {
                                        app.crashReporter().endSession();
                                        QCoreApplication::exit(0);
                                    });
                                });
                            });
                        });
                    });
                });
            });
        });
    });
    return QApplication::exec();
}

// A bare Qt Quick window (one Window with a Rectangle), started the same way: the floor the launch is
// measured against.
int bareChild(int argc, char** argv) {
    const std::int64_t startNs = qgetenv("KIV_BENCH_START_NS").toLongLong();
    QApplication application(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData("import QtQuick\nWindow { width: 960; height: 640; visible: true; "
                    "Rectangle { anchors.fill: parent; color: \"#1e1e1e\" } }");
    auto* window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window) return 1;
    QObject::connect(window, &QQuickWindow::frameSwapped, [&] {
        std::printf("bare %.1f\n", msSince(startNs));
        std::fflush(stdout);
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    });
    return QApplication::exec();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The real program, timed from outside. Each frame the software scene graph renders is one line of its
// render loop's timing log; the first is the main window's first frame.
class BinaryRun {
public:
    explicit BinaryRun(const QString& binary) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_LOGGING_RULES", "qt.scenegraph.time.renderloop.debug=true");
        environment.insert("QT_MESSAGE_PATTERN", "%{category}: %{message}");
        process_.setProcessEnvironment(environment);
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setReadChannel(QProcess::StandardError);
        started_.start();
        process_.start(binary, {});
    }
    ~BinaryRun() {
        process_.terminate();
        if (!process_.waitForFinished(10000)) process_.kill();
        process_.waitForFinished(5000);
    }
    BinaryRun(const BinaryRun&) = delete;
    BinaryRun& operator=(const BinaryRun&) = delete;

    QString pid() const { return QString::number(process_.processId()); }

    // Milliseconds from the start to the first frame, or a negative number when none came.
    double waitForFirstFrame() {
        while (frames_ == 0 && started_.elapsed() < 60000 && process_.state() != QProcess::NotRunning)
            readFrames(100);
        return frames_ > 0 ? static_cast<double>(firstFrameNs_) / 1e6 : -1;
    }

    // Frames rendered over the next `ms` milliseconds.
    int framesOver(int ms) {
        const int before = frames_;
        QElapsedTimer span;
        span.start();
        while (span.elapsed() < ms && process_.state() != QProcess::NotRunning)
            readFrames(static_cast<int>(ms - span.elapsed()));
        return frames_ - before;
    }

private:
    void readFrames(int ms) {
        if (!process_.waitForReadyRead(std::max(ms, 1))) return;
        const qint64 now = started_.nsecsElapsed();
        buffer_ += process_.readAllStandardError();
        for (qsizetype end = buffer_.indexOf('\n'); end >= 0; end = buffer_.indexOf('\n')) {
            if (buffer_.left(end).startsWith("qt.scenegraph.time.renderloop:") && buffer_.left(end).contains("Frame")) {
                if (frames_++ == 0) firstFrameNs_ = now;
            }
            buffer_.remove(0, end + 1);
        }
    }

    QProcess process_;
    QElapsedTimer started_;
    QByteArray buffer_;
    int frames_ = 0;
    qint64 firstFrameNs_ = 0;
};

int runBinary(int runs, const QString& binary) {
    std::vector<double> launches;
    std::vector<double> resident;
    for (int run = 0; run < runs; ++run) {
        BinaryRun kiv(binary);
        const double firstFrame = kiv.waitForFirstFrame();
        if (firstFrame < 0) {
            std::printf("%s showed no frame\n", qPrintable(binary));
            return 1;
        }
        launches.push_back(firstFrame);
        kiv.framesOver(2000);  // let the launch settle
        resident.push_back(static_cast<double>(residentKilobytes(kiv.pid())) / 1024);
        if (run + 1 < runs) continue;
        const long long switches = contextSwitches(kiv.pid());
        const long long cpu = cpuNanoseconds(kiv.pid());
        const int frames = kiv.framesOver(idleSeconds * 1000);
        const double cpuShare = static_cast<double>(cpuNanoseconds(kiv.pid()) - cpu) / (idleSeconds * 1e9) * 100;
        const long long wakeUps = contextSwitches(kiv.pid()) - switches;
        std::printf("kiv idle over %d s: %d frames rendered, %lld wake-ups (%.1f a second), %.3f %% of one core\n",
                    idleSeconds, frames, wakeUps, static_cast<double>(wakeUps) / idleSeconds, cpuShare);
    }
    std::printf("kiv launch to its first frame, %d clips, process start included, median of %d runs: %.0f ms\n",
                clipCount, runs, median(launches));
    std::printf("kiv resident memory 2 s after launch, median: %.0f MB\n", median(resident));
    return 0;
}

int parent(int runs, const char* self, const QString& binary, bool launchOnly) {
    QTemporaryDir home;
    kiv::bench::prepareAppRun(home.path());
    makeLibrary();

    std::vector<double> total, qt, appObject, model, qml, frame, modelCpu, bare;
    // Each launch is followed by a bare window's, so both meet the same load.
    for (int run = 0; run < 2 * runs + (launchOnly ? 0 : 1); ++run) {
        const bool idle = run == 2 * runs;
        const bool bareRun = run % 2 == 1;
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now().time_since_epoch());
        qputenv("KIV_BENCH_START_NS", QByteArray::number(static_cast<qlonglong>(now.count())));
        process.start(self, {idle ? "--idle" : bareRun ? "--bare" : "--launch"});
        process.waitForFinished(120000);
        for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> words = line.split(' ');
            if (words.first() == "bare" && words.size() == 2) bare.push_back(words[1].toDouble());
            if (words.first() == "launch" && words.size() == 7 && !idle) {
                qt.push_back(words[1].toDouble());
                appObject.push_back(words[2].toDouble());
                model.push_back(words[3].toDouble());
                qml.push_back(words[4].toDouble());
                frame.push_back(words[5].toDouble());
                modelCpu.push_back(words[6].toDouble());
                total.push_back(qt.back() + appObject.back() + model.back() + qml.back() + frame.back());
            } else if (words.first().startsWith("idle") && words.size() == 4) {
                const char* state = words.first() == "idle"          ? ""
                                    : words.first() == "idle-chosen" ? " with another clip chosen"
                                    : words.first() == "idle-after-take" ? " after a take"
                                                                         : " after playing a clip";
                std::printf("idle window%s over %d s: %s frames rendered, %s wake-ups (%.1f a second; most: %s)\n",
                            state, idleSeconds, words[1].constData(), words[2].constData(),
                            words[2].toDouble() / idleSeconds, words[3].constData());
            }
        }
    }
    if (total.empty()) {
        std::printf("no launch figures\n");
        return 1;
    }
    std::printf("launch to the main window's first frame, %d clips, median of %zu runs: %.0f ms\n", clipCount,
                total.size(), median(total));
    std::printf("  process and Qt start %.0f ms, application object %.0f ms, model %.0f ms, QML load %.0f ms, "
                "first frame %.0f ms\n",
                median(qt), median(appObject), median(model), median(qml), median(frame));
    std::printf("  the main thread's CPU time in the model step: %.0f ms\n", median(modelCpu));
    if (!bare.empty())
        std::printf("a bare Qt Quick window's first frame, median of %zu runs in the same run: %.0f ms; the launch is %.2f times it\n",
                    bare.size(), median(bare), median(total) / median(bare));
    return binary.isEmpty() ? 0 : runBinary(runs, binary);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "--bare") return bareChild(argc, argv);
    if (argc > 1 && (std::string_view(argv[1]) == "--launch" || std::string_view(argv[1]) == "--idle"))
        return child(argc, argv, std::string_view(argv[1]) == "--idle");
    QCoreApplication application(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    QString binary;
    if (const qsizetype at = arguments.indexOf("--binary"); at >= 0 && at + 1 < arguments.size()) {
        binary = arguments[at + 1];
        arguments.remove(at, 2);
    }
    const bool launchOnly = arguments.removeAll("--launch-only") > 0;
    const int runs = arguments.isEmpty() ? 5 : std::max(1, arguments.first().toInt());
    return parent(runs, argv[0], binary, launchOnly);
}
