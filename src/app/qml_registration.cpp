/*
 * Makes the model, its object types and its enumerations known to QML under one module name and
 * version. Registering the model also registers the types, so a program needs only the first call,
 * while code without a model can register the types alone.
 */
#include "app/qml_registration.h"

#include "app/alert_content.h"
#include "app/app_model.h"
#include "app/handle_kind.h"
#include "app/popup_kind.h"

#include <QQmlEngine>

namespace kiv {

void registerAppModelForQml(AppModel* model) {
    // QML refers to this very object and does not create one, so the model must outlive the engine
    // that uses it.
    qmlRegisterSingletonInstance("Kiv.Views", 1, 0, "AppModel", model);
    registerModelTypesForQml();
}

void registerModelTypesForQml() {
    // A static local is initialised once, even with several threads, so later calls skip the
    // registrations.
    static const bool registered = [] {
        const QString own = QStringLiteral("The model's own");
        const QString values = QStringLiteral("Values only");
        qmlRegisterUncreatableType<Playhead>("Kiv.Views", 1, 0, "Playhead", own);
        qmlRegisterUncreatableType<LiveLevels>("Kiv.Views", 1, 0, "LiveLevels", own);
        qmlRegisterUncreatableType<UndoHistory>("Kiv.Views", 1, 0, "UndoHistory", own);
        qmlRegisterUncreatableType<Toasts>("Kiv.Views", 1, 0, "Toasts", own);
        qmlRegisterUncreatableType<Playback>("Kiv.Views", 1, 0, "Playback", own);
        qmlRegisterUncreatableType<Popups>("Kiv.Views", 1, 0, "Popups", own);
        qmlRegisterUncreatableType<ClipEdits>("Kiv.Views", 1, 0, "ClipEdits", own);
        qmlRegisterUncreatableType<TakeSession>("Kiv.Views", 1, 0, "TakeSession", own);
        qmlRegisterUncreatableType<ClipExport>("Kiv.Views", 1, 0, "ClipExport", own);
        qmlRegisterUncreatableType<Inputs>("Kiv.Views", 1, 0, "Inputs", own);
        // These are namespaces with no object to create; their meta-objects carry the
        // enumerations.
        qmlRegisterUncreatableMetaObject(PopupKind::staticMetaObject, "Kiv.Views", 1, 0, "PopupKind", values);
        qmlRegisterUncreatableMetaObject(HandleKind::staticMetaObject, "Kiv.Views", 1, 0, "HandleKind", values);
        qmlRegisterUncreatableMetaObject(AlertAnswer::staticMetaObject, "Kiv.Views", 1, 0, "AlertAnswer", values);
        return true;
    }();
    Q_UNUSED(registered);
}

}  // namespace kiv
