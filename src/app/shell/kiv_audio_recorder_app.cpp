/*
 * Wires the application together and runs its life from launch to quit. The constructor makes the
 * quit controller, menus and key filter, whose hooks look up the other objects when called rather
 * than when made. launch() then sets the appearance, starts the session if services are wanted,
 * and creates and opens the windows. Quit requests from the menus, keys, QML, session manager and
 * last closed window meet in the quit controller, which is given endSession() as a hook.
 */
#include "app/shell/kiv_audio_recorder_app.h"

#include "app/quit_controller.h"
#include "app/shell/app_windows.h"
#include "app/shell/application_menu.h"
#include "app/shell/window_key_filter.h"
#include "diagnostics/app_info.h"
#include "diagnostics/diagnostics_log.h"
#include "diagnostics/diagnostics_store.h"
#include "diagnostics/usage/usage_counts.h"
#include "platform/core/app_paths.h"
#include "platform/core/fatal_signal_handler.h"
#include "platform/core/log_category.h"
#include "platform/network_reachability.h"
#include "platform/usage_http_transport.h"
#include "views/uncut_font.h"
#include "views/views_engine.h"

#include <QApplication>
#include <QDateTime>
#include <QPalette>
#include <QQmlExtensionPlugin>
#include <QQuickWindow>
#include <QSessionManager>
#include <QStyleFactory>

// Refers to the statically linked QML plugin so that the linker keeps it. The macro has to stand
// outside any namespace.
Q_IMPORT_QML_PLUGIN(Kiv_ViewsPlugin)

namespace kiv {

namespace {

std::int32_t processId() { return static_cast<std::int32_t>(QCoreApplication::applicationPid()); }

// Notices an abnormal end of the previous run and marks this one as running.
void startSession(const DiagnosticsStore& store) {
    const AppInfo info = AppInfo::current();
    // An unset variable and an empty one both count as a normal run; any other value leaves the
    // signal handler out.
    if (qEnvironmentVariableIsEmpty("KIV_UNDER_TEST"))
        FatalSignalHandler::install(store.pendingFolder(), {info.version, info.build, info.system, info.model, info.arch});
    auto& log = DiagnosticsLog::shared();
    const auto now = QDateTime::currentDateTimeUtc();
    // The last write date is read before this run logs its launch line, which could otherwise pass
    // for the previous run's last sign of life. The check also comes before this run's own marker
    // is written.
    store.saveEndedSession(processId(), log.lastWriteDate(), log);
    store.prune(now);
    store.writeSessionMarker({info.version, info.build, info.system, processId(), now});
    log.log("[kiv] launched KIV " + info.version + " (" + info.build + ") on " + info.system, now);
}

// The menus, dialogs and tray follow the windows' dark appearance.
void setDarkAppearance(QApplication& application) {
    // Fusion draws with the palette's colours, while a native style may ignore them. The
    // application takes ownership of the style.
    application.setStyle(QStyleFactory::create("Fusion"));
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x1e));
    palette.setColor(QPalette::WindowText, QColor(0xf2, 0xf2, 0xf2));
    palette.setColor(QPalette::Base, QColor(0x16, 0x16, 0x16));
    palette.setColor(QPalette::AlternateBase, QColor(0x24, 0x24, 0x24));
    palette.setColor(QPalette::Text, QColor(0xf2, 0xf2, 0xf2));
    palette.setColor(QPalette::Button, QColor(0x2a, 0x2a, 0x2a));
    palette.setColor(QPalette::ButtonText, QColor(0xf2, 0xf2, 0xf2));
    palette.setColor(QPalette::Highlight, QColor(0x3a, 0x6e, 0xd8));
    palette.setColor(QPalette::HighlightedText, QColor(0xff, 0xff, 0xff));
    palette.setColor(QPalette::ToolTipBase, QColor(0x2a, 0x2a, 0x2a));
    palette.setColor(QPalette::ToolTipText, QColor(0xf2, 0xf2, 0xf2));
    // setColor() without a group fills the disabled group as well, so these greys must come after
    // the general colours or they would be overwritten.
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    QApplication::setPalette(palette);
}

}  // namespace

