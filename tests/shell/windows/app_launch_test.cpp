#include "app/app_model.h"
#include "app/first_run_model.h"
#include "app/quit_controller.h"
#include "library/library_folders.h"
#include "library/library_store.h"
#include "platform/core/user_defaults.h"
#include "shell/app_windows.h"
#include "shell/application_menu.h"
#include "shell/floating_panel.h"
#include "shell/kiv_audio_recorder_app.h"
#include "support/quick_items.h"
#include "support/temp_home.h"
#include "views/theme/theme.h"
#include "windows_on_screen.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QTest>
#include <QtConcurrent/QtConcurrent>

#include <gtest/gtest.h>

namespace kiv {
namespace {

using test::settlesOn;

class AppLaunchTest : public ::testing::Test {
protected:
    std::unique_ptr<KIVAudioRecorderApp> launch() {
        FirstRunModel::Services firstRun{&defaults, nullptr,
                                         [](double, double) { return QtFuture::makeReadyFuture(AudioAccess::granted); },
                                         [](const QString&, const UsageFields&) {}};
        auto app = std::make_unique<KIVAudioRecorderApp>(
            *qApp, KIVAudioRecorderApp::Options{firstRun, [this] { ++quits; }, false});
        app->launch();
        return app;
    }
    test::ScratchDir dir;
    UserDefaults defaults{dir.file("defaults.json")};
    int quits = 0;
};

TEST_F(AppLaunchTest, FirstLaunchShowsTheFirstRunWindowOnly) {
    auto app = launch();
    // The main window is made at launch but never comes on screen behind the first run.
    bool mainShown = false;
    QObject::connect(&app->windows(), &AppWindows::windowMade, [&](const QString& id, QQuickWindow* made) {
        if (id != AppWindows::main) return;
        QObject::connect(made, &QWindow::visibleChanged, [&](bool visible) { mainShown = mainShown || visible; });
    });
    ASSERT_TRUE(settlesOn(app->windows(), false, true));
    EXPECT_FALSE(mainShown);
    const QQuickWindow* window = app->windows().window(AppWindows::firstRun);
    EXPECT_EQ(window->title(), "KIV Audio Recorder");
    EXPECT_EQ(window->size(), QSize(496, 644));
    EXPECT_EQ(window->minimumSize(), QSize(496, 644));
    EXPECT_EQ(window->maximumSize(), QSize(496, 644));
}

TEST_F(AppLaunchTest, LaterLaunchShowsTheMainWindowOnly) {
    defaults.setBool(FirstRunModel::completedKey, true);
    auto app = launch();
    ASSERT_TRUE(settlesOn(app->windows(), true, false));
    const QQuickWindow* window = app->windows().mainWindow();
    EXPECT_EQ(window->title(), "KIV Audio Recorder");
    EXPECT_EQ(window->size(), QSize(1200, 760));
    EXPECT_EQ(window->minimumSize(), QSize(720, 640));
    EXPECT_EQ(window->maximumSize(), QSize(1200, 760));
    EXPECT_FALSE(window->property("hidden").toBool());
    EXPECT_TRUE(window->flags().testFlag(Qt::FramelessWindowHint));
    // The window shows the application's icon: the red light right of the bars.
    const QImage icon = window->icon().pixmap(64, 64).toImage();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.pixelColor(47, 32), Theme::shared().red);
    EXPECT_EQ(icon.pixelColor(1, 1).alpha(), 0);

