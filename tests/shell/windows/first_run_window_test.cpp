/*
 * Drives the first run through its real window: a probe of a private sound server leads by way of
 * the ready step to the main window, and a probe of a dead socket leads to the denied step. Each
 * launch builds a whole application over the fixture's settings file, so what one launch stores
 * decides where the next one opens. The tests find items by object name, wait for the fades and
 * bars to settle, then compare positions and pixels of a grabbed image. The last test opens the
 * settings sheet in the main window and closes it with Escape.
 */
#include "app/app_model.h"
#include "app/first_run_model.h"
#include "app/global_shortcut.h"
#include "audio/capture_access_probe.h"
#include "platform/core/clock.h"
#include "platform/core/user_defaults.h"
#include "platform/pulse/pulse_connection.h"
#include "shell/app_windows.h"
#include "shell/kiv_audio_recorder_app.h"
#include "support/sound_server.h"
#include "support/temp_home.h"
#include "views/items/hero.h"
#include "views/theme/theme.h"
#include "windows_on_screen.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtConcurrent/QtConcurrent>

#include <gtest/gtest.h>

#include <chrono>

namespace kiv {
namespace {

using namespace std::chrono_literals;
using Step = FirstRunModel::Step;
using test::settlesOn;

// The real probe: the program's own tone through a sound server, or no server at all.
FirstRunModel::Probe probeOn(PulseConnection& connection) {
    // The probe runs on a pool thread, so the window keeps handling events meanwhile. It holds the
    // connection by reference, so the connection must outlive any probe still running.
    return [&connection](double listen, double wait) {
        return QtConcurrent::run([&connection, listen, wait] { return probeAudioAccess(listen, wait, connection); });
    };
}

// The largest difference in a single channel, alpha left out: (10, 20, 30) against (12, 15, 30)
// differs by 2, 5 and 0 and gives 5.
int colourDistance(QColor a, QColor b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// A macro, so that a failure names the line of the check itself. Its arguments are evaluated more
// than once and should have no side effects.
#define EXPECT_PIXEL(image, x, y, expected, tolerance)                                                        \
    EXPECT_LE(colourDistance((image).pixelColor((x), (y)), (expected)), (tolerance))                          \
        << "at " << (x) << "," << (y) << ": " << (image).pixelColor((x), (y)).name().toStdString() << " not " \
        << QColor(expected).name().toStdString()

// The application launched as a person launches it, its first run probing for real, with the first
// run's pause on a clock the test moves. Launching again over the same settings is the next launch.
class FirstRunWindowTest : public ::testing::Test {
protected:
    // The application gets pointers to the fixture's settings and clock, so it must be destroyed
    // before the fixture; a local variable in the test body sees to that. The usage callback drops
    // what it is given.
    std::unique_ptr<KIVAudioRecorderApp> launch(FirstRunModel::Probe probe) {
        FirstRunModel::Services firstRun{&defaults, &clock, std::move(probe), [](const QString&, const UsageFields&) {}};
        auto app = std::make_unique<KIVAudioRecorderApp>(*qApp, KIVAudioRecorderApp::Options{firstRun, [] {}, false});
        app->launch();
        return app;
    }
    // The item of that name anywhere in the window's item tree (delegates and loaded items included).
    static QQuickItem* findIn(QQuickItem* root, const char* name) {
        // Depth first: a child is tested, then everything below it, then its next sibling. With
        // duplicate names the first match in that order wins; the root itself is not tested, and
        // no match gives null.
        for (QQuickItem* child : root->childItems()) {
            if (child->objectName() == QLatin1String(name)) return child;
            if (QQuickItem* found = findIn(child, name)) return found;
        }
        return nullptr;
    }
    static QQuickItem* item(QQuickWindow* window, const char* name) { return findIn(window->contentItem(), name); }
    // In scene coordinates, whatever the item's parents are. A missing item gives an empty
    // rectangle, so a comparison with a real one fails instead of dereferencing null.
    static QRectF rectOf(QQuickWindow* window, const char* name) {
        const QQuickItem* found = item(window, name);
        return found ? found->mapRectToScene(QRectF(0, 0, found->width(), found->height())) : QRectF();
    }
    static QString buttonTitle(QQuickWindow* window) { return item(window, "stepButton")->property("text").toString(); }
    static QStringList itemTexts(QQuickWindow* window) {
        QStringList texts;
        // A missing line still adds an empty string, so the list keeps three entries and a failed
        // comparison shows which one is absent.
        for (int i = 0; i < 3; ++i) {
            const QQuickItem* line = item(window, qPrintable(QString("item%1").arg(i)));
            texts << (line ? line->property("modelData").toString() : QString());
        }
        return texts;
    }
    // A click on the step's button; the pointer then leaves it, so the button shows its resting colour.
    static void clickButton(QQuickWindow* window) {
        // With the button at (32, 554), 432 by 48, the click lands on (248, 578). The pointer then
        // goes to y 300, far above the button's top edge.
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, rectOf(window, "stepButton").center().toPoint());
        QTest::mouseMove(window, QPoint(250, 300));
    }
    // Waits for the step's screen to have faded in and the bars to have reached their mode.
    static void waitForStep(QQuickWindow* window, qreal lift, QColor colour) {
        // The cast is unchecked, so the item named "hero" must be a Hero. The exact comparisons
        // hold only once the animations have reached their end values. A timeout leaves this
        // helper alone: the calling test goes on with the failure recorded.
        auto* hero = static_cast<Hero*>(item(window, "hero"));
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return item(window, "screen")->opacity() == 1 && hero->lift() == lift && hero->color() == colour;
        }, 3000));
    }
    static QImage grab(QQuickWindow* window, const QString& name) {
        // Pending events are handled first, so that changes still queued can reach the picture.
        // The picture is also saved beside the test program for a person to look at.
        QCoreApplication::processEvents();
        QImage image = window->grabWindow();
        const QString folder = QCoreApplication::applicationDirPath() + "/grabs";
        QDir().mkpath(folder);
        image.save(folder + "/" + name + ".png");
        return image;
    }
    // The frame the window keeps on every step.
    void checkFrame(QQuickWindow* window, const QImage& image) {
        // Equal minimum and maximum sizes are what keep the window from being resized.
        EXPECT_EQ(window->size(), QSize(496, 644));
        EXPECT_EQ(window->minimumSize(), QSize(496, 644));
        EXPECT_EQ(window->maximumSize(), QSize(496, 644));
        EXPECT_TRUE(window->flags().testFlag(Qt::FramelessWindowHint));
        EXPECT_EQ(rectOf(window, "hairline"), QRectF(0, 71, 496, 1));
        EXPECT_EQ(rectOf(window, "windowName").topLeft(), QPointF(94, 24));
        EXPECT_EQ(item(window, "windowName")->property("text").toString(), "KIV Audio Recorder");
        // The ticket's parts overlap by one pixel at each seam: the upper card ends at 504 where
        // the neck starts at 503, and the neck ends at 529 where the lower card starts at 528. The
        // lower card ends at 628, as the ticket does (88 + 540).
        EXPECT_EQ(rectOf(window, "ticket"), QRectF(16, 88, 464, 540));
        EXPECT_EQ(rectOf(window, "upperCard"), QRectF(16, 88, 464, 416));
        EXPECT_EQ(rectOf(window, "neck"), QRectF(16, 503, 464, 26));
        EXPECT_EQ(rectOf(window, "lowerCard"), QRectF(16, 528, 464, 100));
        EXPECT_EQ(rectOf(window, "hero"), QRectF(32, 114, 432, 88));
        EXPECT_EQ(rectOf(window, "screen").topLeft(), QPointF(32, 226));
        EXPECT_EQ(rectOf(window, "item0"), QRectF(32, 326, 432, 56));
        // Three items of 56 with no gap between them: 326 + 168 = 494.
        EXPECT_EQ(rectOf(window, "item2").bottom(), 494);
        EXPECT_EQ(rectOf(window, "stepButton"), QRectF(32, 554, 432, 48));
        EXPECT_EQ(rectOf(window, "windowButton_close"), QRectF(22, 30, 12, 12));

        // Window coordinates serve as image coordinates here, so the grab must have one pixel per
        // unit. The samples keep clear of content: x 5 is left of the ticket, and x 470 lies
        // between the content's right edge at 464 and the card's at 480.
        EXPECT_PIXEL(image, 5, 300, theme.paper, 3);
        EXPECT_PIXEL(image, 300, 71, theme.line, 3);
        EXPECT_PIXEL(image, 470, 300, theme.card, 3);
        EXPECT_PIXEL(image, 470, 620, theme.card, 3);
        // The hairline above the second item, and the card between the cards' notches.
        EXPECT_PIXEL(image, 300, 382, theme.lineSoft, 3);
        EXPECT_PIXEL(image, 20, 516, theme.paper, 3);
    }

    // The order matters: the settings file lives in the scratch folder, so the folder is made
    // first and removed last.
    test::ScratchDir dir;
    UserDefaults defaults{dir.file("defaults.json")};
    ManualClock clock;
    const Theme& theme = Theme::shared();
};

