/*
 * Runs UsageCounts against a test HTTP server on a clock the tests advance themselves, and checks
 * when uploads go, what they hold and what is left in the queue. Recorded events join a queue that
 * is also stored, an upload takes up to 50 from its front, and the answer decides whether they are
 * removed or wait for a longer delay. The server's answers and the network's state have to be set
 * before the clock reaches the attempt they are meant for. Holding an answer back lets a test
 * change the queue or the sharing choice while a request is under way.
 */
#include "usage_counts_fixture.h"

#include <QJsonArray>

namespace kiv::test {
namespace {

using namespace std::chrono_literals;

QJsonArray eventsOf(const TestHttpServer::Request& request) { return request.json().value("events").toArray(); }

TEST_F(UsageCountsTest, FirstUploadTwoSecondsAfterLaunch) {
    auto counts = make(true);
    uploadAfter(*counts, 2s);
    ASSERT_EQ(server.requests().size(), 1u);
    const auto& request = server.requests().front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/usage");
    EXPECT_EQ(request.headers.value("content-type"), "application/json");
    const QJsonObject body = request.json();
    // QJsonObject gives its keys sorted, so this list is alphabetical and also fails on an extra
    // key.
    EXPECT_EQ(body.keys(), (QStringList{"app", "arch", "events", "install", "os", "platform", "v"}));
    EXPECT_EQ(body.value("v"), 1);
    EXPECT_EQ(body.value("install"), counts->state().install);
    EXPECT_EQ(body.value("app"), "kiv:1.4.2");
    EXPECT_EQ(body.value("platform"), "linux");
    EXPECT_EQ(body.value("os"), usageSystemVersion());
    EXPECT_EQ(body.value("arch"), "x64");
    const QJsonObject opened{{"e", "app_opened"}, {"t", "2026-03-14T09:20:00Z"}, {"first", true}, {"normalize", true}};
    EXPECT_EQ(body.value("events"), QJsonArray{opened});

    EXPECT_TRUE(counts->state().queue.empty());
    // The stored copy has to be emptied too, or the next launch would send the same events again.
    EXPECT_EQ(stored()->queue.size(), 0u);
    EXPECT_FALSE(counts->hasPendingUpload());
}

TEST_F(UsageCountsTest, ManyEventsGoInBatchesOfFiftyOneSecondApart) {
    auto counts = make();
    // 119 events and the app_opened from launch make 120, which go as 50, 50 and 20.
    for (int i = 1; i < 120; ++i) counts->record("recording_discarded", {{"secs", i}});
    std::vector<std::size_t> sizes;
    uploadAfter(*counts, 2s);
    uploadAfter(*counts, 1s);
    uploadAfter(*counts, 1s);
    for (const auto& request : server.requests()) sizes.push_back(eventsOf(request).size());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{50, 50, 20}));
    // Oldest first, every event once.
    EXPECT_EQ(eventsOf(server.requests()[0])[0].toObject().value("e"), "app_opened");
    EXPECT_EQ(eventsOf(server.requests()[0])[1].toObject().value("secs"), 1);
    // The first batch holds app_opened and secs 1 to 49, so the second starts at 50 and the third
    // runs from 100 to 119.
    EXPECT_EQ(eventsOf(server.requests()[1])[0].toObject().value("secs"), 50);
    EXPECT_EQ(eventsOf(server.requests()[2])[19].toObject().value("secs"), 119);
    EXPECT_TRUE(counts->state().queue.empty());
    EXPECT_FALSE(counts->hasPendingUpload());
}

