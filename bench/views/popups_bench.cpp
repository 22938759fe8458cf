// The popups of the main window over a library of 10,000 clips, offscreen on the software renderer:
// the time from the click that opens each popup to its first rendered frame, and the whole
// application's processor time while the source popup's meters move.
#include "app/alert_presenter.h"
#include "app/app_model.h"
#include "library/library_folders.h"
#include "platform/core/clock.h"
#include "platform/core/user_defaults.h"
#include "support/large_library.h"
#include "support/quiet_services.h"
#include "views/views_engine.h"
#include "views/window_environment.h"

#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QEventLoop>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <ctime>
#include <functional>
#include <memory>

Q_IMPORT_QML_PLUGIN(Kiv_ViewsPlugin)

namespace {

using namespace kiv;

const char* modelProperty = "kivAppModel";

struct Library {
    Library() {
        for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
            qputenv(name, home.filePath(QString::fromLatin1(name)).toUtf8());
        createLibraryFolders();
        qmlRegisterSingletonType<AppModel>("Kiv.Views", 1, 0, "AppModel", [](QQmlEngine* engine, QJSEngine*) {
            auto* model = engine->property(modelProperty).value<QObject*>();
            QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
            return model;
        });
    }
    std::unique_ptr<AppModel> model() {
        AppServices services;
        services.clock = &clock;
        services.defaults = &defaults;
        services.alerts = &alerts;
        services.pasteboard = &pasteboard;
        const std::vector<Recording> made = bench::makeLibrary(10000);
        auto model = std::make_unique<AppModel>(QList<Recording>(made.begin(), made.end()), std::nullopt, services);
        model->select(made.front().id);
        return model;
    }

    QTemporaryDir home;
    ManualClock clock;
    UserDefaults defaults{home.filePath("defaults.json")};
    bench::SilentAlerts alerts;
    bench::StillPasteboard pasteboard;
};

Library& library() {
    static Library shared;
    return shared;
}

struct Window {
    explicit Window(AppModel& model) {
        ViewsEngine::prepare(engine);
        engine.setProperty(modelProperty, QVariant::fromValue<QObject*>(&model));
        QQmlComponent component(&engine, ViewsEngine::qmlUrl("MainWindow"));
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        if (!window) qFatal("%s", qPrintable(component.errorString()));
        window->setProperty("shareAnchor", QRectF(880, 660, 100, 48));
        window->setProperty("exportAnchor", QRectF(1000, 660, 120, 48));
        window->show();
        frame();
    }
    void frame() {
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(window->grabWindow().constBits());
    }
    QQuickItem* item(const char* name) const {
        std::function<QQuickItem*(QQuickItem*)> find = [&](QQuickItem* root) -> QQuickItem* {
            for (QQuickItem* child : root->childItems()) {
                if (child->objectName() == QLatin1String(name)) return child;
                if (QQuickItem* found = find(child)) return found;
            }
            return nullptr;
        };
        return find(window->contentItem());
    }

    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
};

// `bare`: the share popup without a button to hang from, so only the scrim and the window's own
// bindings answer; what the others cost beyond it is their card's.
enum Opened { source, share, exports, clip, row, bare };

// From the click (or the model call a click makes) to the first frame with the popup in it.
void BM_OpenPopupToFirstFrame(benchmark::State& state) {
    auto model = library().model();
    Window window(*model);
    model->setSourceApps({{"org.one", "One", true}, {"org.two", "Two", true}, {"org.three", "Three", false}});
    const auto opened = static_cast<Opened>(state.range(0));
    if (opened == bare) window.window->setProperty("shareAnchor", QRectF());
    QQuickItem* sourceButton = window.item("sourceButton");
    double building = 0;
    QElapsedTimer split;
    for (auto _ : state) {
        split.start();
        switch (opened) {
        case source:
            if (sourceButton)
                QTest::mouseClick(window.window.get(), Qt::LeftButton, {},
                                  sourceButton->mapToScene(QPointF(sourceButton->width() / 2, sourceButton->height() / 2)).toPoint());
            else model->togglePopup(QStringLiteral("source"));
            break;
        case share:
        case bare: model->togglePopup(QStringLiteral("share")); break;
        case exports: model->togglePopup(QStringLiteral("export")); break;
        case clip: model->openClipMenu({700, 400}); break;
        case row: model->openRowMenu(model->recordings().front().id, {120, 300}); break;
        }
        QCoreApplication::processEvents();
        building += split.nsecsElapsed() / 1e6;
        window.frame();
        state.PauseTiming();
        if (model->popupWord().isEmpty()) state.SkipWithError("the popup did not open");
        model->closePopup();
        window.frame();
        state.ResumeTiming();
    }
    // The part of each opening spent before drawing: the click, the model and making the popup's items.
    state.counters["building_ms"] = benchmark::Counter(building, benchmark::Counter::kAvgIterations);
}

// Five seconds of the event loop with the source popup open over two playing applications (argument
// 1), or with no popup (argument 0, the idle window to compare with): the process's processor time
// as a share of one core, the frames drawn and how often the meters moved.
void BM_SourcePopupMetersLoad(benchmark::State& state) {
    auto model = library().model();
    Window window(*model);
    WindowEnvironment::of(window.window.get())->setReduceMotion(false);
    model->setSourceApps({{"org.one", "One", true}, {"org.two", "Two", true}, {"org.three", "Three", false}});
    if (state.range(0) == 1) model->setPopup(AppModel::Popup::source);
    window.frame();
    int frames = 0;
    QObject::connect(window.window.get(), &QQuickWindow::frameSwapped, [&] { ++frames; });
    QQuickItem* bar = window.item("levelBar0");
    int barChanges = 0;
    if (bar) QObject::connect(bar, &QQuickItem::heightChanged, [&] { ++barChanges; });
    double cpuShare = 0;
    double seconds = 0;
    for (auto _ : state) {
        timespec cpuStart{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpuStart);
        QElapsedTimer wall;
        wall.start();
        QEventLoop loop;
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        timespec cpuEnd{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpuEnd);
        seconds = wall.elapsed() / 1000.0;
        cpuShare = ((cpuEnd.tv_sec - cpuStart.tv_sec) + (cpuEnd.tv_nsec - cpuStart.tv_nsec) / 1e9) / seconds;
    }
    state.counters["cpu_percent_of_one_core"] = cpuShare * 100;
    state.counters["frames_per_second"] = frames / seconds;
    state.counters["meter_updates_per_second"] = barChanges / seconds;
}

BENCHMARK(BM_OpenPopupToFirstFrame)->Arg(source)->Arg(share)->Arg(exports)->Arg(clip)->Arg(row)->Arg(bare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SourcePopupMetersLoad)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
