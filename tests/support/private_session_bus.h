#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>

namespace kiv::test {

// A D-Bus session bus of the test's own (dbus-daemon --session), so that nothing of a desktop's bus is
// seen or touched; gone with the object.
class PrivateSessionBus final {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool isRunning() const { return !address_.isEmpty(); }
    const QString& address() const { return address_; }
    // A connection of its own under `name`, as a separate client of the bus; closed with the bus.
    QDBusConnection connect(const QString& name);

private:
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

}  // namespace kiv::test
