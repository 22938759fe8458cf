/*
 * Drives the tray controller over a real model and compares the commands it gives, noted in
 * `calls`, with what was clicked or pressed. The start and stop hooks also set and clear the
 * model's take, so a second press finds a take to stop. A second X client plays the tray and types
 * the shortcut; those presses come through the X server and are awaited, while clicks and keys
 * sent to the panel are handled within the call. Time comes from a manual clock, so a shown time
 * moves only when a test advances it.
 */
#include "noting_tray_hooks.h"
#include "support/model_fixture.h"

#include "app/first_run_model.h"
#include "app/global_shortcut.h"
#include "platform/desktop/x11_hot_key_service.h"
#include "shell/floating_panel.h"
#include "shell/menu_bar_controller.h"
#include "support/wait_until.h"
#include "support/x_server.h"
#include "views/windows/views_engine.h"

#include <QCoreApplication>
#include <QMenu>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSystemTrayIcon>
#include <QTest>

namespace kiv::test {
namespace {

using namespace std::chrono_literals;

// An X key code, not a character: the key that types "r" on the US layout.
constexpr std::uint8_t keyR = 27;

// Each test makes its controller as a local, so it goes before the shortcut, model and engine it
// works with. A test that wants an item calls becomeTray() before attached().
class MenuBarTest : public ModelTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(other.isConnected());
        // The engine is prepared before a controller gets it through hooks() and builds its panel
        // with it.
        ViewsEngine::prepare(engine);
        hotKeys = X11HotKeyService::forApplication();
        // A failed assertion in SetUp skips the test body, so the tests may use these pointers
        // unchecked.
        ASSERT_NE(hotKeys, nullptr);
        shortcut = std::make_unique<GlobalShortcut>(hotKeys.get(), *defaults, clock);
        model = makeModel({});
    }

    // A null `firstRun` means that no first run holds back the item or the shortcut. One that is
    // passed in must outlive the controller.
    std::unique_ptr<MenuBarController> attached(FirstRunModel* firstRun = nullptr) {
        auto controller = std::make_unique<MenuBarController>(*shortcut, hooks(), clock);
        controller->attach(*model, firstRun);
        return controller;
    }

    // Dereferences `model`, so it can be called only after SetUp has made it.
    MenuBarController::Hooks hooks() {
        MenuBarController::Hooks given = notingTrayHooks(calls, clock, *model);
        given.engine = &engine;
        // With no such host reported, the controller uses the X tray that the other client plays.
        given.statusNotifierHost = [] { return false; };
        return given;
    }

