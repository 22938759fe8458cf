/*
 * The press, move and release handlers share one flag and the scene position of the press, and
 * turn a long enough drag into a move run by the window system.
 */
#include "views/windows/window_move_area.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QQuickWindow>
#include <QStyleHints>

namespace kiv {

WindowMoveArea::WindowMoveArea(QQuickItem* parent) : QQuickItem(parent) {
    setAcceptedMouseButtons(Qt::LeftButton);
}

void WindowMoveArea::mousePressEvent(QMouseEvent* event) {
    pressed_ = true;
    pressedAt_ = event->scenePosition();
    event->accept();
}

void WindowMoveArea::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_) return;
    const QPointF by = event->scenePosition() - pressedAt_;
    // manhattanLength is |dx| + |dy|: with a start distance of 10, going 6 right and 4 down
    // already starts the move, since 10 is not less than 10.
    if (by.manhattanLength() < QGuiApplication::styleHints()->startDragDistance()) return;
    // Forget the press before the window manager takes the pointer: its release never comes here.
    pressed_ = false;
    ungrabMouse();
    if (QQuickWindow* shown = window()) shown->startSystemMove();
}

void WindowMoveArea::mouseReleaseEvent(QMouseEvent* event) {
    pressed_ = false;
    event->accept();
}

// Losing the grab ends the press just as a release does.
void WindowMoveArea::mouseUngrabEvent() { pressed_ = false; }

}  // namespace kiv
