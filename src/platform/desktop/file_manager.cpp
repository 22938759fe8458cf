/*
 * Asks the desktop's file manager over D-Bus to show a file, and opens the containing folder when
 * there is no bus or the call fails.
 */
#include "platform/desktop/file_manager.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

namespace kiv {

void FileManager::showItem(const QString& path) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!bus_.isConnected()) {
        openFolder(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service, objectPath, service, QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    // The watcher has no parent and the lambda captures the folder by value instead of this, so
    // the fallback still works after the FileManager is gone. The watcher frees itself when
    // finished.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), nullptr);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [watcher, folder] {
        watcher->deleteLater();
        if (!watcher->isError()) return;
        qInfo("KIV: no file manager answered (%s); opening the folder", qPrintable(watcher->error().name()));
        openFolder(folder);
    });
}

bool openFolder(const QString& folder) {
    // The desktop's handlers are known to a GUI application only.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

}  // namespace kiv