    // Opens the panel with a click on the item; its content once it is on screen.
    static QQuickItem* openPanel(MenuBarController& controller) {
        // The click toggles: with the panel already open it would close it, and the wait would end
        // in null.
        controller.statusItemClicked();
        // An open panel may not be on screen yet, and the clicks and keys that follow need a
        // window that is.
        if (!waitUntil([&] { return controller.panelOpen() && controller.panel()->window()->isExposed(); })) return nullptr;
        return controller.panel()->content();
    }
    // The panel's rows as a person reads them: title, then the value at the right, "›" for a chevron.
    static QStringList rows(QQuickItem* panel) {
        // A source row gives "Source", a tab, "Mac audio" and " ›". Hidden parts add nothing, so a
        // start row without its shortcut is the bare title. The list ends early at the first row
        // not found.
        QStringList texts;
        for (int i = 0; i < 5; ++i) {
            const auto* row = panel->findChild<QQuickItem*>("trayRow" + QString::number(i));
            if (!row) return texts;
            QString text = row->property("text").toString();
            const auto* value = row->findChild<QQuickItem*>("rowValue");
            if (value && value->isVisible()) text += "\t" + value->property("text").toString();
            const auto* chevron = row->findChild<QQuickItem*>("rowChevron");
            if (chevron && chevron->isVisible()) text += " ›";
            texts << text;
        }
        return texts;
    }
    // Needs an open panel. The click goes to the middle of the row, mapped to window coordinates.
    static void clickRow(MenuBarController& controller, int row) {
        QQuickItem* item = controller.panel()->content()->findChild<QQuickItem*>("trayRow" + QString::number(row));
        // This leaves only the helper; the test goes on and fails at its own checks.
        ASSERT_NE(item, nullptr);
        QTest::mouseClick(controller.panel()->window(), Qt::LeftButton, {},
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }

    // The other client types Ctrl+Alt+R and the press has been handled once `done` holds.
    bool pressShortcut(const std::function<bool()>& done) {
        // The key event travels through the X server, so the effect is never there on return from
        // type(); false means it did not come in time.
        other.type(keyR, {OtherXClient::controlL, OtherXClient::altL});
        return waitUntil(done);
    }

    OtherXClient other;
    // Declared before `shortcut`, which keeps a bare pointer to it and so must be destroyed first.
    std::unique_ptr<HotKeyService> hotKeys;
    std::unique_ptr<GlobalShortcut> shortcut;
    std::unique_ptr<AppModel> model;
    QStringList calls;
    QQmlEngine engine;
};

TEST_F(MenuBarTest, WithATrayTheItemOpensThePanelWhoseRowsDoWhatTheySay) {
    other.becomeTray();
    auto controller = attached();
    ASSERT_TRUE(controller->hasItem());
    EXPECT_TRUE(controller->item()->isVisible());
    EXPECT_EQ(controller->item()->toolTip(), "KIV menu");
    // An X tray passes every click to the item: no stock menu of its own.
    EXPECT_EQ(controller->item()->contextMenu(), nullptr);
    EXPECT_EQ(controller->hostMenu(), nullptr);
    QQuickItem* panel = openPanel(*controller);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(rows(panel), (QStringList{"Start recording\tCtrl+Alt+R", "Open KIV", "Source\tMac audio ›",
                                        "Settings…\tCtrl+,", "Quit KIV"}));

    // `popup` is what the model has open before the click, `calls` what the click must cause, in
    // order. With the source popup already open, a toggle would close it, so only the main window
    // is asked for.
    struct Case { int row; std::optional<Popup> popup; QStringList calls; };
    const Case cases[] = {
        {1, std::nullopt, {"main window"}},
        {2, std::nullopt, {"main window", "source popup"}},
        {2, Popup::Source, {"main window"}},  // already open: left open
        {3, std::nullopt, {"main window", "settings"}},
        {4, std::nullopt, {"quit"}},
        {0, std::nullopt, {"start menubar"}},
    };
    // Starting a take comes last: during a take a click on the item stops it, and the panel could
    // not be opened for another case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        // The first case uses the panel opened above; choosing a row closes it, so later cases
        // open it anew.
        ASSERT_TRUE(controller->panelOpen() || openPanel(*controller));
        // Cleared after the opening, which itself notes "refresh sources".
        calls.clear();
        model->popups().setPopup(c.popup);
        clickRow(*controller, c.row);
        EXPECT_EQ(calls, c.calls);
        EXPECT_FALSE(controller->panelOpen());
    }
}

TEST_F(MenuBarTest, TheKeyboardMovesThroughThePanelsRowsAndChoosesOne) {
    other.becomeTray();
    auto controller = attached();
    QQuickItem* panel = openPanel(*controller);
    ASSERT_NE(panel, nullptr);
    QQuickView* window = controller->panel()->window();
    QTest::keyClick(window, Qt::Key_Up);  // from nothing to the last row
    EXPECT_EQ(panel->property("highlighted").toInt(), 4);
    QTest::keyClick(window, Qt::Key_Down);  // round to the first
    QTest::keyClick(window, Qt::Key_Down);
    // From row 4 the first Down wraps to 0 and the second goes to 1, which is "Open KIV".
    EXPECT_EQ(panel->property("highlighted").toInt(), 1);
    calls.clear();
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_EQ(calls, QStringList{"main window"});
    EXPECT_FALSE(controller->panelOpen());
}

TEST_F(MenuBarTest, AClickOpensAndClosesThePanelWhileIdle) {
    other.becomeTray();
    auto controller = attached();
    ASSERT_NE(openPanel(*controller), nullptr);
    // Opening asks for the sources exactly once, so the list is fresh each time it is shown.
    EXPECT_EQ(calls, QStringList{"refresh sources"});
    controller->statusItemClicked();
    EXPECT_FALSE(controller->panelOpen());
}

