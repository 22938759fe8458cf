/*
 * Checks that an Environment built on an item reports the state of the window the item is in,
 * which the tests change through WindowEnvironment::of. Moving the item to another window swaps
 * the values and signals the ones that differ. QML bindings and the variable that forces reduced
 * motion are covered as well.
 */
#include "platform/desktop/desktop_animations.h"
#include "view_harness.h"
#include "views/windows/window_environment.h"

#include <QQuickItem>

#include <gtest/gtest.h>

namespace kiv::test {
namespace {

TEST(Environment, DefaultsOutsideAnyWindow) {
    QQuickItem item;
    Environment environment(&item);
    EXPECT_FALSE(environment.reduceMotion());
    EXPECT_FALSE(environment.covered());
    EXPECT_TRUE(environment.windowVisible());
    EXPECT_EQ(environment.mainLayout(), MainLayout{});
}

TEST(Environment, ItemsReadTheirWindowsValuesAndFollowAMove) {
    ViewHarness first({200, 100}), second({200, 100});
    WindowEnvironment::of(&first.view())->setCovered(true);
    // Both windows start with reduced motion on, as the first one still shows below; switching it
    // off here gives the move a difference to report.
    WindowEnvironment::of(&second.view())->setReduceMotion(false);
    const MainLayout narrow{{800, 700}, true, true};
    WindowEnvironment::of(&first.view())->setMainLayout(narrow);

    auto* item = first.load("import QtQuick\nItem { width: 10; height: 10 }");
    ASSERT_NE(item, nullptr);
    Environment environment(item);
    EXPECT_TRUE(environment.covered());
    EXPECT_TRUE(environment.reduceMotion());
    EXPECT_EQ(environment.mainLayout(), narrow);

    // Counting starts after the first reads, so the move must account for exactly one signal per
    // value, each going from true to false.
    int coveredChanges = 0, motionChanges = 0;
    QObject::connect(&environment, &Environment::coveredChanged, [&] { ++coveredChanges; });
    QObject::connect(&environment, &Environment::reduceMotionChanged, [&] { ++motionChanges; });
    WindowEnvironment::of(&first.view())->setCovered(true);  // unchanged: no signal
    EXPECT_EQ(coveredChanges, 0);
    item->setParentItem(second.view().contentItem());
    EXPECT_FALSE(environment.covered());
    EXPECT_FALSE(environment.reduceMotion());
    EXPECT_EQ(coveredChanges, 1);
    EXPECT_EQ(motionChanges, 1);
    EXPECT_EQ(environment.mainLayout(), MainLayout{});
    item->setParentItem(first.view().contentItem());  // back, so the harness deletes it with its window
}

TEST(Environment, QmlBindingsFollowTheWindow) {
    ViewHarness harness({200, 100});
    harness.load(R"(import QtQuick
        import Kiv.Views
        Item { width: 10; height: 10
            Item { objectName: "child"; readonly property bool seen: Environment.covered } })");
    auto* child = harness.find("child");
    ASSERT_NE(child, nullptr);
    // Reading false first shows that the later true comes from the binding being evaluated again.
    EXPECT_FALSE(child->property("seen").toBool());
    WindowEnvironment::of(&harness.view())->setCovered(true);
    EXPECT_TRUE(child->property("seen").toBool());
}

// The test program sets KIV_REDUCE_MOTION=1, as a user can, so no portal is asked.
TEST(Environment, ReduceMotionCanBeForced) {
    // Without the variable, the result below would depend on the desktop's own setting.
    ASSERT_EQ(qgetenv("KIV_REDUCE_MOTION"), "1");
    EXPECT_TRUE(DesktopAnimations().reduceMotion());
}

}  // namespace
}  // namespace kiv::test
