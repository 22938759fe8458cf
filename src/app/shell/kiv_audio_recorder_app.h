#pragma once

#include "app/first_run_model.h"

#include <QObject>
#include <QQmlEngine>

#include <memory>

class QApplication;

namespace kiv {

class AppWindows;
class ApplicationMenu;
class QuitController;
class WindowKeyFilter;

// What the application is given; tests hand in their own.
struct AppOptions {
    FirstRunServices firstRun;   // what the first-run model is given
    std::function<void()> quit;  // ends the event loop; QCoreApplication::quit when none
    bool launchServices = true;  // the session marker and the usage counts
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

    FirstRunModel& firstRunModel();
    AppWindows& windows() { return *windows_; }
    QuitController& quitController() { return *quit_; }
    ApplicationMenu& menu() { return *menu_; }
    QQmlEngine& engine() { return engine_; }

private:
    void willFinishLaunching();
    void didFinishLaunching();
    void appeared(const QString& id);
    QVariantMap windowProperties(const QString& id);
    void endSession();

    QApplication& application_;
    Options options_;
    QQmlEngine engine_;
    std::unique_ptr<FirstRunModel> firstRun_;
    AppWindows* windows_ = nullptr;
    ApplicationMenu* menu_ = nullptr;
    QuitController* quit_ = nullptr;
    WindowKeyFilter* keys_ = nullptr;
    bool sessionStarted_ = false;
};

}  // namespace kiv
