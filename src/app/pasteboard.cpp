#include "app/pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace kiv {

ClipboardPasteboard::ClipboardPasteboard(QObject* parent) : QObject(parent) {
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] { ++changeCount_; });
}

}  // namespace kiv
