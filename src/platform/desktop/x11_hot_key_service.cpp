#include "platform/desktop/x11_hot_key_service.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>
// xkb.h names a structure member "explicit".
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <array>

namespace kiv {

namespace {

constexpr std::uint16_t shiftMask = XCB_MOD_MASK_SHIFT;
constexpr std::uint16_t controlMask = XCB_MOD_MASK_CONTROL;
constexpr std::uint16_t altMask = XCB_MOD_MASK_1;
constexpr std::uint16_t superMask = XCB_MOD_MASK_4;
constexpr std::uint16_t capsLockMask = XCB_MOD_MASK_LOCK;
constexpr std::uint16_t numLockMask = XCB_MOD_MASK_2;
constexpr std::array<std::uint16_t, 4> lockVariants{0, capsLockMask, numLockMask, capsLockMask | numLockMask};

std::uint16_t xMask(std::uint32_t modifiers) {
    std::uint16_t mask = 0;
    if (modifiers & HotKeyService::ctrl) mask |= controlMask;
    if (modifiers & HotKeyService::shift) mask |= shiftMask;
    if (modifiers & HotKeyService::alt) mask |= altMask;
    if (modifiers & HotKeyService::super) mask |= superMask;
    return mask;
}

// The fields every keyboard-extension event starts with.
struct XkbEventHeader {
    std::uint8_t responseType;
    std::uint8_t xkbType;
    std::uint16_t sequence;
    xcb_timestamp_t time;
    std::uint8_t deviceID;
};

constexpr std::uint16_t followedEvents = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY |
                                         XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
constexpr std::uint16_t followedMapParts =
    XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP |
    XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS | XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_KEY_BEHAVIORS |
    XCB_XKB_MAP_PART_VIRTUAL_MODS | XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;

}  // namespace

void X11HotKeyService::XkbFree::operator()(xkb_context* p) const { xkb_context_unref(p); }
void X11HotKeyService::XkbFree::operator()(xkb_keymap* p) const { xkb_keymap_unref(p); }
void X11HotKeyService::XkbFree::operator()(xkb_state* p) const { xkb_state_unref(p); }

std::unique_ptr<X11HotKeyService> X11HotKeyService::forApplication() {
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = application ? application->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return nullptr;
    xcb_connection_t* connection = x11->connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen) return nullptr;
    return std::make_unique<X11HotKeyService>(connection, screen->root);
}

X11HotKeyService::X11HotKeyService(xcb_connection_t* connection, std::uint32_t rootWindow)
    : connection_(connection), root_(rootWindow), context_(xkb_context_new(XKB_CONTEXT_NO_FLAGS)) {
    if (xkb_x11_setup_xkb_extension(connection_, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                    XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &xkbEventBase_,
                                    nullptr)) {
        deviceId_ = xkb_x11_get_core_keyboard_device_id(connection_);
        // Adds these to whatever the toolkit selected on the same connection; selects nothing away.
        xcb_xkb_select_events(connection_, XCB_XKB_ID_USE_CORE_KBD, followedEvents, 0, followedEvents,
                              followedMapParts, followedMapParts, nullptr);
        // A held key then repeats as presses alone, not as release and press.
        free(xcb_xkb_per_client_flags_reply(
            connection_,
            xcb_xkb_per_client_flags(connection_, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                                     XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0),
            nullptr));
        reloadKeymap();
    }
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11HotKeyService::~X11HotKeyService() {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
    unregisterHotKey();
}

int X11HotKeyService::registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers) {
    unregisterHotKey();
    if (keyCode < 8 || keyCode > 255) return XCB_VALUE;
    const Grab grab{static_cast<std::uint8_t>(keyCode), xMask(modifiers)};
    std::array<xcb_void_cookie_t, lockVariants.size()> cookies{};
    for (std::size_t i = 0; i < lockVariants.size(); ++i) {
        // Events reported to the root window, not to a window of ours that has the focus.
        cookies[i] = xcb_grab_key_checked(connection_, 0, root_, grab.mask | lockVariants[i], grab.keyCode,
                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    }
    int status = 0;
    for (const auto& cookie : cookies) {
        if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
            if (status == 0) status = error->error_code;
            free(error);
        }
    }
    if (status != 0) {
        // A half-held combination would fire only with some lock states.
        ungrab(grab);
        return status;
    }
    grab_ = grab;
    keyDown_ = false;
    return 0;
}

void X11HotKeyService::unregisterHotKey() {
    if (!grab_) return;
    ungrab(*grab_);
    grab_.reset();
    keyDown_ = false;
}

