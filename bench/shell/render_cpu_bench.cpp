// What drawing costs the whole `kiv` process on a screen without a graphics card: the real program on a
// private Xvfb (1600×1000), with a private PulseAudio server, driven by keys as a person drives it.
//
//   kiv_bench_render_cpu <kiv> [runs] [--chosen-only]
//
// For the renderer `kiv` chooses by itself, then with each forced (QT_QUICK_BACKEND=software,
// QSG_RHI_BACKEND=opengl, and that on Qt Quick's threaded render loop, as the program drew before it
// chose), `runs` times each (5 by default; --chosen-only: the program's choice alone), it reports over 10 s: the process's CPU
// (all threads, as /proc counts them) and the frames that reached its window, while the window is
// idle, while a take runs with the window visible, while the take runs with the window minimised
// (iconic and unmapped, as a window manager leaves it), and while the take's clip plays. Prints the medians, and the
// renderer the program logged it chose. Frames are counted from outside, as the X server's damage
// reports on the window, so that the program runs as a person runs it: a render loop's own frame log
// costs the process about a tenth of what it measures.
#include "platform/core/app_paths.h"
#include "platform/core/user_defaults.h"
#include "support/x_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <span>
#include <string_view>
#include <utility>
#include <unistd.h>
#include <vector>

namespace {

constexpr int measureMs = 10000;
constexpr std::uint8_t keyR = 27;      // "r" on Xvfb's keyboard map
constexpr std::uint8_t keySpace = 65;

// CPU seconds of a process so far, its ended threads included.
double cpuSeconds(qint64 pid) {
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray line = stat.readAll();
    // The fields after the command's closing parenthesis; utime and stime are the 12th and 13th.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return 0;
    return static_cast<double>(fields[11].toLongLong() + fields[12].toLongLong()) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A PulseAudio server of the run's own, with a null sink as the default output.
class PrivatePulse {
public:
    PrivatePulse() {
        qputenv("XDG_RUNTIME_DIR", runtime_.path().toUtf8());
        address_ = "unix:" + runtime_.path() + "/pulse/native";
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start("pulseaudio", {"--daemonize=no", "--exit-idle-time=-1", "--system=false", "-n",
                                      "--load=module-native-protocol-unix auth-anonymous=1",
                                      "--load=module-null-sink sink_name=kivbench rate=48000",
                                      "--load=module-sine-source source_name=kivmic rate=48000 frequency=440"});
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PULSE_SERVER", address_);
        for (int tries = 0; tries < 100; ++tries) {
            QProcess info;
            info.setProcessEnvironment(environment);
            info.start("pactl", {"info"});
            info.waitForFinished(2000);
            if (info.exitCode() == 0) break;
            QThread::msleep(100);
        }
    }
    ~PrivatePulse() {
        process_.terminate();
        process_.waitForFinished(5000);
    }
    PrivatePulse(const PrivatePulse&) = delete;
    PrivatePulse& operator=(const PrivatePulse&) = delete;

    const QString& address() const { return address_; }

private:
    QTemporaryDir runtime_;
    QString address_;
    QProcess process_;
};

// Minimises and restores the program's window as an ICCCM window manager does: WM_STATE set to Iconic
// and the window unmapped, then WM_STATE Normal and the window mapped again.
class WindowManagerStandIn {
public:
    WindowManagerStandIn() : connection_(xcb_connect(nullptr, nullptr)) {
        const char name[] = "WM_STATE";
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, sizeof name - 1, name), nullptr);
        if (reply) wmState_ = reply->atom;
        free(reply);
    }
    ~WindowManagerStandIn() { xcb_disconnect(connection_); }
    WindowManagerStandIn(const WindowManagerStandIn&) = delete;
    WindowManagerStandIn& operator=(const WindowManagerStandIn&) = delete;

    void minimise(std::uint32_t window) {
        setState(window, iconicState);
        sync(xcb_unmap_window_checked(connection_, window));
    }
    void restore(std::uint32_t window) {
        setState(window, normalState);
        sync(xcb_map_window_checked(connection_, window));
    }

private:
    static constexpr std::uint32_t normalState = 1;
    static constexpr std::uint32_t iconicState = 3;