TEST_F(FirstRunWindowTest, GrantedProbeLeadsToTheReadyStepThenTheMainWindowAtEveryLaunch) {
    test::SoundServer server({.sinks = 1, .keepSinksAwake = true});
    {
        // The inner scope ends this application before the second launch starts over the same
        // settings.
        auto app = launch(probeOn(server.connection()));
        // The first flag stands for the main window, the second for the first-run window.
        ASSERT_TRUE(settlesOn(app->windows(), false, true));
        QQuickWindow* window = app->windows().window(AppWindows::firstRun);
        FirstRunModel& firstRun = app->firstRunModel();
        waitForStep(window, 1, theme.quiet);

        QImage image = grab(window, "first-run-welcome");
        checkFrame(window, image);
        EXPECT_EQ(buttonTitle(window), "Allow audio recording");
        EXPECT_EQ(itemTexts(window), (QStringList{"Record Mac audio or just the app you like",
                                                  "Records only when you press Record", "Your clips never leave your Mac"}));
        EXPECT_PIXEL(image, 40, 578, theme.red, 3);
        // The bars rest in the quiet colour: bar 0 at the left edge, bar 75 at the right.
        EXPECT_PIXEL(image, 32, 158, theme.quiet, 3);
        EXPECT_PIXEL(image, 463, 158, theme.quiet, 3);
        // Two pixels below the hero's top, the bar at the left edge does not reach and the card
        // shows through.
        EXPECT_PIXEL(image, 32, 114 + 2, theme.card, 3);

        // While the probe runs, the button cannot be pressed again.
        clickButton(window);
        // These two hold only while the probe is under way, so they come before the wait for its
        // end.
        EXPECT_TRUE(firstRun.isProbing());
        EXPECT_FALSE(item(window, "stepButton")->isEnabled());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !firstRun.isProbing(); }, 60000));
        EXPECT_EQ(firstRun.step(), Step::ready);
        // The lift stays at 1 from the welcome step, so it is the colour that tells this wait the
        // new step has arrived.
        waitForStep(window, 1, theme.ink);

        image = grab(window, "first-run-ready");
        checkFrame(window, image);
        EXPECT_EQ(buttonTitle(window), "Let's go");
        // The last two words are joined by a no-break space; a plain space in the expected text
        // would not match.
        EXPECT_EQ(itemTexts(window), (QStringList{QString("Press Record to start and\u00A0stop"),
                                                  "Silence at both ends gets trimmed", "Record one app or your whole Mac"}));
        EXPECT_PIXEL(image, 40, 578, theme.ink, 3);
        EXPECT_PIXEL(image, 32, 158, theme.ink, 3);

        // "Let's go" finishes once, after a short pause, and the main window takes over.
        clickButton(window);
        // The clock stands still until the test moves it, so the pause lasts as long as the title
        // check and the grab need.
        EXPECT_TRUE(firstRun.isFinishing());
        EXPECT_EQ(buttonTitle(window), QString("Opening\u2026"));
        grab(window, "first-run-opening");
        clock.advance(450ms);
        ASSERT_TRUE(settlesOn(app->windows(), true, false));
        // This stored flag is what sends the second launch past the first run.
        EXPECT_EQ(defaults.boolValue(FirstRunModel::completedKey), true);
    }
    // The next launch goes straight to the main window.
    auto app = launch(probeOn(server.connection()));
    ASSERT_TRUE(settlesOn(app->windows(), true, false));
    EXPECT_FALSE(app->windows().mainWindow()->property("hidden").toBool());
}

