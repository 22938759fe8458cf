#pragma once

#include "platform/pulse/pulse_connection.h"

#include <QObject>

namespace kiv {

// Tells the main thread when an input comes or goes, or the default input changes. The sound server
// reports on its own thread; `changed` is emitted there and reaches receivers through their queues.
class InputDeviceWatch final : public QObject {
    Q_OBJECT

public:
    InputDeviceWatch(PulseConnection& connection, QObject* parent);
    ~InputDeviceWatch() override;
    InputDeviceWatch(const InputDeviceWatch&) = delete;
    InputDeviceWatch& operator=(const InputDeviceWatch&) = delete;

Q_SIGNALS:
    void changed();

private:
    PulseConnection& connection_;
    PulseConnection::ListenerId listener_;
};

}  // namespace kiv
