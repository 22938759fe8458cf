/*
 * Gives each test a fresh folder, a local server and a clock that moves when told to. A test first
 * prepares the stored file or the online flag, then calls make, which loads that file and records
 * the launch. Upload start times are checked by moving the clock, while answers arrive over a real
 * socket and have to be waited for.
 */
#pragma once

#include "diagnostics/usage/usage_counts.h"
#include "platform/network/usage_http_transport.h"
#include "support/temp_home.h"
#include "test_http_server.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>

#include <memory>

namespace kiv::test {

// A usage-count folder, a real HTTP server on 127.0.0.1, the real transport and a manual clock.
class UsageCountsTest : public ::testing::Test {
protected:
    // Passed to each UsageCounts as its upload interval. It passes on the manual clock, so tests
    // do not sleep through it.
    static constexpr Clock::Duration interval = std::chrono::seconds(60);

    // The online check reads the fixture's flag at each call, so a test can change it after the
    // object is built.
    std::unique_ptr<UsageCounts> make(std::optional<QUrl> endpoint, bool normalize = false) {
        return std::make_unique<UsageCounts>(dir.path(), std::move(endpoint), app, normalize, transport, interval,
                                             [this] { return online; }, nullptr, clock);
    }
    std::unique_ptr<UsageCounts> make(bool normalize = false) { return make(server.url(), normalize); }

    // The next upload starts exactly `delay` from now.
    void expectAttemptAfter(const UsageCounts& counts, Clock::Duration delay) {
        using namespace std::chrono_literals;
        // Stopping one millisecond short catches an early start. No upload may be running when
        // this is called, or the first check fails.
        clock.advance(delay - 1ms);
        EXPECT_FALSE(counts.isSending()) << "too early";
        clock.advance(1ms);
        EXPECT_TRUE(counts.isSending()) << "not started";
    }
    // A failed ASSERT leaves just this helper, and the calling test goes on.
    void waitForResult(const UsageCounts& counts) {
        ASSERT_TRUE(waitUntil([&] { return !counts.isSending(); })) << "no answer";
    }
    void uploadAfter(const UsageCounts& counts, Clock::Duration delay) {
        expectAttemptAfter(counts, delay);
        waitForResult(counts);
    }

    // Reads the file again at each call, so it shows what was really saved. A missing file and an
    // undecodable one both give no value.
    std::optional<UsageState> stored() const {
        QFile file(dir.file("stats.json"));
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        return UsageState::decode(file.readAll());
    }
    // Replaces the whole file. The file closes on return, so a UsageCounts made afterwards reads
    // all the bytes.
    void store(const QByteArray& bytes) const {
        QFile file(dir.file("stats.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // A stored state holding "recording_discarded" events with secs 1 to n.
    void storeQueue(int n) const {
        // Numbering from 1 lets a test read off the front of the queue how many old events were
        // cut.
        UsageState state{"0f8fad5b-d9cb-469f-a165-70867728950e", true, {}, 0};
        for (int i = 1; i <= n; ++i) state.queue.push_back({"recording_discarded", "2026-03-01T10:00:00Z", {{"secs", i}}});
        store(state.encode());
    }

    ScratchDir dir;
    // Declared before the transport, whose initializer takes the clock.
    ManualClock clock;
    TestHttpServer server;
    std::shared_ptr<UsageHttpTransport> transport = std::make_shared<UsageHttpTransport>(clock);
    AppInfo app{"1.4.2", "88", "Debian GNU/Linux 12 (bookworm)", "Box", "x86_64"};
    bool online = true;
};

}  // namespace kiv::test