void X11HotKeyService::ungrab(const Grab& grab) {
    for (const std::uint16_t variant : lockVariants) xcb_ungrab_key(connection_, grab.keyCode, root_, grab.mask | variant);
    // Handled by the server before this returns, so another client can take the combination at once.
    free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

std::uint32_t X11HotKeyService::layoutIndex() const {
    return state_ ? xkb_state_serialize_layout(state_.get(), XKB_STATE_LAYOUT_EFFECTIVE) : 0;
}

std::optional<QString> X11HotKeyService::keyText(std::uint32_t keyCode) const {
    if (!keymap_ || keyCode < xkb_keymap_min_keycode(keymap_.get()) || keyCode > xkb_keymap_max_keycode(keymap_.get()))
        return std::nullopt;
    const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap_.get(), keyCode);
    if (layouts == 0) return std::nullopt;
    xkb_layout_index_t layout = layoutIndex();
    if (layout >= layouts) layout = 0;
    const xkb_keysym_t* syms = nullptr;
    if (xkb_keymap_key_get_syms_by_level(keymap_.get(), keyCode, layout, 0, &syms) < 1) return std::nullopt;
    std::array<char, 16> utf8{};
    if (xkb_keysym_to_utf8(syms[0], utf8.data(), utf8.size()) <= 1) return std::nullopt;
    const QString text = QString::fromUtf8(utf8.data());
    for (const QChar c : text) {
        if (!c.isPrint() && !c.isSpace()) return std::nullopt;
    }
    if (text.trimmed().isEmpty()) return std::nullopt;
    return text;
}

std::optional<std::uint32_t> X11HotKeyService::keyCodeForCharacter(const QString& character) const {
    if (!keymap_) return std::nullopt;
    for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap_.get()); code <= xkb_keymap_max_keycode(keymap_.get());
         ++code) {
        if (keyText(code) == character) return code;
    }
    return std::nullopt;
}

bool X11HotKeyService::reloadKeymap() {
    if (deviceId_ < 0) return false;
    std::unique_ptr<xkb_keymap, XkbFree> keymap(
        xkb_x11_keymap_new_from_device(context_.get(), connection_, deviceId_, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap) return false;
    std::unique_ptr<xkb_state, XkbFree> state(xkb_x11_state_new_from_device(keymap.get(), connection_, deviceId_));
    if (!state) return false;
    char* text = xkb_keymap_get_as_string(keymap.get(), XKB_KEYMAP_FORMAT_TEXT_V1);
    QByteArray keymapText(text ? text : "");
    free(text);
    const bool changed = keymapText != keymapText_;
    keymap_ = std::move(keymap);
    state_ = std::move(state);
    keymapText_ = std::move(keymapText);
    return changed;
}

bool X11HotKeyService::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !message) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const std::uint8_t type = event->response_type & 0x7f;
    if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) return keyEvent(type, event);
    if (xkbEventBase_ != 0 && type == xkbEventBase_) keyboardEvent(event);
    return false;  // the toolkit follows the keyboard too
}

bool X11HotKeyService::keyEvent(std::uint8_t type, const void* message) {
    const auto* event = static_cast<const xcb_key_press_event_t*>(message);
    if (!grab_ || event->detail != grab_->keyCode) return false;
    // The grab reports to the root window. While a menu of ours holds the keyboard the grab cannot
    // fire and the combination reaches that menu's window instead: it is the shortcut all the same.
    const bool grabbed = event->event == root_;
    if (type == XCB_KEY_RELEASE) {
        // Whatever the modifiers: they may have been let go first.
        keyDown_ = false;
        return grabbed;
    }
    constexpr std::uint16_t modifierMasks = shiftMask | controlMask | altMask | superMask;
    if (!grabbed && (event->state & modifierMasks) != grab_->mask) return false;
    const bool repeat = keyDown_;
    keyDown_ = true;
    if (!repeat && onPress) onPress();
    return true;
}

void X11HotKeyService::keyboardEvent(const void* message) {
    const auto* header = static_cast<const XkbEventHeader*>(message);
    if (deviceId_ >= 0 && header->deviceID != deviceId_) return;
    bool changed = false;
    switch (header->xkbType) {
        case XCB_XKB_NEW_KEYBOARD_NOTIFY:
        case XCB_XKB_MAP_NOTIFY: changed = reloadKeymap(); break;
        case XCB_XKB_STATE_NOTIFY: {
            if (!state_) return;
            const auto* state = static_cast<const xcb_xkb_state_notify_event_t*>(message);
            const std::uint32_t before = layoutIndex();
            xkb_state_update_mask(state_.get(), state->baseMods, state->latchedMods, state->lockedMods,
                                  static_cast<xkb_layout_index_t>(state->baseGroup),
                                  static_cast<xkb_layout_index_t>(state->latchedGroup), state->lockedGroup);
            changed = layoutIndex() != before;
            break;
        }
        default: return;
    }
    if (changed && onLayoutChange) onLayoutChange();
}

}  // namespace kiv
