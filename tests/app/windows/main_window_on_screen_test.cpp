#include "support/build_paths.h"
#include "support/wait_until.h"
#include "support/x_server.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>

namespace kiv {
namespace {

using namespace std::chrono_literals;

// The main window on a real X display with a window manager, as a person's desktop shows it: the
// window manager moves it when its top row is dragged and minimises it from its own button, and the
// window reports each change of its visibility once.
class MainWindowOnScreen : public ::testing::Test {
protected:
    void SetUp() override {
        if (!x.isRunning()) GTEST_SKIP() << "Xvfb is not installed";
        if (QStandardPaths::findExecutable("openbox").isEmpty()) GTEST_SKIP() << "openbox is not installed";
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", x.display());
        // libxkbcommon reads strings past their end, as the real program finds too.
        environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + ":strict_string_checks=0:detect_leaks=0");
        environment.remove("QT_QPA_PLATFORM");
        windowManager.setProcessEnvironment(environment);
        windowManager.start("openbox", {"--sm-disable"});
        ASSERT_TRUE(windowManager.waitForStarted());
        probe.setProcessEnvironment(environment);
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&probe, &QProcess::readyReadStandardOutput, [this] {
            while (probe.canReadLine()) lines << QString::fromUtf8(probe.readLine()).trimmed();
        });
        probe.start(kiv::test::buildPath(KIV_WINDOW_PROBE));
        ASSERT_TRUE(probe.waitForStarted());
    }
    void TearDown() override {
        probe.closeWriteChannel();
        if (!probe.waitForFinished(5000)) probe.kill();
        windowManager.terminate();
        if (!windowManager.waitForFinished(5000)) windowManager.kill();
    }

    bool sawLine(const QString& line, std::chrono::milliseconds within = 30000ms) {
        return test::waitUntil([&] { return lines.contains(line); }, within);
    }
    // The last line that starts with the word, split into its numbers.
    QList<double> last(const QString& word) const {
        for (qsizetype i = lines.size() - 1; i >= 0; --i) {
            const QStringList parts = lines[i].split(' ');
            if (parts.first() != word) continue;
            QList<double> numbers;
            for (qsizetype p = 1; p < parts.size(); ++p) numbers << parts[p].toDouble();
            return numbers;
        }
        return {};
    }
    QPoint windowAt() const {
        const QList<double> at = last("at");
        return at.size() == 2 ? QPoint(int(at[0]), int(at[1])) : QPoint();
    }
    QStringList visibilityReports() const { return lines.filter(QRegularExpression("^visible ")); }
    // Lets the program take in what the pointer did before the next step.
    void pause(std::chrono::milliseconds time = 150ms) { QTest::qWait(int(time.count())); }
    // Until the window is shown with its minimise button placed, and a moment more.
    void waitUntilShown() {
        ASSERT_TRUE(sawLine("visible 1")) << lines.join('\n').toStdString();
        ASSERT_TRUE(test::waitUntil([&] { return last("minimize").size() == 2; })) << lines.join('\n').toStdString();
        pause(500ms);
    }
    // Presses at `grab`, moves the pointer 120 by 60 points in ten steps and lets go.
    void drag(test::OtherXClient& person, QPoint grab) {
        person.moveTo(grab.x(), grab.y());
        person.button(1, true);
        pause();
        for (int step = 1; step <= 10; ++step) {
            person.moveTo(grab.x() + 12 * step, grab.y() + 6 * step);
            pause(60ms);
        }
        pause(300ms);
        person.button(1, false);
    }

    test::PrivateXServer x;
    QProcess windowManager;
    QProcess probe;
    QStringList lines;
};

TEST_F(MainWindowOnScreen, MovesByItsTopRowAndReportsMinimiseAndRestore) {
    ASSERT_NO_FATAL_FAILURE(waitUntilShown());
    test::OtherXClient person;
    ASSERT_TRUE(person.isConnected());

    // The window's own minimise button: the window manager takes it off screen, and the window says so once.
    const QStringList shown = visibilityReports();
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.last(), "visible 1");
    const QList<double> button = last("minimize");
    const QPoint at = windowAt();
    person.click(at.x() + int(button[0]), at.y() + int(button[1]));
    const auto reportsSince = [&] { return visibilityReports().mid(shown.size()); };
    ASSERT_TRUE(test::waitUntil([&] { return !reportsSince().isEmpty(); })) << lines.join('\n').toStdString();
    pause(500ms);
    EXPECT_EQ(reportsSince(), QStringList{"visible 0"}) << lines.join('\n').toStdString();

    // Shown again (as the tray's Show does): visible once more, where it was.
    probe.write("restore\n");
    ASSERT_TRUE(test::waitUntil([&] { return reportsSince().size() >= 2; })) << lines.join('\n').toStdString();
    pause(500ms);
    EXPECT_EQ(reportsSince(), (QStringList{"visible 0", "visible 1"}));
    EXPECT_LE((windowAt() - at).manhattanLength(), 16);
    pause(500ms);
    const QStringList reportsBefore = visibilityReports();

    // A drag on the top row, away from its buttons, moves the window with the pointer.
    const QPoint before = windowAt();
    const QPoint grab = before + QPoint(400, 36);
    drag(person, grab);
    // The window follows the pointer from where the drag took hold (a few points past the press).
    const auto followed = [&] {
        const QPoint by = windowAt() - before;
        return by.x() >= 90 && by.x() <= 120 && by.y() >= 45 && by.y() <= 60;
    };
    EXPECT_TRUE(test::waitUntil(followed, 5000ms))
        << "from " << before.x() << "," << before.y() << " to " << windowAt().x() << "," << windowAt().y();
    // Moving is not a change of visibility.
    EXPECT_EQ(visibilityReports(), reportsBefore);
    // Once let go, the window stays where it was put.
    const QPoint put = windowAt();
    pause(300ms);
    person.moveTo(grab.x() - 200, grab.y() + 200);
    pause(800ms);
    EXPECT_EQ(windowAt(), put) << lines.join('\n').toStdString();
}

// The window manager keeps the release that ends a move by the top row. The window buttons must still
// take the next click, and a plain click on the top row must not move the window.
TEST_F(MainWindowOnScreen, ButtonsStillWorkAfterAMoveAndAClickMovesNothing) {
    ASSERT_NO_FATAL_FAILURE(waitUntilShown());
    test::OtherXClient person;
    ASSERT_TRUE(person.isConnected());
    const QPoint first = windowAt();
    person.click(first.x() + 400, first.y() + 36);
    pause(800ms);
    EXPECT_EQ(windowAt(), first) << lines.join('\n').toStdString();

    drag(person, first + QPoint(400, 36));
    ASSERT_TRUE(test::waitUntil([&] { return windowAt() != first; }, 5000ms)) << lines.join('\n').toStdString();
    pause(800ms);
    const QPoint moved = windowAt();
    person.click(moved.x() + 400, moved.y() + 36);
    pause(800ms);
    EXPECT_EQ(windowAt(), moved) << lines.join('\n').toStdString();

    const QStringList before = visibilityReports();
    const QList<double> button = last("minimize");
    person.click(moved.x() + int(button[0]), moved.y() + int(button[1]));
    EXPECT_TRUE(test::waitUntil([&] { return visibilityReports().size() > before.size(); }, 5000ms))
        << lines.join('\n').toStdString();
    pause(500ms);
    EXPECT_EQ(visibilityReports().mid(before.size()), QStringList{"visible 0"});
    EXPECT_EQ(windowAt(), moved) << lines.join('\n').toStdString();
}

}  // namespace
}  // namespace kiv
