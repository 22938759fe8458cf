#include "platform/desktop/portal_hot_key_service.h"

#include "platform/core/log_category.h"
#include "platform/desktop/portal_shortcut.h"

#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QGuiApplication>

#include <xkbcommon/xkbcommon.h>

#include <array>

namespace kiv {

namespace {

constexpr auto requestInterface = "org.freedesktop.portal.Request";
constexpr auto sessionInterface = "org.freedesktop.portal.Session";
const QString sessionPrefix = QStringLiteral("/org/freedesktop/portal/desktop/session/");

// Errors that say the portal, or its GlobalShortcuts interface, is not there at all.
bool meansAbsent(const QString& errorName) {
    static const QStringList names{
        "org.freedesktop.DBus.Error.ServiceUnknown", "org.freedesktop.DBus.Error.NameHasNoOwner",
        "org.freedesktop.DBus.Error.UnknownMethod",  "org.freedesktop.DBus.Error.UnknownInterface",
        "org.freedesktop.DBus.Error.UnknownObject",
    };
    return names.contains(errorName);
}

QString pathOf(const QVariant& value) {
    // The session handle is an object path sent as a string by most portals.
    if (value.userType() == qMetaTypeId<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

}  // namespace

void registerPortalShortcutTypes() {
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<PortalShortcuts>();
}

void PortalHotKeyService::XkbFree::operator()(xkb_context* p) const { xkb_context_unref(p); }
void PortalHotKeyService::XkbFree::operator()(xkb_keymap* p) const { xkb_keymap_unref(p); }

std::unique_ptr<PortalHotKeyService> PortalHotKeyService::forApplication() {
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return nullptr;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return nullptr;
    return std::make_unique<PortalHotKeyService>(bus);
}

PortalHotKeyService::PortalHotKeyService(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), context_(xkb_context_new(XKB_CONTEXT_NO_FLAGS)) {
    registerPortalShortcutTypes();
    // The compositor's keymap is not ours to read: the configured default layout names the keys for
    // the capture and the preferred trigger; the portal's own text names the keys held.
    if (context_) keymap_.reset(xkb_keymap_new_from_names(context_.get(), nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS));
    bus_.connect(portalService, portalPath, shortcutsInterface, "Activated", this, SLOT(activated(QDBusMessage)));
    bus_.connect(portalService, portalPath, shortcutsInterface, "ShortcutsChanged", this,
                 SLOT(shortcutsChanged(QDBusMessage)));
    bus_.connect("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                 QStringList{portalService}, QString(), this,
                 SLOT(portalOwnerChanged(QString, QString, QString)));
}

PortalHotKeyService::~PortalHotKeyService() {
    closeSession();
    unwatchRequest();
    bus_.disconnect(portalService, portalPath, shortcutsInterface, "Activated", this, SLOT(activated(QDBusMessage)));
    bus_.disconnect(portalService, portalPath, shortcutsInterface, "ShortcutsChanged", this,
                    SLOT(shortcutsChanged(QDBusMessage)));
    bus_.disconnect("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                    QStringList{portalService}, QString(), this,
                    SLOT(portalOwnerChanged(QString, QString, QString)));
}

int PortalHotKeyService::registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers) {
    muted_ = false;
    if (state_ == State::absent) return unavailable;
    const Combination combination{keyCode, modifiers};
    if (asked_ == combination && state_ != State::idle) return state_ == State::refused ? unavailable : 0;
    ask(combination);
    return 0;
}

void PortalHotKeyService::unregisterHotKey() {
    // The portal cannot drop one shortcut of a session: presses are ignored until the next register.
    muted_ = true;
}

std::optional<QString> PortalHotKeyService::keyText(std::uint32_t keyCode) const {
    if (!keymap_ || keyCode < xkb_keymap_min_keycode(keymap_.get()) || keyCode > xkb_keymap_max_keycode(keymap_.get()))
        return std::nullopt;
    const xkb_keysym_t* syms = nullptr;
    if (xkb_keymap_key_get_syms_by_level(keymap_.get(), keyCode, 0, 0, &syms) < 1) return std::nullopt;
    std::array<char, 16> utf8{};
    if (xkb_keysym_to_utf8(syms[0], utf8.data(), utf8.size()) <= 1) return std::nullopt;
    const QString text = QString::fromUtf8(utf8.data());
    for (const QChar c : text) {
        if (!c.isPrint()) return std::nullopt;
    }
    if (text.trimmed().isEmpty()) return std::nullopt;
    return text;
}

std::optional<std::uint32_t> PortalHotKeyService::keyCodeForCharacter(const QString& character) const {
    if (!keymap_) return std::nullopt;
    for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap_.get()); code <= xkb_keymap_max_keycode(keymap_.get());
         ++code) {
        if (keyText(code) == character) return code;
    }
    return std::nullopt;
}

