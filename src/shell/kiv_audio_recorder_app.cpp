/*
 * Builds the application around one QML engine and takes it from launch to quit. The constructor
 * makes the quit controller, key filter, menus and tray controller, joined by callbacks that look
 * the model up when called, because it is made later. launch() starts the library read, prepares
 * appearance, fonts and QML meanwhile, starts the services, makes both models and opens the main
 * window. When a window appears, delegateModel_ is set, which opens the model to the quit path and
 * the crash reporter. Quit requests from commands, tray, session and relauncher meet in the quit
 * controller.
 */
#include "shell/kiv_audio_recorder_app.h"

#include "app/app_model.h"
#include "app/global_shortcut.h"
#include "app/model_commands.h"
#include "app/model_quit.h"
#include "app/qml_registration.h"
#include "app/quit_controller.h"
#include "diagnostics/app_info.h"
#include "diagnostics/diagnostics_log.h"
#include "diagnostics/diagnostics_store.h"
#include "diagnostics/usage/usage_counts.h"
#include "platform/core/app_paths.h"
#include "platform/core/fatal_signal_handler.h"
#include "platform/core/log_category.h"
#include "platform/core/user_defaults.h"
#include "platform/desktop/file_panels.h"
#include "platform/desktop/portal_hot_key_service.h"
#include "platform/desktop/x11_hot_key_service.h"
#include "platform/network/network_reachability.h"
#include "platform/network/usage_http_transport.h"
#include "shell/app_windows.h"
#include "shell/application_menu.h"
#include "shell/menu_bar_controller.h"
#include "shell/window_key_filter.h"
#include "views/theme/application_icon.h"
#include "views/theme/theme.h"
#include "views/theme/uncut_font.h"
#include "views/windows/alert_panel.h"
#include "views/windows/update_window.h"
#include "views/windows/views_engine.h"

#include <QDir>

#include <QApplication>
#include <QDateTime>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlExtensionPlugin>
#include <QQuickWindow>
#include <QSessionManager>
#include <QStyleFactory>
#include <QToolTip>

Q_IMPORT_QML_PLUGIN(Kiv_ViewsPlugin)

namespace kiv {

namespace {

// The engine property under which model() leaves the model for the singleton factory below. It has
// to be set before QML that uses AppModel is created.
const char* modelProperty = "kivAppModel";

// Crash payloads of this run are written by the fatal-signal handler, for the next run to report.
void installCrashHandler(const DiagnosticsStore& store) {
    // Any non-empty value of this variable leaves the process's signal handling as it was.
    if (!qEnvironmentVariableIsEmpty("KIV_UNDER_TEST")) return;
    const AppInfo info = AppInfo::current();
    FatalSignalHandler::install(store.pendingFolder(), {info.version, info.build, info.system, info.model, info.arch});
}

// The menus, dialogs and tray follow the windows' dark appearance.
void setDarkAppearance() {
    // Fusion draws from the palette, so the colours set below take effect whatever the desktop's
    // own theme is.
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QPalette palette;
    const QColor text(0xf2, 0xf2, 0xf2);
    const QColor dimmed(0x80, 0x80, 0x80);
    palette.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x1e));
    palette.setColor(QPalette::Base, QColor(0x16, 0x16, 0x16));
    palette.setColor(QPalette::AlternateBase, QColor(0x24, 0x24, 0x24));
    palette.setColor(QPalette::Button, QColor(0x2a, 0x2a, 0x2a));
    palette.setColor(QPalette::ToolTipBase, QColor(0x2a, 0x2a, 0x2a));
    palette.setColor(QPalette::Highlight, QColor(0x3a, 0x6e, 0xd8));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText}) {
        // Setting a role without a group sets it for the disabled group too, so the dimmed colour
        // has to come second or the text colour would overwrite it.
        palette.setColor(role, text);
        palette.setColor(QPalette::Disabled, role, dimmed);
    }
    QApplication::setPalette(palette);
}

