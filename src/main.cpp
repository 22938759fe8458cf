#include "diagnostics/app_info.h"
#include "diagnostics/diagnostics_log.h"
#include "diagnostics/diagnostics_store.h"
#include "platform/core/app_paths.h"
#include "platform/core/fatal_signal_handler.h"
#include "platform/core/log_category.h"
#include "views/uncut_font.h"
#include "views/views_engine.h"

#include <QApplication>
#include <QDateTime>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(Kiv_ViewsPlugin)

namespace {

// Notices an abnormal end of the previous run and marks this one as running.
void startDiagnostics(const kiv::DiagnosticsStore& store) {
    const kiv::AppInfo info = kiv::AppInfo::current();
    if (qEnvironmentVariableIsEmpty("KIV_UNDER_TEST"))
        kiv::FatalSignalHandler::install(store.pendingFolder(), {info.version, info.build, info.system, info.model, info.arch});
    auto& log = kiv::DiagnosticsLog::shared();
    const auto now = QDateTime::currentDateTimeUtc();
    store.saveEndedSession(static_cast<std::int32_t>(QCoreApplication::applicationPid()), log.lastWriteDate(), log);
    store.prune(now);
    store.writeSessionMarker({info.version, info.build, info.system,
                              static_cast<std::int32_t>(QCoreApplication::applicationPid()), now});
    log.log("[kiv] launched KIV " + info.version + " (" + info.build + ") on " + info.system, now);
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(kiv::AppPaths::applicationName);
    QApplication::setOrganizationDomain("kiv.org");
    QApplication::setDesktopFileName(kiv::AppPaths::applicationIdentifier);

    kiv::UncutFont::registerFaces(kiv::AppPaths::resourcesFolder() + "/Fonts");
    if (!kiv::UncutFont::isAvailable())
        kiv::consoleLine("Uncut Sans not registered; falling back to Helvetica Neue");

    QQmlApplicationEngine engine;
    kiv::ViewsEngine::prepare(engine);
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &application,
                     [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.load(QUrl("qrc:/Kiv/Views/qml/MainWindow.qml"));
    if (engine.rootObjects().isEmpty()) return 1;

    const kiv::DiagnosticsStore store = kiv::DiagnosticsStore::makeDefault();
    startDiagnostics(store);
    const int status = QApplication::exec();
    kiv::DiagnosticsLog::shared().log("[kiv] quit", QDateTime::currentDateTimeUtc());
    store.removeSessionMarker(static_cast<std::int32_t>(QCoreApplication::applicationPid()));
    return status;
}