std::optional<QString> PortalHotKeyService::preferredTrigger(std::uint32_t keyCode, std::uint32_t modifiers) const {
    if (!keymap_ || keyCode < xkb_keymap_min_keycode(keymap_.get()) || keyCode > xkb_keymap_max_keycode(keymap_.get()))
        return std::nullopt;
    const xkb_keysym_t* syms = nullptr;
    if (xkb_keymap_key_get_syms_by_level(keymap_.get(), keyCode, 0, 0, &syms) < 1) return std::nullopt;
    std::array<char, 64> name{};
    if (xkb_keysym_get_name(syms[0], name.data(), name.size()) <= 0) return std::nullopt;
    QStringList parts;
    if (modifiers & ctrl) parts << "CTRL";
    if (modifiers & alt) parts << "ALT";
    if (modifiers & shift) parts << "SHIFT";
    if (modifiers & super) parts << "LOGO";
    parts << QString::fromLatin1(name.data());
    return parts.join('+');
}

void PortalHotKeyService::ask(Combination combination) {
    closeSession();
    ++generation_;
    asked_ = combination;
    trigger_.reset();
    portalOwner_.clear();
    earlyResponse_.reset();
    state_ = State::asking;
    const QString token = QStringLiteral("kiv%1").arg(++tokens_);
    watchRequest(requestPath(token));
    call(Step::createSession, "CreateSession",
         {QVariantMap{{"handle_token", token}, {"session_handle_token", QStringLiteral("kiv_session%1").arg(tokens_)}}});
}

void PortalHotKeyService::call(Step step, const QString& method, const QVariantList& arguments) {
    step_ = step;
    QDBusMessage message = QDBusMessage::createMethodCall(portalService, portalPath, shortcutsInterface, method);
    message.setArguments(arguments);
    // The watcher belongs to this object and goes when its call has finished.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, step, generation = generation_](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                called(step, generation, finished->reply());
            });
}

void PortalHotKeyService::called(Step step, std::uint64_t generation, const QDBusMessage& reply) {
    if (generation != generation_ || step != step_ || state_ != State::asking) return;
    if (reply.type() != QDBusMessage::ReplyMessage) {
        consoleLine(QStringLiteral("GlobalShortcuts portal: %1 %2").arg(reply.errorName(), reply.errorMessage()));
        settle(meansAbsent(reply.errorName()) ? State::absent : State::refused);
        return;
    }
    if (step == Step::createSession) {
        portalOwner_ = reply.service();
    } else if (reply.service() != portalOwner_) {
        settle(State::refused);
        return;
    }
    // Portals before the handle tokens answer on a path of their own choosing.
    const QString handle = pathOf(reply.arguments().value(0));
    if (!handle.isEmpty() && handle != request_) watchRequest(handle);
    if (earlyResponse_) {
        const QDBusMessage early = *earlyResponse_;
        earlyResponse_.reset();
        requestAnswered(early);
    }
}

