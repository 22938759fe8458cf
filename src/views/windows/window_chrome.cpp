/*
 * Follows the window its item sits in through an event filter and the visibility signal.
 * itemChange passes scene changes to join, which moves these hooks from the old window to the new
 * one. From then on window events lead to a size clamp, a visibility report or a focus drop, and a
 * report equal to the last one emits nothing.
 */
#include "views/windows/window_chrome.h"

#include <QEvent>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>

namespace kiv {

namespace {

// The delays after opening at which a focused text field gives its focus up.
constexpr int focusDropDelays[] = {0, 300};

// Compares class names because these Qt Quick classes have no public headers; types derived from
// them match too, and a null item does not.
bool isTextField(const QQuickItem* item) {
    return item && (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"));
}

}  // namespace

WindowChrome::WindowChrome(QQuickItem* parent) : QQuickItem(parent) {}

void WindowChrome::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange) join(value.window);
}

void WindowChrome::join(QQuickWindow* window) {
    if (window_ == window) return;
    if (window_) window_->removeEventFilter(this);
    disconnect(visibility_);
    window_ = window;
    // With no window left, the report comes out as not visible.
    if (!window_) {
        reportVisibility();
        return;
    }
    window_->installEventFilter(this);
    visibility_ = connect(window_, &QWindow::visibilityChanged, this, &WindowChrome::reportVisibility);
    clampSize();
    // Queued, so the state is read after the current scene change has finished.
    QMetaObject::invokeMethod(this, &WindowChrome::reportVisibility, Qt::QueuedConnection);
    // A window that is already showing sends no further Show event, so the focus drops are
    // scheduled here.
    if (window_->isVisible()) scheduleFocusDrops();
}

void WindowChrome::scheduleFocusDrops() {
    // The zero delay runs on a coming pass of the event loop; the later one catches a field that
    // gains focus after that.
    for (const int delay : focusDropDelays)
        QTimer::singleShot(delay, this, &WindowChrome::dropTextFocus);
}

bool WindowChrome::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_) {
        switch (event->type()) {
        case QEvent::Show:
            scheduleFocusDrops();
            [[fallthrough]];
        case QEvent::Expose:
        case QEvent::Hide:
            // After the window has taken the event in, so isExposed() says the new state.
            QMetaObject::invokeMethod(this, &WindowChrome::reportVisibility, Qt::QueuedConnection);
            break;
        case QEvent::Resize: clampSize(); break;
        default: break;
        }
    }
    return QQuickItem::eventFilter(watched, event);
}

void WindowChrome::clampSize() {
    if (!window_) return;
    const QSize min = window_->minimumSize(), max = window_->maximumSize();
    const QSize size = window_->size();
    // std::clamp requires its upper bound not to be below the lower one, so a maximum under the
    // minimum gives way to the minimum. With limits 800 to 1600, a restored width of 500 becomes
    // 800.
    const QSize wanted(std::clamp(size.width(), min.width(), std::max(min.width(), max.width())),
                       std::clamp(size.height(), min.height(), std::max(min.height(), max.height())));
    // setGeometry below can bring another Resize event back here; a size already within the limits
    // ends that cycle.
    if (wanted == size) return;
    // Qt measures y from the top, so keeping x and y keeps the top edge.
    const QRect frame = window_->geometry();
    window_->setGeometry(frame.x(), frame.y(), wanted.width(), wanted.height());
}

void WindowChrome::reportVisibility() {
    const bool visible = window_ && window_->isVisible() && window_->isExposed() &&
                         window_->visibility() != QWindow::Minimized && window_->visibility() != QWindow::Hidden;
    // reported_ starts empty and so differs from both values: the first report is emitted even
    // when it is false.
    if (reported_ == visible) return;
    // Stored before the signals, so that a slot reading windowVisible sees the new value.
    reported_ = visible;
    Q_EMIT windowVisibleChanged();
    Q_EMIT visibilityReported(visible);
}

void WindowChrome::dropTextFocus() {
    if (!window_) return;
    // Giving focus to the content item takes it from the text field; focus on another kind of item
    // is left alone.
    if (isTextField(window_->activeFocusItem())) window_->contentItem()->forceActiveFocus(Qt::OtherFocusReason);
}

}  // namespace kiv
