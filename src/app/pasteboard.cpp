/*
 * Puts a file on the system clipboard in several formats at once and counts the clipboard's change
 * signals.
 */
#include "app/pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

namespace kiv {

ClipboardPasteboard::ClipboardPasteboard(QObject* parent) : QObject(parent) {
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] { ++changeCount_; });
}

void ClipboardPasteboard::writeFile(const QString& path) {
    const QUrl url = QUrl::fromLocalFile(path);
    auto* data = new QMimeData();
    data->setUrls({url});
    data->setText(path);
    // GNOME's file managers paste a copy only from their own format.
    data->setData(QStringLiteral("x-special/gnome-copied-files"), "copy\n" + url.toEncoded());
    // The clipboard takes ownership of the data here, so it must be neither deleted nor changed
    // afterwards.
    QGuiApplication::clipboard()->setMimeData(data);
}

}  // namespace kiv
