#include "views/theme/application_icon.h"

#include <QGuiApplication>
#include <QQmlEngine>

namespace kiv {

namespace {
const QString providerId = QStringLiteral("kiv");
}

QIcon ApplicationIcon::shipped() { return QIcon(QStringLiteral(":/Kiv/Icon/org.kiv.AudioRecorder.svg")); }

void ApplicationIcon::install() { QGuiApplication::setWindowIcon(shipped()); }

void ApplicationIcon::provideTo(QQmlEngine& engine) {
    // The engine owns its providers; one is enough however often a view is prepared in it.
    if (engine.imageProvider(providerId) == nullptr) engine.addImageProvider(providerId, new ApplicationIcon);
}

QPixmap ApplicationIcon::requestPixmap(const QString& /*id*/, QSize* size, const QSize& requestedSize) {
    const QSize wanted = requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : QSize(128, 128);
    const QIcon icon = QGuiApplication::windowIcon();
    QPixmap pixmap = icon.isNull() ? QPixmap() : icon.pixmap(wanted);
    if (size != nullptr) *size = pixmap.size();
    return pixmap;
}

}  // namespace kiv
