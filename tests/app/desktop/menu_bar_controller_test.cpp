/*
 * Drives the tray item, its menu and the global shortcut against a real X server. A second X
 * client plays the rest of the desktop: it can become the tray, type the shortcut or hold the key
 * itself. The controller acts through hooks that note their names in `calls`, so a test reads
 * there what was asked for and in which order. Time comes from the fixture's clock and moves only
 * when a test advances it, whereas X events arrive on their own and have to be waited for.
 */
#include "model_fixture.h"
#include "noting_tray_hooks.h"

#include "app/first_run_model.h"
#include "app/global_shortcut.h"
#include "app/shell/menu_bar_controller.h"
#include "platform/desktop/x11_hot_key_service.h"
#include "support/wait_until.h"
#include "support/x_server.h"

#include <QCoreApplication>
#include <QMenu>
#include <QSystemTrayIcon>

namespace kiv::test {
namespace {

using namespace std::chrono_literals;

constexpr std::uint8_t keyR = 27;

class MenuBarTest : public ModelTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(other.isConnected());
        hotKeys = X11HotKeyService::forApplication();
        ASSERT_NE(hotKeys, nullptr);
        shortcut = std::make_unique<GlobalShortcut>(hotKeys.get(), *defaults, clock);
        model = makeModel({});
    }

    // Tests that expect an item call other.becomeTray() before this. The caller owns the
    // controller, which refers to the fixture's shortcut and clock and so must go before them.
    std::unique_ptr<MenuBarController> attached(FirstRunModel* firstRun = nullptr) {
        auto controller = std::make_unique<MenuBarController>(*shortcut, hooks(), clock);
        controller->attach(*model, firstRun);
        return controller;
    }

    MenuBarController::Hooks hooks() { return notingTrayHooks(calls, clock, *model); }

    static QStringList rows(const QMenu* menu) {
        QStringList texts;
        for (const QAction* action : menu->actions()) texts << (action->isSeparator() ? "—" : action->text());
        return texts;
    }

    // The other client types Ctrl+Alt+R and the press has been handled once `done` holds.
    bool pressShortcut(const std::function<bool()>& done) {
        // The key press travels through the X server, so its effect cannot be checked right after
        // typing. The result is false when `done` does not come true in time.
        other.type(keyR, {OtherXClient::controlL, OtherXClient::altL});
        return waitUntil(done);
    }

    OtherXClient other;
    // The shortcut holds a plain pointer to this service. Members are destroyed in reverse order,
    // so declaring the service first keeps it alive until the shortcut is gone.
    std::unique_ptr<HotKeyService> hotKeys;
    std::unique_ptr<GlobalShortcut> shortcut;
    std::unique_ptr<AppModel> model;
    QStringList calls;
};

