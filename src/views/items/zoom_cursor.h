#pragma once

#include <QCursor>
#include <QImage>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

namespace kiv {

// The magnifier cursor of the zoom row: a white magnifier with a plus and a one-point black outline,
// its hot spot at 42 % of its size. Made on first use and kept for the life of the program.
class ZoomCursor : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    static const QCursor& cursor();
    // The drawn image: the symbol in black at the eight offsets around (2, 2), then in white at (2, 2).
    static QImage image();
    // The symbol alone, opaque where it is drawn.
    static QImage symbol();

    Q_INVOKABLE static void apply(QQuickItem* item);
    Q_INVOKABLE static void clear(QQuickItem* item);
};

}  // namespace kiv
