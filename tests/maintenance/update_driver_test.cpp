/*
 * Drives the update driver through its callbacks in the order an updater would make them, and
 * checks three results: the stage of the window model, the calls that reach the window host, and
 * the replies given back. The recording host keeps its calls in order, and tests clear that list
 * after the setup steps so that only the step under test is compared. Replies are captured in
 * local variables, which shows whether the driver answers at once or waits for the model to be
 * closed.
 */
#include "maintenance/update_driver.h"

#include "recording_window_host.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using Kind = UpdateWindowModel::Kind;
using Calls = std::vector<std::string>;

class UpdateDriverTest : public ::testing::Test {
protected:
    // The body runs after both members are constructed, so the driver receives the address of a
    // finished host.
    UpdateDriverTest() { driver.setWindowHost(&host); }

    // The internal version "12" and the display version "1.2" differ on purpose, so a test can
    // tell which one reaches the window. The link is always filled in, and informationOnly decides
    // whether the model exposes it.
    UpdateOffer offer(bool informationOnly = false) const {
        AppcastItem item;
        item.version = "12";
        item.displayVersion = "1.2";
        item.date = QDateTime(QDate(2025, 3, 5), QTime(9, 0), Qt::UTC);
        item.description = R"(<p class="lead">Faster.</p>)";
        return UpdateOffer{item, informationOnly, QUrl("https://kiv.example/1.2")};
    }
    std::optional<double> downloadFraction() const {
        // std::get throws if the stage is not a download, so calling this in another stage fails
        // the test.
        return std::get<UpdateStage::Downloading>(driver.model().stage()).fraction;
    }

    UpdateDriver driver;
    test::RecordingWindowHost host;
};

