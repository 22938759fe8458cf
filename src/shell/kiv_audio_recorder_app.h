#pragma once

#include "app/app_commands.h"
#include "app/first_run_model.h"
#include "app/launch_library.h"
#include "app/pasteboard.h"
#include "diagnostics/usage/usage_how.h"
#include "maintenance/crash_reporter.h"
#include "maintenance/relauncher.h"
#include "maintenance/update_driver.h"
#include "maintenance/update_setup.h"
#include "views/windows/render_backend.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QQmlEngine>

#include <memory>

class QApplication;
class QQmlComponent;

namespace kiv {

class AlertPresenter;
class AppModel;
class AppWindows;
class ApplicationMenu;
class GlobalShortcut;
class HotKeyService;
class MenuBarController;
class ModelQuit;
class QuitController;
class QuitModel;
class UpdateWindow;
class WindowKeyFilter;

// Starting and stopping a take from the tray item and the global shortcut.
struct TakeHooks {
    std::function<void(UsageHow)> startRecording;
    std::function<void()> stopAndKeep;
};

// What the application is given; tests hand in their own.
struct AppOptions {
    FirstRunServices firstRun;          // what the first-run model is given
    std::function<void()> quit;         // ends the event loop; QCoreApplication::quit when none
    bool launchServices = true;         // the crash reporter (session marker, SIGTERM) and the usage counts
    AlertPresenter* alerts = nullptr;   // the model's alerts; the alert panel when none
    Clock* clock = nullptr;             // the model's clock; the system clock when none
    TakeHooks takeHooks{};              // the model's take operations when none
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Where updates come from; the build's settings unless a test names its own.
    UpdateSetup::Configuration updates = UpdateSetup::Configuration::compiledIn();
};

// The application: its two windows, the first-run model, the services started at launch, the
// menus, the window keys and the one way out. `main` only makes it and runs it.
class KIVAudioRecorderApp final : public QObject {
    Q_OBJECT

public:
    using Options = AppOptions;

    explicit KIVAudioRecorderApp(QApplication& application, Options options = {});
    ~KIVAudioRecorderApp() override;

    // Sets the appearance, starts the services and opens the main window.
    void launch();
    // Launches and runs the event loop until the application quits; returns the exit status.
    int exec();

    // Made on first use, as the main window's content or the menus first need them.
    FirstRunModel& firstRunModel();
    AppModel& model();
    AppWindows& windows() { return *windows_; }
    QuitController& quitController() { return *quit_; }
    CrashReporter& crashReporter() { return *reporter_; }
    // None unless the build names a feed and a key and the run is not under test.
    Updater* updater() { return updater_.get(); }
    UpdateDriver& updateDriver() { return *updateDriver_; }
    UpdateWindow& updateWindow() { return *updateWindow_; }
    ApplicationMenu& menu() { return *menu_; }
    GlobalShortcut& globalShortcut() { return *shortcut_; }
    MenuBarController& menuBar() { return *menuBar_; }
    QQmlEngine& engine() { return engine_; }

private:
    // Starts reading library.json on the pool, unless the model is made or the read is under way.
    void startLibraryRead();
    // Registers the application's fonts and reads the main window's QML, once.
    void prepareWindows();
    void willFinishLaunching();
    void didFinishLaunching();
    void appeared(const QString& id);
    QVariantMap windowProperties(const QString& id);
    void endSession();
    void startUpdater();
    CrashReporter::Hooks reporterHooks();
    AlertPresenter& alerts();
    QuitModel* quitModel();
    void runCommand(AppCommands::Command command);
    void makeMenuBar(Clock& clock);
    void showMainWindow();

    QApplication& application_;
    Options options_;
    RenderBackend renderBackend_;
    QQmlEngine engine_;
    std::unique_ptr<AlertPresenter> ownAlerts_;
    std::unique_ptr<ClipboardPasteboard> pasteboard_;
    std::unique_ptr<FirstRunModel> firstRun_;
    std::unique_ptr<AppModel> model_;
    QFuture<LaunchLibrary> libraryRead_;
    bool windowsPrepared_ = false;
    std::unique_ptr<ModelQuit> modelQuit_;
    // The model as the windows handed it over: none until a window's content has come on screen.
    QPointer<AppModel> delegateModel_;
    // After the models: the windows go before the models they show.
    std::unique_ptr<AppWindows> windows_;
    // The main window's QML, read while the library is read; kept until the window is made from it.
    std::unique_ptr<QQmlComponent> mainWindowRead_;
    // In this order: the tray goes before the shortcut, the shortcut before the hot key it holds.
    std::unique_ptr<HotKeyService> hotKeys_;
    std::unique_ptr<GlobalShortcut> shortcut_;
    std::unique_ptr<MenuBarController> menuBar_;
    ApplicationMenu* menu_ = nullptr;
    QuitController* quit_ = nullptr;
    WindowKeyFilter* keys_ = nullptr;
    CrashReporter* reporter_ = nullptr;
    UpdateDriver* updateDriver_ = nullptr;
    // Goes before the engine that made its window.
    std::unique_ptr<UpdateWindow> updateWindow_;
    // The updated program relaunches through the normal quit.
    ProcessRelauncher relauncher_;
    // Goes before the driver and the relauncher it was given.
    std::unique_ptr<Updater> updater_;
};

}  // namespace kiv
