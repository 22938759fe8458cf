// A timed run of the whole application (the same application object `kiv` makes, with its main window
// on the software renderer, offscreen unless QT_QPA_PLATFORM names another platform): another program
// plays music, the application records it for 180 s (or argv[1] seconds) and the take is stopped and
// kept. Reports, from the stop:
// - the clip in the model's list (the engine's own figure) and the first frame drawn after it (the
//   clip shown in the list and the player);
// - the analysis landing with a key and a tempo in the model, and the first frame drawn after it;
// the CPU time the whole process spent from the stop to the analysis landing (on a busy machine the
// wall time grows with the wait for a core, this does not); and, over the take from its tenth second
// to the stop, the whole process's CPU time and the frames drawn. Needs a sound server (PULSE_SERVER)
// and paplay.
#include "analysis/synthetic_take.h"
#include "app/app_model.h"
#include "maintenance/crash_reporter.h"
#include "platform/core/user_defaults.h"
#include "shell/app_windows.h"
#include "shell/kiv_audio_recorder_app.h"
#include "support/app_run_home.h"
#include "support/run_timing.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

constexpr int rate = 48000;
constexpr double cpuFrom = 10;  // seconds into the take

using kiv::bench::processSeconds;

// C, F, G and A minor, a bar each at 120 beats a minute, over a drum on every beat.
QString writeMusic(const QString& folder, double seconds) {
    kiv::bench::SyntheticMusic music;
    music.bars = {{261.63, 329.63, 392.00}, {349.23, 440.00, 523.25}, {392.00, 493.88, 587.33}, {220.00, 261.63, 329.63}};
    const std::vector<float> samples = kiv::bench::render(music, seconds, rate);
    const QString path = folder + "/music.wav";
    SF_INFO info{};
    info.channels = 1;
    info.samplerate = rate;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
    return path;
}

// A moment after the stop, and the first frame whose synchronisation began after it.
struct Milestone {
    std::optional<qint64> reached;
    std::optional<qint64> shown;
};

}  // namespace

int main(int argc, char** argv) {
    const double takeSeconds = argc > 1 ? std::atof(argv[1]) : 180;
    QTemporaryDir home;
    kiv::bench::prepareAppRun(home.path());
    kiv::UserDefaults::standard().setBool("hasCompletedFirstRun", true);

    // Started apart from this process, so the capture takes it for another program.
    const QString music = writeMusic(home.path(), takeSeconds + 30);
    qint64 player = 0;
    if (!QProcess::startDetached("paplay", {music}, {}, &player)) {
        std::fprintf(stderr, "paplay did not start\n");
        return 1;
    }

    QApplication application(argc, argv);
    kiv::KIVAudioRecorderApp app(application, kiv::AppOptions{{}, [] {}, true});
    kiv::AppModel& model = app.model();
    QElapsedTimer clock;
    clock.start();

    int frames = 0;
    qint64 syncStarted = 0;
    std::optional<qint64> stoppedAt;
    Milestone inList, analysed;
    double cpuStart = 0, cpuEnd = 0, cpuAnalysed = 0;
    int framesStart = 0, framesEnd = 0;
    bool keyAndTempo = false;

    const auto finish = [&] {
        app.crashReporter().endSession();
        QCoreApplication::exit(0);
    };
    QObject::connect(&model, &kiv::AppModel::recordingsChanged, [&] {
        if (!stoppedAt || model.recordings().isEmpty()) return;
        const kiv::Recording& clip = model.recordings().front();
        if (!inList.reached) inList.reached = clock.nsecsElapsed();
        if (!analysed.reached && clip.analyzed) {
            analysed.reached = clock.nsecsElapsed();
            cpuAnalysed = processSeconds();
            keyAndTempo = clip.key.has_value() && clip.bpm.has_value();
        }
    });
    app.launch();
    QObject::connect(&app.windows(), &kiv::AppWindows::windowMade, [&](const QString& id, QQuickWindow* made) {
        if (id != kiv::AppWindows::main) return;
        QObject::connect(made, &QQuickWindow::beforeSynchronizing, made, [&] { syncStarted = clock.nsecsElapsed(); },
                         Qt::DirectConnection);
        QObject::connect(made, &QQuickWindow::frameSwapped, made, [&] {
            ++frames;
            for (Milestone* milestone : {&inList, &analysed}) {
                if (milestone->reached && !milestone->shown && syncStarted >= *milestone->reached)
                    milestone->shown = clock.nsecsElapsed();
            }
            if (analysed.shown && inList.shown) QTimer::singleShot(0, finish);
        }, Qt::DirectConnection);
    });

    // The take starts once the window has settled; the stop comes `takeSeconds` after its first audio.
    QTimer::singleShot(3000, [&] {
        model.take().startRecording();
        auto* started = new QTimer(&application);
        started->start(5);
        QObject::connect(started, &QTimer::timeout, [&, started] {
            if (!model.take().current() || !model.take().current()->audioStarted) return;
            started->deleteLater();
            QTimer::singleShot(static_cast<int>(cpuFrom * 1000), Qt::PreciseTimer, [&] {
                cpuStart = processSeconds();
                framesStart = frames;
            });
            QTimer::singleShot(static_cast<int>(takeSeconds * 1000), Qt::PreciseTimer, [&] {
                cpuEnd = processSeconds();
                framesEnd = frames;
                stoppedAt = clock.nsecsElapsed();
                model.take().stopAndKeep();
            });
        });
    });
    QTimer::singleShot(static_cast<int>((takeSeconds + 90) * 1000), [&] {
        std::fprintf(stderr, "no clip shown with its analysis within 90 s of the stop\n");
        finish();
    });
    const int result = QApplication::exec();
    ::kill(static_cast<pid_t>(player), SIGTERM);

    if (!stoppedAt || !inList.shown || !analysed.shown) return 1;
    const auto ms = [&](qint64 at) { return static_cast<double>(at - *stoppedAt) / 1e6; };
    const double span = takeSeconds - cpuFrom;
    std::printf("platform %s, a take of %.0f s of music\n", qPrintable(QGuiApplication::platformName()), takeSeconds);
    std::printf("stop to the clip in the model's list %.1f ms, to the first frame showing it %.1f ms\n",
                ms(*inList.reached), ms(*inList.shown));
    std::printf("stop to the analysis in the model %.0f ms (%s), to the first frame showing it %.0f ms;\n"
                "  CPU time of the whole process from the stop to the analysis: %.2f s\n",
                ms(*analysed.reached), keyAndTempo ? "key and tempo found" : "no key or tempo found", ms(*analysed.shown),
                cpuAnalysed - cpuEnd);
    std::printf("during the take: %.2f %% of one core for the whole process, %.1f frames a second\n",
                (cpuEnd - cpuStart) / span * 100, (framesEnd - framesStart) / span);
    return result;
}
