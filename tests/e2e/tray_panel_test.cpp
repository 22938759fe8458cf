#include "desktop.h"

#include "support/tone_player.h"
#include "support/wait_until.h"
#include "views/geometry/popup_metrics.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace kiv::test {
namespace {

using namespace std::chrono_literals;

const QColor popupColor("#232326");
constexpr QSize panelSize(232, 182);

// The real program's tray item in a real tray, as a desktop panel embeds it (trayer, along the top
// edge at the right): a click opens the program's own panel under the item, and its rows do what
// they say.
class TrayPanelOnADesktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (!desktop.x.isRunning()) GTEST_SKIP() << "Xvfb is not installed";
        if (QStandardPaths::findExecutable("trayer").isEmpty()) GTEST_SKIP() << "trayer is not installed";
        ASSERT_TRUE(desktop.ready());
        desktop.home.skipFirstRun();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", desktop.x.display());
        tray.setProcessEnvironment(environment);
        tray.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        tray.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
                              "--SetDockType", "true", "--transparent", "false", "--tint", "0x404040"});
        ASSERT_TRUE(tray.waitForStarted());
        ASSERT_TRUE(waitUntil([&] { return trayWindow().has_value(); }, 10000ms));
        trayId = trayWindow()->id;
    }
    void TearDown() override {
        tray.terminate();
        if (!tray.waitForFinished(5000)) tray.kill();
    }

    std::optional<OtherXClient::ShownWindow> trayWindow() {
        for (const auto& window : desktop.person.shownWindows()) {
            if (trayId ? window.id == trayId : window.title != "KIV Audio Recorder") return window;
        }
        return std::nullopt;
    }
    std::optional<OtherXClient::ShownWindow> panel() {
        for (const auto& window : desktop.person.shownWindows())
            if (window.title == "KIV menu") return window;
        return std::nullopt;
    }
    // The item, once embedded, fills the tray: a click on the tray's middle is a click on the item.
    void clickItem() {
        const auto area = trayWindow();
        if (area) desktop.person.click(area->frame.center().x(), area->frame.center().y());
    }
    std::optional<OtherXClient::ShownWindow> openPanel() {
        if (!waitUntil([&] {
                clickItem();
                return waitUntil([&] { return panel().has_value(); }, 3000ms);
            }, 30000ms))
            return std::nullopt;
        return panel();
    }
    // Clicks the panel's row (0 to 4, from the top) in the middle.
    void clickRow(const OtherXClient::ShownWindow& shown, int row) {
        const int tops[] = {5, 35, 76, 117, 147};
        desktop.person.click(shown.frame.x() + 100, shown.frame.y() + tops[row] + 15);
    }

    Desktop desktop;
    QProcess tray;
    std::uint32_t trayId = 0;
};

TEST_F(TrayPanelOnADesktop, TheItemsPanelOpensUnderItAndItsRowsDoWhatTheySay) {
    const auto program = desktop.launch();
    ASSERT_TRUE(program);
    ASSERT_TRUE(desktop.waitForMainWindow()) << program->log().toStdString();
    TonePlayer tone(desktop.sound, "Tone", "org.example.Tone", 440);
    ASSERT_TRUE(tone.started());

    // Under the item, kept 8 points from the screen's right edge.
    auto shown = openPanel();
    ASSERT_TRUE(shown) << program->log().toStdString();
    const auto item = trayWindow();
    ASSERT_TRUE(item);
    EXPECT_EQ(shown->frame.size(), panelSize);
    // The item sits inside the tray's own edge: the panel hangs from the item, at the tray's foot.
    EXPECT_LE(std::abs(shown->frame.top() - (item->frame.bottom() + 1)), 1);
    EXPECT_LE(shown->frame.right() + 1, 1280 - 8);
    EXPECT_TRUE(desktop.waitForColor(shown->frame.topLeft() + QPoint(200, 5 + 30 + 15), popupColor));
    desktop.keepScreen("tray_panel_e2e");

    // A click outside closes it and chooses nothing.
    desktop.person.click(300, 500);
    ASSERT_TRUE(waitUntil([&] { return !panel(); }));

    // "Source": the main window with its source popup open.
    shown = openPanel();
    ASSERT_TRUE(shown);
    clickRow(*shown, 2);
    ASSERT_TRUE(waitUntil([&] { return !panel(); }));
    const auto window = desktop.mainWindow();
    ASSERT_TRUE(window);
    const int buttonRight = window->frame.right() + 1 - 16 - 128 - 8;
    const QPoint sourceCard(buttonRight - qRound(PopupMetrics::cardWidth) + 4, window->frame.top() + 12 + 48 + 8 + 60);
    EXPECT_TRUE(desktop.waitForColor(sourceCard, popupColor)) << program->log().toStdString();
    desktop.typeInMainWindow(9 /* Escape */);

    // "Start recording": a take of what the other program plays.
    const qsizetype starts = program->log().count("[recorder] start requested");
    shown = openPanel();
    ASSERT_TRUE(shown);
    clickRow(*shown, 0);
    ASSERT_TRUE(waitUntil([&] { return program->log().count("[recorder] start requested") > starts; }, 10000ms))
        << program->log().toStdString();
    ASSERT_TRUE(waitUntil([&] {
        const QStringList files = desktop.takeFiles();
        return !files.isEmpty() && QFileInfo(files.first()).size() > 48000 * 2 * 4;
    }, 30000ms));

    // A click on the item during the take keeps the take as a clip, and opens no panel.
    clickItem();
    ASSERT_TRUE(waitUntil([&] { return desktop.home.library().size() == 1; }, 30000ms)) << program->log().toStdString();
    EXPECT_FALSE(panel());
    EXPECT_TRUE(desktop.mainWindow());

    // "Quit KIV": the program ends as it does from its own menu.
    shown = openPanel();
    ASSERT_TRUE(shown);
    clickRow(*shown, 4);
    EXPECT_TRUE(program->waitForExit());
    EXPECT_TRUE(program->quitCleanly()) << program->log().toStdString();
}

}  // namespace
}  // namespace kiv::test
