#include "app/modifier_key_watch.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace kiv {

ModifierKeyWatch::ModifierKeyWatch(std::function<void(bool)> changed) : changed_(std::move(changed)) {
    if (QCoreApplication* application = QCoreApplication::instance()) application->installEventFilter(this);
}

ModifierKeyWatch::~ModifierKeyWatch() {
    if (QCoreApplication* application = QCoreApplication::instance()) application->removeEventFilter(this);
}

bool ModifierKeyWatch::eventFilter(QObject* watched, QEvent* event) {
    const bool press = event->type() == QEvent::KeyPress;
    if (press || event->type() == QEvent::KeyRelease) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The modifiers of a Ctrl key event may still show the state before it, so the key itself decides.
        const bool held = key->key() == Qt::Key_Control ? press : key->modifiers().testFlag(Qt::ControlModifier);
        if (!key->isAutoRepeat()) changed_(held);
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace kiv
