#include "app/qml_registration.h"

#include "app/app_model.h"

#include <QQmlEngine>

namespace kiv {

void registerAppModelForQml(AppModel* model) {
    qmlRegisterSingletonInstance("Kiv.Views", 1, 0, "AppModel", model);
    qmlRegisterUncreatableType<Playhead>("Kiv.Views", 1, 0, "Playhead", QStringLiteral("The model's own"));
    qmlRegisterUncreatableType<LiveLevels>("Kiv.Views", 1, 0, "LiveLevels", QStringLiteral("The model's own"));
}

}  // namespace kiv
