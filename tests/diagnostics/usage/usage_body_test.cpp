/*
 * Pins down the JSON body of an upload and how a queue is cut into a batch that fits one body. The
 * body tests build a UsageBody from fixed inputs and read single fields back. The batch tests hand
 * bodyOf to UsageBatch::make as its encoder, then call it again on the chosen events to get the
 * bytes to compare with. A batch is a prefix of the queue, limited first by a count of fifty and
 * then by maxBodyBytes.
 */
#include "diagnostics/usage/usage_batch.h"
#include "diagnostics/usage/usage_body.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kiv {
namespace {

// The third value names the distribution, yet the body's "os" comes from the separate version
// argument of UsageBody::make, here "6.1".
const AppInfo app{"1.4.2", "88", "Debian GNU/Linux 12 (bookworm) (Linux 6.1.0-18-amd64)", "Box", "x86_64"};

// The number in secs makes each event distinct, so a comparison also catches a wrong order or a
// wrong starting point.
UsageEvent smallEvent(int i) { return {"recording_discarded", "2026-03-14T09:20:00Z", {{"secs", i}}}; }

QByteArray bodyOf(std::vector<UsageEvent> events) {
    return UsageBody::make("0f8fad5b-d9cb-469f-a165-70867728950e", app, "6.1", std::move(events)).encode();
}

// The size check matters as much as the values: a field added to the body, such as the build "88"
// or the model "Box", fails here until it is listed.
TEST(UsageBody, Fields) {
    const UsageEvent event{"midi_exported", "2026-03-14T09:20:00Z", {}};
    const QJsonObject json = QJsonDocument::fromJson(bodyOf({event})).object();
    EXPECT_EQ(json.size(), 7);
    EXPECT_EQ(json.value("v"), 1);
    EXPECT_EQ(json.value("install"), "0f8fad5b-d9cb-469f-a165-70867728950e");
    EXPECT_EQ(json.value("app"), "kiv:1.4.2");
    EXPECT_EQ(json.value("platform"), "linux");
    EXPECT_EQ(json.value("os"), "6.1");
    EXPECT_EQ(json.value("arch"), "x64");
    EXPECT_EQ(json.value("events"), QJsonArray{event.toJson()});
}

// Just arm64 keeps its own word. Other names, even an empty one, are reported as x64, so the field
// takes no new values on unusual machines.
TEST(UsageBody, Architecture) {
    const std::pair<QString, QString> cases[] = {{"arm64", "arm64"}, {"x86_64", "x64"}, {"riscv64", "x64"}, {"", "x64"}};
    for (const auto& [arch, word] : cases) {
        AppInfo info = app;
        info.arch = arch;
        EXPECT_EQ(UsageBody::make("", info, "6.1", {}).arch, word) << arch.toStdString();
    }
}

// The leading numbers are kept and a zero third part is dropped: 6.1.0-18-amd64 gives 6.1 while
// 6.5.13 stays whole. Leading zeros go, so 06.02.00 gives 6.2, and text without a number gives
// 0.0.
TEST(UsageBody, SystemVersion) {
    const std::pair<QString, QString> cases[] = {
        {"6.1.0-18-amd64", "6.1"}, {"6.5.13", "6.5.13"}, {"6.8.0-1017-azure", "6.8"}, {"5.15", "5.15"},
        {"4.19.1-rt", "4.19.1"},   {"06.02.00", "6.2"},   {"unknown", "0.0"},          {"", "0.0"},
    };
    for (const auto& [release, version] : cases) EXPECT_EQ(usageSystemVersion(release), version) << release.toStdString();
    // Without an argument the result isn't tied to a known release, so the test asks just for some
    // text.
    EXPECT_FALSE(usageSystemVersion().isEmpty());
}

// The cases sit on both sides of the limit: 50 queued gives 50 and 51 still gives 50. An empty
// queue gives an empty batch that does not count as too long.
TEST(UsageBatch, TakesAtMostFiftyEvents) {
    struct Case {
        int queued;
        std::size_t taken;
    };
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{49, 49}, Case{50, 50}, Case{51, 50}, Case{500, 50}}) {
        std::vector<UsageEvent> queue;
        for (int i = 0; i < c.queued; ++i) queue.push_back(smallEvent(i));
        const UsageBatch batch = UsageBatch::make(queue, bodyOf);
        ASSERT_EQ(batch.events.size(), c.taken) << c.queued;
        EXPECT_TRUE(std::equal(batch.events.begin(), batch.events.end(), queue.begin()));
        EXPECT_EQ(batch.body, bodyOf(batch.events));
        EXPECT_FALSE(batch.tooLong());
    }
}

TEST(UsageBatch, ShortensALongBodyOneEventAtATime) {
    // Events of a little over 1000 bytes each: 15 fit in 16384 bytes with the body's own fields, 16 do not.
    std::vector<UsageEvent> queue;
    for (int i = 0; i < 30; ++i)
        queue.push_back({"file_dropped", "2026-03-14T09:20:00Z", {{"format", QString(1000, QChar('a' + i % 26))}}});
    const UsageBatch batch = UsageBatch::make(queue, bodyOf);
    ASSERT_FALSE(batch.events.empty());
    EXPECT_LE(batch.body.size(), UsageBatch::maxBodyBytes);
    // One event more than the batch took must overflow, which proves the batch is the longest
    // prefix that fits. The iterator stays in range because 30 events are queued and far fewer
    // fit.
    const std::vector<UsageEvent> oneMore(queue.begin(), queue.begin() + batch.events.size() + 1);
    EXPECT_GT(bodyOf(oneMore).size(), UsageBatch::maxBodyBytes);
    // In compact JSON an event with its comma takes about 1060 bytes, so 15 take about 15900 and
    // 16 about 16960, over the limit.
    EXPECT_EQ(batch.events.size(), 15u);
}

// Shortening stops at one event. The batch still holds that event and tooLong reports the problem,
// so a caller can tell this from an empty queue.
TEST(UsageBatch, ASingleEventTooLongToSend) {
    const std::vector<UsageEvent> queue{{"file_dropped", "", {{"format", QString(17000, 'x')}}}, smallEvent(1)};
    const UsageBatch batch = UsageBatch::make(queue, bodyOf);
    EXPECT_EQ(batch.events.size(), 1u);
    EXPECT_TRUE(batch.tooLong());
}

}  // namespace
}  // namespace kiv
