#include "app/input_device_watch.h"

namespace kiv {

InputDeviceWatch::InputDeviceWatch(PulseConnection& connection, QObject* parent)
    : QObject(parent), connection_(connection) {
    using Event = PulseConnection::Event;
    listener_ = connection_.addListener([this](const Event& event) {
        // A source's own changes (volume, running or idle) leave the list as it is.
        const bool inputCameOrWent = event.facility == Event::Facility::source && event.change != Event::Change::changed;
        if (inputCameOrWent || event.facility == Event::Facility::server) Q_EMIT changed();
    });
}

// Once the listener is removed no report is under way, so none can reach a watch that is gone.
InputDeviceWatch::~InputDeviceWatch() { connection_.removeListener(listener_); }

}  // namespace kiv
