/*
 * Runs the updater's page fetches and file downloads as asynchronous requests with cancellable
 * ids. An address is checked first: a refused one goes to fail(), which reports through a timer,
 * an allowed one to start(), which sends the request and checks each redirect. The caller then
 * connects its own handlers and hands the reply to track(), which files it under an id and
 * disposes of it when finished. An id lives in replies_ or failed_ until its request ends or
 * cancel() removes it.
 */
#include "platform/network/update_http_client.h"

#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <memory>

namespace kiv {

namespace {

// A request that stalls this long without a byte is given up.
constexpr int transferTimeoutMs = 60'000;

QString charsetOf(const QByteArray& contentType) {
    for (const QByteArray& parameter : contentType.split(';')) {
        const QByteArray trimmed = parameter.trimmed();
        // Parameter names are case-insensitive and values may be quoted: text/html;
        // Charset="utf-8" gives utf-8. The 8 skipped below is the length of "charset=".
        if (trimmed.toLower().startsWith("charset=")) {
            QByteArray value = trimmed.mid(8).trimmed();
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) value = value.mid(1, value.size() - 2);
            return QString::fromLatin1(value);
        }
    }
    return {};
}

QString failureOf(const QNetworkReply& reply) {
    return reply.errorString().isEmpty() ? QStringLiteral("the request failed") : reply.errorString();
}

}  // namespace

UpdateHttpClient::UpdateHttpClient(QObject* parent) : QObject(parent), network_(new QNetworkAccessManager(this)) {
    network_->setCache(nullptr);
    network_->setCookieJar(nullptr);
}

bool UpdateHttpClient::isAllowed(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    if (url.scheme() == u"https") return true;
    return url.scheme() == u"http" && QHostAddress(url.host()).isLoopback();
}

QNetworkReply* UpdateHttpClient::start(const QUrl& url) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setTransferTimeout(transferTimeoutMs);
    QNetworkReply* reply = network_->get(request);
    // Under the user-verified policy a redirect waits until redirectAllowed is emitted. Aborting
    // instead ends the reply with an error, which reaches the caller through its finished handler.
    connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& target) {
        if (isAllowed(target))
            Q_EMIT reply->redirectAllowed();
        else
            reply->abort();
    });
    return reply;
}

UpdateHttpClient::RequestId UpdateHttpClient::track(QNetworkReply* reply) {
    const RequestId id = next_++;
    replies_.insert(id, reply);
    // Slots run in the order they were connected, so the handler that fetch or download connected
    // before this one still finds its id registered. deleteLater keeps the reply valid until all
    // handlers have returned.
    connect(reply, &QNetworkReply::finished, this, [this, id, reply] {
        replies_.remove(id);
        reply->deleteLater();
    });
    return id;
}

UpdateHttpClient::RequestId UpdateHttpClient::fail(const QString& error, std::function<void(const QString&)> done) {
    const RequestId id = next_++;
    failed_.insert(id);
    QTimer::singleShot(0, this, [this, id, error, done = std::move(done)] {
        // cancel() takes the id out of the set, so remove() then returns false and the callback is
        // dropped.
        if (failed_.remove(id)) done(error);
    });
    return id;
}

QString UpdateHttpClient::refusal(const QUrl& url) {
    return "the address “" + url.toDisplayString() + "” is neither https nor this machine";
}

UpdateHttpClient::RequestId UpdateHttpClient::fetch(const QUrl& url, PageDone done) {
    if (!isAllowed(url)) return fail(refusal(url), [done](const QString& error) { done(std::nullopt, error); });
    QNetworkReply* reply = start(url);
    connect(reply, &QNetworkReply::finished, this, [reply, done = std::move(done)] {
        // HTTP error statuses such as 404 count as errors here too, so their bodies are not passed
        // on as pages.
        if (reply->error() != QNetworkReply::NoError) {
            done(std::nullopt, failureOf(*reply));
            return;
        }
        done(Page{reply->readAll(), charsetOf(reply->rawHeader("Content-Type"))}, QString());
    });
    return track(reply);
}

UpdateHttpClient::RequestId UpdateHttpClient::download(const QUrl& url, const QString& filePath,
                                                       DownloadProgress progress, DownloadDone done) {
    if (!isAllowed(url)) return fail(refusal(url), std::move(done));
    // Shared by the handlers below, which keep the file open while the reply can still deliver
    // data.
    auto file = std::make_shared<QFile>(filePath);
    // Opened before the request is sent, so an unwritable path costs no network traffic.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail("the download couldn’t be written: " + file->errorString(), std::move(done));
    QNetworkReply* reply = start(url);
    // Holds the first failure, so that a disk error is not replaced by the cancellation error its
    // own abort causes.
    auto failure = std::make_shared<QString>();
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, progress] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Redirects and error answers have lengths of their own, which say nothing about the
        // download. Either progress callback may be empty.
        if (length.isValid() && status == 200 && progress.lengthKnown) progress.lengthKnown(length.toULongLong());
    });
    connect(reply, &QNetworkReply::readyRead, this, [reply, file, failure, progress] {
        const QByteArray bytes = reply->readAll();
        if (file->write(bytes) != bytes.size()) {
            *failure = "the download couldn’t be written: " + file->errorString();
            // The message has to be stored before this call, because abort() can emit finished
            // before it returns and that handler reports the message.
            reply->abort();
            return;
        }
        if (progress.received && !bytes.isEmpty()) progress.received(static_cast<quint64>(bytes.size()));
    });
    connect(reply, &QNetworkReply::finished, this, [reply, file, failure, done = std::move(done)] {
        // The last buffered bytes meet a full disk here, not in write().
        if (failure->isEmpty() && !file->flush())
            *failure = "the download couldn’t be written: " + file->errorString();
        // Closed before done runs, so the callback can open or move the finished file. close()
        // returns no result, which is why the flush above comes first.
        file->close();
        if (failure->isEmpty() && reply->error() != QNetworkReply::NoError) *failure = failureOf(*reply);
        done(*failure);
    });
    return track(reply);
}

void UpdateHttpClient::cancel(RequestId id) {
    failed_.remove(id);
    // An unknown or already finished id gives a null pointer, which makes cancelling it harmless.
    const QPointer<QNetworkReply> reply = replies_.take(id);
    if (!reply) return;
    // Nothing is reported for a cancelled request.
    reply->disconnect(this);
    // Must follow the disconnect, since aborting emits finished and would otherwise call done. The
    // disconnect also cuts off the handler from track(), so the id and the reply are cleaned up
    // here.
    reply->abort();
    reply->deleteLater();
}

}  // namespace kiv

