/*
 * Plants the marker of a session whose process is gone, launches the application over it, and
 * keeps an application-modal window open to see the crash offer held back until that window has
 * left. Alerts go to a recording presenter and time moves by a manual clock, so the test decides
 * when the offer can come. The marker is written before the launch, which is when the application
 * can find it.
 */
#include "app/alert_presenter.h"
#include "app/first_run_model.h"
#include "diagnostics/diagnostics_store.h"
#include "platform/core/user_defaults.h"
#include "shell/app_windows.h"
#include "shell/kiv_audio_recorder_app.h"
#include "support/temp_home.h"

#include <QApplication>
#include <QDir>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace kiv {
namespace {

using namespace std::chrono_literals;

class RecordingAlerts final : public AlertPresenter {
public:
    // Answers at once with the secondary response, so the offer is declined without holding up the
    // test, and keeps the content for the checks.
    int runModal(const AlertContent& content) override {
        shown.append(content);
        return alertSecondaryResponse;
    }
    QList<AlertContent> shown;
};

// The launched application offers a report of a run that died, at the first moment no modal window is up.
TEST(CrashOffer, WaitsForTheModalWindowToGo) {
    test::ScratchDir dir;
    UserDefaults defaults(dir.file("defaults.json"));
    // With the first run marked complete, the launch opens the main window, which the test needs
    // to activate later.
    defaults.setBool(FirstRunModel::completedKey, true);
    const DiagnosticsStore store = DiagnosticsStore::makeDefault();
    // A child that exits and is reaped gives a process id that did exist and has ended by the time
    // the marker names it.
    const pid_t dead = ::fork();
    if (dead == 0) ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    store.writeSessionMarker({"1.0", "7", "Linux", dead, QDateTime::currentDateTimeUtc().addSecs(-60)});

    RecordingAlerts alerts;
    ManualClock clock;
    FirstRunModel::Services firstRun{&defaults, nullptr,
                                     [](double, double) { return QtFuture::makeReadyFuture(AudioAccess::granted); },
                                     [](const QString&, const UsageFields&) {}};
    KIVAudioRecorderApp::Options options{firstRun, [] {}, true, &alerts, &clock};
    options.environment = QProcessEnvironment();  // not under test: the reporter starts
    auto app = std::make_unique<KIVAudioRecorderApp>(*qApp, std::move(options));
    app->launch();
    ASSERT_TRUE(app->crashReporter().started());
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->windows().mainWindow() && app->windows().mainWindow()->isVisible(); }));
    QQuickWindow* main = app->windows().mainWindow();
    main->requestActivate();
    ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }));

    QQuickWindow modal;
    modal.setModality(Qt::ApplicationModal);
    modal.resize(200, 100);
    modal.show();
    ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::modalWindow() != nullptr; }));
    // Sixteen seconds go by in two steps under the modal window, and the offer must let both pass.
    clock.advance(6s);
    clock.advance(10s);
    EXPECT_TRUE(alerts.shown.isEmpty());

    modal.hide();
    ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::modalWindow() == nullptr; }));
    main->requestActivate();
    ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }));
    // Ten more seconds with the application active again are enough for the offer, and it must
    // come exactly once.
    clock.advance(10s);
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown[0].title, QStringLiteral("KIV didn\u2019t close normally last\u00A0time"));
    EXPECT_EQ(alerts.shown[0].secondary, "Not now");
    EXPECT_TRUE(QDir(store.pendingFolder()).entryList(QDir::Files).isEmpty());
    app->crashReporter().endSession();
}

}  // namespace
}  // namespace kiv
