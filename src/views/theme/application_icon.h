#pragma once

#include <QIcon>
#include <QQuickImageProvider>

class QQmlEngine;

namespace kiv {

// The application's icon: what every window shows (set once at launch) and what views draw as
// "image://kiv/applicationIcon", read from the running application so they show the same image.
class ApplicationIcon final : public QQuickImageProvider {
public:
    ApplicationIcon() : QQuickImageProvider(QQuickImageProvider::Pixmap) {}

    // The icon in the resources.
    static QIcon shipped();
    // Makes it the icon of every window of the application.
    static void install();
    // Lets the engine's views draw the running application's icon.
    static void provideTo(QQmlEngine& engine);

    // The running application's icon at the requested size (128 when none is asked); an empty image
    // when it has none.
    QPixmap requestPixmap(const QString& id, QSize* size, const QSize& requestedSize) override;
};

}  // namespace kiv