// Every view binds to "AppModel"; each engine gets the model of its own application object, so a
// second application in one process (the tests) never sees the first one's model.
void registerModelSingleton() {
    // The static's initialiser runs once per process, however many application objects are made.
    static const bool registered = [] {
        qmlRegisterSingletonType<AppModel>("Kiv.Views", 1, 0, "AppModel", [](QQmlEngine* engine, QJSEngine*) {
            auto* model = engine->property(modelProperty).value<QObject*>();
            // The engine would otherwise delete the singleton at its own end, although model_ owns
            // it.
            QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
            return model;
        });
        registerModelTypesForQml();
        return true;
    }();
    Q_UNUSED(registered);
}

QQuickWindow* activeWindow() { return qobject_cast<QQuickWindow*>(QGuiApplication::focusWindow()); }

}  // namespace

KIVAudioRecorderApp::KIVAudioRecorderApp(QApplication& application, Options options)
    : application_(application), options_(std::move(options)) {
    QApplication::setApplicationName(AppPaths::applicationName);
    QApplication::setOrganizationDomain("kiv.org");
    QApplication::setDesktopFileName(AppPaths::applicationIdentifier);
    ApplicationIcon::install();
    // Closing the last window quits only through the quit controller, and only without a tray item.
    QApplication::setQuitOnLastWindowClosed(false);
    registerModelSingleton();

    // The objects given `this` as parent below are deleted by QObject's destructor, after this
    // class's own members are gone. The destructor has to cut the ties by which they could still
    // reach those members.
    Clock& clock = options_.clock ? *options_.clock : Clock::system();
    reporter_ = new CrashReporter(DiagnosticsStore::makeDefault(), {options_.clock, options_.firstRun.defaults, nullptr, {}}, this);
    updateDriver_ = new UpdateDriver(this);
    // The callback reads quit_ only when it is called, so the relauncher can be set up one line
    // before the quit controller exists.
    relauncher_ = ProcessRelauncher([this] { quit_->requestQuit(); });
    quit_ = new QuitController({[this] { return quitModel(); }, [this] { endSession(); }, options_.quit}, clock, this);
    // The key filter asks for everything at the time of a key. windows_ and shortcut_ may not
    // exist yet and are tested first, while model() makes the model if a key is the first to need
    // it.
    keys_ = new WindowKeyFilter(
        {[this] { return windows_ ? windows_->mainWindow() : nullptr; },
         [this](QWindow* window) {
             return windows_ && (window == windows_->mainWindow() || window == windows_->window(AppWindows::firstRun));
         },
         [this] {
             KeyRouter::State state = ModelCommands::routerState(model());
             state.capturingShortcut = shortcut_ && shortcut_->isCapturing();
             return state;
         },
         [this](KeyRouter::Action action) { ModelCommands::perform(model(), action); },
         [this] {
             AppCommands::State state = ModelCommands::commandState(model(), firstRunModel());
             state.updaterPresent = updater_ != nullptr;
             return state;
         },
         [this](AppCommands::Command command) { runCommand(command); }},
        this);
    menu_ = new ApplicationMenu(engine_,
                                {[this] { return keys_->commandState(); },
                                 [] { return WindowKeyFilter::editedTextField(activeWindow()); },
                                 [this](AppCommands::Command command) { runCommand(command); }},
                                this);
    application_.installEventFilter(keys_);
    // This makes the tray controller only; the item itself waits until appeared() attaches the
    // model.
    makeMenuBar(clock);

    // The session's request to end and the engine's own quit signal go through the quit
    // controller, as the quit command does, instead of ending the event loop directly.
    connect(&application_, &QGuiApplication::commitDataRequest, quit_, [this](QSessionManager&) {
        quit_->requestQuit();
    });
    connect(&engine_, &QQmlEngine::quit, quit_, &QuitController::requestQuit);
    // Qt Quick settles its graphics choice when the first window is made, so this has to come
    // before launch() opens one.
    renderBackend_ = RenderBackend::applyForThisMachine();
    ViewsEngine::prepare(engine_);
}

