#include "noting_tray_hooks.h"
#include "support/model_fixture.h"

#include "app/global_shortcut.h"
#include "platform/desktop/x11_hot_key_service.h"
#include "shell/floating_panel.h"
#include "shell/menu_bar_controller.h"
#include "support/wait_until.h"
#include "support/x_server.h"
#include "views/windows/views_engine.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QSystemTrayIcon>
#include <QTest>

namespace kiv::test {
namespace {

// The tray panel as a window on the test's X server: where it opens for an item in each corner of a
// 1600 × 1000 screen, and what closes it.
class TrayPanelTest : public ModelTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(other.isConnected());
        ViewsEngine::prepare(engine);
        hotKeys = X11HotKeyService::forApplication();
        shortcut = std::make_unique<GlobalShortcut>(hotKeys.get(), *defaults, clock);
        model = makeModel({});
        other.becomeTray();
        MenuBarController::Hooks hooks = notingTrayHooks(calls, clock, *model);
        hooks.engine = &engine;
        hooks.statusNotifierHost = [] { return false; };
        hooks.screens = [] { return QList<QRect>{QRect(0, 0, 1600, 1000)}; };
        hooks.itemArea = [this] { return itemArea; };
        controller = std::make_unique<MenuBarController>(*shortcut, std::move(hooks), clock);
        controller->attach(*model, nullptr);
        ASSERT_TRUE(controller->hasItem());
    }

    QQuickView* openPanel() {
        controller->statusItemClicked();
        if (!waitUntil([&] { return controller->panelOpen() && controller->panel()->window()->isExposed(); })) return nullptr;
        return controller->panel()->window();
    }

    OtherXClient other;
    QQmlEngine engine;
    std::unique_ptr<HotKeyService> hotKeys;
    std::unique_ptr<GlobalShortcut> shortcut;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<MenuBarController> controller;
    QStringList calls;
    QRect itemArea;
};

TEST_F(TrayPanelTest, OpensUnderTheItemAndStaysOnTheScreenInEachCorner) {
    struct Case { const char* corner; QRect item; QPoint panel; };
    // The panel is 232 × 182: centred under the item, 8 from a side edge, above an item at the bottom.
    const Case cases[] = {
        {"top left", QRect(0, 0, 24, 24), QPoint(8, 24)},
        {"top right", QRect(1576, 0, 24, 24), QPoint(1360, 24)},
        {"bottom left", QRect(0, 976, 24, 24), QPoint(8, 794)},
        {"bottom right", QRect(1576, 976, 24, 24), QPoint(1360, 794)},
        {"top, mid screen", QRect(788, 0, 24, 24), QPoint(684, 24)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.corner);
        itemArea = c.item;
        QQuickView* panel = openPanel();
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->size(), QSize(232, 182));
        EXPECT_EQ(panel->position(), c.panel);
        controller->statusItemClicked();
        ASSERT_FALSE(controller->panelOpen());
    }
    // A tray that does not say where the item is: under the pointer.
    itemArea = QRect();
    other.moveTo(700, 500);
    QQuickView* panel = openPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->position(), QPoint(700 - 116, 501));
}

TEST_F(TrayPanelTest, EscapeClosesItAndOtherKeysStayWithIt) {
    itemArea = QRect(600, 0, 24, 24);
    QQuickView* panel = openPanel();
    ASSERT_NE(panel, nullptr);
    QTest::keyClick(panel, Qt::Key_Down);
    EXPECT_TRUE(controller->panelOpen());
    EXPECT_EQ(controller->panel()->content()->property("highlighted").toInt(), 0);
    QTest::keyClick(panel, Qt::Key_Escape);
    EXPECT_FALSE(controller->panelOpen());
    EXPECT_EQ(calls, QStringList{"refresh sources"});  // Escape chose nothing
}

TEST_F(TrayPanelTest, AClickOutsideClosesItAndAClickInsideDoesNot) {
    itemArea = QRect(600, 0, 24, 24);
    QQuickView* panel = openPanel();
    ASSERT_NE(panel, nullptr);
    const QRect frame = panel->geometry();
    // Between two rows, on the separator: the panel stays.
    other.click(frame.x() + 100, frame.y() + 5 + 60 + 5);
    QTest::qWait(200);
    EXPECT_TRUE(controller->panelOpen());
    // Another program's part of the screen: the pointer grab brings the press here, and the panel goes.
    other.click(1000, 600);
    EXPECT_TRUE(waitUntil([&] { return !controller->panelOpen(); }));
    EXPECT_EQ(calls, QStringList{"refresh sources"});

    // A press in another window of the application.
    QQuickWindow another;
    another.setGeometry(900, 500, 200, 200);
    another.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&another));
    panel = openPanel();
    ASSERT_NE(panel, nullptr);
    panel->setMouseGrabEnabled(false);  // as when another program holds the pointer
    QTest::mouseClick(&another, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_FALSE(controller->panelOpen());
}

TEST_F(TrayPanelTest, LosingTheKeyboardClosesIt) {
    QQuickWindow another;
    another.setGeometry(900, 500, 200, 200);
    another.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&another));
    itemArea = QRect(600, 0, 24, 24);
    QQuickView* panel = openPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(waitUntil([&] { return panel->isActive(); }));
    another.requestActivate();
    EXPECT_TRUE(waitUntil([&] { return !controller->panelOpen(); }));
}

TEST_F(TrayPanelTest, AClickOnTheItemDuringATakeStopsItShowsTheWindowAndOpensNothing) {
    model->take().setCurrent(AppTake{});
    Q_EMIT controller->item()->activated(QSystemTrayIcon::Trigger);
    EXPECT_EQ(calls, (QStringList{"stop", "main window"}));
    EXPECT_FALSE(controller->panelOpen());
    EXPECT_EQ(controller->panel()->window(), nullptr);
}

}  // namespace
}  // namespace kiv::test
