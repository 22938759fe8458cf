/*
 * Hands over to a new program: it checks that the program can run, arranges its start for the end
 * of this process, then quits.
 */
#include "maintenance/relauncher.h"

#include "platform/core/log_category.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

namespace kiv {

ProcessRelauncher::ProcessRelauncher(std::function<void()> quit) : quit_(std::move(quit)) {}

void ProcessRelauncher::relaunch(const QString& program, const QStringList& arguments) {
    if (!QFileInfo(program).isExecutable()) {
        consoleLine("the updated program didn't start: " + program);
        return;
    }
    QCoreApplication* application = QCoreApplication::instance();
    // Connected before the quit begins, since the quit may emit aboutToQuit at once. The captured
    // copies outlive this call's arguments.
    QObject::connect(application, &QCoreApplication::aboutToQuit, application, [program, arguments] {
        if (!QProcess::startDetached(program, arguments)) consoleLine("the updated program didn't start: " + program);
    });
    if (quit_) {
        quit_();
    } else {
        QMetaObject::invokeMethod(application, &QCoreApplication::quit, Qt::QueuedConnection);
    }
}

}  // namespace kiv