TEST_F(UsageCountsTest, RecordingWaitsOneIntervalFromIdle) {
    auto counts = make();
    uploadAfter(*counts, 2s);
    EXPECT_FALSE(counts->hasPendingUpload());
    counts->record("midi_exported");
    // With nothing scheduled, a new event starts a full interval of 60 seconds, not the 2 seconds
    // used after launch.
    uploadAfter(*counts, 60s);
    // A waiting timer is left alone by the next event.
    counts->record("midi_exported");
    clock.advance(30s);
    counts->record("analysis_shown", {{"music", true}});
    // The 30 seconds left of the first event's wait are enough to send both; a timer restarted by
    // the second event would still have 30 to go.
    uploadAfter(*counts, 30s);
    ASSERT_EQ(server.requests().size(), 3u);
    EXPECT_EQ(eventsOf(server.requests()[2]).size(), 2);
}

TEST_F(UsageCountsTest, BackOffAfterServerErrorsThenGivesTheBatchUp) {
    auto counts = make();
    for (int i = 0; i < 50; ++i) counts->record("recording_discarded", {{"secs", i}});  // 51 queued
    // Six failures are planned; the seventh request gets the server's usual answer and succeeds.
    server.plan({500, 500, 500, 500, 500, 500});
    uploadAfter(*counts, 2s);
    // The wait starts at one interval and doubles with each failure: after the fifth it is 60 × 16
    // = 960 seconds.
    const Clock::Duration delays[] = {60s, 120s, 240s, 480s, 960s};
    for (std::size_t i = 0; i < std::size(delays); ++i) {
        SCOPED_TRACE(i);
        // The upload before the loop was the first failure, so tries reads 1 to 5 here, and the
        // last pass through the loop brings the sixth.
        EXPECT_EQ(counts->state().tries, static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(stored()->tries, static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(counts->state().queue.size(), 51u);
        uploadAfter(*counts, delays[i]);
    }
    // The sixth failure gives up the 50 events of the batch; the one left goes after an interval.
    EXPECT_EQ(counts->state().tries, 0);
    ASSERT_EQ(counts->state().queue.size(), 1u);
    // The batch given up was app_opened and secs 0 to 48, which leaves 49.
    EXPECT_EQ(counts->state().queue.front().fields.at("secs"), UsageValue(49));
    EXPECT_EQ(stored()->queue.size(), 1u);
    uploadAfter(*counts, 60s);
    EXPECT_TRUE(counts->state().queue.empty());
    ASSERT_EQ(server.requests().size(), 7u);
    // Each retry sends the very same bytes; the seventh request is left out because it carries the
    // remaining event.
    for (std::size_t i = 1; i < 6; ++i) EXPECT_EQ(server.requests()[i].body, server.requests()[0].body);
}

TEST_F(UsageCountsTest, StatusDecidesSuccess) {
    struct Case {
        int answer;
        bool success;
    };
    // Only the 2xx answers count as success; a redirect and an answer that is not HTTP are
    // failures like the error statuses.
    for (const Case c : {Case{200, true}, Case{204, true}, Case{299, true}, Case{404, false}, Case{500, false},
                         Case{301, false}, Case{TestHttpServer::garbage, false}}) {
        SCOPED_TRACE(c.answer);
        // A folder for each case, so that the queue and tries left by a failed one are not loaded
        // by the next.
        ScratchDir fresh;
        auto counts = std::make_unique<UsageCounts>(fresh.path(), server.url(), app, false, transport, interval,
                                                    [] { return true; }, nullptr, clock);
        server.setFallback(c.answer);
        uploadAfter(*counts, 2s);
        EXPECT_EQ(counts->state().queue.empty(), c.success);
        EXPECT_EQ(counts->state().tries, c.success ? 0 : 1);
    }
}

TEST_F(UsageCountsTest, TimeoutKeepsTheEventsAndBacksOff) {
    auto counts = make();
    counts->record("permission_result", {{"granted", true}});
    server.plan({TestHttpServer::hold});
    expectAttemptAfter(*counts, 2s);
    ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 1; }));
    // The server never answers the held request; 15 seconds on the clock end it, and it counts as
    // one failed try.
    clock.advance(15s);
    waitForResult(*counts);
    EXPECT_EQ(counts->state().tries, 1);
    EXPECT_EQ(counts->state().queue.size(), 2u);
    EXPECT_EQ(stored()->queue, counts->state().queue);
    uploadAfter(*counts, 60s);
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[1].body, server.requests()[0].body);
    EXPECT_TRUE(counts->state().queue.empty());
    EXPECT_EQ(counts->state().tries, 0);
}