TEST_F(FirstRunWindowTest, DeniedProbeShowsWhereToLookAndComesBackThereAtTheNextLaunch) {
    // No socket exists at this path, so the probe cannot reach a server and ends in the denied
    // step.
    PulseConnection nowhere({.server = "unix:/nonexistent/kiv-dead-socket"});
    // The desktop's sound settings, as a stand-in program that writes down how it was started.
    test::ScratchDir bin;
    const QString started = bin.file("started");
    {
        QFile program(bin.file("gnome-control-center"));
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        // The script writes each argument on a line of its own, so a start with the one argument
        // "sound" leaves "sound" and a newline. Only %1 is filled in here; the %s stays for the
        // shell's printf.
        program.write(QString("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\n").arg(started).toUtf8());
        // Closing comes before the program is run: it flushes the script, and Linux refuses to
        // execute a file that is still open for writing.
        program.close();
        program.setPermissions(program.permissions() | QFileDevice::ExeOwner);
    }
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8() + ":" + path);
    {
        auto app = launch(probeOn(nowhere));
        ASSERT_TRUE(settlesOn(app->windows(), false, true));
        QQuickWindow* window = app->windows().window(AppWindows::firstRun);
        FirstRunModel& firstRun = app->firstRunModel();
        clickButton(window);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !firstRun.isProbing(); }, 60000));
        EXPECT_EQ(firstRun.step(), Step::denied);
        // The bars lie flat.
        waitForStep(window, 0, theme.quiet);

        const QImage image = grab(window, "first-run-denied");
        checkFrame(window, image);
        EXPECT_EQ(buttonTitle(window), "Open System Settings");
        EXPECT_EQ(itemTexts(window), (QStringList{"Open Privacy & Security", "Find Screen & System Audio Recording",
                                                  "Switch on KIV Audio Recorder"}));
        EXPECT_PIXEL(image, 40, 578, theme.ink, 3);
        EXPECT_PIXEL(image, 32, 158, theme.quiet, 3);
        // Four pixels above the middle row there is already card, which tells flat bars from
        // raised ones.
        EXPECT_PIXEL(image, 32, 154, theme.card, 3);

        // The button opens the desktop's sound settings and leaves the first run where it is.
        clickButton(window);
        QByteArray arguments;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            QFile written(started);
            arguments = written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray();
            return arguments.endsWith('\n');
        }, 10000));
        EXPECT_EQ(arguments, "sound\n");
        EXPECT_EQ(firstRun.step(), Step::denied);
        EXPECT_TRUE(firstRun.isActive());
    }
    qputenv("PATH", path);

    // The next launch opens the first-run window again, on the denied step.
    auto app = launch(probeOn(nowhere));
    // No button is pressed in this launch, so the denied step comes from what the launch before it
    // left in the settings.
    ASSERT_TRUE(settlesOn(app->windows(), false, true));
    EXPECT_EQ(app->firstRunModel().step(), Step::denied);
    EXPECT_EQ(buttonTitle(app->windows().window(AppWindows::firstRun)), "Open System Settings");
}

TEST_F(FirstRunWindowTest, SettingsSheetInTheApplicationShowsTheShortcutAndClosesWithEscape) {
    defaults.setBool(FirstRunModel::completedKey, true);
    auto app = launch([](double, double) { return QtFuture::makeReadyFuture(AudioAccess::granted); });
    ASSERT_TRUE(settlesOn(app->windows(), true, false));
    QQuickWindow* window = app->windows().mainWindow();
    app->model().openSettings();
    ASSERT_TRUE(QTest::qWaitFor([&] { return item(window, "shortcutText") != nullptr; }));
    // Compared with the text the application itself reports, so the test does not depend on which
    // shortcut is in force.
    EXPECT_EQ(item(window, "shortcutText")->property("text").toString(), app->globalShortcut().inForceText());
    grab(window, "settings-in-application");
    QTest::keyClick(window, Qt::Key_Escape);
    // The model closes at once with the key, while the sheet's item may leave the tree later, so
    // only the second check waits.
    EXPECT_FALSE(app->model().settingsOpen());
    EXPECT_TRUE(QTest::qWaitFor([&] { return item(window, "settingsSheet") == nullptr; }));
}

}  // namespace
}  // namespace kiv
