/*
 * Sends synthetic keys and clicks to QML windows and checks which of them an application-wide
 * filter takes as router actions, runs as commands or leaves to the window. The filter's hooks
 * read the fixture's state and commands fields and append to performed and ran, so a test sets a
 * state, sends input and compares the two lists. Nothing ties those fields to the windows: a test
 * that focuses the search field must also set searchFocused itself.
 */
#include "shell/window_key_filter.h"

#include <QApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kiv {
namespace {

using KeyRouter::Action;
using AppCommands::Command;

// A window with a search field, a second text field and a button, and a window-wide shortcut of its
// own on Ctrl+E that must never see a key the router takes.
const QByteArray windowFile = R"(
import QtQuick
Window {
    width: 400; height: 300; visible: true
    property int shortcutFired: 0
    Shortcut { sequence: "Ctrl+E"; onActivated: shortcutFired += 1 }
    TextInput { objectName: "search"; x: 10; y: 10; width: 200; height: 30 }
    TextInput { objectName: "other"; x: 10; y: 60; width: 200; height: 30 }
    Rectangle { objectName: "button"; x: 10; y: 110; width: 80; height: 30; activeFocusOnTab: true }
}
)";

class WindowKeyFilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        QQmlComponent component(&engine);
        component.setData(windowFile, QUrl("qrc:/test/Window.qml"));
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_TRUE(window) << component.errorString().toStdString();
        // The second hook below accepts this window too, while the first returns only the main
        // one; the last test rests on that difference.
        other.reset(qobject_cast<QQuickWindow*>(component.create()));
        filter = std::make_unique<WindowKeyFilter>(WindowKeyFilter::Hooks{
            [this] { return window.get(); },
            [this](QWindow* w) { return w == window.get() || w == other.get(); },
            [this] { return state; },
            [this](Action action) { performed.push_back(action); },
            [this] { return commands; },
            [this](Command command) { ran.push_back(command); }});
        // Installed on the application, the filter sees an event before the object it is sent to,
        // so ahead of a focused field.
        qApp->installEventFilter(filter.get());
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // The application object outlives the test, while the hooks point into this fixture.
    void TearDown() override { qApp->removeEventFilter(filter.get()); }

    QQuickItem* item(const char* name) { return window->findChild<QQuickItem*>(name); }
    // The keys pass through the filter like a user's. Each character is sent as Latin-1, so text
    // must stay within that set.
    void type(QQuickItem* field, const QString& text) {
        field->forceActiveFocus();
        for (const QChar c : text) QTest::keyClick(window.get(), c.toLatin1());
    }

    // Destruction runs in reverse order: the filter goes before the windows its hooks return, and
    // the engine goes last, after the objects made with it.
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickWindow> other;
    std::unique_ptr<WindowKeyFilter> filter;
    KeyRouter::State state{.clipSelected = true};
    AppCommands::State commands{.clipSelected = true, .undoActionName = "Crop", .hasRecordings = true};
    std::vector<Action> performed;
    std::vector<Command> ran;
};

TEST_F(WindowKeyFilterTest, TheRouterTakesItsKeysAndAFocusedButtonLosesFocus) {
    item("button")->forceActiveFocus();
    QTest::keyClick(window.get(), Qt::Key_Space);
    EXPECT_EQ(performed, std::vector{Action::space});
    EXPECT_FALSE(item("button")->hasActiveFocus());
    QTest::keyClick(window.get(), Qt::Key_Backspace);
    EXPECT_EQ(performed.back(), Action::deleteSelected);
    EXPECT_TRUE(ran.empty());  // the router came first: the Delete command did not run as well
}

TEST_F(WindowKeyFilterTest, KeysTheRouterTakesNeverReachTheWindowsShortcuts) {
    // Qt matches shortcuts before it delivers the key press, so a filter that acted on the press
    // alone would let shortcutFired reach 1.
    QTest::keyClick(window.get(), Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(performed, std::vector{Action::toggleExportPopup});
    EXPECT_EQ(window->property("shortcutFired").toInt(), 0);
    state.clipSelected = false;  // not the router's: the window's shortcut gets it
    QTest::keyClick(window.get(), Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(window->property("shortcutFired").toInt(), 1);
}

// Space and Backspace are router keys in the first test and Ctrl+Z is the undo command, so two
// empty lists show that the focused field wins although a clip is selected.
TEST_F(WindowKeyFilterTest, ATextFieldBeingEditedKeepsItsKeys) {
    QQuickItem* field = item("other");
    type(field, "ab c");
    EXPECT_EQ(field->property("text").toString(), "ab c");
    QTest::keyClick(window.get(), Qt::Key_Backspace);
    EXPECT_EQ(field->property("text").toString(), "ab ");
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);  // the field undoes its own typing
    EXPECT_EQ(field->property("text").toString(), "ab c");
    EXPECT_TRUE(performed.empty());
    EXPECT_TRUE(ran.empty());
}

TEST_F(WindowKeyFilterTest, CommandKeysRunTheirCommands) {
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(ran, (std::vector{Command::undo, Command::redo, Command::quit}));
    // The hook hands over the commands state as it is at each key, so the change counts at once
    // and ran stays at its three entries.
    commands.firstRunActive = true;  // disabled items' keys do nothing
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(ran.size(), 3u);
}

TEST_F(WindowKeyFilterTest, EscapeInTheSearchFieldClearsItAndLeavesIt) {
    QQuickItem* search = item("search");
    type(search, "abc");
    state.searchFocused = true;
    QTest::keyClick(window.get(), Qt::Key_Escape);
    // The hook only records clearSearch, so the test checks the request and the lost focus, not
    // the field's text.
    EXPECT_EQ(performed, std::vector{Action::clearSearch});
    EXPECT_FALSE(search->hasActiveFocus());
}

TEST_F(WindowKeyFilterTest, AClickOutsideTheSearchFieldEndsItsEditing) {
    QQuickItem* search = item("search");
    search->forceActiveFocus();
    state.searchFocused = true;
    // The field covers x 10 to 210 and y 10 to 40. The later point, (300, 250), lies on no item,
    // so nothing in the QML itself would move the focus.
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(50, 20));  // inside
    EXPECT_TRUE(search->hasActiveFocus());
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(300, 250));  // outside
    EXPECT_FALSE(search->hasActiveFocus());
}

TEST_F(WindowKeyFilterTest, AnotherWindowsKeysAreNotRouted) {
    other->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(other.get()));
    QTest::keyClick(other.get(), Qt::Key_Space);
    QTest::keyClick(other.get(), Qt::Key_Backspace);  // the Delete command: not from another window
    EXPECT_TRUE(performed.empty());
    EXPECT_TRUE(ran.empty());
    QTest::keyClick(other.get(), Qt::Key_Q, Qt::ControlModifier);  // the commands stand in every window
    EXPECT_EQ(ran, std::vector{Command::quit});
}

}  // namespace
}  // namespace kiv