KIVAudioRecorderApp::~KIVAudioRecorderApp() {
    // The key filter outlives the members its callbacks use, so it must stop receiving events
    // before they are destroyed.
    application_.removeEventFilter(keys_);
    // The driver is a child object and outlives updateWindow_, so it must not keep a pointer to
    // that window.
    updateDriver_->setWindowHost(nullptr);
}

FirstRunModel& KIVAudioRecorderApp::firstRunModel() {
    if (!firstRun_) firstRun_ = FirstRunModel::create(options_.firstRun);
    return *firstRun_;
}

// Makes the model on the first call, whoever asks first, and keeps it for good, so references and
// pointers to it stay valid. launch() has normally started the library read by then; if not, it
// starts here. takeResult() waits for the read to end and moves the library out of the future.
AppModel& KIVAudioRecorderApp::model() {
    if (model_) return *model_;
    pasteboard_ = std::make_unique<ClipboardPasteboard>();
    AppServices services;
    services.clock = options_.clock;
    services.defaults = options_.firstRun.defaults;
    // The model gets bare pointers. The application's own alerts and pasteboard are declared
    // before model_, so they are destroyed after it.
    services.alerts = &alerts();
    services.pasteboard = pasteboard_.get();
    // A large library takes long to read: what the windows need besides it is done meanwhile.
    startLibraryRead();
    prepareWindows();
    model_ = AppModel::makeAtLaunch(libraryRead_.takeResult(), std::move(services));
    modelQuit_ = std::make_unique<ModelQuit>(*model_, options_.clock ? *options_.clock : Clock::system());
    engine_.setProperty(modelProperty, QVariant::fromValue<QObject*>(model_.get()));
    return *model_;
}

void KIVAudioRecorderApp::launch() {
    // The read comes first so that it runs on the pool while appearance, fonts, QML and services
    // are set up; model() then waits only for what is left of it.
    startLibraryRead();
    willFinishLaunching();
    didFinishLaunching();
    // Building the main window's content and its commands makes both models.
    firstRunModel();
    model();
    windows_ = std::make_unique<AppWindows>(engine_, firstRunModel(),
                                            AppWindows::Hooks{[this](const QString& id) { return windowProperties(id); },
                                                              [this](const QString& id) { appeared(id); }});
    connect(windows_.get(), &AppWindows::windowMade, this, [this](const QString& id) {
        if (id == AppWindows::main) mainWindowRead_.reset();
    });
    // Without a tray item nothing is left to use once the last window is closed.
    connect(windows_.get(), &AppWindows::lastWindowClosed, quit_, [this] {
        if (!menuBar_->hasItem()) quit_->requestQuit();
    });
    windows_->open(AppWindows::main);
}

int KIVAudioRecorderApp::exec() {
    launch();
    return QApplication::exec();
}

void KIVAudioRecorderApp::startLibraryRead() {
    // The future is valid from the start of the read until its result is taken, and from then on
    // model_ is the guard, so the library is read once.
    if (!model_ && !libraryRead_.isValid()) libraryRead_ = AppModel::readLibraryAtLaunch();
}

void KIVAudioRecorderApp::prepareWindows() {
    // Both launching and model() come here, and either may be first.
    if (windowsPrepared_) return;
    windowsPrepared_ = true;
    UncutFont::registerFaces(AppPaths::resourcesFolder() + "/Fonts");
    if (!UncutFont::isAvailable()) consoleLine("Uncut Sans not registered; falling back to Helvetica Neue");
    // The engine keeps what it read for the window's making as long as this component lives.
    mainWindowRead_ = AppWindows::readAhead(engine_, AppWindows::main);
}

