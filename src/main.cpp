#include "diagnostics/diagnostics_log.h"
#include "platform/core/app_paths.h"

#include <QApplication>
#include <QDateTime>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(Kiv_ViewsPlugin)

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(kiv::AppPaths::applicationName);
    QApplication::setOrganizationDomain("kiv.org");
    QApplication::setDesktopFileName(kiv::AppPaths::applicationIdentifier);

    QQmlApplicationEngine engine;
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &application,
                     [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.load(QUrl("qrc:/Kiv/Views/qml/MainWindow.qml"));
    if (engine.rootObjects().isEmpty()) return 1;

    kiv::DiagnosticsLog::shared().log("[kiv] launched", QDateTime::currentDateTimeUtc());
    const int status = QApplication::exec();
    kiv::DiagnosticsLog::shared().log("[kiv] quit", QDateTime::currentDateTimeUtc());
    return status;
}
