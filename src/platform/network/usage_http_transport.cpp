#include "platform/network/usage_http_transport.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace kiv {

UsageHttpTransport::UsageHttpTransport(Clock& clock, QObject* parent)
    : QObject(parent), clock_(clock), network_(new QNetworkAccessManager(this)) {
    network_->setCache(nullptr);
}

void UsageHttpTransport::post(const Request& request, Done done) {
    QNetworkRequest http(request.url);
    http.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    http.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    http.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    http.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    http.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // The clock's timer stands in for the request's own transfer timeout, so tests need not wait.
    http.setTransferTimeout(0);

    QNetworkReply* reply = network_->post(http, request.body);
    const Clock::TimerId timeout = clock_.schedule(request.timeout, reply, [reply] { reply->abort(); });
    connect(reply, &QNetworkReply::finished, this, [this, reply, timeout, done = std::move(done)] {
        clock_.cancel(timeout);
        reply->deleteLater();
        done(statusOf(*reply));
    });
}

std::optional<int> UsageHttpTransport::statusOf(const QNetworkReply& reply) {
    const QNetworkReply::NetworkError error = reply.error();
    // Connection, timeout, cancellation and proxy errors leave no answer from the server; HTTP
    // error statuses (4xx, 5xx) are answers and carry their code.
    const bool transferFailed = error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (transferFailed || !status.isValid()) return std::nullopt;
    return status.toInt();
}

}  // namespace kiv