void KIVAudioRecorderApp::willFinishLaunching() {
    setDarkAppearance();
    // The font faces have to be registered before the tooltip font is asked for below.
    prepareWindows();
    // The tray item's tooltip is the one the toolkit draws: in the application's font and colours.
    QToolTip::setFont(UncutFont::font(13, false));
    QPalette tips = QToolTip::palette();
    tips.setColor(QPalette::ToolTipBase, Theme::shared().raised);
    tips.setColor(QPalette::ToolTipText, Theme::shared().ink);
    QToolTip::setPalette(tips);
}

void KIVAudioRecorderApp::didFinishLaunching() {
    // The updater is set up even when the launch services are off; that option holds back the
    // crash handler, the reporter, the renderer's log line and the usage counts.
    startUpdater();
    if (!options_.launchServices) return;
    installCrashHandler(reporter_->store());
    reporter_->start(reporterHooks(), options_.environment);
    const Clock& clock = options_.clock ? *options_.clock : Clock::system();
    DiagnosticsLog::shared().log("[kiv] renderer: " + renderBackend_.describe(), clock.wallNow());
    // This has to precede the opening of the main window, because windowProperties() reads the
    // shared counts at that moment.
    UsageCounts::makeShared(std::make_shared<UsageHttpTransport>(), std::make_shared<NetworkReachability>());
}

QVariantMap KIVAudioRecorderApp::windowProperties(const QString& id) {
    // The windows only read these objects; the application keeps them.
    auto handed = [](QObject* object) {
        if (object) QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
        // A null object still gives a variant, so the property is handed over as null and not left
        // out.
        return QVariant::fromValue(object);
    };
    if (id == AppWindows::firstRun) return {{"firstRun", handed(&firstRunModel())}};
    // `hidden` is a plain value read when the properties are asked for, not a binding: a later
    // change of the first run does not arrive through it.
    return {{"hidden", firstRunModel().isActive()},
            {"shell", handed(menu_)},
            {"recordShortcut", handed(shortcut_.get())},
            {"usageCounts", handed(UsageCounts::shared())}};
}

// Runs when a window's content has come on screen. From here on quitModel(), showMainWindow() and
// the reporter's hooks see the model. It may run for each window, and attach() ignores the
// repeated calls while its model lives.
void KIVAudioRecorderApp::appeared(const QString& id) {
    delegateModel_ = &model();
    if (id == AppWindows::main) model().openMainWindow = [this] { windows_->open(AppWindows::main); };
    menuBar_->attach(model(), &firstRunModel());
}

void KIVAudioRecorderApp::makeMenuBar(Clock& clock) {
    // X11 is tried first and the portal second. With neither, hotKeys_ stays null, yet the
    // shortcut object is still made, because the tray controller and the router state refer to it.
    hotKeys_ = X11HotKeyService::forApplication();
    if (!hotKeys_) hotKeys_ = PortalHotKeyService::forApplication();
    if (!hotKeys_) consoleLine("no X11 display nor Wayland session bus: the global record shortcut is unavailable");
    UserDefaults& defaults = options_.firstRun.defaults ? *options_.firstRun.defaults : UserDefaults::standard();
    shortcut_ = std::make_unique<GlobalShortcut>(hotKeys_.get(), defaults, clock);
    MenuBarController::Hooks hooks;
    hooks.startRecording = options_.takeHooks.startRecording;
    hooks.stopAndKeep = options_.takeHooks.stopAndKeep;
    // Each hook is filled in on its own, so a test can replace the start of a take and leave the
    // stop to the model.
    if (!hooks.startRecording) hooks.startRecording = [this](UsageHow how) { model().take().startRecording(false, how); };
    if (!hooks.stopAndKeep) hooks.stopAndKeep = [this] { model().take().stopAndKeep(); };
    // These look the model up when called. Calling model() here would make it, and wait for the
    // whole library, inside the constructor.
    hooks.sourceLabel = [this] { return model().inputs().sourceLabel(); };
    hooks.refreshSourceApps = [this] { model().inputs().refreshSourceApps(); };
    hooks.toggleSourcePopup = [this] { model().popups().togglePopup(Popup::Source); };
    hooks.openSettings = [this] { model().openSettings(); };
    hooks.showMainWindow = [this] { showMainWindow(); };
    hooks.quit = [this] { quit_->requestQuit(); };
    hooks.engine = &engine_;
    menuBar_ = std::make_unique<MenuBarController>(*shortcut_, std::move(hooks), clock);
}