    // The application-menu button stands in the top row beside the window buttons.
    const QQuickItem* button = window->findChild<QQuickItem*>("applicationMenuButton");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(button->mapRectToScene(button->boundingRect()), QRectF(72, 26, 20, 20));
    const QImage grab = const_cast<QQuickWindow*>(window)->grabWindow();
    grab.save(QCoreApplication::applicationDirPath() + "/main_window_frame.png");
    EXPECT_EQ(grab.pixelColor(5, 400), Theme::shared().paper);
    EXPECT_EQ(grab.pixelColor(800, 400), Theme::shared().card);  // the ticket
    EXPECT_EQ(grab.pixelColor(82, 36), Theme::shared().faint);   // the middle bar of the menu mark
}

// The library is read on the pool while the main window's QML loads: the window opens on the
// library as saved, newest first, and an unreadable file is still set aside for an empty list.
TEST_F(AppLaunchTest, TheMainWindowOpensOnTheLibraryReadBesideIt) {
    defaults.setBool(FirstRunModel::completedKey, true);
    const QDir data = QFileInfo(libraryFileURL()).absoluteDir();
    auto clear = [&] {
        QFile::remove(libraryFileURL());
        for (const QString& name : data.entryList({"library.unreadable-*.json"})) QFile::remove(data.filePath(name));
    };
    auto clip = [](const QString& title, qint64 seconds) {
        Recording made;
        made.id = QUuid::createUuid();
        made.title = title;
        made.createdAt = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
        made.masterFile = made.id.toString(QUuid::WithoutBraces).toUpper() + ".caf";
        return made;
    };
    struct Case {
        const char* name;
        std::function<void()> write;
        QStringList titles;
        int setAside;
    };
    const Case cases[] = {
        {"saved", [&] { LibraryStore(libraryFileURL()).save({clip("Older", 1714572100), clip("Newer", 1714572200)}); },
         {"Newer", "Older"}, 0},
        {"unreadable", [] {
             createLibraryFolders();
             QFile file(libraryFileURL());
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("[{\"id\": ");
         }, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        c.write();
        auto app = launch();
        ASSERT_TRUE(settlesOn(app->windows(), true, false));
        QStringList titles;
        for (const Recording& shown : app->model().recordings()) titles << shown.title;
        EXPECT_EQ(titles, c.titles);
        const auto* list = app->windows().mainWindow()->findChild<QQuickItem*>("clipList");
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->property("count").toInt(), c.titles.size());
        EXPECT_EQ(data.entryList({"library.unreadable-*.json"}).size(), c.setAside);
    }
    clear();
}

TEST_F(AppLaunchTest, FinishingTheFirstRunHandsOverToTheMainWindow) {
    auto app = launch();
    ASSERT_TRUE(settlesOn(app->windows(), false, true));
    FirstRunModel& firstRun = app->firstRunModel();
    firstRun.checkAccess();
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstRun.step() == FirstRunModel::Step::ready; }));
    firstRun.finish();
    ASSERT_TRUE(settlesOn(app->windows(), true, false));
    EXPECT_FALSE(app->windows().mainWindow()->property("hidden").toBool());
    EXPECT_EQ(defaults.boolValue(FirstRunModel::completedKey), true);
    EXPECT_EQ(quits, 0);

    // Starting the first run over brings its window back and the main window goes.
    firstRun.reset();
    ASSERT_TRUE(settlesOn(app->windows(), false, true));
    EXPECT_EQ(quits, 0);
}

// The main window asked for during the first run (from the menu-bar panel) is made but kept off screen,
// taking no clicks; the first run ending shows that same window, ready and taking input.
TEST_F(AppLaunchTest, MainWindowAskedForDuringTheFirstRunWaitsOffScreen) {
    auto app = launch();
    AppWindows& windows = app->windows();
    ASSERT_TRUE(settlesOn(windows, false, true));
    app->model().openMainWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return windows.mainWindow() != nullptr; }));
    QCoreApplication::processEvents();
    const QPointer<QQuickWindow> main = windows.mainWindow();
    ASSERT_TRUE(main);
    EXPECT_FALSE(main->isVisible());
    EXPECT_FALSE(main->isExposed());
    EXPECT_TRUE(main->property("hidden").toBool());
    EXPECT_TRUE(windows.window(AppWindows::firstRun)->isVisible());
    EXPECT_NE(QGuiApplication::focusWindow(), main.data());

    FirstRunModel& firstRun = app->firstRunModel();
    firstRun.checkAccess();
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstRun.step() == FirstRunModel::Step::ready; }));
    firstRun.finish();
    ASSERT_TRUE(settlesOn(windows, true, false));
    EXPECT_EQ(windows.mainWindow(), main.data());
    EXPECT_FALSE(main->property("hidden").toBool());
    EXPECT_TRUE(main->isExposed());
    EXPECT_EQ(main->opacity(), 1.0);
    EXPECT_FALSE(main->flags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == main.data(); }));
    EXPECT_EQ(quits, 0);
}

// With the main window held back, the first-run window is the last one on screen: closing it quits.
TEST_F(AppLaunchTest, ClosingTheFirstRunWindowWithTheMainWindowHeldBackQuits) {
    auto app = launch();
    AppWindows& windows = app->windows();
    ASSERT_TRUE(settlesOn(windows, false, true));
    app->model().openMainWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return windows.mainWindow() != nullptr; }));
    windows.window(AppWindows::firstRun)->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return quits == 1; }));
}

// Starting the first run over takes the main window off screen at once, before the first-run window shows.
TEST_F(AppLaunchTest, ResettingTheFirstRunTakesTheMainWindowOffScreenAtOnce) {
    defaults.setBool(FirstRunModel::completedKey, true);
    auto app = launch();
    ASSERT_TRUE(settlesOn(app->windows(), true, false));
    QQuickWindow* main = app->windows().mainWindow();
    app->firstRunModel().reset();
    EXPECT_FALSE(main->isVisible());
    ASSERT_TRUE(settlesOn(app->windows(), false, true));
    EXPECT_EQ(quits, 0);
}

TEST_F(AppLaunchTest, CtrlQQuitsThroughTheController) {
    defaults.setBool(FirstRunModel::completedKey, true);
    auto app = launch();
    ASSERT_TRUE(settlesOn(app->windows(), true, false));
    QTest::keyClick(app->windows().mainWindow(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(app->quitController().quitting());
}

TEST_F(AppLaunchTest, ClosingTheLastWindowQuits) {
    defaults.setBool(FirstRunModel::completedKey, true);
    auto app = launch();
    ASSERT_TRUE(settlesOn(app->windows(), true, false));
    app->windows().mainWindow()->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return quits == 1; }));
}

