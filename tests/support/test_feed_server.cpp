/*
 * Answers HTTP requests on a loopback port from a table of resources, within the event loop of the
 * thread that owns the server, so a test must keep that loop turning. Bytes gather per socket
 * until a request's head is complete; the head is then logged, its path counted, and the reply
 * written in full or cut at the pause point, with the rest held for resume().
 */
#include "support/test_feed_server.h"

#include <QCoreApplication>
#include <QTcpSocket>

namespace kiv::test {

TestFeedServer::TestFeedServer() {
    // Port 0 lets the system pick a free one, which url() reads back.
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            // The pointer serves as a key here; a stale entry would hand its bytes to a later
            // socket at the same address.
            connect(socket, &QObject::destroyed, this, [this, socket] { buffers_.remove(socket); });
        }
    });
}

QUrl TestFeedServer::url(const QString& path) const {
    return QUrl(QString("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
}

void TestFeedServer::resume() {
    // The list is emptied first, so a second call sends nothing twice. A client that has gone
    // leaves a null pointer.
    for (const auto& [socket, rest] : std::exchange(paused_, {})) {
        if (!socket) continue;
        socket->write(rest);
        socket->disconnectFromHost();
    }
}

void TestFeedServer::answer(QTcpSocket* socket) {
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    // A head can arrive in pieces; the next readyRead adds to the buffer.
    if (end < 0) return;
    const QByteArray head = buffer.left(end);
    buffer.clear();
    headers_.append(head);
    const QString path = QString::fromLatin1(head.split('\n').value(0).split(' ').value(1));
    requests_[path] += 1;

    const auto found = resources_.constFind(path);
    const Resource resource = found == resources_.cend() ? Resource{"not here", "text/plain", 404, -1} : *found;
    const qint64 length = resource.claimedLength < 0 ? resource.body.size() : resource.claimedLength;
    socket->write("HTTP/1.1 " + QByteArray::number(resource.status) + " Test\r\nContent-Type: " +
                  resource.contentType + "\r\nContent-Length: " + QByteArray::number(length) +
                  "\r\nConnection: close\r\n\r\n");
    if (resource.pauseAfter >= 0) {
        socket->write(resource.body.left(resource.pauseAfter));
        paused_.append({socket, resource.body.mid(resource.pauseAfter)});
        return;
    }
    socket->write(resource.body);
    socket->disconnectFromHost();
}

}  // namespace kiv::test
