/*
 * Plays the desktop portal on a D-Bus connection: it takes over the portal's name and object tree,
 * answers calls as the public answers field says and records what was asked. Each call is told
 * apart by interface, path and member in one handler; the two shortcut methods then answer twice,
 * with a request handle and with a Response signal on that handle. Tests may change answers
 * between calls, and send the desktop's own signals with a session path taken from sessions.
 */
#include "support/fake_portal.h"

#include "platform/desktop/portal_hot_key_service.h"

#include <QDBusObjectPath>

namespace kiv::test {

namespace {

const QString desktopPath = PortalHotKeyService::portalPath;
const QString shortcutsInterface = PortalHotKeyService::shortcutsInterface;

}  // namespace

FakePortal::FakePortal(QDBusConnection bus, Answers given) : answers(std::move(given)), bus_(std::move(bus)) {
    // The shortcut types must be known to Qt D-Bus before a message with a shortcut list is read
    // or sent.
    registerPortalShortcutTypes();
    // SubPath also brings in calls to the session objects below the desktop path. The object is
    // registered before the name, so a client that sees the name appear finds it answering.
    registered_ = bus_.registerVirtualObject(desktopPath, this, QDBusConnection::SubPath) &&
                  bus_.registerService(PortalHotKeyService::portalService);
}

FakePortal::~FakePortal() { quit(); }

void FakePortal::quit() {
    // Makes a second call harmless: the destructor calls this again after a test has already quit
    // the portal.
    if (!registered_) return;
    bus_.unregisterService(PortalHotKeyService::portalService);
    bus_.unregisterObject(desktopPath, QDBusConnection::UnregisterTree);
    registered_ = false;
}

// Turns the caller's unique bus name into the path element that portal handles use: ":1.42"
// becomes "1_42".
QString FakePortal::sender(const QDBusMessage& message) {
    QString name = message.service();
    if (name.startsWith(':')) name.remove(0, 1);
    return name.replace('.', '_');
}

QString FakePortal::introspect(const QString&) const { return {}; }

bool FakePortal::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    const QVariantList arguments = message.arguments();
    // Close is addressed to a session's own path, so it has to be handled before the check below,
    // which accepts only the desktop path.
    if (message.interface() == QLatin1String("org.freedesktop.portal.Session") && message.member() == "Close") {
        closedSessions << message.path();
        connection.send(message.createReply());
        return true;
    }
    if (message.interface() != shortcutsInterface || message.path() != desktopPath || !answers.hasGlobalShortcuts) {
        connection.send(message.createErrorReply(QDBusError::UnknownMethod, "No such interface"));
        // True even for an error: the reply is already sent, and false would make Qt D-Bus answer
        // the call as unhandled.
        return true;
    }
    if (message.member() == "CreateSession" && arguments.size() == 1) {
        const auto options = qdbus_cast<QVariantMap>(arguments.at(0));
        // The path is built from the caller's name and its session_handle_token, so the
        // application can work it out beforehand. It is recorded even when the answer's code
        // reports a failure.
        const QString session = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                                    .arg(sender(message), options.value("session_handle_token").toString());
        sessions << session;
        respond(message, options.value("handle_token").toString(), answers.createSession,
                {{"session_handle", session}});
        return true;
    }
    if (message.member() == "BindShortcuts" && arguments.size() == 4) {
        const auto asked = qdbus_cast<PortalShortcuts>(arguments.at(1));
        bound << asked;
        PortalShortcuts given;
        // With bindsOurs false the answer keeps its code, 0 by default, but lists no shortcuts: a
        // success that bound nothing.
        if (answers.bindsOurs) {
            for (const PortalShortcut& shortcut : asked) {
                given << PortalShortcut{shortcut.id,
                                        {{"description", shortcut.properties.value("description")},
                                         {"trigger_description", answers.trigger}}};
            }
        }
        respond(message, qdbus_cast<QVariantMap>(arguments.at(3)).value("handle_token").toString(),
                answers.bindShortcuts, {{"shortcuts", QVariant::fromValue(given)}});
        return true;
    }
    connection.send(message.createErrorReply(QDBusError::InvalidArgs, "Unexpected call"));
    return true;
}

void FakePortal::respond(const QDBusMessage& call, const QString& token, uint code, const QVariantMap& results) {
    // As the portal does: the request's handle first, its answer after.
    const QString request =
        QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender(call), token);
    // The caller can also derive this path from its token and subscribe before calling, so that
    // the signal sent right behind the reply isn't missed.
    bus_.send(call.createReply(QVariant::fromValue(QDBusObjectPath(request))));
    QDBusMessage response = QDBusMessage::createSignal(request, "org.freedesktop.portal.Request", "Response");
    response << code << results;
    bus_.send(response);
}

void FakePortal::activate(const QString& session, const QString& id) {
    QDBusMessage signal = QDBusMessage::createSignal(desktopPath, shortcutsInterface, "Activated");
    // The cast gives the timestamp the unsigned 64-bit type that the signal's signature needs; a
    // plain int would be sent as another type.
    signal << QVariant::fromValue(QDBusObjectPath(session)) << id << qulonglong(1234) << QVariantMap{};
    bus_.send(signal);
}

void FakePortal::changeTrigger(const QString& session, const QString& trigger) {
    QDBusMessage signal = QDBusMessage::createSignal(desktopPath, shortcutsInterface, "ShortcutsChanged");
    // The id is fixed to "record", the same one that activate uses by default.
    const PortalShortcuts shortcuts{{"record", {{"trigger_description", trigger}}}};
    signal << QVariant::fromValue(QDBusObjectPath(session)) << QVariant::fromValue(shortcuts);
    bus_.send(signal);
}

void FakePortal::closeSession(const QString& session) {
    // Sent from the session's own path, unlike the two signals above. closedSessions stays as it
    // is, since it holds only the application's closes.
    QDBusMessage signal = QDBusMessage::createSignal(session, "org.freedesktop.portal.Session", "Closed");
    signal << QVariantMap{};
    bus_.send(signal);
}

}  // namespace kiv::test
