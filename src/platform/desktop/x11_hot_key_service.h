#pragma once

#include "platform/desktop/hot_key_service.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>

#include <memory>

struct xcb_connection_t;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace kiv {

// The hot key on X11: a passive grab of the combination on the root window, once for every
// combination of Caps Lock and Num Lock, so that it fires whatever their state. The presses arrive in
// the application's own X event stream and are taken out of it by a native event filter. The layout is
// read through xkbcommon and followed through the keyboard extension's notifications: a new keymap
// (setxkbmap, a new keyboard) or a switch to another group counts as a layout change.
class X11HotKeyService final : public HotKeyService, public QAbstractNativeEventFilter {
public:
    // On the X server the application shows its windows on; none when it does not run on X11.
    static std::unique_ptr<X11HotKeyService> forApplication();

    // Uses the application's connection (its event stream must reach the native event filters).
    X11HotKeyService(xcb_connection_t* connection, std::uint32_t rootWindow);
    ~X11HotKeyService() override;
    X11HotKeyService(const X11HotKeyService&) = delete;
    X11HotKeyService& operator=(const X11HotKeyService&) = delete;

    int registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers) override;
    void unregisterHotKey() override;
    std::optional<QString> keyText(std::uint32_t keyCode) const override;
    std::optional<std::uint32_t> keyCodeForCharacter(const QString& character) const override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct Grab {
        std::uint8_t keyCode = 0;
        std::uint16_t mask = 0;
    };
    struct XkbFree {
        void operator()(xkb_context* p) const;
        void operator()(xkb_keymap* p) const;
        void operator()(xkb_state* p) const;
    };

    void ungrab(const Grab& grab);
    bool keyEvent(std::uint8_t type, const void* event);
    void keyboardEvent(const void* event);
    // Reads the keymap again; true when it differs from the one held.
    bool reloadKeymap();
    std::uint32_t layoutIndex() const;

    xcb_connection_t* connection_;
    std::uint32_t root_;
    std::uint8_t xkbEventBase_ = 0;
    std::int32_t deviceId_ = -1;
    std::unique_ptr<xkb_context, XkbFree> context_;
    std::unique_ptr<xkb_keymap, XkbFree> keymap_;
    std::unique_ptr<xkb_state, XkbFree> state_;
    QByteArray keymapText_;
    std::optional<Grab> grab_;
    // A held key repeats as press after press (detectable repeat): only the first counts.
    bool keyDown_ = false;
};

}  // namespace kiv