TEST_F(MenuBarTest, WithATrayTheItemOffersThePanelsRows) {
    other.becomeTray();
    auto controller = attached();
    ASSERT_TRUE(controller->hasItem());
    EXPECT_TRUE(controller->item()->isVisible());
    EXPECT_EQ(controller->item()->toolTip(), "KIV menu");
    EXPECT_EQ(controller->item()->contextMenu(), controller->panel());
    const QMenu* panel = controller->panel();
    EXPECT_EQ(rows(panel), (QStringList{"Start recording\tCtrl+Alt+R", "Open KIV", "—", "Source\tMac audio", "—",
                                        "Settings…\tCtrl+,", "Quit KIV"}));
    EXPECT_EQ(panel->actions()[3]->toolTip(), "Change in KIV’s Source menu");

    struct Case { int row; std::optional<Popup> popup; QStringList calls; };
    // Row numbers count the separators: 0 is Start, 1 Open, 3 Source, 5 Settings and 6 Quit. Rows
    // that open something inside the window bring the main window first. With the source popup
    // already open, row 3 must not ask for it again.
    const Case cases[] = {
        {1, std::nullopt, {"main window"}},
        {3, std::nullopt, {"main window", "source popup"}},
        {3, Popup::source, {"main window"}},  // already open: left open
        {5, std::nullopt, {"main window", "settings"}},
        {6, std::nullopt, {"quit"}},
        {0, std::nullopt, {"start menubar"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        calls.clear();
        model->setPopup(c.popup);
        panel->actions()[c.row]->trigger();
        EXPECT_EQ(calls, c.calls);
    }
}

TEST_F(MenuBarTest, AClickOpensAndClosesThePanelWhileIdle) {
    other.becomeTray();
    auto controller = attached();
    controller->statusItemClicked();
    ASSERT_TRUE(waitUntil([&] { return controller->panel()->isVisible(); }));
    EXPECT_EQ(calls, QStringList{"refresh sources"});
    controller->statusItemClicked();
    EXPECT_FALSE(controller->panel()->isVisible());
}

TEST_F(MenuBarTest, TheShortcutFromAnotherClientStartsAndStopsATake) {
    other.becomeTray();
    auto controller = attached();
    controller->statusItemClicked();
    ASSERT_TRUE(waitUntil([&] { return controller->panel()->isVisible(); }));
    // Opening the panel noted "refresh sources"; clearing it leaves only what the shortcut causes.
    calls.clear();

    ASSERT_TRUE(pressShortcut([&] { return model->isRecording(); }));
    EXPECT_EQ(calls, QStringList{"start shortcut"});
    EXPECT_FALSE(controller->panel()->isVisible());
    EXPECT_TRUE(controller->showingTake());
    EXPECT_EQ(controller->item()->toolTip(), "Stop recording and show KIV\n0:00");
    EXPECT_EQ(controller->panel()->actions()[0]->text(), "Stop recording and show KIV\t0:00");

    // The time counts from the first audio.
    clock.advance(3s);
    EXPECT_EQ(controller->shownTime(), "0:00");
    // The three seconds before this do not count because no audio had started. From here 1.25
    // seconds pass, and the display drops the fraction: 0:01.
    model->updateTake([&](AppTake& take) {
        take.audioStarted = true;
        take.resumedAt = clock.wallNow();
    });
    clock.advance(1250ms);
    EXPECT_EQ(controller->shownTime(), "0:01");
    EXPECT_EQ(controller->item()->toolTip(), "Stop recording and show KIV\n0:01");
    EXPECT_EQ(controller->panel()->actions()[0]->text(), "Stop recording and show KIV\t0:01");

    ASSERT_TRUE(pressShortcut([&] { return !model->isRecording(); }));
    EXPECT_EQ(calls, (QStringList{"start shortcut", "stop"}));
    EXPECT_FALSE(controller->showingTake());
    EXPECT_EQ(controller->item()->toolTip(), "KIV menu");
    EXPECT_EQ(controller->panel()->actions()[0]->text(), "Start recording\tCtrl+Alt+R");
    EXPECT_EQ(clock.pendingTimers(), 0u);  // the clock stopped with the take
}

TEST_F(MenuBarTest, TheTimeOfAFrozenTakeDoesNotCountOn) {
    other.becomeTray();
    auto controller = attached();
    AppTake take;
    take.audioStarted = true;
    // 61.4 seconds show as 1:01. If the frozen take counted on, the five seconds below would make
    // it 1:06.
    take.accumulated = 61.4;
    take.frozen = true;
    model->setTake(take);
    EXPECT_EQ(controller->shownTime(), "1:01");
    clock.advance(5s);
    EXPECT_EQ(controller->shownTime(), "1:01");
    EXPECT_EQ(controller->item()->toolTip(), "Stop recording and show KIV\n1:01");
}

TEST_F(MenuBarTest, AClickDuringATakeStopsItAndBringsTheMainWindow) {
    other.becomeTray();
    auto controller = attached();
    // Puts the take straight into the model, so no start is noted and `calls` holds only what the
    // click does.
    model->setTake(AppTake{});
    controller->statusItemClicked();
    EXPECT_EQ(calls, (QStringList{"stop", "main window"}));
    EXPECT_FALSE(controller->panel()->isVisible());
    // The first row of the menu does the same during a take.
    calls.clear();
    // The row stops a recording only while a take is present, and would otherwise offer to start
    // one, so a take is set again before it is triggered.
    model->setTake(AppTake{});
    controller->panel()->actions()[0]->trigger();
    EXPECT_EQ(calls, (QStringList{"stop", "main window"}));
}

TEST_F(MenuBarTest, WithoutATrayThereIsNoItemButTheShortcutWorks) {
    auto controller = attached();
    EXPECT_FALSE(controller->hasItem());
    ASSERT_TRUE(pressShortcut([&] { return model->isRecording(); }));
    EXPECT_EQ(calls, QStringList{"start shortcut"});
}

TEST_F(MenuBarTest, TheItemFollowsTheSettingAndTheFirstRun) {
    other.becomeTray();
    FirstRunModel firstRun(FirstRunModel::Step::ready, true,
                           {defaults.get(), &clock, {}, [](const QString&, const UsageFields&) {}});
    auto controller = attached(&firstRun);
    EXPECT_FALSE(controller->hasItem());
    // The shortcut does nothing during the first run.
    int handled = 0;
    // Wraps the controller's own handler to count presses. The capture copies the old handler
    // before the assignment replaces it. Without the count, a press that is rightly ignored would
    // look the same as one that has not arrived yet.
    shortcut->onPress = [&, controllerPress = shortcut->onPress] {
        ++handled;
        controllerPress();
    };
    ASSERT_TRUE(pressShortcut([&] { return handled == 1; }));
    EXPECT_TRUE(calls.isEmpty());
    firstRun.finish();
    // Lets the timed end of the first run pass. The item must then appear without a second attach.
    clock.advance(10s);
    ASSERT_FALSE(firstRun.isActive());
    EXPECT_TRUE(controller->hasItem());
    ASSERT_TRUE(pressShortcut([&] { return model->isRecording(); }));
    EXPECT_EQ(calls, QStringList{"start shortcut"});
    model->setTake(std::nullopt);

    model->setShowsInMenuBar(false);
    EXPECT_FALSE(controller->hasItem());
    model->setShowsInMenuBar(true);
    EXPECT_TRUE(controller->hasItem());
    EXPECT_EQ(controller->item()->toolTip(), "KIV menu");

    // A second attach changes nothing.
    auto second = makeModel({});
    // This model hides the item, so the item would vanish if the second attach took effect.
    second->setShowsInMenuBar(false);
    controller->attach(*second, nullptr);
    EXPECT_TRUE(controller->hasItem());
}

TEST_F(MenuBarTest, TheStartRowShowsNoShortcutWhenItCouldNotBeHeld) {
    other.becomeTray();
    // X lets only one client hold a key combination, so the other client must grab it before the
    // controller attaches. The row then drops the tab and the key text along with the shortcut.
    ASSERT_TRUE(other.grabKey(keyR, OtherXClient::controlMask | OtherXClient::altMask));
    auto controller = attached();
    EXPECT_FALSE(shortcut->isAvailable());
    EXPECT_EQ(controller->panel()->actions()[0]->text(), "Start recording");
}

TEST_F(MenuBarTest, Icons) {
    const QPixmap idle = MenuBarController::itemImage(false).pixmap(QSize(18, 18));
    const QPixmap recording = MenuBarController::itemImage(true).pixmap(QSize(18, 18));
    // The saved images are for looking at; the checks below read the pixmaps in memory.
    idle.save(QCoreApplication::applicationDirPath() + "/tray_idle.png");
    recording.save(QCoreApplication::applicationDirPath() + "/tray_recording.png");
    const QImage a = idle.toImage();
    const QImage b = recording.toImage();
    ASSERT_EQ(a.size(), QSize(18, 18));
    // Idle: a disc, solid at the top, fading towards the bottom.
    EXPECT_EQ(a.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(a.pixelColor(9, 4).alpha(), 255);
    // Below 128 means less than half opaque, against 255 near the top of the same column.
    EXPECT_LT(a.pixelColor(9, 15).alpha(), 128);
    // Recording: a ring around a square, with a gap between them.
    EXPECT_EQ(b.pixelColor(9, 9).alpha(), 255);
    // These checks go up the middle column from the centre: row 9 is the square, row 3 the clear
    // gap and row 1 the ring, which need only be more than half opaque as its edge is smoothed.
    EXPECT_EQ(b.pixelColor(9, 3).alpha(), 0);
    EXPECT_GT(b.pixelColor(9, 1).alpha(), 128);
}

}  // namespace
}  // namespace kiv::test
