/*
 * Keeps one key combination registered with the desktop's hot key service and runs the capture
 * that replaces it. An empty chosen_ stands for the default, which is worked out from the current
 * layout whenever it is needed. A capture releases the hot key and filters the application's
 * events into captureKey(), whose outcome is tryAndStore() or cancelCapture() once the capture
 * ends; both then register a combination again. start() must run before presses and layout changes
 * reach this object.
 */
#include "app/global_shortcut.h"

#include "platform/core/log_category.h"
#include "platform/core/user_defaults.h"
#include "platform/desktop/hot_key_service.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

namespace kiv {

GlobalShortcut::GlobalShortcut(HotKeyService* hotKeys, UserDefaults& defaults, Clock& clock, QObject* parent)
    : QObject(parent), hotKeys_(hotKeys), defaults_(defaults), clock_(clock) {
    // Data that does not decode leaves the default in force and stays stored until a new choice.
    if (const auto data = defaults_.data(defaultsKey)) chosen_ = RecordShortcut::decoded(*data);
}

GlobalShortcut::~GlobalShortcut() {
    if (captureMonitor_ && QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
    // The service is not owned here and its callbacks capture this object, so they are cleared
    // before it goes.
    if (hotKeys_) {
        hotKeys_->onPress = nullptr;
        hotKeys_->onLayoutChange = nullptr;
        hotKeys_->onStateChange = nullptr;
        hotKeys_->unregisterHotKey();
    }
}

void GlobalShortcut::start() {
    if (started_) return;
    started_ = true;
    if (hotKeys_) {
        // The press is handled after the event that carried it, never inside the event filter.
        hotKeys_->onPress = [this] { QMetaObject::invokeMethod(this, [this] { onPress(); }, Qt::QueuedConnection); };
        hotKeys_->onLayoutChange = [this] { layoutChanged(); };
        hotKeys_->onStateChange = [this] { desktopAnswered(); };
    }
    // Runs without a service too: the registration then fails and isAvailable_ leaves its initial
    // true.
    registerInForce();
}

RecordShortcut GlobalShortcut::defaultShortcut() const {
    // With no service, or no key that types "r" in this layout, the fallback key code stands in.
    const auto key = hotKeys_ ? hotKeys_->keyCodeForCharacter("r") : std::nullopt;
    return {key ? static_cast<int>(*key) : RecordShortcut::fallbackKeyCode, RecordShortcut::defaultModifiers};
}

QString GlobalShortcut::inForceText() const {
    // Where the desktop picks the keys, its own words for them.
    if (const auto trigger = hotKeys_ ? hotKeys_->triggerText() : std::nullopt) return *trigger;
    return displayText(inForce());
}

QString GlobalShortcut::displayText(const RecordShortcut& shortcut) const {
    return shortcut.displayText([this](int keyCode) -> std::optional<QString> {
        if (!hotKeys_) return std::nullopt;
        return hotKeys_->keyText(static_cast<std::uint32_t>(keyCode));
    });
}

bool GlobalShortcut::registerShortcut(const RecordShortcut& shortcut) {
    // The old combination is released first, so at most one is held. When the new one fails
    // nothing is registered, and the caller has to put the combination in force back.
    if (hotKeys_) hotKeys_->unregisterHotKey();
    const int status = hotKeys_ ? hotKeys_->registerHotKey(static_cast<std::uint32_t>(shortcut.keyCode),
                                                           static_cast<std::uint32_t>(shortcut.modifiers))
                                : HotKeyService::unavailable;
    if (status == 0) return true;
    consoleLine(QStringLiteral("%1 couldn't be registered (%2)").arg(displayText(shortcut)).arg(status));
    return false;
}

void GlobalShortcut::registerInForce() { setAvailable(registerShortcut(inForce())); }

void GlobalShortcut::layoutChanged() {
    ++layoutGeneration_;
    Q_EMIT layoutGenerationChanged();
    Q_EMIT textChanged();
    // The default's key may now be another key.
    if (!isCapturing_) registerInForce();
}

void GlobalShortcut::desktopAnswered() {
    Q_EMIT textChanged();
    if (!isCapturing_) registerInForce();
}

void GlobalShortcut::toggleCapture() {
    if (isCapturing_) {
        cancelCapture();
        return;
    }
    // The left press that cancels a capture still reaches the shortcut button, whose click then
    // calls this again. With a guard of 600 ms, a call 200 ms after the cancel is ignored and one
    // after 700 ms starts a new capture.
    if (cancelledAt_ && clock_.now() - *cancelledAt_ <= recaptureGuard) return;
    setCapturing(true);
    setNote(std::nullopt);
    // The shortcut in force can itself be pressed as the new choice without firing.
    if (hotKeys_) hotKeys_->unregisterHotKey();
    if (!captureMonitor_ && QCoreApplication::instance()) {
        QCoreApplication::instance()->installEventFilter(this);
        captureMonitor_ = true;
    }
}

void GlobalShortcut::cancelCapture() {
    if (!isCapturing_) return;
    // Set only here: a capture that ended with a pressed combination does not hold back the next
    // one.
    cancelledAt_ = clock_.now();
    stopCapture();
    setNote(std::nullopt);
    registerInForce();
}

// Leaves the hot key unregistered; cancelCapture() and tryAndStore() register once this has
// returned.
void GlobalShortcut::stopCapture() {
    setCapturing(false);
    if (captureMonitor_) {
        if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
        captureMonitor_ = false;
    }
}

int GlobalShortcut::shortcutModifiers(Qt::KeyboardModifiers modifiers) {
    // Modifiers without a RecordShortcut bit, such as the keypad's, are dropped.
    int bits = 0;
    if (modifiers & Qt::ControlModifier) bits |= RecordShortcut::ctrl;
    if (modifiers & Qt::AltModifier) bits |= RecordShortcut::alt;
    if (modifiers & Qt::ShiftModifier) bits |= RecordShortcut::shift;
    if (modifiers & Qt::MetaModifier) bits |= RecordShortcut::super;
    return bits;
}

bool GlobalShortcut::captureKey(bool isKeyDown, int keyCode, int modifiers) {
    if (!isKeyDown) {
        // The click still reaches its target.
        cancelCapture();
        return false;
    }
    // A combination needs Ctrl, Alt or Super. Shift with a letter has only the shift bit, so it is
    // swallowed and the capture goes on; Ctrl+Shift with the same letter passes and keeps both
    // bits.
    if (modifiers & (RecordShortcut::ctrl | RecordShortcut::alt | RecordShortcut::super)) {
        const RecordShortcut pressed{keyCode, modifiers};
        if (RecordShortcut::isReserved(keyCode, modifiers)) {
            // The capture stays open, so another combination can be pressed straight away.
            setNote(displayText(pressed) + reservedNote);
        } else {
            tryAndStore(pressed);
        }
        return true;
    }
    // Reached only without Ctrl, Alt or Super: Ctrl+Escape is taken as a combination above.
    if (keyCode == KeyCode::escape) cancelCapture();
    return true;
}

bool GlobalShortcut::eventFilter(QObject* watched, QEvent* event) {
    // Each event is seen once, on its way into a window; the window hands it on to its items.
    if (!isCapturing_ || !watched->isWindowType()) return false;
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<const QKeyEvent*>(event);
        // A modifier on its own is the start of a combination, not one.
        switch (key->key()) {
            case Qt::Key_Control: case Qt::Key_Alt: case Qt::Key_Shift: case Qt::Key_Meta: case Qt::Key_Super_L:
            case Qt::Key_Super_R: case Qt::Key_AltGr: case Qt::Key_CapsLock: case Qt::Key_NumLock: return true;
            default: break;
        }
        // The scan code names the physical key, the form in which a hot key is registered, rather
        // than the character typed.
        return captureKey(true, static_cast<int>(key->nativeScanCode()), shortcutModifiers(key->modifiers()));
    }
    if (event->type() == QEvent::MouseButtonPress && static_cast<const QMouseEvent*>(event)->button() == Qt::LeftButton)
        return captureKey(false, 0, 0);
    return false;
}

void GlobalShortcut::tryAndStore(const RecordShortcut& shortcut) {
    // The capture ends whether or not the registration succeeds; after a failure the user has to
    // start another one.
    stopCapture();
    if (registerShortcut(shortcut)) {
        setNote(std::nullopt);
        setAvailable(true);
        // The default is kept as no choice at all, so it goes on following the layout instead of
        // being pinned to today's key code.
        setChosen(shortcut == defaultShortcut() ? std::nullopt : std::optional(shortcut));
        store();
    } else {
        setNote(displayText(shortcut) + inUseNote);
        // The failed attempt released the previous combination, so it is taken back; chosen_ and
        // the stored data are unchanged.
        registerInForce();
    }
}

void GlobalShortcut::store() {
    if (chosen_) {
        defaults_.setData(defaultsKey, chosen_->encoded());
    } else {
        defaults_.remove(defaultsKey);
    }
}

void GlobalShortcut::setAvailable(bool available) {
    if (isAvailable_ == available) return;
    isAvailable_ = available;
    Q_EMIT isAvailableChanged();
}

void GlobalShortcut::setChosen(std::optional<RecordShortcut> chosen) {
    if (chosen_ == chosen) return;
    chosen_ = chosen;
    Q_EMIT chosenChanged();
    Q_EMIT textChanged();
}

void GlobalShortcut::setCapturing(bool capturing) {
    if (isCapturing_ == capturing) return;
    isCapturing_ = capturing;
    Q_EMIT isCapturingChanged();
}

void GlobalShortcut::setNote(std::optional<QString> note) {
    if (note_ == note) return;
    note_ = std::move(note);
    Q_EMIT noteChanged();
}

}  // namespace kiv
