/*
 * Tracks the desktop's animation setting and turns it into a yes or no for reduced motion. The
 * constructor subscribes to the portal's change signal and sends one asynchronous read; both
 * answers are unwrapped, checked to be bool and handed to setEnabled, which is the one place that
 * changes the state and emits the signal. Until an answer comes, animations count as enabled.
 */
#include "platform/desktop/desktop_animations.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace kiv {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString settingGroup = QStringLiteral("org.gnome.desktop.interface");
const QString settingKey = QStringLiteral("enable-animations");

// The portal's Read wraps the value in one or two variants, depending on its version.
QVariant unwrapped(QVariant value) {
    // Each pass takes off one layer, so true inside two variants comes out after two passes; a
    // value that isn't wrapped is returned unchanged.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

}  // namespace

DesktopAnimations::DesktopAnimations(QObject* parent) : QObject(parent) {
    forced_ = qgetenv("KIV_REDUCE_MOTION") == "1";
    QDBusConnection bus = QDBusConnection::sessionBus();
    // When forced, no answer could change the result, so the bus isn't asked.
    if (forced_ || !bus.isConnected()) return;

    // Subscribing before the read keeps a change made between the two from being missed. The slot
    // is found by its text signature, so settingChanged must keep these argument types.
    bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    read << settingGroup << settingKey;
    // Asked without waiting: a desktop without a portal must not hold up the start.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<QVariant> reply = *call;
        if (reply.isError()) return;
        const QVariant value = unwrapped(reply.value());
        if (value.typeId() == QMetaType::Bool) setEnabled(value.toBool());
    });
}

void DesktopAnimations::settingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
    // The signal reports changes to other settings as well.
    if (group != settingGroup || key != settingKey) return;
    const QVariant inner = unwrapped(value.variant());
    if (inner.typeId() == QMetaType::Bool) setEnabled(inner.toBool());
}

void DesktopAnimations::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    const bool before = reduceMotion();
    enabled_ = enabled;
    // Compares the outcome, not the flag, so listeners hear only of changes they can see through
    // reduceMotion.
    if (before != reduceMotion()) Q_EMIT reduceMotionChanged();
}

}  // namespace kiv
