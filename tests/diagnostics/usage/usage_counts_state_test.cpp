/*
 * Follows the stored state through launches: what is loaded, repaired, set aside or written back.
 * Most tests write a file by hand, build UsageCounts on it and compare the state in memory, often
 * with the file as well. Damage is handled by degree: a bad file is moved away, a malformed event
 * empties the queue, and a disallowed event or field is dropped alone. With sharing on, a launch
 * adds app_opened after the stored events, so that event shows up in most expected queues.
 */
#include "usage_counts_fixture.h"

#include <QDir>
#include <QRegularExpression>

namespace kiv::test {
namespace {

using namespace std::chrono_literals;

const QRegularExpression installPattern("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
constexpr auto validInstall = "0f8fad5b-d9cb-469f-a165-70867728950e";

// A launch counts as first when no usable install identifier was stored, not just when the file is
// missing.
UsageFields openedFields(bool first, bool normalize) { return {{"first", first}, {"normalize", normalize}}; }

// The last check shows that the new identifier is saved during construction. Otherwise the next
// launch would make another one and count as first again.
TEST_F(UsageCountsTest, FirstLaunchWithoutStateFile) {
    auto counts = make(std::nullopt, true);
    EXPECT_TRUE(installPattern.match(counts->state().install).hasMatch()) << counts->state().install.toStdString();
    EXPECT_TRUE(counts->sharing());
    EXPECT_EQ(counts->file(), dir.file("stats.json"));
    const std::vector<UsageEvent> expected{{"app_opened", "2026-03-14T09:20:00Z", openedFields(true, true)}};
    EXPECT_EQ(counts->state().queue, expected);
    EXPECT_EQ(stored(), counts->state());
}

// Just the lower-case form with hyphens and nothing around it is kept. Upper case, braces, missing
// hyphens or a trailing newline lead to a new identifier instead of a corrected one.
TEST_F(UsageCountsTest, StoredInstallIdentifiers) {
    struct Case {
        QString install;
        bool kept;
    };
    const Case cases[] = {
        {validInstall, true},
        {"0F8FAD5B-D9CB-469F-A165-70867728950E", false},
        {"{0f8fad5b-d9cb-469f-a165-70867728950e}", false},
        {"0f8fad5bd9cb469fa16570867728950e", false},
        {"0f8fad5b-d9cb-469f-a165-70867728950e\n", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.install.toStdString());
        store(UsageState{c.install, true, {}, 0}.encode());
        auto counts = make(std::nullopt);
        // This comparison decides the newline case, because $ in the pattern also matches just
        // before a final newline.
        EXPECT_EQ(counts->state().install == c.install, c.kept);
        EXPECT_TRUE(installPattern.match(counts->state().install).hasMatch());
        ASSERT_EQ(counts->state().queue.size(), 1u);
        EXPECT_EQ(counts->state().queue[0].fields, openedFields(!c.kept, false));
    }
}

// A value of the wrong type spoils the file as much as broken JSON does. Even a share value of
// "no" as text is not read as a refusal: the state starts afresh with sharing on.
TEST_F(UsageCountsTest, UnreadableStateFiles) {
    const char* cases[] = {
        "", "not json", R"({"install":)", R"([1])", R"({"install":5})", R"({"share":"no"})", R"({"tries":"1"})",
    };
    int launch = 0;
    for (const char* bytes : cases) {
        SCOPED_TRACE(bytes);
        // The name of the moved file carries the launch time in seconds, so each case needs its
        // own second.
        clock.advance(1s);
        store(bytes);
        auto counts = make(std::nullopt);
        EXPECT_TRUE(counts->sharing());
        EXPECT_EQ(counts->state().tries, 0);
        ASSERT_EQ(counts->state().queue.size(), 1u);
        EXPECT_EQ(counts->state().queue[0].fields, openedFields(true, false));
        // The first case runs one second after the clock's start and expects
        // stats.unreadable-1773480001.json.
        const QString aside = QString("stats.unreadable-%1.json").arg(1'773'480'000 + ++launch);
        QFile moved(dir.file(aside));
        ASSERT_TRUE(moved.open(QIODevice::ReadOnly)) << aside.toStdString();
        EXPECT_EQ(moved.readAll(), QByteArray(bytes));
        EXPECT_EQ(stored(), counts->state());
    }
}

// The second event has no name, so the queue can't be decoded and the good first event goes with
// it. The identifier and the tries are kept, which is why this launch is not a first one.
TEST_F(UsageCountsTest, AMalformedStoredEventEmptiesOnlyTheQueue) {
    store(QByteArray(R"({"install":")") + validInstall +
          R"(","share":true,"tries":3,"queue":[{"e":"midi_exported","t":"2026-03-01T10:00:00Z"},{"t":"2026-03-01T10:00:00Z"}]})");
    auto counts = make(std::nullopt);
    EXPECT_EQ(counts->state().install, validInstall);
    EXPECT_EQ(counts->state().tries, 3);
    ASSERT_EQ(counts->state().queue.size(), 1u);
    EXPECT_EQ(counts->state().queue[0].e, "app_opened");
    EXPECT_EQ(counts->state().queue[0].fields, openedFields(false, false));
}

// Stored events pass the same schema as new ones, so a file can't bring in anything that record
// would refuse. app_closed vanishes, size and extra are stripped, a missing or unreadable time
// becomes the launch time, and negative tries become 0.
TEST_F(UsageCountsTest, StoredEventsAreCheckedAgainAtLaunch) {
    store(QByteArray(R"({"install":")") + validInstall + R"(","share":true,"tries":-2,"queue":[)"
          R"({"e":"midi_exported","t":"2026-03-01T10:00:00Z"},)"
          R"({"e":"app_closed","t":"2026-03-01T10:00:01Z"},)"
          R"({"e":"clip_exported","t":"2026-03-01T10:00:02Z","format":"wav","how":"save","size":12},)"
          R"({"e":"recording_started","how":"dock"},)"
          R"({"e":"file_failed","t":"last week","why":"space","extra":{"a":1}}]})");
    auto counts = make(std::nullopt);
    EXPECT_EQ(counts->state().tries, 0);
    const std::vector<UsageEvent> expected{
        {"midi_exported", "2026-03-01T10:00:00Z", {}},
        {"clip_exported", "2026-03-01T10:00:02Z", {{"format", "wav"}, {"how", "save"}}},
        {"recording_started", "2026-03-14T09:20:00Z", {}},
        {"file_failed", "2026-03-14T09:20:00Z", {{"why", "space"}}},
        {"app_opened", "2026-03-14T09:20:00Z", openedFields(false, false)},
    };
    EXPECT_EQ(counts->state().queue, expected);
}

TEST_F(UsageCountsTest, TheQueueKeepsTheNewestFiveHundred) {
    // Offline, so no upload takes events off the queue while it fills.
    online = false;
    storeQueue(480);  // with app_opened, 481 queued
    auto counts = make();
    for (int i = 481; i <= 520; ++i) ASSERT_TRUE(counts->record("recording_discarded", {{"secs", i}}));
    ASSERT_EQ(counts->state().queue.size(), 500u);
    // 480 stored, app_opened and 40 new events make 521. The oldest 21 go, which leaves secs 22 in
    // front.
    EXPECT_EQ(counts->state().queue.front().fields.at("secs"), UsageValue(22));
    EXPECT_EQ(counts->state().queue.back().fields.at("secs"), UsageValue(520));
    EXPECT_EQ(stored()->queue, counts->state().queue);
}

// The cut comes after app_opened is added: 505 + 1 = 506, so six events go and secs 7 is in front.
TEST_F(UsageCountsTest, ALongerStoredQueueIsCutAtLaunch) {
    storeQueue(505);
    auto counts = make();
    ASSERT_EQ(counts->state().queue.size(), 500u);
    EXPECT_EQ(counts->state().queue.front().fields.at("secs"), UsageValue(7));
    EXPECT_EQ(counts->state().queue.back().e, "app_opened");
}

// Switching off discards what was queued and saves the choice at once. Switching on again starts
// from an empty queue, with no launch event made up afterwards.
TEST_F(UsageCountsTest, SwitchingSharingOffAndOnAgain) {
    auto counts = make();
    counts->record("midi_exported");
    std::vector<bool> changed;
    QObject::connect(counts.get(), &UsageCounts::sharingChanged, [&](bool on) { changed.push_back(on); });

    counts->setSharing(false);
    EXPECT_FALSE(counts->sharing());
    EXPECT_EQ(changed, std::vector<bool>{false});
    EXPECT_TRUE(counts->state().queue.empty());
    EXPECT_FALSE(counts->hasPendingUpload());
    const auto saved = stored();
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->share);
    EXPECT_TRUE(saved->queue.empty());

    // Setting the same value again must not emit the signal a second time.
    counts->setSharing(false);
    EXPECT_EQ(changed.size(), 1u);
    // Assignment alone would build the second object while the first still exists, with both using
    // the same file.
    counts.reset();

    counts = make();
    EXPECT_FALSE(counts->sharing());
    EXPECT_TRUE(counts->state().queue.empty());
    changed.clear();
    // The earlier connection ended with the old object, so the new one needs its own.
    QObject::connect(counts.get(), &UsageCounts::sharingChanged, [&](bool on) { changed.push_back(on); });
    // Goes through the Qt property by name, which covers the way bindings reach the setter.
    counts->setProperty("sharing", true);
    EXPECT_EQ(changed, std::vector<bool>{true});
    EXPECT_TRUE(counts->state().queue.empty());
    EXPECT_FALSE(counts->hasPendingUpload());
    EXPECT_TRUE(stored()->share);

    // Recording is what schedules the upload, one interval later.
    EXPECT_TRUE(counts->record("permission_result", {{"granted", false}}));
    uploadAfter(*counts, 60s);
    ASSERT_EQ(server.requests().size(), 1u);
}

// An endpoint needs the https scheme and a host. Anything else gives no endpoint, as an empty
// setting does.
TEST_F(UsageCountsTest, EndpointSetting) {
    struct Case {
        QString setting;
        std::optional<QUrl> endpoint;
    };
    const Case cases[] = {
        {"", std::nullopt},
        {"https://usage.example.org/v1/events", QUrl("https://usage.example.org/v1/events")},
        {"http://usage.example.org/v1/events", std::nullopt},
        {"ftp://usage.example.org/", std::nullopt},
        {"https://", std::nullopt},
        {"usage.example.org", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(UsageCounts::endpointFromSetting(c.setting), c.endpoint) << c.setting.toStdString();
}

}  // namespace
}  // namespace kiv::test
