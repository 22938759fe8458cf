/*
 * Readies an engine for the module's views with the import path, model types, waveform
 * accessibility and application icon, and builds view addresses. Prepare an engine before loading
 * a view into it.
 */
#include "views/windows/views_engine.h"

#include "app/qml_registration.h"
#include "views/items/waveform_accessible.h"
#include "views/theme/application_icon.h"

#include <QQmlEngine>

namespace kiv::ViewsEngine {

void prepare(QQmlEngine& engine) {
    engine.addImportPath(QStringLiteral("qrc:/"));
    registerModelTypesForQml();
    WaveformAccessible::install();
    ApplicationIcon::provideTo(engine);
}

QUrl qmlUrl(const QString& viewName) { return QUrl(QStringLiteral("qrc:/Kiv/Views/qml/%1.qml").arg(viewName)); }

}  // namespace kiv::ViewsEngine
