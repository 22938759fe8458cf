#pragma once

#include <QString>
#include <QUrl>

class QQmlEngine;

namespace kiv::ViewsEngine {

// Makes `import Kiv.Views` resolve in an engine (the module lives in the resources under qrc:/Kiv/Views).
void prepare(QQmlEngine& engine);
// The resource address of a view of the module: qmlUrl("KivAlert").
QUrl qmlUrl(const QString& viewName);

}  // namespace kiv::ViewsEngine
