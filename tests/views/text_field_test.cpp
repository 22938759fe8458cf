/*
 * Each test loads a small QML scene with one text field above a focusable strip, drives it with
 * keys, clicks and property changes, and checks the signals, focus and selection that follow.
 * fieldDocument builds the scene, ViewHarness shows it, and input reaches the inner item that
 * holds the keyboard focus and the selection. The harness has to settle before focus is read or
 * keys are sent.
 */
#include "view_harness.h"
#include "views/theme/theme.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace kiv::test {
namespace {

// The strip covers y 80 to 120, clear of the fields the tests place at y 10 to 34, so a click at
// (200, 100) lands on it. A Rectangle takes no focus from a click by itself; the TapHandler does
// that.
QByteArray fieldDocument(const QByteArray& field) {
    return "import QtQuick\nimport Kiv.Views\nItem {\n width: 400; height: 120\n"
           "Rectangle { objectName: \"elsewhere\"; x: 0; y: 80; width: 400; height: 40; color: Theme.card\n"
           " TapHandler { onTapped: parent.forceActiveFocus() } activeFocusOnTab: true }\n" + field + "\n}\n";
}

// SIGNAL finds the signals by name at run time, so the field can be passed as a plain QObject.
// Counting starts at construction: what was emitted during load is not seen.
struct Spies {
    explicit Spies(QObject* field)
        : submitted(field, SIGNAL(submitted())), cancelled(field, SIGNAL(cancelled())),
          blurred(field, SIGNAL(blurred())), focus(field, SIGNAL(editingFocusChanged(bool))) {}
    QSignalSpy submitted, cancelled, blurred, focus;
};

// The field must hold an item in its input property; value gives null otherwise, and the callers
// use the result directly.
QQuickItem* input(QQuickItem* field) { return field->property("input").value<QQuickItem*>(); }

TEST(InlineTextField, ReturnSubmitsEscapeCancelsAndNeitherBlurs) {
    struct Case { Qt::Key key; int submitted; int cancelled; };
    const Case cases[] = {{Qt::Key_Return, 1, 0}, {Qt::Key_Escape, 0, 1}};
    for (const auto& c : cases) {
        // A new scene for each key, so the second case starts with an unfinished edit.
        ViewHarness harness({400, 120});
        harness.load(fieldDocument(R"(InlineTextField { objectName: "field"; x: 10; y: 10; width: 300; height: 24
            text: "Take 1"; focusOnAppear: true })"));
        auto* field = harness.find("field");
        ASSERT_NE(field, nullptr);
        Spies spies(field);
        harness.settle();
        // The key is sent to the window, which hands it to the item with active focus; without
        // focus the field would never see it.
        ASSERT_TRUE(input(field)->hasActiveFocus());
        QTest::keyClick(&harness.view(), c.key);
        EXPECT_EQ(spies.submitted.count(), c.submitted);
        EXPECT_EQ(spies.cancelled.count(), c.cancelled);
        // The caller then moves focus away: the editing ends without a blur.
        harness.find("elsewhere")->forceActiveFocus();
        EXPECT_EQ(spies.blurred.count(), 0);
        // last() must not be called on an empty list, so this check stops the test first.
        ASSERT_FALSE(spies.focus.isEmpty());
        EXPECT_EQ(spies.focus.last().value(0).toBool(), false);
    }
}

TEST(InlineTextField, ClickingAwayBlursOnce) {
    ViewHarness harness({400, 120});
    harness.load(fieldDocument(R"(InlineTextField { objectName: "field"; x: 10; y: 10; width: 300; height: 24
        text: "Take 1"; focusOnAppear: true })"));
    auto* field = harness.find("field");
    Spies spies(field);
    harness.settle();
    // Leaving an InlineTextField by a click is reported as a blur and not as a submit;
    // RenameField, tested below, submits instead.
    QTest::mouseClick(&harness.view(), Qt::LeftButton, Qt::NoModifier, {200, 100});
    EXPECT_EQ(spies.blurred.count(), 1);
    EXPECT_EQ(spies.submitted.count(), 0);
    EXPECT_EQ(spies.focus.last().value(0).toBool(), false);
}

TEST(InlineTextField, FocusOnAppearSelectsAllOnce) {
    ViewHarness harness({400, 120});
    harness.load(fieldDocument(R"(InlineTextField { objectName: "field"; x: 10; y: 10; width: 300; height: 24
        text: "Take 1"; focusOnAppear: true })"));
    auto* field = harness.find("field");
    harness.settle();
    EXPECT_EQ(input(field)->property("selectedText").toString(), "Take 1");
    harness.grab("text-field-selected");
    harness.find("elsewhere")->forceActiveFocus();
    // Gives any focus request still pending the chance to run: the field must not take the focus
    // back after its first appearance.
    harness.settle();
    EXPECT_FALSE(input(field)->hasActiveFocus());
}

TEST(InlineTextField, FocusRequestFocusesOncePerChange) {
    ViewHarness harness({400, 120});
    harness.load(fieldDocument(R"(InlineTextField { objectName: "field"; x: 10; y: 10; width: 300; height: 24
        text: "Search"; focusRequest: 3 })"));
    auto* field = harness.find("field");
    harness.settle();
    EXPECT_FALSE(input(field)->hasActiveFocus());  // the first value asks for nothing
    // Going from 3 to 4 is a change, so the field takes the focus and selects its text.
    field->setProperty("focusRequest", 4);
    harness.settle();
    EXPECT_TRUE(input(field)->hasActiveFocus());
    EXPECT_EQ(input(field)->property("selectedText").toString(), "Search");
    harness.find("elsewhere")->forceActiveFocus();
    // The value is already 4, so nothing changes and the focus stays on the strip.
    field->setProperty("focusRequest", 4);
    harness.settle();
    EXPECT_FALSE(input(field)->hasActiveFocus());
}

TEST(InlineTextField, TypingUpdatesTextWithoutMovingTheCaret) {
    ViewHarness harness({400, 120});
    harness.load(fieldDocument(R"(InlineTextField { objectName: "field"; x: 10; y: 10; width: 300; height: 24
        text: "Tke"; focusOnAppear: true })"));
    auto* field = harness.find("field");
    harness.settle();
    // Puts the caret between T and k. It also drops the selection made on appearing, which the
    // typed letter would otherwise replace as a whole.
    input(field)->setProperty("cursorPosition", 1);
    QTest::keyClick(&harness.view(), Qt::Key_A);
    EXPECT_EQ(field->property("text").toString(), "Take");
    // The letter went in at 1, so the caret stands at 2; a caret thrown to the end would read 4.
    EXPECT_EQ(input(field)->property("cursorPosition").toInt(), 2);
    field->setProperty("text", "Other");  // a change from outside is shown
    EXPECT_EQ(input(field)->property("text").toString(), "Other");
}

// RenameField takes the focus and selects its text without being given focusOnAppear.
TEST(RenameField, BlurKeepsTheNewNameAndSelectionFollowsFlipped) {
    ViewHarness harness({400, 120});
    harness.load(fieldDocument(R"(RenameField { objectName: "field"; x: 10; y: 10; width: 300; height: 24
        text: "Take 1"; textStyle: Theme.textStyle(20, 0, false, 24) })"));
    auto* field = harness.find("field");
    QSignalSpy submitted(field, SIGNAL(submitted()));
    harness.settle();
    EXPECT_TRUE(input(field)->hasActiveFocus());
    const QImage image = harness.grab("rename-field");
    // The point is one pixel inside the field's left edge, at half its height: 10 + 24 / 2 = 22.
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(image, {11, 22}), Theme::shared().ink, 3);  // the selection fill
    EXPECT_EQ(input(field)->property("selectedTextColor").value<QColor>(), Theme::shared().paper);
    // The whole name is selected, so the letter replaces it and leaves just "b".
    QTest::keyClick(&harness.view(), Qt::Key_B);
    QTest::mouseClick(&harness.view(), Qt::LeftButton, Qt::NoModifier, {200, 100});
    EXPECT_EQ(submitted.count(), 1);
    EXPECT_EQ(field->property("text").toString(), "b");
    // Flipping changes the selection fill from ink to paper.
    field->setProperty("flipped", true);
    EXPECT_EQ(input(field)->property("selectionColor").value<QColor>(), Theme::shared().paper);
}

}  // namespace
}  // namespace kiv::test
