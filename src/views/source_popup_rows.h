#pragma once

#include "app/app_model.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kiv {

// The source popup's lists as the model gives them: the applications ({id, name, playing, chosen}),
// whether all of the computer's sound is chosen, the inputs ({id, name, active}) and the active
// input's channel pair. The input operations are the model's own (`chooseMic`, `cycleInputPair`,
// `refreshInputs`, `inputPairLabel`), reached by name: a model without one of them leaves its part
// of the popup out.
class SourcePopupRows : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kiv::AppModel* model READ model WRITE setModel NOTIFY changed)
    Q_PROPERTY(QVariantList apps READ apps NOTIFY changed)
    Q_PROPERTY(bool allChosen READ allChosen NOTIFY changed)
    Q_PROPERTY(QVariantList inputs READ inputs NOTIFY changed)
    Q_PROPERTY(QString pairLabel READ pairLabel NOTIFY changed)
    Q_PROPERTY(bool pairSteps READ pairSteps NOTIFY changed)

public:
    explicit SourcePopupRows(QObject* parent = nullptr);

    AppModel* model() const { return model_; }
    void setModel(AppModel* model);

    QVariantList apps() const;
    bool allChosen() const;
    QVariantList inputs() const;
    // The active input's channel pair ("3–4"), empty when there is none to show.
    QString pairLabel() const;
    bool pairSteps() const;

    // Asks the model to probe the inputs, once when the popup appears.
    Q_INVOKABLE void refreshInputs();
    Q_INVOKABLE void cycleInputPair();
    // Seconds since the meter of that application first appeared in this popup.
    Q_INVOKABLE double meterSeconds(const QString& appID);

Q_SIGNALS:
    void changed();

private:
    bool invoke(const char* name);

    QPointer<AppModel> model_;
    QList<QMetaObject::Connection> connections_;
    QElapsedTimer clock_;
    QHash<QString, qint64> meterStarts_;
};

}  // namespace kiv
