/*
 * Checks when an updater is created from a configuration and an environment, and when its first
 * background check starts. The fixture supplies a valid key, a driver and an inert relauncher, and
 * turns each configuration into settings before asking for the updater. A null result means that
 * updates are off for the run. Time comes from a manual clock, so the launch delay is tested
 * without waiting.
 */
#include "maintenance/update_setup.h"

#include "maintenance/update_driver.h"
#include "platform/network/ed25519_signature.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

// Meets the updater's need for a relauncher without ever quitting or starting a program.
class NoRelaunch final : public Relauncher {
public:
    void relaunch(const QString&, const QStringList&) override {}
};

class UpdateSetupTest : public ::testing::Test {
protected:
    // The environment is empty by default, so the variables of the machine running the tests have
    // no influence. The returned updater is local to a test and is gone before the fixture's
    // driver and relauncher.
    std::unique_ptr<Updater> make(const UpdateSetup::Configuration& configuration,
                                  const QProcessEnvironment& environment = QProcessEnvironment()) {
        return UpdateSetup::makeUpdater(configuration, environment, driver, relauncher,
                                        UpdateSetup::settingsOfThisRun(configuration));
    }

    // A newly made key pair gives a well-formed key, so the refusals below that use it are due to
    // the feed.
    const QString key = QString::fromLatin1(Ed25519Signature::makeKeyPair().publicKey.toBase64());
    UpdateDriver driver;
    NoRelaunch relauncher;
};

TEST_F(UpdateSetupTest, NoUpdaterWithoutAFeedAndAKey) {
    struct Case {
        const char* name;
        QString feed;
        QString key;
    };
    // Both parts have to be valid; one alone is not enough. Plain http is refused for this host,
    // though the background check test below gets an updater for an http feed on the loopback
    // address.
    const Case cases[] = {
        {"nothing configured", "", ""},
        {"no key", "https://kiv.example/appcast.xml", ""},
        {"no feed", "", key},
        {"a feed of spaces and tabs", " \t ", key},
        {"a feed that is not https", "http://kiv.example/appcast.xml", key},
        {"a key that is not a key", "https://kiv.example/appcast.xml", "c2hvcnQ="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(make({c.feed, c.key}), nullptr);
    }
}

TEST_F(UpdateSetupTest, TestRunsAndMocksHaveNoUpdater) {
    const UpdateSetup::Configuration configuration{"https://kiv.example/appcast.xml", key};
    // The same configuration works in an empty environment, so each null below is caused by the
    // one variable added.
    EXPECT_NE(make(configuration), nullptr);
    for (const char* variable : {"KIV_MOCK", "KIV_UNDER_TEST"}) {
        QProcessEnvironment environment;
        environment.insert(variable, "");
        EXPECT_EQ(make(configuration, environment), nullptr) << variable;
    }
}

TEST_F(UpdateSetupTest, FeedAddressIsTrimmedOfSpacesAndTabs) {
    const auto settings = UpdateSetup::settingsOfThisRun({" \thttps://kiv.example/appcast.xml\t ", key});
    EXPECT_EQ(settings.feedURL, QUrl("https://kiv.example/appcast.xml"));
    EXPECT_EQ(settings.publicKey.size(), Ed25519Signature::publicKeySize);
}

TEST_F(UpdateSetupTest, ChecksInTheBackgroundThreeSecondsAfterLaunch) {
    // Nothing listens there: the check fails quietly, with nothing shown.
    auto updater = make({"http://127.0.0.1:9/appcast.xml", key});
    ASSERT_NE(updater, nullptr);
    ManualClock clock;
    UpdateSetup::checkForUpdatesSoon(*updater, clock);
    // At 2999 ms a check can still be started by hand, so the background one has not begun; the
    // next millisecond completes the three seconds.
    clock.advance(std::chrono::milliseconds(2999));
    EXPECT_TRUE(updater->canCheckForUpdates());
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(updater->canCheckForUpdates());  // the check is running
}

TEST(UpdateSetup, NothingIsConfiguredByDefault) {
    // Both parts are empty here, which is the "nothing configured" case above and gives no
    // updater.
    const auto configuration = UpdateSetup::Configuration::compiledIn();
    EXPECT_TRUE(configuration.feedAddress.isEmpty());
    EXPECT_TRUE(configuration.publicKey.isEmpty());
}

}  // namespace
}  // namespace kiv
