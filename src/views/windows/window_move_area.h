#pragma once

#include <QPointF>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace kiv {

// Moves its window when dragged with the left button: once the pointer has gone the drag distance
// from the press, the window manager is asked to take over (QWindow::startSystemMove). A click moves
// nothing. The window manager keeps the button's release to itself, so the area forgets its press
// and gives up the pointer as the move starts; otherwise the next click anywhere in the window would
// be taken as the same drag going on.
class WindowMoveArea : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit WindowMoveArea(QQuickItem* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;

private:
    bool pressed_ = false;
    QPointF pressedAt_;
};

}  // namespace kiv
