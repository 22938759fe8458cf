/*
 * A small HTTP server on the loopback address that records requests and answers them as a test has
 * planned. Bytes gather in one buffer per socket until a request is complete; it is then stored
 * and answered with the next planned status, or the fallback once none are left. A request planned
 * as hold keeps its socket open until release is called.
 */
#include "test_http_server.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QTcpSocket>

namespace kiv::test {

QJsonObject TestHttpServer::Request::json() const { return QJsonDocument::fromJson(body).object(); }

TestHttpServer::TestHttpServer() {
    // Port 0 lets the system pick a free port, which url reads back, so servers in parallel tests
    // do not collide.
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        // One signal can stand for several waiting connections, so the queue is emptied each time.
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            // Drops both references to a socket that has gone, so release cannot write to a
            // deleted one.
            connect(socket, &QObject::destroyed, this, [this, socket] {
                buffers_.remove(socket);
                std::erase(held_, socket);
            });
        }
    });
}

QUrl TestHttpServer::url(const QString& path) const {
    return QUrl(QString("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
}

void TestHttpServer::plan(std::initializer_list<int> answers) { planned_.insert(planned_.end(), answers); }

void TestHttpServer::release(int status) {
    // The list is emptied before the first answer, so a socket removed from held_ meanwhile cannot
    // disturb this loop.
    for (QTcpSocket* socket : std::exchange(held_, {})) answer(socket, status);
}

// Runs for every piece that arrives and returns early until the request is whole. With the blank
// line at byte 100 and a length of 20, it waits for 124 bytes.
void TestHttpServer::readFrom(QTcpSocket* socket) {
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) return;
    Request request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
    request.method = start.value(0);
    request.path = start.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0) request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    if (buffer.size() < headerEnd + 4 + length) return;
    request.body = buffer.mid(headerEnd + 4, length);
    buffer.clear();
    requests_.push_back(request);

    const int status = planned_.empty() ? fallback_ : planned_.front();
    if (!planned_.empty()) planned_.pop_front();
    if (status == hold)
        held_.push_back(socket);
    else
        answer(socket, status);
}

void TestHttpServer::answer(QTcpSocket* socket, int status) {
    if (status == garbage) {
        socket->write("this is not HTTP\r\n\r\n");
    } else {
        socket->write("HTTP/1.1 " + QByteArray::number(status) + " Test\r\nContent-Length: 0\r\nConnection: close\r\n" +
                      extraHeaders_ + "\r\n");
    }
    // Pending bytes are still sent before the connection closes.
    socket->disconnectFromHost();
}

}  // namespace kiv::test
