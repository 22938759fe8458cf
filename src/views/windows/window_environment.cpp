/*
 * Keeps one set of shared values per window and relays it to QML's attached objects.
 * WindowEnvironment::of finds or makes the set, and Environment::follow ties an attached object to
 * the set of its current window. A write goes through the attached object to the shared set, whose
 * change signal then reaches the attached objects following it; writing an equal value stops at
 * the setter.
 */
#include "views/windows/window_environment.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace kiv {

// The window is the parent, so it owns this object and destroys it with itself.
WindowEnvironment::WindowEnvironment(QQuickWindow* window) : QObject(window) {
    setObjectName(QStringLiteral("kivWindowEnvironment"));
}

WindowEnvironment* WindowEnvironment::of(QQuickWindow* window) {
    if (window == nullptr) return nullptr;
    // Looks at direct children only, since a window nested inside this one can have an environment
    // of its own.
    if (auto* found = window->findChild<WindowEnvironment*>(QString(), Qt::FindDirectChildrenOnly)) return found;
    return new WindowEnvironment(window);
}

void WindowEnvironment::setReduceMotion(bool value) {
    if (reduceMotion_ == value) return;
    reduceMotion_ = value;
    Q_EMIT reduceMotionChanged();
}

void WindowEnvironment::setCovered(bool value) {
    if (covered_ == value) return;
    covered_ = value;
    Q_EMIT coveredChanged();
}

void WindowEnvironment::setWindowVisible(bool value) {
    if (windowVisible_ == value) return;
    windowVisible_ = value;
    Q_EMIT windowVisibleChanged();
}

void WindowEnvironment::setMainLayout(const MainLayout& value) {
    if (mainLayout_ == value) return;
    mainLayout_ = value;
    Q_EMIT mainLayoutChanged();
}

// An attachee that is neither a window nor an item leaves source_ null: reads give the defaults
// and writes are dropped.
Environment::Environment(QObject* attachee) : QObject(attachee) {
    if (auto* window = qobject_cast<QQuickWindow*>(attachee)) {
        follow(window);
    } else if (auto* item = qobject_cast<QQuickItem*>(attachee)) {
        connect(item, &QQuickItem::windowChanged, this, &Environment::follow);
        // windowChanged reports later moves only, so the present window, which may be null, is
        // taken up here.
        follow(item->window());
    }
}

void Environment::follow(QQuickWindow* window) {
    WindowEnvironment* next = WindowEnvironment::of(window);
    if (next == source_) return;
    // Read before source_ changes, because these getters go through it; the old values are needed
    // for the comparison at the end.
    const bool motion = reduceMotion(), cover = covered(), visible = windowVisible();
    const MainLayout layout = mainLayout();
    // Without this, changes in the window just left would still be announced here. Connections not
    // yet made are simply not disconnected.
    for (auto& connection : connections_) disconnect(connection);
    source_ = next;
    if (next != nullptr) {
        connections_[0] = connect(next, &WindowEnvironment::reduceMotionChanged, this, &Environment::reduceMotionChanged);
        connections_[1] = connect(next, &WindowEnvironment::coveredChanged, this, &Environment::coveredChanged);
        connections_[2] = connect(next, &WindowEnvironment::windowVisibleChanged, this, &Environment::windowVisibleChanged);
        connections_[3] = connect(next, &WindowEnvironment::mainLayoutChanged, this, &Environment::mainLayoutChanged);
    }
    // Signals go out just for values that differ between the two sources. Moving from a covered
    // window to an uncovered one that is otherwise alike emits coveredChanged alone; moving from
    // no window to one still at its defaults emits nothing.
    if (motion != reduceMotion()) Q_EMIT reduceMotionChanged();
    if (cover != covered()) Q_EMIT coveredChanged();
    if (visible != windowVisible()) Q_EMIT windowVisibleChanged();
    if (!(layout == mainLayout())) Q_EMIT mainLayoutChanged();
}

// Nothing is emitted here: the notification comes back through the connection made in follow, as
// it does for other objects on the same window.
void Environment::setReduceMotion(bool value) {
    if (source_) source_->setReduceMotion(value);
}

void Environment::setCovered(bool value) {
    if (source_) source_->setCovered(value);
}

void Environment::setWindowVisible(bool value) {
    if (source_) source_->setWindowVisible(value);
}

void Environment::setMainLayout(const MainLayout& value) {
    if (source_) source_->setMainLayout(value);
}

}  // namespace kiv
