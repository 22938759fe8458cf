#pragma once

#include "app/app_model.h"
#include "platform/core/clock.h"
#include "support/large_library.h"
#include "support/model_home.h"
#include "views/windows/views_engine.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlIncubationController>
#include <QQuickItem>
#include <QQuickWindow>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

namespace kiv::bench {

// A home of its own with a library of 10,000 clips, and the views' AppModel singleton handing out
// the model each window's engine is given.
class MainWindowLibrary {
public:
    static constexpr const char* modelProperty = "kivAppModel";

    MainWindowLibrary() {
        qmlRegisterSingletonType<AppModel>("Kiv.Views", 1, 0, "AppModel", [](QQmlEngine* engine, QJSEngine*) {
            auto* model = engine->property(modelProperty).value<QObject*>();
            QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
            return model;
        });
    }
    static MainWindowLibrary& shared() {
        static MainWindowLibrary library;
        return library;
    }
    std::unique_ptr<AppModel> model() {
        const std::vector<Recording> made = makeLibrary(10000);
        return std::make_unique<AppModel>(QList<Recording>(made.begin(), made.end()), std::nullopt, home.services());
    }

    ManualClock clock;
    ModelHome home{clock};
};

// The main window of one model in an engine of its own; `beforeShow` sets what must be there when
// the window first shows.
struct MainWindowOf {
    explicit MainWindowOf(AppModel& model, const std::function<void(QQuickWindow&)>& beforeShow = {}) {
        ViewsEngine::prepare(engine);
        engine.setProperty(MainWindowLibrary::modelProperty, QVariant::fromValue<QObject*>(&model));
        QQmlComponent component(&engine, ViewsEngine::qmlUrl("MainWindow"));
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        if (!window) qFatal("%s", qPrintable(component.errorString()));
        if (beforeShow) beforeShow(*window);
        window->show();
        frame();
    }
    // Renders frames until nothing is left to make in the background, as in a window left alone.
    void settle() {
        QQmlIncubationController* making = engine.incubationController();
        for (int frames = 0; making && making->incubatingObjectCount() > 0 && frames < 1000; ++frames) frame();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // One rendered frame of the whole window.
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
    // How many items of that name the window holds.
    int count(const char* name) const {
        std::function<int(QQuickItem*)> countIn = [&](QQuickItem* root) {
            int n = 0;
            for (QQuickItem* child : root->childItems())
                n += (child->objectName() == QLatin1String(name)) + countIn(child);
            return n;
        };
        return countIn(window->contentItem());
    }

    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
};

}  // namespace kiv::bench
