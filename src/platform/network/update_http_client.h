#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace kiv {

// The updater's requests over Qt's network stack: no cookies sent or stored, no cache read or written,
// redirects followed only to addresses that are allowed themselves. Only https addresses are allowed,
// and plain http to this machine's loopback address. Callbacks come on the calling (main) thread, never
// from inside the call that started the request, and never after `cancel`.
class UpdateHttpClient final : public QObject {
    Q_OBJECT
public:
    using RequestId = quint64;

    struct Page {
        QByteArray data;
        QString charset;  // from the Content-Type header; empty when it names none
    };
    using PageDone = std::function<void(std::optional<Page> page, const QString& error)>;

    struct DownloadProgress {
        std::function<void(quint64 bytes)> lengthKnown;  // the expected length, once, when the server says
        std::function<void(quint64 bytes)> received;     // each time bytes arrived
    };
    using DownloadDone = std::function<void(const QString& error)>;  // empty on success

    explicit UpdateHttpClient(QObject* parent = nullptr);

    static bool isAllowed(const QUrl& url);

    RequestId fetch(const QUrl& url, PageDone done);
    // Writes the body into the file at `filePath` (created or truncated).
    RequestId download(const QUrl& url, const QString& filePath, DownloadProgress progress, DownloadDone done);
    void cancel(RequestId id);

private:
    QNetworkReply* start(const QUrl& url);
    RequestId track(QNetworkReply* reply);
    // Reports a request that never started, on a later turn of the event loop.
    RequestId fail(const QString& error, std::function<void(const QString&)> done);
    static QString refusal(const QUrl& url);

    QNetworkAccessManager* network_;
    RequestId next_ = 1;
    QHash<RequestId, QPointer<QNetworkReply>> replies_;
    QSet<RequestId> failed_;
};

}  // namespace kiv