void KIVAudioRecorderApp::showMainWindow() {
    if (delegateModel_) delegateModel_->openMainWindow();
    // A main window held back behind the first run stays back: opening it brings the first-run window.
    QQuickWindow* window = windows_ ? windows_->mainWindow() : nullptr;
    if (window && window->isVisible()) {
        window->raise();
        window->requestActivate();
    }
}

AlertPresenter& KIVAudioRecorderApp::alerts() {
    if (options_.alerts) return *options_.alerts;
    // The panel asks for its parent window through a callback because model() takes the presenter
    // before launch() has made the windows.
    if (!ownAlerts_)
        ownAlerts_ = std::make_unique<AlertPanel>([this] { return windows_ ? windows_->mainWindow() : nullptr; });
    return *ownAlerts_;
}

// modelQuit_ exists as soon as the model does, but it is withheld until a window has appeared; a
// quit asked for during launch gets null.
QuitModel* KIVAudioRecorderApp::quitModel() { return delegateModel_ ? modelQuit_.get() : nullptr; }

// Quitting and checking for updates are answered before model() is called, so neither of them
// makes the model just to run.
void KIVAudioRecorderApp::runCommand(AppCommands::Command command) {
    if (command == AppCommands::Command::quit) {
        quit_->requestQuit();
    } else if (command == AppCommands::Command::checkForUpdates) {
        if (updater_) updater_->checkForUpdates();
    } else {
        ModelCommands::run(model(), command);
    }
}

void KIVAudioRecorderApp::startUpdater() {
    // The window and its host link are made whether or not an updater follows, which is why
    // updateWindow() can return a reference while updater() may return null.
    updateWindow_ = std::make_unique<UpdateWindow>(engine_, updateDriver_->model());
    updateDriver_->setWindowHost(updateWindow_.get());
    updater_ = UpdateSetup::makeUpdater(options_.updates, options_.environment, *updateDriver_, relauncher_,
                                        UpdateSetup::settingsOfThisRun(options_.updates));
    if (updater_) UpdateSetup::checkForUpdatesSoon(*updater_, options_.clock ? *options_.clock : Clock::system());
}

// A removed marker is how the next launch knows this run ended normally.
void KIVAudioRecorderApp::endSession() { reporter_->endSession(); }

// The hooks that read the model test delegateModel_ and do not call model(), so a question from
// the reporter cannot create the model. Before a window has appeared they answer that nothing is
// recording and that there are no titles.
CrashReporter::Hooks KIVAudioRecorderApp::reporterHooks() {
    return {[this] { return !delegateModel_.isNull(); },
            [this] { return delegateModel_ && delegateModel_->take().isRecording(); },
            [this] {
                QStringList titles;
                if (delegateModel_)
                    for (const Recording& recording : delegateModel_->recordings()) titles.append(recording.title);
                return titles;
            },
            [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; },
            // The settings card is this application's sheet.
            [this] { return QGuiApplication::modalWindow() || (delegateModel_ && delegateModel_->settingsOpen()); },
            [this](const ReportQuestion& question) {
                return alerts().runModal({question.title, question.text, question.primary, question.secondary});
            },
            [](const QString& fileName) -> std::optional<QString> {
                FileDialogPanels panels;
                return panels.save({fileName, QDir::homePath(), QStringLiteral("txt"), QStringLiteral("Plain text")});
            },
            [this] { quit_->requestQuit(); }};
}

}  // namespace kiv
