#pragma once

#include "app/app_model.h"
#include "views/windows/views_engine.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <cstdio>
#include <memory>

namespace kiv::bench {

// The views' AppModel singleton hands out the model each engine names in this property.
inline constexpr const char* appModelProperty = "kivAppModel";

// Once a process, before the first engine loads the views.
inline void registerAppModelSingleton() {
    qmlRegisterSingletonType<AppModel>("Kiv.Views", 1, 0, "AppModel", [](QQmlEngine* engine, QJSEngine*) {
        auto* shared = engine->property(appModelProperty).value<QObject*>();
        QQmlEngine::setObjectOwnership(shared, QQmlEngine::CppOwnership);
        return shared;
    });
}

// The main window of one model in an engine of its own, not yet shown. No window when the views do
// not load; why is on standard error.
struct MainWindowEngine {
    explicit MainWindowEngine(AppModel& model) {
        ViewsEngine::prepare(engine);
        engine.setProperty(appModelProperty, QVariant::fromValue<QObject*>(&model));
        QQmlComponent component(&engine, ViewsEngine::qmlUrl("MainWindow"));
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        if (!window) std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    }

    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
};

}  // namespace kiv::bench
