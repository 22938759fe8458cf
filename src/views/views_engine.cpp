/*
 * Lets an engine import modules from the Qt resources and turns a view's name into its QML address
 * there.
 */
#include "views/views_engine.h"

#include <QQmlEngine>

namespace kiv::ViewsEngine {

void prepare(QQmlEngine& engine) { engine.addImportPath(QStringLiteral("qrc:/")); }

QUrl qmlUrl(const QString& viewName) { return QUrl(QStringLiteral("qrc:/Kiv/Views/qml/%1.qml").arg(viewName)); }

}  // namespace kiv::ViewsEngine
