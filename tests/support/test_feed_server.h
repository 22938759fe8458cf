#pragma once

#include "support/wait_until.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>

#include <chrono>
#include <functional>

class QTcpSocket;

namespace kiv::test {

// A small HTTP/1.1 server on 127.0.0.1 serving what the test put at each path. A resource may claim
// a longer body than it sends (the connection then closes early), as a cut download does, or pause
// part-way until the test resumes it.
class TestFeedServer final : public QObject {
    Q_OBJECT
public:
    struct Resource {
        QByteArray body;
        QByteArray contentType = "application/octet-stream";
        int status = 200;
        qint64 claimedLength = -1;  // the Content-Length sent; the body's size when negative
        qint64 pauseAfter = -1;     // sends only this much of the body until `resume`, as a slow server does
    };

    TestFeedServer();

    QUrl url(const QString& path) const;
    void put(const QString& path, Resource resource) { resources_.insert(path, std::move(resource)); }
    int requestsFor(const QString& path) const { return requests_.value(path); }
    // Sends the rest of every paused body and closes those connections.
    void resume();
    QList<QByteArray> requestHeaders() const { return headers_; }

private:
    void answer(QTcpSocket* socket);

    QTcpServer server_;
    QHash<QString, Resource> resources_;
    QHash<QString, int> requests_;
    QHash<QTcpSocket*, QByteArray> buffers_;
    QList<QByteArray> headers_;
    QList<std::pair<QPointer<QTcpSocket>, QByteArray>> paused_;
};

}  // namespace kiv::test
