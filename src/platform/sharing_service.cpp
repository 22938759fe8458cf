/*
 * Hands a file to the desktop's mail program by running xdg-email, and beeps. named gives a
 * service just when the program is found, and perform starts it without waiting, reporting through
 * done.
 */
#include "platform/sharing_service.h"

#include <QApplication>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

namespace kiv {

std::optional<SharingService> SharingService::named(Kind kind) {
    if (kind != Kind::mail) return std::nullopt;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (program.isEmpty()) return std::nullopt;
    return SharingService(program);
}

void SharingService::perform(const QString& file, QObject* context, std::function<void(bool)> done) const {
    auto* process = new QProcess();
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    const QPointer<QObject> receiver(context);
    const auto finish = [process, receiver, done](bool performed) {
        process->deleteLater();
        // A receiver destroyed meanwhile, or a null context, means done is not called.
        if (receiver && done) done(performed);
    };
    QObject::connect(process, &QProcess::finished, process, [process, finish](int code, QProcess::ExitStatus status) {
        finish(status == QProcess::NormalExit && code == 0);
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, finish](QProcess::ProcessError error) {
        // A crash also emits finished, so handling it here too would call done twice; a failed
        // start emits no finished.
        if (error == QProcess::FailedToStart) finish(false);
    });
    process->start(program_, {QStringLiteral("--attach"), file});
}

void systemBeep() {
    // Without a QApplication instance this stays silent.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) QApplication::beep();
}

}  // namespace kiv
