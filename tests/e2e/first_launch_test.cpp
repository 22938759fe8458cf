#include "desktop.h"

#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <chrono>

namespace kiv::test {
namespace {

using namespace std::chrono_literals;

// Where the first-run window's step button is, from the window's top-left corner.
constexpr QPoint stepButton(16 + 16 + 432 / 2, 528 + 26 + 48 / 2);

// The windows mapped on the desktop with the title, however transparent.
int mappedWindowsTitled(Desktop& desktop, const QString& title) {
    int count = 0;
    for (const auto& window : desktop.person.shownWindows()) count += window.title == title ? 1 : 0;
    return count;
}

// The first launch shows the first-run window alone; clicking its steps through (the sound check, then
// the ready step) leads to the main window, and every later launch opens the main window at once.
TEST(FirstLaunch, FirstRunStepsLeadToTheMainWindowAndTheNextLaunchStartsThere) {
    Desktop desktop;
    if (!desktop.x.isRunning()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(desktop.ready());
    {
        const auto program = desktop.launch();
        ASSERT_TRUE(program);
        ASSERT_TRUE(waitUntil([&] { return desktop.firstRunWindow().has_value(); }, 30000ms)) << program->log().toStdString();
        EXPECT_FALSE(desktop.mainWindow());
        // Nor is the main window mapped out of sight: a transparent window would still take the clicks
        // meant for what lies behind it.
        EXPECT_EQ(mappedWindowsTitled(desktop, "KIV Audio Recorder"), 1);

        // A click on a step's button while its sound check runs does nothing: click until the first-run
        // window has given way to the main window.
        const bool through = waitUntil([&] {
            if (const auto window = desktop.firstRunWindow()) {
                const QPoint at = window->frame.topLeft() + stepButton;
                desktop.person.click(at.x(), at.y());
            }
            return waitUntil([&] { return desktop.mainWindow() && !desktop.firstRunWindow(); }, 2000ms);
        }, 60000ms);
        ASSERT_TRUE(through) << program->log().toStdString();

        desktop.typeInMainWindow(keys::q, {OtherXClient::controlL});
        EXPECT_TRUE(program->waitForExit());
        EXPECT_TRUE(program->quitCleanly()) << program->log().toStdString();
    }
    {
        const auto program = desktop.launch();
        ASSERT_TRUE(program);
        ASSERT_TRUE(desktop.waitForMainWindow()) << program->log().toStdString();
        EXPECT_FALSE(desktop.firstRunWindow());
        desktop.typeInMainWindow(keys::q, {OtherXClient::controlL});
        EXPECT_TRUE(program->waitForExit());
    }
}

}  // namespace
}  // namespace kiv::test
