/*
 * Looks up xdg-email, turns a message into its argument list and runs it as a child process
 * without waiting for it. The lookup is repeated on each call, so nothing is cached between a
 * check and a launch. An exit and a failed start both end in one closure, which reports the
 * outcome.
 */
#include "platform/desktop/xdg_email.h"

#include "platform/core/log_category.h"

#include <QProcess>
#include <QStandardPaths>

namespace kiv::XdgEmail {

namespace {

QString program() { return QStandardPaths::findExecutable("xdg-email"); }

QStringList arguments(const XdgEmail::Message& message) {
    QStringList list{"--utf8"};
    if (!message.subject.isEmpty()) list << "--subject" << message.subject;
    if (!message.body.isEmpty()) list << "--body" << message.body;
    list << "--attach" << message.attachment;
    // The recipient is a bare argument, so an empty one is left out rather than passed as an empty
    // address.
    if (!message.recipient.isEmpty()) list << message.recipient;
    return list;
}

}  // namespace

bool isAvailable() { return !program().isEmpty(); }

void compose(const Message& message, QObject* context, std::function<void(bool)> done) {
    auto* process = new QProcess(context);  // owned by the context until it has finished
    process->setProgram(program());
    process->setArguments(arguments(message));
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    auto finish = [process, done = std::move(done)](bool taken) {
        // Disconnecting first keeps a later signal from calling done twice.
        process->disconnect();
        process->deleteLater();
        done(taken);
    };
    QObject::connect(process, &QProcess::finished, process, [process, finish](int code, QProcess::ExitStatus status) {
        if (status != QProcess::NormalExit || code != 0)
            consoleLine(QString("xdg-email ended with status %1").arg(status == QProcess::NormalExit ? code : -1));
        finish(status == QProcess::NormalExit && code == 0);
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, finish](QProcess::ProcessError error) {
        // Other errors, such as a crash, are still followed by finished, which reports them.
        if (error != QProcess::FailedToStart) return;
        consoleLine("xdg-email didn't start: " + process->errorString());
        finish(false);
    });
    process->start();
}

}  // namespace kiv::XdgEmail
