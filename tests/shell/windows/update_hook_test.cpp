/*
 * Checks when the application has an updater and what its update check shows, against a local feed
 * server and a manual clock. Without a feed, or with either test variable set, there is no
 * updater, no menu item and no request. With a feed, the first check runs unseen after launch, and
 * the one chosen from the menu opens the update window. The feed must be served before the launch
 * whose check reads it.
 */
#include "app/first_run_model.h"
#include "diagnostics/app_info.h"
#include "platform/core/user_defaults.h"
#include "platform/network/ed25519_signature.h"
#include "shell/application_menu.h"
#include "shell/kiv_audio_recorder_app.h"
#include "support/temp_home.h"
#include "support/test_feed_server.h"
#include "views/models/update_window_state.h"
#include "views/windows/update_window.h"

#include <QApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace kiv {
namespace {

using namespace std::chrono_literals;

class UpdateHookTest : public ::testing::Test {
protected:
    // The environment goes in through the options, so each test states the variables the
    // application sees. The first run is marked complete and alerts no part of these launches,
    // leaving the main application to start directly.
    std::unique_ptr<KIVAudioRecorderApp> launch(UpdateSetup::Configuration updates, QProcessEnvironment environment) {
        defaults.setBool(FirstRunModel::completedKey, true);
        FirstRunModel::Services firstRun{&defaults, nullptr,
                                         [](double, double) { return QtFuture::makeReadyFuture(AudioAccess::granted); },
                                         [](const QString&, const UsageFields&) {}};
        KIVAudioRecorderApp::Options options{firstRun, [] {}, false};
        options.clock = &clock;
        options.environment = std::move(environment);
        options.updates = std::move(updates);
        auto app = std::make_unique<KIVAudioRecorderApp>(*qApp, std::move(options));
        app->launch();
        return app;
    }
    static QStringList applicationItems(KIVAudioRecorderApp& app) {
        QStringList items;
        const std::vector<ApplicationMenu::Menu> menus = app.menu().build();
        // Only the first menu is read, and its dividers are left out because they carry no title
        // to compare.
        for (const auto& row : menus.front().rows)
            if (row.command != AppCommands::Command::divider) items << row.title;
        return items;
    }
    // The public key is the Base64 text of the pair made for this test, and the feed address is
    // that of the fixture's own server.
    UpdateSetup::Configuration configured() const {
        return {server.url("/appcast.xml").toString(), QString::fromLatin1(keys.publicKey.toBase64())};
    }
    void serveUpToDateFeed() {
        const QString xml = R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel><title>KIV</title>
<item><title>KIV</title><sparkle:version>%1</sparkle:version></item></channel></rss>)";
        // The feed offers the very build that is running, so a check succeeds and finds nothing
        // newer.
        server.put("/appcast.xml", {xml.arg(AppInfo::current().build).toUtf8(), "application/rss+xml"});
    }

    test::ScratchDir dir;
    UserDefaults defaults{dir.file("defaults.json")};
    ManualClock clock;
    test::TestFeedServer server;
    Ed25519Signature::KeyPair keys = Ed25519Signature::makeKeyPair();
};

TEST_F(UpdateHookTest, NoUpdaterWithoutAFeedOrUnderTest) {
    struct Case {
        const char* name;
        bool feed;
        const char* variable;
    };
    // The last two cases have a complete feed, so the variable alone can account for the missing
    // updater.
    for (const Case& c : {Case{"no feed", false, nullptr}, Case{"KIV_MOCK", true, "KIV_MOCK"},
                          Case{"KIV_UNDER_TEST", true, "KIV_UNDER_TEST"}}) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment environment;
        if (c.variable) environment.insert(c.variable, "1");
        auto app = launch(c.feed ? configured() : UpdateSetup::Configuration{}, environment);
        EXPECT_EQ(app->updater(), nullptr);
        EXPECT_FALSE(applicationItems(*app).contains("Check for Updates…"));
        // Ten seconds is well past the moment of the check after launch, so a check that had been
        // scheduled would have shown up as a request.
        clock.advance(10s);
        EXPECT_EQ(server.requestsFor("/appcast.xml"), 0);
    }
}

// With a feed the program checks 3 s after launch without showing anything, and the menu command
// asks for a check that the update window shows.
TEST_F(UpdateHookTest, CheckForUpdatesFromTheMenu) {
    serveUpToDateFeed();
    auto app = launch(configured(), QProcessEnvironment());
    ASSERT_NE(app->updater(), nullptr);
    const QStringList items = applicationItems(*app);
    ASSERT_TRUE(items.contains("Check for Updates…")) << items.join(", ").toStdString();

    // 2900 ms falls just short of the delay and the next 100 ms completes it at 3000 ms, which
    // pins the check to that moment.
    clock.advance(2900ms);
    EXPECT_EQ(server.requestsFor("/appcast.xml"), 0);
    clock.advance(100ms);
    // The updater accepts a new check once the one in progress is over, so the request count is
    // read after this wait.
    ASSERT_TRUE(test::waitUntil([&] { return app->updater()->canCheckForUpdates(); }));
    EXPECT_EQ(server.requestsFor("/appcast.xml"), 1);
    EXPECT_EQ(app->updateWindow().window(), nullptr);  // a background check that finds nothing shows nothing

    const std::vector<ApplicationMenu::Menu> menus = app->menu().build();
    // The command is looked up by its title and then chosen through the menu, the path a click
    // takes.
    for (const auto& row : menus.front().rows)
        if (row.title == "Check for Updates…") app->menu().choose(row.command);
    ASSERT_TRUE(test::waitUntil(
        [&] { return app->updateDriver().model().stageKind() == UpdateWindowModel::Kind::upToDate; }));
    // The window is fetched only now, since it did not exist before this check had something to
    // show.
    QQuickWindow* window = app->updateWindow().window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->title(), "Software Update");
    // The window takes its height from its content, rounded to whole pixels, and may reach it only
    // after the layout has run.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto* view = window->findChild<QQuickItem*>("updateWindowView");
        return view && window->height() == qRound(view->implicitHeight());
    }));
    window->grabWindow().save(QCoreApplication::applicationDirPath() + "/update_window_up_to_date.png");
    // Done both hides the window and leaves the updater ready for another check.
    app->updateWindow().state().done();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(app->updater()->canCheckForUpdates());
}

}  // namespace
}  // namespace kiv