TEST_F(AppLaunchTest, MenusDuringTheFirstRun) {
    auto app = launch();
    ASSERT_TRUE(settlesOn(app->windows(), false, true));
    const std::vector<ApplicationMenu::Menu> menus = app->menu().build();
    QStringList titles;
    for (const auto& menu : menus) titles << menu.title + (menu.enabled ? "" : " (off)");
    EXPECT_EQ(titles, (QStringList{"KIV Audio Recorder", "File (off)", "Edit", "Controls (off)", "View"}));
    const auto& appItems = menus.front().rows;
    ASSERT_FALSE(appItems.empty());
    EXPECT_EQ(appItems.front().title, "Settings…");
    EXPECT_FALSE(appItems.front().enabled);
    EXPECT_EQ(appItems.back().title, "Quit KIV Audio Recorder");
    app->menu().choose(appItems.back().command);
    EXPECT_EQ(quits, 1);
}

}  // namespace
}  // namespace kiv

namespace kiv {
namespace {

using test::findItem;
using test::settlesOn;

// The application menu as a person uses it: a click on the menu button opens the cards under it, a
// click on a row does what the row says and closes them; a disabled row does nothing; Escape closes.
TEST_F(AppLaunchTest, TheApplicationMenuOpensFromItsButtonAndItsRowsAct) {
    defaults.setBool(FirstRunModel::completedKey, true);
    auto app = launch();
    ASSERT_TRUE(settlesOn(app->windows(), true, false));
    QQuickWindow* window = app->windows().mainWindow();
    const auto open = [&]() -> QQuickItem* {
        QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(82, 36));
        if (!QTest::qWaitFor([&] { return app->menu().isOpen(); })) return nullptr;
        return app->menu().cards()->content();
    };
    const auto click = [&](const char* name) {
        QQuickItem* item = findItem(app->menu().cards()->content(), name);
        ASSERT_NE(item, nullptr) << name;
        QTest::mouseMove(app->menu().cards()->window(), item->mapToScene({40, 20}).toPoint());
        QTest::mouseClick(app->menu().cards()->window(), Qt::LeftButton, {}, item->mapToScene({40, 20}).toPoint());
    };

    QQuickItem* cards = open();
    ASSERT_NE(cards, nullptr);
    // Under the button, at the window's left.
    EXPECT_EQ(app->menu().cards()->window()->position(), window->mapToGlobal(QPoint(72, 26 + 20 + 6)));
    const QVariantList menus = cards->property("menus").toList();
    QStringList titles;
    for (const QVariant& menu : menus) titles << menu.toMap().value("title").toString();
    EXPECT_EQ(titles, (QStringList{"KIV Audio Recorder", "File", "Edit", "Controls", "View"}));

    // View, then "Hide List".
    click("menuTitle4");
    ASSERT_EQ(cards->property("openMenu").toInt(), 4);
    ASSERT_FALSE(app->model().listHidden());
    click("menuRow0");
    EXPECT_TRUE(QTest::qWaitFor([&] { return app->model().listHidden(); }));
    EXPECT_FALSE(app->menu().isOpen());

    // Edit's "Restore Full Take" is off without a clip: choosing it does nothing and leaves the menu open.
    cards = open();
    ASSERT_NE(cards, nullptr);
    click("menuTitle2");
    const QVariantList editRows = cards->property("menus").toList()[2].toMap().value("rows").toList();
    int restore = -1;
    for (int i = 0; i < editRows.size(); ++i)
        if (editRows[i].toMap().value("title") == "Restore Full Take") restore = i;
    ASSERT_GE(restore, 0);
    EXPECT_FALSE(editRows[restore].toMap().value("enabled").toBool());
    click(("menuRow" + QString::number(restore)).toUtf8().constData());
    EXPECT_TRUE(app->menu().isOpen());
    const QImage grab = app->menu().cards()->window()->grabWindow();
    grab.save(QCoreApplication::applicationDirPath() + "/application_menu_on_window.png");
    QTest::keyClick(app->menu().cards()->window(), Qt::Key_Escape);
    EXPECT_FALSE(app->menu().isOpen());

    // The keyboard: Up from nothing to the last menu, View; Right into it; Return on "Show List".
    cards = open();
    ASSERT_NE(cards, nullptr);
    QQuickWindow* cardsWindow = app->menu().cards()->window();
    QTest::keyClick(cardsWindow, Qt::Key_Up);  // the last menu, View
    QTest::keyClick(cardsWindow, Qt::Key_Right);
    QTest::keyClick(cardsWindow, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !app->model().listHidden(); }));
    EXPECT_FALSE(app->menu().isOpen());
}

}  // namespace
}  // namespace kiv