TEST_F(UsageCountsTest, NoServerKeepsTheEvents) {
    auto counts = make();
    // Closed before the first attempt, so the connection itself fails; that counts as a try just
    // as an error status does.
    server.close();
    uploadAfter(*counts, 2s);
    EXPECT_EQ(counts->state().queue.size(), 1u);
    EXPECT_EQ(counts->state().tries, 1);
}

TEST_F(UsageCountsTest, OfflineMakesNoRequestAndTriesAgainAfterAnInterval) {
    online = false;
    auto counts = make();
    clock.advance(2s);
    EXPECT_FALSE(counts->isSending());
    EXPECT_TRUE(counts->hasPendingUpload());
    // The attempt at second 2 found no network, so the next is due at second 62. This step reaches
    // 61, and the single second after going online reaches it.
    clock.advance(59s);
    EXPECT_FALSE(counts->isSending());
    online = true;
    uploadAfter(*counts, 1s);
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(counts->state().queue.empty());
}

TEST_F(UsageCountsTest, QueuedEventsSurviveARestartAndGoInOrder) {
    online = false;
    QString install;
    {
        // The inner scope ends this instance before the next one reads the same folder, as a
        // restart would.
        auto counts = make();
        install = counts->state().install;
        counts->record("recording_started", {{"how", "menubar"}});
        counts->record("recording_done", {{"secs", 12.5}, {"how", "menubar"}});
        // Goes past the attempt at second 2, which finds no network and has to leave the three
        // events queued.
        clock.advance(5s);
    }
    online = true;
    auto counts = make();
    EXPECT_EQ(counts->state().install, install);
    uploadAfter(*counts, 2s);
    ASSERT_EQ(server.requests().size(), 1u);
    QStringList names;
    for (const auto& event : eventsOf(server.requests()[0])) names << event.toObject().value("e").toString();
    EXPECT_EQ(names, (QStringList{"app_opened", "recording_started", "recording_done", "app_opened"}));
    EXPECT_EQ(eventsOf(server.requests()[0])[3].toObject().value("first"), false);
    EXPECT_EQ(eventsOf(server.requests()[0])[2].toObject().value("secs"), 12.5);
}

TEST_F(UsageCountsTest, AnEventTooLongToSendIsDroppedWithoutARequest) {
    // The version is part of the app field in the body, so with 17000 characters even a single
    // event makes the body too long. Both queued events go at the first attempt instead of
    // blocking the queue.
    app.version = QString(17000, '9');
    auto counts = make();
    counts->record("midi_exported");
    clock.advance(2s);
    EXPECT_FALSE(counts->isSending());
    EXPECT_TRUE(counts->state().queue.empty());
    EXPECT_EQ(stored()->queue.size(), 0u);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(UsageCountsTest, AHeadThatChangedInFlightIsNotRemoved) {
    // 499 stored events and the app_opened from launch fill the queue to its limit of 500.
    storeQueue(499);
    auto counts = make();
    ASSERT_EQ(counts->state().queue.size(), 500u);
    server.plan({TestHttpServer::hold});
    clock.advance(2s);
    ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 1; }));
    counts->record("midi_exported");  // the limit drops the batch's first event
    server.release(200);
    waitForResult(*counts);
    // The front of the queue is no longer the batch that was sent, so nothing is removed: taking
    // off as many events as were sent would also take one that never went. The answer was still a
    // success, so tries stays 0.
    EXPECT_EQ(counts->state().queue.size(), 500u);
    EXPECT_EQ(counts->state().tries, 0);
    uploadAfter(*counts, 1s);
    // The first stored event was dropped by the limit, so sending starts again from the second,
    // including events the first request already carried.
    EXPECT_EQ(eventsOf(server.requests()[1])[0].toObject().value("secs"), 2);
}