TEST_F(MenuBarTest, TheShortcutFromAnotherClientStartsAndStopsATake) {
    other.becomeTray();
    auto controller = attached();
    ASSERT_NE(openPanel(*controller), nullptr);
    calls.clear();

    // The panel is still open here; the press must both start the take and close it.
    ASSERT_TRUE(pressShortcut([&] { return model->take().isRecording(); }));
    EXPECT_EQ(calls, QStringList{"start shortcut"});
    EXPECT_FALSE(controller->panelOpen());
    EXPECT_TRUE(controller->showingTake());
    EXPECT_EQ(controller->item()->toolTip(), "Stop recording and show KIV\n0:00");

    // The time counts from the first audio.
    clock.advance(3s);
    EXPECT_EQ(controller->shownTime(), "0:00");
    model->take().updateCurrent([&](AppTake& take) {
        take.audioStarted = true;
        take.resumedAt = clock.wallNow();
    });
    // 1.25 s after resumedAt is cut down to 0:01. The 3 s before the first audio are not counted,
    // or this would read 0:04.
    clock.advance(1250ms);
    EXPECT_EQ(controller->shownTime(), "0:01");
    EXPECT_EQ(controller->item()->toolTip(), "Stop recording and show KIV\n0:01");

    ASSERT_TRUE(pressShortcut([&] { return !model->take().isRecording(); }));
    EXPECT_EQ(calls, (QStringList{"start shortcut", "stop"}));
    EXPECT_FALSE(controller->showingTake());
    EXPECT_EQ(controller->item()->toolTip(), "KIV menu");
    EXPECT_EQ(clock.pendingTimers(), 0u);  // the clock stopped with the take
}

TEST_F(MenuBarTest, TheTimeOfAFrozenTakeDoesNotCountOn) {
    other.becomeTray();
    auto controller = attached();
    AppTake take;
    take.audioStarted = true;
    // 61.4 s is one minute and a cut-down second, 1:01. Were the take still running, the 5 s below
    // would make it 66.4 s, 1:06.
    take.accumulated = 61.4;
    take.frozen = true;
    model->take().setCurrent(take);
    EXPECT_EQ(controller->shownTime(), "1:01");
    clock.advance(5s);
    EXPECT_EQ(controller->shownTime(), "1:01");
    EXPECT_EQ(controller->item()->toolTip(), "Stop recording and show KIV\n1:01");
}

TEST_F(MenuBarTest, AClickDuringATakeStopsItAndBringsTheMainWindowAndNeverOpensThePanel) {
    other.becomeTray();
    auto controller = attached();
    // Either button: an X tray passes both to the item.
    for (const auto reason : {QSystemTrayIcon::Trigger, QSystemTrayIcon::Context}) {
        SCOPED_TRACE(int(reason));
        calls.clear();
        // Set anew in each round, because the stop hook clears the take.
        model->take().setCurrent(AppTake{});
        Q_EMIT controller->item()->activated(reason);
        EXPECT_EQ(calls, (QStringList{"stop", "main window"}));
        EXPECT_FALSE(controller->panelOpen());
    }
    // A take that starts while the panel is open closes it.
    ASSERT_NE(openPanel(*controller), nullptr);
    model->take().setCurrent(AppTake{});
    EXPECT_FALSE(controller->panelOpen());
    // The take is still on, so this click stops it instead of opening the panel.
    controller->statusItemClicked();
    EXPECT_FALSE(controller->panelOpen());
}

