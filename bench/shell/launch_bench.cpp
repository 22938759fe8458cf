// Launch and idle figures of the application, on the offscreen platform.
//
//   kiv_bench_launch [runs]
//
// Makes a library of 10,000 clips in a temporary home, then starts itself `runs` times as a fresh
// process that launches the application exactly as `kiv` does and reports, from the moment the parent
// started the process: the process and Qt start, the model (library loaded and repaired), the QML
// load of the main window and its first frame. A last run then leaves the window idle and counts,
// over 10 s, the frames rendered and the wake-ups of all the process's threads (context switches).
#include "app/shell/app_windows.h"
#include "app/shell/kiv_audio_recorder_app.h"
#include "library/library_folders.h"
#include "library/library_store.h"
#include "platform/core/user_defaults.h"
#include "support/large_library.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string_view>
#include <vector>

namespace {

using Steady = std::chrono::steady_clock;

constexpr int clipCount = 10000;
constexpr auto idleSeconds = 10;

double msSince(std::int64_t startNs) {
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now().time_since_epoch()).count();
    return static_cast<double>(now - startNs) / 1e6;
}

// Context switches of every thread of this process so far: each is a wake-up or a preemption.
long long contextSwitches() {
    long long total = 0;
    for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status("/proc/self/task/" + task + "/status");
        if (!status.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                total += line.split(':').last().trimmed().toLongLong();
        }
    }
    return total;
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
    app.firstRunModel();
    app.model();
    const double modelEnd = msSince(startNs);

    double windowMade = 0;
    int frames = 0;
    bool measuring = false;
    long long switchesBefore = 0;
    app.launch();
    QObject::connect(&app.windows(), &kiv::AppWindows::windowMade, [&](const QString& id, QQuickWindow* window) {
        if (id != kiv::AppWindows::main) return;
        windowMade = msSince(startNs);
        QObject::connect(window, &QQuickWindow::frameSwapped, [&, window] {
            ++frames;
            if (frames != 1 || measuring) return;
            const double firstFrame = msSince(startNs);
            std::printf("launch %.1f %.1f %.1f %.1f\n", qtStart, modelEnd - modelStart, windowMade - modelEnd,
                        firstFrame - windowMade);
            std::fflush(stdout);
            if (!idle) {
                QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
                return;
            }
            // Let the launch settle, then count what the idle window does.
            QTimer::singleShot(2000, [&] {
                frames = 0;
                measuring = true;
                switchesBefore = contextSwitches();
                QTimer::singleShot(idleSeconds * 1000, [&] {
                    const long long switches = contextSwitches() - switchesBefore;
                    std::printf("idle %d %lld\n", frames, switches);
                    std::fflush(stdout);
                    QCoreApplication::exit(0);
                });
            });
        });
    });
    return QApplication::exec();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int parent(int runs, const char* self) {
    QTemporaryDir home;
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        qputenv(name, (home.path() + "/" + name).toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    qputenv("KIV_MOCK", "1");
    makeLibrary();

    std::vector<double> total, qt, model, qml, frame;
    for (int run = 0; run <= runs; ++run) {
        const bool idle = run == runs;
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now().time_since_epoch());
        qputenv("KIV_BENCH_START_NS", QByteArray::number(static_cast<qlonglong>(now.count())));
        process.start(self, {idle ? "--idle" : "--launch"});
        process.waitForFinished(120000);
        for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> words = line.split(' ');
            if (words.first() == "launch" && words.size() == 5 && !idle) {
                qt.push_back(words[1].toDouble());
                model.push_back(words[2].toDouble());
                qml.push_back(words[3].toDouble());
                frame.push_back(words[4].toDouble());
                total.push_back(qt.back() + model.back() + qml.back() + frame.back());
            } else if (words.first() == "idle" && words.size() == 3) {
                std::printf("idle window over %d s: %s frames rendered, %s wake-ups (%.1f a second)\n", idleSeconds,
                            words[1].constData(), words[2].constData(), words[2].toDouble() / idleSeconds);
            }
        }
    }
    if (total.empty()) {
        std::printf("no launch figures\n");
        return 1;
    }
    std::printf("launch to the main window's first frame, %d clips, median of %zu runs: %.0f ms\n", clipCount,
                total.size(), median(total));
    std::printf("  process and Qt start %.0f ms, model %.0f ms, QML load %.0f ms, first frame %.0f ms\n", median(qt),
                median(model), median(qml), median(frame));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && (std::string_view(argv[1]) == "--launch" || std::string_view(argv[1]) == "--idle"))
        return child(argc, argv, std::string_view(argv[1]) == "--idle");
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QCoreApplication application(argc, argv);
    return parent(runs, argv[0]);
}