    void setState(std::uint32_t window, std::uint32_t state) {
        const std::uint32_t value[] = {state, XCB_NONE};
        sync(xcb_change_property_checked(connection_, XCB_PROP_MODE_REPLACE, window, wmState_, wmState_, 32, 2, value));
    }
    void sync(xcb_void_cookie_t cookie) { free(xcb_request_check(connection_, cookie)); }

    xcb_connection_t* connection_;
    xcb_atom_t wmState_ = XCB_NONE;
};

// Counts the frames drawn into a window: the X server reports damage once the window's damage goes
// from none to some, and each report is answered by clearing it, so that each frame (its one or more
// images put in a burst) makes one report.
class FrameCounter {
public:
    FrameCounter() : connection_(xcb_connect(nullptr, nullptr)) {
        const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection_, &xcb_damage_id);
        if (!extension || !extension->present) return;
        eventBase_ = extension->first_event;
        free(xcb_damage_query_version_reply(connection_, xcb_damage_query_version(connection_, 1, 1), nullptr));
    }
    ~FrameCounter() { xcb_disconnect(connection_); }
    FrameCounter(const FrameCounter&) = delete;
    FrameCounter& operator=(const FrameCounter&) = delete;

    bool watch(std::uint32_t window) {
        if (!eventBase_) return false;
        damage_ = xcb_generate_id(connection_);
        xcb_void_cookie_t cookie =
            xcb_damage_create_checked(connection_, damage_, window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        xcb_generic_error_t* error = xcb_request_check(connection_, cookie);
        free(error);
        return error == nullptr;
    }
    // Takes the reports that came so far.
    void poll() {
        bool reported = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            if ((event->response_type & 0x7f) == eventBase_ + XCB_DAMAGE_NOTIFY) reported = true;
            free(event);
        }
        if (!reported) return;
        ++frames_;
        xcb_damage_subtract(connection_, damage_, XCB_NONE, XCB_NONE);
        xcb_flush(connection_);
    }
    int frames() const { return frames_; }

private:
    xcb_connection_t* connection_;
    std::uint8_t eventBase_ = 0;
    xcb_damage_damage_t damage_ = 0;
    int frames_ = 0;
};

struct Figures {
    double cpu = 0;  // share of one core
    int frames = 0;
};

// One run of the program with `environment`, reporting the four measured phases.
class ProgramRun {
public:
    ProgramRun(const QString& binary, const QProcessEnvironment& environment) {
        process_.setProcessEnvironment(environment);
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setReadChannel(QProcess::StandardError);
        process_.start(binary, {});
        process_.waitForStarted();
    }
    ~ProgramRun() {
        process_.terminate();
        if (!process_.waitForFinished(15000)) process_.kill();
        process_.waitForFinished(5000);
    }
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    bool running() const { return process_.state() == QProcess::Running; }
    const QString& renderer() const { return renderer_; }

    // From now on counts the frames drawn into `window`.
    bool countFrames(std::uint32_t window) { return frames_.watch(window); }

    // Reads the log and the frame reports for `ms`, a few milliseconds at a time.
    void pass(int ms) {
        QElapsedTimer span;
        span.start();
        while (span.elapsed() < ms && running()) {
            frames_.poll();
            if (!process_.waitForReadyRead(2)) continue;
            buffer_ += process_.readAllStandardError();
            for (qsizetype end = buffer_.indexOf('\n'); end >= 0; end = buffer_.indexOf('\n')) {
                const QByteArray line = buffer_.left(end);
                if (line.contains("Renderer:")) renderer_ = QString::fromUtf8(line.mid(line.indexOf("Renderer:")));
                buffer_.remove(0, end + 1);
            }
        }
        frames_.poll();
    }

    Figures measure() {
        const double cpu = cpuSeconds(process_.processId());
        const int frames = frames_.frames();
        pass(measureMs);
        return {(cpuSeconds(process_.processId()) - cpu) / (measureMs / 1000.0), frames_.frames() - frames};
    }

private:
    QProcess process_;
    QByteArray buffer_;
    FrameCounter frames_;
    QString renderer_;
};

std::uint32_t mainWindow(kiv::test::OtherXClient& x) {
    std::uint32_t found = 0;
    int largest = 0;
    for (const auto& window : x.shownWindows()) {
        const int area = window.frame.width() * window.frame.height();
        if (area > largest) {
            largest = area;
            found = window.id;
        }
    }
    return found;
}