TEST_F(MenuBarTest, WithoutATrayThereIsNoItemButTheShortcutWorks) {
    // An earlier test's tray, on this process's X server, must be gone first.
    ASSERT_TRUE(waitUntil([] { return !QSystemTrayIcon::isSystemTrayAvailable(); }));
    auto controller = attached();
    EXPECT_FALSE(controller->hasItem());
    // The key grab does not depend on the tray, so the press arrives without an item.
    ASSERT_TRUE(pressShortcut([&] { return model->take().isRecording(); }));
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
    // The capture copies the controller's handler before the assignment replaces it. The wrapper
    // counts presses, because empty `calls` alone could not tell an ignored press from one that
    // has not arrived.
    shortcut->onPress = [&, controllerPress = shortcut->onPress] {
        ++handled;
        controllerPress();
    };
    ASSERT_TRUE(pressShortcut([&] { return handled == 1; }));
    EXPECT_TRUE(calls.isEmpty());
    firstRun.finish();
    // The first run was given the manual clock, so any wait in its ending passes only through this
    // step.
    clock.advance(10s);
    ASSERT_FALSE(firstRun.isActive());
    EXPECT_TRUE(controller->hasItem());
    ASSERT_TRUE(pressShortcut([&] { return model->take().isRecording(); }));
    EXPECT_EQ(calls, QStringList{"start shortcut"});
    // Clears the take directly, without a stop command, so that the item is back to its idle
    // tooltip below.
    model->take().setCurrent(std::nullopt);

    model->setShowsInMenuBar(false);
    EXPECT_FALSE(controller->hasItem());
    model->setShowsInMenuBar(true);
    EXPECT_TRUE(controller->hasItem());
    EXPECT_EQ(controller->item()->toolTip(), "KIV menu");

    // A second attach changes nothing.
    auto second = makeModel({});
    // The second model hides the item; had the controller taken it over, the item would vanish.
    second->setShowsInMenuBar(false);
    controller->attach(*second, nullptr);
    EXPECT_TRUE(controller->hasItem());
}

TEST_F(MenuBarTest, TheStartRowShowsNoShortcutWhenItCouldNotBeHeld) {
    other.becomeTray();
    // X lets one client at a time hold a key combination. The grab must come before attached(),
    // where the controller tries to hold the same keys and fails.
    ASSERT_TRUE(other.grabKey(keyR, OtherXClient::controlMask | OtherXClient::altMask));
    auto controller = attached();
    EXPECT_FALSE(shortcut->isAvailable());
    QQuickItem* panel = openPanel(*controller);
    ASSERT_NE(panel, nullptr);
    // No tab and no keys after the title: the row must not promise a shortcut that would do
    // nothing.
    EXPECT_EQ(rows(panel).value(0), "Start recording");
}

TEST_F(MenuBarTest, Icons) {
    const QPixmap idle = MenuBarController::itemImage(false).pixmap(QSize(18, 18));
    const QPixmap recording = MenuBarController::itemImage(true).pixmap(QSize(18, 18));
    // The pictures are saved beside the test program for looking at; the checks below use the
    // pixmaps in memory.
    idle.save(QCoreApplication::applicationDirPath() + "/tray_idle.png");
    recording.save(QCoreApplication::applicationDirPath() + "/tray_recording.png");
    const QImage a = idle.toImage();
    const QImage b = recording.toImage();
    ASSERT_EQ(a.size(), QSize(18, 18));
    // Idle: a disc, solid at the top, fading towards the bottom.
    EXPECT_EQ(a.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(a.pixelColor(9, 4).alpha(), 255);
    EXPECT_LT(a.pixelColor(9, 15).alpha(), 128);
    // Recording: a ring around a square, with a gap between them.
    EXPECT_EQ(b.pixelColor(9, 9).alpha(), 255);
    EXPECT_EQ(b.pixelColor(9, 3).alpha(), 0);
    EXPECT_GT(b.pixelColor(9, 1).alpha(), 128);

    // With a time: the time, then the icon, 18 points high.
    const QIcon wide = MenuBarController::itemImage(true, "1:23");
    // value(1) gives an invalid size when there is no second entry, so the height check fails
    // instead of the access going out of range.
    const QSize size = wide.availableSizes().value(1);  // the 18-pixel one
    ASSERT_EQ(size.height(), 18);
    // 18 for the icon and more than 20 for the text beside it.
    EXPECT_GT(size.width(), 18 + 20);
    const QImage c = wide.pixmap(size).toImage();
    c.save(QCoreApplication::applicationDirPath() + "/tray_recording_time.png");
    EXPECT_EQ(c.pixelColor(9, 9).alpha(), 255);  // the icon's square at the left
    int inked = 0;
    // The icon takes columns 0 to 17; starting at 24 keeps its edge out of the count, so what is
    // inked here is text.
    for (int x = 24; x < c.width(); ++x)
        for (int y = 0; y < 18; ++y) inked += c.pixelColor(x, y).alpha() > 128;
    EXPECT_GT(inked, 20);  // the time's digits
}

}  // namespace
}  // namespace kiv::test