TEST_F(UpdateDriverTest, AnswersAtOnceWhatNeedsNoWindow) {
    std::optional<std::pair<bool, bool>> permission;
    // The two values of the reply differ, so swapping them would be noticed.
    driver.permissionRequested([&](bool automatic, bool profile) { permission = {automatic, profile}; });
    EXPECT_EQ(permission, std::make_pair(true, false));

    std::optional<UpdateChoice> ready;
    driver.readyToInstall([&](UpdateChoice choice) { ready = choice; });
    EXPECT_EQ(ready, UpdateChoice::install);

    int acknowledged = 0;
    driver.installedAndRelaunched([&] { ++acknowledged; });
    EXPECT_EQ(acknowledged, 1);
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(UpdateDriverTest, FoundUpdateActivatesOnlyForACheckTheUserAsked) {
    driver.updateFound(offer(), {false}, [](UpdateChoice) {});
    EXPECT_EQ(host.calls, Calls{"show"});
    // The user's check brings up the active window at once, before any result. That accounts for
    // the first "show active" below; the found update adds the second.
    driver.userCheckBegan([] {});
    driver.updateFound(offer(), {true}, [](UpdateChoice) {});
    EXPECT_EQ(host.calls, (Calls{"show", "show active", "show active"}));

    const auto& found = *driver.model().found();
    EXPECT_EQ(found.version, "1.2");
    EXPECT_EQ(found.date, QDateTime(QDate(2025, 3, 5), QTime(9, 0), Qt::UTC));
    // The offer does carry a link, but an ordinary update hides it. Only the information-only
    // offer further down makes it visible.
    EXPECT_EQ(found.informationURL, std::nullopt);
    EXPECT_EQ(driver.model().notes()->lead, "Faster.");
    EXPECT_EQ(driver.model().stageKind(), Kind::found);

    driver.updateFound(offer(true), {true}, [](UpdateChoice) {});
    EXPECT_EQ(driver.model().found()->informationURL, QUrl("https://kiv.example/1.2"));
}

TEST_F(UpdateDriverTest, DownloadFraction) {
    driver.downloadBegan([] {});
    driver.downloadReceived(100);
    EXPECT_EQ(downloadFraction(), std::nullopt);  // the length is not known yet
    driver.downloadLengthKnown(400);
    // Received bytes add up across calls, including those from before the length was known: 100 +
    // 100 of 400 gives 0.5. The next 500 make 700 of 400, which is held at 1.0 while the byte
    // count stays 700.
    driver.downloadReceived(100);
    EXPECT_EQ(downloadFraction(), 0.5);
    driver.downloadReceived(500);
    EXPECT_EQ(downloadFraction(), 1.0);  // more than announced stays at 1
    EXPECT_EQ(driver.receivedBytes(), 700u);

    // A new download starts both counters from zero, so nothing of the previous one enters its
    // fraction.
    driver.downloadBegan([] {});
    EXPECT_EQ(driver.expectedBytes(), 0u);
    EXPECT_EQ(driver.receivedBytes(), 0u);
}

TEST_F(UpdateDriverTest, BytesOutsideTheDownloadOnlyCount) {
    driver.extractionBegan();
    int notices = 0;
    // Connected after extraction has begun, so that stage change is not counted and any notice
    // would come from the late bytes.
    QObject::connect(&driver.model(), &UpdateWindowModel::stageChanged, [&] { ++notices; });
    driver.downloadReceived(10);
    EXPECT_EQ(driver.receivedBytes(), 10u);
    EXPECT_EQ(notices, 0);
    EXPECT_EQ(driver.model().stageKind(), Kind::extracting);
}

TEST_F(UpdateDriverTest, FailureMessageFollowsTheStage) {
    const QString installFailed = QStringLiteral("The update couldn\u2019t be installed. Try again\u00A0later.");
    const QString checkFailed = QStringLiteral("The update couldn\u2019t be checked. Try again\u00A0later.");
    struct Case {
        const char* name;
        std::function<void(UpdateDriver&)> enter;
        QString message;
    };
    // Up to the point where an update is found, a failure counts as a failed check; from the
    // download on, it counts as a failed installation.
    const Case cases[] = {
        {"checking", [](UpdateDriver& d) { d.userCheckBegan([] {}); }, checkFailed},
        {"found", [this](UpdateDriver& d) { d.updateFound(offer(), {true}, [](UpdateChoice) {}); }, checkFailed},
        {"up to date", [](UpdateDriver& d) { d.noUpdateFound({}, [] {}); }, checkFailed},
        {"downloading", [](UpdateDriver& d) { d.downloadBegan([] {}); }, installFailed},
        {"extracting", [](UpdateDriver& d) { d.extractionProgressed(0.5); }, installFailed},
        {"installing", [](UpdateDriver& d) { d.installing([] {}); }, installFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One driver passes through all the cases, so each enter step has to set its stage
        // starting from the idle state that closing the previous failure leaves.
        c.enter(driver);
        // Entering a stage may show the window itself; clearing here leaves only the call made by
        // the failure.
        host.calls.clear();
        int acknowledged = 0;
        driver.updateFailed("boom", [&] { ++acknowledged; });
        const auto* failed = std::get_if<UpdateStage::Failed>(&driver.model().stage());
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(failed->message, c.message);
        EXPECT_EQ(host.calls, Calls{"show"});  // shown without taking the focus
        // The acknowledgement waits until the message is closed, unlike a background failure,
        // which is acknowledged at once.
        EXPECT_EQ(acknowledged, 0);
        driver.model().close();
        EXPECT_EQ(acknowledged, 1);
    }
}

// A check nobody asked for runs with nothing on the screen; the application works offline, so its
// failure must not open a window at every launch without a network.
TEST_F(UpdateDriverTest, BackgroundFailureIsOnlyLogged) {
    int acknowledged = 0;
    // No check was begun by the user, so the model is still idle, and that is what keeps this
    // failure silent.
    driver.updateFailed("no network", [&] { ++acknowledged; });
    EXPECT_EQ(acknowledged, 1);
    EXPECT_EQ(driver.model().stageKind(), Kind::idle);
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(UpdateDriverTest, DismissClearsTheUpdate) {
    driver.updateFound(offer(), {true}, [](UpdateChoice) {});
    host.calls.clear();
    driver.dismiss();
    EXPECT_EQ(driver.model().stageKind(), Kind::idle);
    EXPECT_EQ(driver.model().found(), std::nullopt);
    EXPECT_EQ(driver.model().notes(), std::nullopt);
    EXPECT_EQ(host.calls, Calls{"out"});
}

TEST_F(UpdateDriverTest, FinishingTheModelTakesTheWindowAway) {
    driver.noUpdateFound({}, [] {});
    host.calls.clear();
    // Closing the model is enough to order the window out; the driver is not called directly.
    driver.model().close();
    EXPECT_EQ(host.calls, Calls{"out"});
    driver.bringToFront();
    EXPECT_EQ(host.calls, (Calls{"out", "front"}));
}

TEST_F(UpdateDriverTest, NotesDecodeInTheirDeclaredEncoding) {
    struct Case {
        const char* name;
        QByteArray data;
        QString encoding;
        std::optional<QString> text;
    };
    // An empty or unknown encoding name falls back to UTF-8. Bytes that are invalid in the chosen
    // encoding give no text rather than replacement characters: 0xE9 followed by a space and a
    // lone 0xC3 at the end are both broken UTF-8 sequences.
    const Case cases[] = {
        {"UTF-8", "Caf\xc3\xa9 \xe2\x99\xaf", "utf-8", "Caf\u00e9 \u266f"},
        {"Latin-1", "Caf\xe9", "ISO-8859-1", "Caf\u00e9"},
        {"Windows Cyrillic", "\xcd\xee\xe2\xee\xe5", "windows-1251", "\u041d\u043e\u0432\u043e\u0435"},
        {"no name: UTF-8", "Caf\xc3\xa9", "", "Caf\u00e9"},
        {"unknown name: UTF-8", "Caf\xc3\xa9", "x-no-such-charset", "Caf\u00e9"},
        {"not UTF-8", "Caf\xe9 au lait", "", std::nullopt},
        {"cut off UTF-8", "Caf\xc3", "utf-8", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UpdateDriver::decodeNotes(c.data, c.encoding), c.text);
    }
}

TEST_F(UpdateDriverTest, UndecodableNotesLeaveTheNotesAlone) {
    driver.updateFound(offer(), {true}, [](UpdateChoice) {});
    // With no encoding named, the lone 0xE9 byte is invalid UTF-8, so the lead from the offer's
    // description stays. The same bytes declared as ISO-8859-1 decode and replace it.
    driver.releaseNotesLoaded("<p class=\"lead\">Caf\xe9</p>", "");
    EXPECT_EQ(driver.model().notes()->lead, "Faster.");
    driver.releaseNotesLoaded("<p class=\"lead\">Caf\xe9</p>", "ISO-8859-1");
    EXPECT_EQ(driver.model().notes()->lead, "Caf\u00e9");
}

}  // namespace
}  // namespace kiv