QString PortalHotKeyService::requestPath(const QString& token) const {
    QString sender = bus_.baseService();
    if (sender.startsWith(':')) sender.remove(0, 1);
    sender.replace('.', '_');
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

void PortalHotKeyService::watchRequest(const QString& path) {
    unwatchRequest();
    request_ = path;
    bus_.connect(portalService, request_, requestInterface, "Response", this, SLOT(requestAnswered(QDBusMessage)));
}

void PortalHotKeyService::unwatchRequest() {
    if (request_.isEmpty()) return;
    bus_.disconnect(portalService, request_, requestInterface, "Response", this, SLOT(requestAnswered(QDBusMessage)));
    request_.clear();
}

void PortalHotKeyService::requestAnswered(const QDBusMessage& message) {
    if (state_ != State::asking || message.path() != request_) return;
    if (portalOwner_.isEmpty()) {
        earlyResponse_ = message;
        return;
    }
    if (message.service() != portalOwner_) return;
    const QVariantList arguments = message.arguments();
    if (arguments.size() < 2) return;
    unwatchRequest();
    const uint response = arguments.at(0).toUInt();
    const auto results = qdbus_cast<QVariantMap>(arguments.at(1));
    if (response != 0) {
        // 1: the user said no; 2: the desktop could not.
        consoleLine(QStringLiteral("GlobalShortcuts portal refused the shortcut (%1)").arg(response));
        settle(State::refused);
        return;
    }
    if (step_ == Step::createSession) {
        sessionCreated(results);
    } else {
        shortcutsBound(results);
    }
}

void PortalHotKeyService::sessionCreated(const QVariantMap& results) {
    const QString session = pathOf(results.value("session_handle"));
    if (!session.startsWith(sessionPrefix) || QDBusObjectPath(session).path().isEmpty()) {
        settle(State::refused);
        return;
    }
    session_ = session;
    bus_.connect(portalService, session_, sessionInterface, "Closed", this, SLOT(sessionClosed(QDBusMessage)));
    const QString token = QStringLiteral("kiv%1").arg(++tokens_);
    watchRequest(requestPath(token));
    QVariantMap properties{{"description", description}};
    if (const auto trigger = preferredTrigger(asked_->keyCode, asked_->modifiers))
        properties.insert("preferred_trigger", *trigger);
    const PortalShortcuts shortcuts{{shortcutId, properties}};
    call(Step::bindShortcuts, "BindShortcuts",
         {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(shortcuts), QString(),
          QVariantMap{{"handle_token", token}}});
}

void PortalHotKeyService::shortcutsBound(const QVariantMap& results) {
    // The desktop may bind fewer shortcuts than asked for, ours not among them.
    settle(takeTrigger(results.value("shortcuts")) ? State::bound : State::refused);
}

bool PortalHotKeyService::takeTrigger(const QVariant& shortcuts) {
    for (const PortalShortcut& shortcut : qdbus_cast<PortalShortcuts>(shortcuts)) {
        if (shortcut.id != QLatin1String(shortcutId)) continue;
        const QString text = shortcut.properties.value("trigger_description").toString();
        trigger_ = text.isEmpty() ? std::nullopt : std::optional(text);
        return true;
    }
    return false;
}

bool PortalHotKeyService::fromOurSession(const QDBusMessage& message) const {
    if (session_.isEmpty() || portalOwner_.isEmpty() || message.service() != portalOwner_) return false;
    const QVariantList arguments = message.arguments();
    return !arguments.isEmpty() && pathOf(arguments.at(0)) == session_;
}

void PortalHotKeyService::activated(const QDBusMessage& message) {
    if (state_ != State::bound || muted_ || !fromOurSession(message)) return;
    if (message.arguments().value(1).toString() != QLatin1String(shortcutId)) return;
    if (onPress) onPress();
}

void PortalHotKeyService::shortcutsChanged(const QDBusMessage& message) {
    if (state_ != State::bound || !fromOurSession(message)) return;
    const std::optional<QString> before = trigger_;
    // A list without ours says nothing about ours.
    if (takeTrigger(message.arguments().value(1)) && trigger_ != before && onStateChange) onStateChange();
}

void PortalHotKeyService::sessionClosed(const QDBusMessage& message) {
    if (session_.isEmpty() || message.service() != portalOwner_ || message.path() != session_) return;
    bus_.disconnect(portalService, session_, sessionInterface, "Closed", this, SLOT(sessionClosed(QDBusMessage)));
    session_.clear();
    settle(State::refused);
}

void PortalHotKeyService::portalOwnerChanged(const QString& name, const QString& oldOwner, const QString&) {
    // The portal's sessions end with its connection.
    if (name != QLatin1String(portalService) || portalOwner_.isEmpty() || oldOwner != portalOwner_) return;
    if (state_ != State::asking && state_ != State::bound) return;
    bus_.disconnect(portalService, session_, sessionInterface, "Closed", this, SLOT(sessionClosed(QDBusMessage)));
    session_.clear();
    settle(State::refused);
}

void PortalHotKeyService::closeSession() {
    if (session_.isEmpty()) return;
    bus_.disconnect(portalService, session_, sessionInterface, "Closed", this, SLOT(sessionClosed(QDBusMessage)));
    bus_.send(QDBusMessage::createMethodCall(portalService, session_, sessionInterface, "Close"));
    session_.clear();
}

void PortalHotKeyService::settle(State state) {
    if (state == State::refused || state == State::absent) {
        unwatchRequest();
        closeSession();
        trigger_.reset();
    }
    if (state_ == state) return;
    state_ = state;
    if (onStateChange) onStateChange();
}

}  // namespace kiv
