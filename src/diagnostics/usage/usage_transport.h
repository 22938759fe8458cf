#pragma once

#include "platform/core/clock.h"

#include <QByteArray>
#include <QUrl>

#include <functional>
#include <optional>

namespace kiv {

// Carries one upload of the usage counts: a JSON POST to the endpoint. `done` gets the response's
// HTTP status code, or none on any failure (no connection, timeout, not an HTTP response). It is
// called later on the caller's thread, once, unless the transport is destroyed first.
class UsageTransport {
public:
    struct Request {
        QUrl url;
        QByteArray body;  // sent as "application/json"
        Clock::Duration timeout;
    };
    using Done = std::function<void(std::optional<int> status)>;

    virtual ~UsageTransport() = default;
    virtual void post(const Request& request, Done done) = 0;
};

}  // namespace kiv
