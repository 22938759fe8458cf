#pragma once

#include "app/app_model.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kiv {

// The source popup's lists as the model gives them: the applications ({id, name, playing, row}) and
// the inputs ({id, name, row}), each notified only when it really changed so that rows keep their
// state; what is chosen among them (an application's id, all of the computer's sound, the active
// input's id) and the active input's channel pair. `row` is the keyboard index the model gives the
// row (SourcePopupLayout).
class SourcePopupRows : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kiv::AppModel* model READ model WRITE setModel NOTIFY changed)
    Q_PROPERTY(QVariantList apps READ apps NOTIFY appsChanged)
    Q_PROPERTY(QVariantList inputs READ inputs NOTIFY inputsChanged)
    Q_PROPERTY(int inputSwitchRow READ inputSwitchRow NOTIFY appsChanged)
    Q_PROPERTY(QString chosenApp READ chosenApp NOTIFY changed)
    Q_PROPERTY(bool allChosen READ allChosen NOTIFY changed)
    Q_PROPERTY(QString activeInput READ activeInput NOTIFY changed)
    Q_PROPERTY(QString pairLabel READ pairLabel NOTIFY changed)
    Q_PROPERTY(bool pairSteps READ pairSteps NOTIFY changed)

public:
    explicit SourcePopupRows(QObject* parent = nullptr);

    AppModel* model() const { return model_; }
    void setModel(AppModel* model);

    const QVariantList& apps() const { return apps_; }
    const QVariantList& inputs() const { return inputs_; }
    int inputSwitchRow() const { return inputSwitchRow_; }
    // The chosen application's id; empty when none is (or the computer's sound is off).
    QString chosenApp() const;
    bool allChosen() const;
    // The active input's id; empty while the microphone is off.
    QString activeInput() const;
    // The active input's channel pair ("3–4"), empty when there is none to show.
    QString pairLabel() const;
    bool pairSteps() const;

    // The popup appeared (the inputs are probed, the meters start afresh) or went away.
    Q_INVOKABLE void shown(bool visible);
    Q_INVOKABLE void refreshInputs();
    Q_INVOKABLE void cycleInputPair();
    // Seconds since the meter of that application first appeared since the popup was shown.
    Q_INVOKABLE double meterSeconds(const QString& appID);

Q_SIGNALS:
    void changed();
    void appsChanged();
    void inputsChanged();

private:
    void readLists();

    QPointer<AppModel> model_;
    QList<QMetaObject::Connection> connections_;
    QElapsedTimer clock_;
    QHash<QString, qint64> meterStarts_;
    QVariantList apps_;
    QVariantList inputs_;
    int inputSwitchRow_ = 2;
};

}  // namespace kiv
