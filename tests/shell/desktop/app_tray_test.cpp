/*
 * Runs the whole application on the test's X server and checks what closing its window means with
 * and without a tray, and how a new shortcut is captured. The application gets hooks that only
 * take notes: a quit raises `quits` and a start adds a word to `starts`, so nothing is recorded
 * and the process lives on. A second X client plays the tray and types the keys, so effects arrive
 * through the event loop and are awaited with waitUntil.
 */
#include "app/first_run_model.h"
#include "app/global_shortcut.h"
#include "platform/core/user_defaults.h"
#include "shell/app_windows.h"
#include "shell/floating_panel.h"
#include "shell/kiv_audio_recorder_app.h"
#include "shell/menu_bar_controller.h"
#include "support/temp_home.h"
#include "support/wait_until.h"
#include "support/x_server.h"

#include <QApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

namespace kiv {
namespace {

// The whole application on the test's X server: its tray item, its shortcut, its way out.
class AppTrayTest : public ::testing::Test {
protected:
    std::unique_ptr<KIVAudioRecorderApp> launch() {
        // Set before the application is built, so that launch() goes on to the main window, which
        // each test awaits first.
        defaults.setBool(FirstRunModel::completedKey, true);
        FirstRunModel::Services firstRun{&defaults, nullptr,
                                         [](double, double) { return QtFuture::makeReadyFuture(AudioAccess::granted); },
                                         [](const QString&, const UsageFields&) {}};
        // The hooks keep `this`; the application is a local of the test body, so it is gone before
        // the fixture's counters are.
        KIVAudioRecorderApp::Options options{firstRun, [this] { ++quits; }, false};
        options.takeHooks = {[this](UsageHow how) { starts << usageHowWord(how); }, [] {}};
        auto app = std::make_unique<KIVAudioRecorderApp>(*qApp, options);
        app->launch();
        return app;
    }
    static bool mainWindowShown(KIVAudioRecorderApp& app) {
        // mainWindow() is null once the window has been closed, hence the check before
        // isVisible().
        return test::waitUntil([&] { return app.windows().mainWindow() && app.windows().mainWindow()->isVisible(); });
    }

    test::ScratchDir dir;
    // Its file lies in `dir`, which must therefore be declared first.
    UserDefaults defaults{dir.file("defaults.json")};
    test::OtherXClient other;
    int quits = 0;
    QStringList starts;
};

TEST_F(AppTrayTest, WithoutATrayClosingTheWindowQuits) {
    auto app = launch();
    ASSERT_TRUE(mainWindowShown(*app));
    EXPECT_FALSE(app->menuBar().hasItem());
    app->windows().mainWindow()->close();
    EXPECT_TRUE(test::waitUntil([&] { return quits == 1; }));
}

TEST_F(AppTrayTest, WithATrayTheApplicationStaysAndTheShortcutStartsATake) {
    // The tray has to exist before the launch, because hasItem() is checked without waiting.
    other.becomeTray();
    auto app = launch();
    ASSERT_TRUE(mainWindowShown(*app));
    ASSERT_TRUE(app->menuBar().hasItem());
    EXPECT_TRUE(app->globalShortcut().isAvailable());
    EXPECT_EQ(app->globalShortcut().inForceText(), "Ctrl+Alt+R");

    app->windows().mainWindow()->close();
    ASSERT_TRUE(test::waitUntil([&] { return !app->windows().mainWindow(); }));
    // One more turn of the event loop lets a queued quit be counted; without it the zero below
    // would prove little.
    QCoreApplication::processEvents();
    EXPECT_EQ(quits, 0);

    // Reachable all the same: the shortcut, and the tray's "Open KIV".
    other.type(27, {test::OtherXClient::controlL, test::OtherXClient::altL});
    ASSERT_TRUE(test::waitUntil([&] { return !starts.isEmpty(); }));
    EXPECT_EQ(starts, QStringList{"shortcut"});
    MenuBarController& tray = app->menuBar();
    tray.statusItemClicked();
    ASSERT_TRUE(test::waitUntil([&] { return tray.panelOpen() && tray.panel()->window()->isExposed(); }));
    const auto* open = tray.panel()->content()->findChild<QQuickItem*>("trayRow1");
    ASSERT_NE(open, nullptr);
    // Row 1 is "Open KIV"; mapToScene turns a point 15 below the row's top into window
    // coordinates.
    QTest::mouseClick(tray.panel()->window(), Qt::LeftButton, {}, open->mapToScene({open->width() / 2, 15}).toPoint());
    EXPECT_TRUE(mainWindowShown(*app));
}

TEST_F(AppTrayTest, ANewShortcutIsCapturedFromTheKeyboardInTheWindow) {
    auto app = launch();
    ASSERT_TRUE(mainWindowShown(*app));
    QQuickWindow* window = app->windows().mainWindow();
    window->requestActivate();
    // Typed keys go to the window with the focus, so the capture needs an active window.
    ASSERT_TRUE(test::waitUntil([&] { return window->isActive(); }));
    GlobalShortcut& shortcut = app->globalShortcut();
    shortcut.toggleCapture();

    // Ctrl+Alt+T belongs to the desktop; Ctrl+Shift+K is free.
    other.type(28, {test::OtherXClient::controlL, test::OtherXClient::altL});
    ASSERT_TRUE(test::waitUntil([&] { return !shortcut.noteText().isEmpty(); }));
    // A refused combination leaves the capture running, so the next one typed is still taken.
    EXPECT_EQ(shortcut.noteText(), "Ctrl+Alt+T is taken by macOS and other apps.");
    other.type(45, {test::OtherXClient::controlL, test::OtherXClient::shiftL});
    ASSERT_TRUE(test::waitUntil([&] { return !shortcut.isCapturing(); }));
    EXPECT_EQ(shortcut.chosen(), (RecordShortcut{45, RecordShortcut::ctrl | RecordShortcut::shift}));
    EXPECT_EQ(shortcut.noteText(), "");
    EXPECT_EQ(defaults.data(GlobalShortcut::defaultsKey), QByteArray(R"({"keyCode":45,"modifiers":768})"));
    // The captured press itself must not start a take; the same keys do so below, once the capture
    // is over.
    EXPECT_TRUE(starts.isEmpty());

    other.type(45, {test::OtherXClient::controlL, test::OtherXClient::shiftL});
    ASSERT_TRUE(test::waitUntil([&] { return !starts.isEmpty(); }));
    EXPECT_EQ(starts, QStringList{"shortcut"});
}

}  // namespace
}  // namespace kiv