TEST_F(UsageCountsTest, SwitchingSharingOffDuringAnUploadChangesNothingAfterIt) {
    auto counts = make();
    server.plan({TestHttpServer::hold});
    expectAttemptAfter(*counts, 2s);
    ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 1; }));
    // Switching off empties the queue at once, so the failure that arrives later must neither
    // count as a try nor schedule another attempt.
    counts->setSharing(false);
    server.release(500);
    waitForResult(*counts);
    EXPECT_EQ(counts->state().tries, 0);
    EXPECT_TRUE(counts->state().queue.empty());
    EXPECT_FALSE(counts->hasPendingUpload());
    EXPECT_EQ(stored()->tries, 0);
}

TEST_F(UsageCountsTest, NothingIsSentWithSharingOff) {
    {
        auto counts = make();
        counts->record("midi_exported");
        counts->setSharing(false);
        EXPECT_FALSE(counts->record("midi_exported"));
        // An hour is many intervals, so an upload still scheduled would have shown itself.
        clock.advance(3600s);
    }
    auto counts = make();
    // The choice is stored: the second instance starts with sharing off and does not even queue
    // its app_opened.
    EXPECT_FALSE(counts->sharing());
    EXPECT_FALSE(counts->record("clip_dragged", {{"format", "wav"}}));
    clock.advance(3600s);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(counts->state().queue.empty());
    EXPECT_FALSE(counts->hasPendingUpload());
}

// The network monitor stands in for the isOnline function when none is given.
class FakeReachability final : public UsageReachability {
public:
    void start() override { ++starts; }
    bool isReachable() const override { return reachable; }
    void set(bool value) {
        // Changed before the signal goes out, so a listener that asks isReachable at once gets the
        // new value.
        reachable = value;
        Q_EMIT reachabilityChanged(value);
    }
    // QObject keeps receivers protected, so the count has to be offered from inside the class.
    int listeners() const { return receivers(SIGNAL(reachabilityChanged(bool))); }
    bool reachable = false;
    int starts = 0;
};

TEST_F(UsageCountsTest, TheNetworkReturningBringsTheNextAttemptForward) {
    auto monitor = std::make_shared<FakeReachability>();
    UsageCounts counts(dir.path(), server.url(), app, false, transport, interval, {}, monitor, clock);
    EXPECT_EQ(monitor->starts, 1);
    clock.advance(2s);  // offline: the next attempt waits an interval
    EXPECT_FALSE(counts.isSending());
    clock.advance(10s);
    // At second 12 the next attempt is still 50 seconds away; the network's return moves it to one
    // second from now.
    monitor->set(true);
    uploadAfter(counts, 1s);
    EXPECT_EQ(server.requests().size(), 1u);
    // Offline again, with an event waiting: nothing goes until the network returns.
    monitor->set(false);
    counts.record("midi_exported");
    // The event's own interval runs out here, and the attempt makes no request while offline.
    clock.advance(60s);
    EXPECT_FALSE(counts.isSending());
    monitor->set(true);
    uploadAfter(counts, 1s);
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(UsageCountsTest, WithoutAnEndpointNothingIsScheduled) {
    auto monitor = std::make_shared<FakeReachability>();
    UsageCounts counts(dir.path(), std::nullopt, app, false, transport, interval, {}, monitor, clock);
    // Recording works without an endpoint: this event and app_opened are both stored, though no
    // timer is set and the monitor is neither started nor listened to.
    EXPECT_TRUE(counts.record("midi_exported"));
    EXPECT_FALSE(counts.hasPendingUpload());
    EXPECT_EQ(clock.pendingTimers(), 0u);
    EXPECT_EQ(monitor->listeners(), 0);
    EXPECT_EQ(monitor->starts, 0);
    EXPECT_EQ(stored()->queue.size(), 2u);
}

}  // namespace
}  // namespace kiv::test