const char* const phases[] = {"idle window", "take, window visible", "take, window minimised", "clip playing"};

std::map<QString, std::vector<Figures>> runOnce(const QString& binary, const QProcessEnvironment& environment) {
    std::map<QString, std::vector<Figures>> figures;
    ProgramRun kiv(binary, environment);
    kiv::test::OtherXClient x;
    WindowManagerStandIn manager;
    std::uint32_t window = 0;
    for (int tries = 0; tries < 300 && !window && kiv.running(); ++tries) {
        kiv.pass(100);
        window = mainWindow(x);
    }
    if (!window || !kiv.countFrames(window)) return figures;
    x.focus(window);
    kiv.pass(3000);
    figures[phases[0]].push_back(kiv.measure());
    x.type(keyR, {kiv::test::OtherXClient::controlL});
    kiv.pass(2000);
    figures[phases[1]].push_back(kiv.measure());
    manager.minimise(window);
    kiv.pass(1000);
    figures[phases[2]].push_back(kiv.measure());
    manager.restore(window);
    x.focus(window);
    kiv.pass(1000);
    x.type(keyR, {kiv::test::OtherXClient::controlL});
    // The take's analysis ends, the new clip is the chosen one; Space plays it.
    kiv.pass(8000);
    x.type(keySpace, {});
    kiv.pass(1000);
    figures[phases[3]].push_back(kiv.measure());
    std::printf("    renderer: %s\n", kiv.renderer().isEmpty() ? "(not logged)" : qPrintable(kiv.renderer()));
    std::fflush(stdout);
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: kiv_bench_render_cpu <kiv> [runs] [--chosen-only]\n");
        return 2;
    }
    const QString binary = QString::fromLocal8Bit(argv[1]);
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const bool chosenOnly = argc > 3 && std::string_view(argv[3]) == "--chosen-only";

    kiv::test::PrivateXServer xServer("1600x1000x24");
    if (!xServer.isRunning()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    PrivatePulse pulse;

    struct Renderer {
        const char* name;
        std::vector<std::pair<const char*, const char*>> variables;
    };
    // The last is what the program drew with by itself before it chose: OpenGL on Qt Quick's threaded loop.
    const Renderer renderers[] = {
        {"chosen by the program", {}},
        {"QT_QUICK_BACKEND=software", {{"QT_QUICK_BACKEND", "software"}}},
        {"QSG_RHI_BACKEND=opengl", {{"QSG_RHI_BACKEND", "opengl"}}},
        {"QSG_RHI_BACKEND=opengl QSG_RENDER_LOOP=threaded", {{"QSG_RHI_BACKEND", "opengl"}, {"QSG_RENDER_LOOP", "threaded"}}}};
    for (const Renderer& renderer : std::span(renderers).first(chosenOnly ? 1 : std::size(renderers))) {
        std::printf("%s\n", renderer.name);
        std::map<QString, std::vector<Figures>> all;
        for (int run = 0; run < runs; ++run) {
            QTemporaryDir home;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
                environment.insert(name, home.path() + "/" + name);
                qputenv(name, (home.path() + "/" + name).toUtf8());
            }
            kiv::UserDefaults(kiv::AppPaths::configFolder() + "/defaults.json").setBool("hasCompletedFirstRun", true);
            environment.remove("QT_QUICK_BACKEND");
            environment.remove("QSG_RHI_BACKEND");
            environment.remove("QSG_RENDER_LOOP");
            for (const auto& [name, value] : renderer.variables) environment.insert(name, value);
            environment.insert("DISPLAY", xServer.display());
            environment.insert("PULSE_SERVER", pulse.address());
            environment.insert("QT_QPA_PLATFORM", "xcb");
            environment.insert("KIV_MOCK", "1");
            for (auto& [phase, figures] : runOnce(binary, environment))
                all[phase].insert(all[phase].end(), figures.begin(), figures.end());
        }
        for (const char* phase : phases) {
            std::vector<double> cpu, fps;
            for (const Figures& figures : all[phase]) {
                cpu.push_back(figures.cpu * 100);
                fps.push_back(figures.frames / (measureMs / 1000.0));
            }
            std::printf("  %-24s %6.1f %% of one core, %5.1f frames a second (median of %zu)\n", phase, median(cpu),
                        median(fps), cpu.size());
        }
        std::fflush(stdout);
    }
    return 0;
}
