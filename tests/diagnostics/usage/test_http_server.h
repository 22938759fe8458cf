#pragma once

#include "support/wait_until.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

#include <chrono>
#include <deque>
#include <functional>
#include <vector>

class QTcpSocket;

namespace kiv::test {

// A small HTTP/1.1 server on 127.0.0.1 that records every request and answers each with the next
// planned status (the fallback, 200 unless set, when nothing is planned). A planned `hold` keeps the request unanswered until
// `release`; `garbage` answers with bytes that are not HTTP.
class TestHttpServer final : public QObject {
    Q_OBJECT
public:
    static constexpr int hold = 0;
    static constexpr int garbage = -1;

    struct Request {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers;  // names in lower case
        QByteArray body;
        QJsonObject json() const;
    };

    TestHttpServer();

    QUrl url(const QString& path = "/usage") const;
    void plan(std::initializer_list<int> answers);
    void setFallback(int answer) { fallback_ = answer; }
    void setExtraHeaders(const QByteArray& headers) { extraHeaders_ = headers; }
    void release(int status);  // answers every held request
    void close() { server_.close(); }

    const std::vector<Request>& requests() const { return requests_; }
    std::size_t heldCount() const { return held_.size(); }

private:
    void readFrom(QTcpSocket* socket);
    void answer(QTcpSocket* socket, int status);

    QTcpServer server_;
    std::deque<int> planned_;
    int fallback_ = 200;
    std::vector<Request> requests_;
    std::vector<QTcpSocket*> held_;
    QMap<QTcpSocket*, QByteArray> buffers_;
    QByteArray extraHeaders_;
};

}  // namespace kiv::test
