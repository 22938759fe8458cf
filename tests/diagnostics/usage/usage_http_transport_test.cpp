/*
 * Posts over real loopback connections and checks which status reaches the callback. A test sends
 * through post, runs the event loop with waitUntil until the callback has filled in outcome, then
 * looks at the result or at what the server recorded. The network runs in real time, but the
 * timeout follows the manual clock.
 */
#include "platform/network/usage_http_transport.h"

#include "test_http_server.h"

#include <gtest/gtest.h>

#include <QTcpServer>

namespace kiv {
namespace {

using namespace std::chrono_literals;
using test::TestHttpServer;
using test::waitUntil;

// An empty status is a valid result, meaning no HTTP answer, so done is needed to tell it from a
// request still under way.
struct Outcome {
    bool done = false;
    std::optional<int> status;
};

class UsageHttpTransportTest : public ::testing::Test {
protected:
    // The callback writes to the shared outcome, so a test that posts again has to reset it first
    // or its wait ends at once.
    void post(const QUrl& url, const QByteArray& body = "{}") {
        transport.post({url, body, UsageCountsTimeout}, [this](std::optional<int> status) {
            outcome.done = true;
            outcome.status = status;
        });
    }

    static constexpr Clock::Duration UsageCountsTimeout = 15s;
    ManualClock clock;
    TestHttpServer server;
    UsageHttpTransport transport{clock};
    Outcome outcome;
};

// Error statuses such as 404 and 503 are passed on unchanged. Judging them is left to the caller.
TEST_F(UsageHttpTransportTest, StatusOfTheAnswer) {
    struct Case {
        int answer;
        std::optional<int> status;
    };
    const Case cases[] = {
        {200, 200}, {204, 204}, {299, 299}, {404, 404}, {500, 500}, {503, 503}, {TestHttpServer::garbage, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        outcome = {};
        // The fallback serves both tries, where a plan with one entry would let the second try get
        // 200.
        server.setFallback(c.answer);  // Qt sends again once when the first answer is not HTTP
        post(server.url());
        ASSERT_TRUE(waitUntil([&] { return outcome.done; }));
        EXPECT_EQ(outcome.status, c.status);
    }
}

TEST_F(UsageHttpTransportTest, PostsJsonWithoutCookies) {
    server.setExtraHeaders("Set-Cookie: visit=1; Path=/\r\n");
    // Two posts are needed: the first answer sets a cookie, and just the second request could send
    // it back.
    for (int i = 0; i < 2; ++i) {
        outcome = {};
        post(server.url("/v1/usage"), R"({"v":1})");
        ASSERT_TRUE(waitUntil([&] { return outcome.done; }));
    }
    ASSERT_EQ(server.requests().size(), 2u);
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/v1/usage");
        EXPECT_EQ(request.headers.value("content-type"), "application/json");
        EXPECT_EQ(request.body, R"({"v":1})");
        EXPECT_FALSE(request.headers.contains("cookie"));
    }
}

TEST_F(UsageHttpTransportTest, GivesUpWhenTheTimeoutPassesOnTheClock) {
    server.plan({TestHttpServer::hold});
    post(server.url());
    // The request must have reached the server before the clock moves, so that the timeout meets a
    // request really waiting for its answer.
    ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 1; }));
    clock.advance(14s);
    EXPECT_FALSE(outcome.done);
    // 14 s + 1 s reaches the 15 s limit exactly, so the limit itself already counts as expired.
    clock.advance(1s);
    ASSERT_TRUE(waitUntil([&] { return outcome.done; }));
    EXPECT_EQ(outcome.status, std::nullopt);
}

TEST_F(UsageHttpTransportTest, NoServerIsAFailure) {
    QTcpServer closed;
    // Port 0 lets the system pick a free port. Closing the server then leaves a port where nobody
    // listens, so the connection is refused.
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 port = closed.serverPort();
    closed.close();
    post(QUrl(QString("http://127.0.0.1:%1/usage").arg(port)));
    ASSERT_TRUE(waitUntil([&] { return outcome.done; }));
    EXPECT_EQ(outcome.status, std::nullopt);
}

}  // namespace
}  // namespace kiv
