/*
 * Remembers the focused window and signals when focus leaves it for another window or for none;
 * gaining focus from none stays silent.
 */
#include "views/windows/key_window_watch.h"

#include <QGuiApplication>

namespace kiv {

KeyWindowWatch::KeyWindowWatch(QObject* parent) : QObject(parent), keyWindow_(QGuiApplication::focusWindow()) {
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* now) {
        const bool resigned = keyWindow_ && keyWindow_ != now;
        keyWindow_ = now;
        if (resigned) Q_EMIT keyWindowResigned();
    });
}

}  // namespace kiv
