#pragma once

#include "platform/desktop/portal_shortcut.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QStringList>

namespace kiv::test {

// How the portal answers the application's calls.
struct PortalAnswers {
    bool hasGlobalShortcuts = true;  // false: a portal of before the interface
    uint createSession = 0;          // Response codes: 0 done, 1 cancelled by the user, 2 failed
    uint bindShortcuts = 0;
    bool bindsOurs = true;  // false: the desktop binds none of the shortcuts asked for
    QString trigger = QStringLiteral("Super+F9");
};

// The desktop's portal as far as global shortcuts go: org.freedesktop.portal.Desktop on a bus, with
// the GlobalShortcuts methods answering through Request objects' Response signals, Session objects
// that can be closed from either side, and the signals a desktop sends. What the application asked
// for is kept for the test to read.
class FakePortal final : public QDBusVirtualObject {
public:
    using Answers = PortalAnswers;

    explicit FakePortal(QDBusConnection bus, Answers answers = {});
    ~FakePortal() override;

    bool isRegistered() const { return registered_; }
    // Gives up the portal's name and objects, as a portal that quits.
    void quit();

    void activate(const QString& session, const QString& id = QStringLiteral("record"));
    void changeTrigger(const QString& session, const QString& trigger);
    void closeSession(const QString& session);

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

    Answers answers;
    QStringList sessions;        // created, in order
    QStringList closedSessions;  // closed by the application
    QList<PortalShortcuts> bound;

private:
    void respond(const QDBusMessage& call, const QString& token, uint code, const QVariantMap& results);
    static QString sender(const QDBusMessage& message);

    QDBusConnection bus_;
    bool registered_ = false;
};

}  // namespace kiv::test