KIVAudioRecorderApp::KIVAudioRecorderApp(QApplication& application, Options options)
    : application_(application), options_(std::move(options)) {
    QApplication::setApplicationName(AppPaths::applicationName);
    QApplication::setOrganizationDomain("kiv.org");
    QApplication::setDesktopFileName(AppPaths::applicationIdentifier);
    // Closing the last window quits only through the quit controller, and only without a tray item.
    QApplication::setQuitOnLastWindowClosed(false);

    quit_ = new QuitController({[]() -> QuitModel* { return nullptr; }, [this] { endSession(); }, options_.quit}, Clock::system(), this);
    // The state hook uses keys_, which is still null here. That works because the hook runs when a
    // menu is built, after the constructor has finished.
    menu_ = new ApplicationMenu(
        {[this] { return keys_->commandState(); },
         [] { return WindowKeyFilter::editedTextField(qobject_cast<QQuickWindow*>(QGuiApplication::focusWindow())); },
         [this](AppCommands::Command command) {
             if (command == AppCommands::Command::quit) quit_->requestQuit();
         }},
        this);
    // The filter can see events before launch() has made the windows, so its window hooks test
    // windows_ first.
    keys_ = new WindowKeyFilter(
        {[this] { return windows_ ? windows_->mainWindow() : nullptr; },
         [this](QWindow* window) {
             return windows_ && (window == windows_->mainWindow() || window == windows_->window(AppWindows::firstRun));
         },
         [] { return KeyRouter::State{}; },
         [](KeyRouter::Action) {},
         [this] { return AppCommands::State{.firstRunActive = firstRunModel().isActive()}; },
         [this](AppCommands::Command command) {
             if (command == AppCommands::Command::quit) quit_->requestQuit();
         }},
        this);
    // Installed on the application, the filter sees events for the main thread's objects before
    // those objects do.
    application_.installEventFilter(keys_);

    // With quit_ as the context object, the connection ends when the controller is destroyed.
    connect(&application_, &QGuiApplication::commitDataRequest, quit_, [this](QSessionManager&) {
        quit_->requestQuit();
    });
    // Qt.quit() in QML just emits this signal; on a plain QQmlEngine it has no effect unless
    // something is connected.
    connect(&engine_, &QQmlEngine::quit, quit_, &QuitController::requestQuit);
    ViewsEngine::prepare(engine_);
}

// The application is borrowed and outlives this object, while the filter is a child of it, so the
// filter is taken off first.
KIVAudioRecorderApp::~KIVAudioRecorderApp() { application_.removeEventFilter(keys_); }

FirstRunModel& KIVAudioRecorderApp::firstRunModel() {
    // Made by whoever asks first, which may be the key filter before launch(). Later callers share
    // that model, so the windows and the key filter agree on whether the first run is active.
    if (!firstRun_) firstRun_ = FirstRunModel::create(options_.firstRun);
    return *firstRun_;
}

// windows() may be used only after this call, since windows_ is null until then.
void KIVAudioRecorderApp::launch() {
    willFinishLaunching();
    didFinishLaunching();
    windows_ = new AppWindows(engine_, firstRunModel(),
                              {[this](const QString& id) { return windowProperties(id); },
                               [this](const QString& id) { appeared(id); }},
                              this);
    // Without a tray item nothing is left to use once the last window is closed.
    connect(windows_, &AppWindows::lastWindowClosed, quit_, &QuitController::requestQuit);
    // Opening is a step of its own after windows_ is set, so the key filter can already recognise
    // the window when its first events arrive.
    windows_->open(AppWindows::main);
}

int KIVAudioRecorderApp::exec() {
    launch();
    return QApplication::exec();
}

void KIVAudioRecorderApp::willFinishLaunching() {
    setDarkAppearance(application_);
    // The fonts are registered before the windows load; a missing font is reported on the console
    // and launch goes on.
    UncutFont::registerFaces(AppPaths::resourcesFolder() + "/Fonts");
    if (!UncutFont::isAvailable()) consoleLine("Uncut Sans not registered; falling back to Helvetica Neue");
}

void KIVAudioRecorderApp::didFinishLaunching() {
    // Leaving here keeps sessionStarted_ false, so endSession() won't log a quit or remove a
    // marker for a session that was never begun.
    if (!options_.launchServices) return;
    startSession(DiagnosticsStore::makeDefault());
    sessionStarted_ = true;
    UsageCounts::makeShared(std::make_shared<UsageHttpTransport>(), std::make_shared<NetworkReachability>());
}

QVariantMap KIVAudioRecorderApp::windowProperties(const QString& id) {
    // Only the main window gets properties: it starts hidden during the first run, and receives
    // the menus as a plain QObject, through which QML can call openApplicationMenu().
    if (id != AppWindows::main) return {};
    return {{"hidden", firstRunModel().isActive()}, {"shell", QVariant::fromValue<QObject*>(menu_)}};
}

void KIVAudioRecorderApp::appeared(const QString&) {}

void KIVAudioRecorderApp::endSession() {
    // A removed marker is how the next launch knows this run ended normally.
    if (!sessionStarted_) return;
    DiagnosticsLog::shared().log("[kiv] quit", QDateTime::currentDateTimeUtc());
    DiagnosticsStore::makeDefault().removeSessionMarker(processId());
}

}  // namespace kiv
