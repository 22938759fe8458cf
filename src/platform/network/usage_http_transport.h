#pragma once

#include "diagnostics/usage/usage_transport.h"
#include "platform/core/clock.h"

#include <QObject>

class QNetworkAccessManager;
class QNetworkReply;

namespace kiv {

// Usage uploads over HTTP(S) with Qt's network stack: no cookies sent or stored, no cache read or
// written, and each request given up (status none) when its timeout passes on the injected clock.
class UsageHttpTransport final : public QObject, public UsageTransport {
    Q_OBJECT
public:
    explicit UsageHttpTransport(Clock& clock = Clock::system(), QObject* parent = nullptr);

    void post(const Request& request, Done done) override;

    // The status a finished reply stands for: its HTTP status code, none on a failure of the transfer.
    static std::optional<int> statusOf(const QNetworkReply& reply);

private:
    Clock& clock_;
    QNetworkAccessManager* network_;
};

}  // namespace kiv
