#include "maintenance/relauncher.h"

#include "platform/core/log_category.h"

#include <QCoreApplication>
#include <QProcess>

namespace kiv {

void ProcessRelauncher::relaunch(const QString& program, const QStringList& arguments) {
    if (!QProcess::startDetached(program, arguments)) {
        consoleLine("the updated program didn't start: " + program);
        return;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

}  // namespace kiv
