#pragma once

#include "app/app_model.h"
#include "app/app_model_types.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace kiv {



// What the list's row of the take under way says: its elapsed time (read again at each `tick`, which
// the row advances ten times a second while the window is on screen), its source for accessibility,
// whether it is paused and whether a pair of inputs is being recorded.
class TakeRow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kiv::AppModel* model READ model WRITE setModel NOTIFY changed)
    Q_PROPERTY(int tick MEMBER tick_ NOTIFY changed)
    Q_PROPERTY(QString timerText READ timerText NOTIFY changed)
    Q_PROPERTY(QString sourceText READ sourceText NOTIFY changed)
    Q_PROPERTY(bool paused READ paused NOTIFY changed)
    Q_PROPERTY(bool recordsInputPair READ recordsInputPair NOTIFY changed)

public:
    explicit TakeRow(QObject* parent = nullptr);

    AppModel* model() const { return model_; }
    void setModel(AppModel* model);

    static double elapsed(const AppTake& take, const QDateTime& now);
    static QString timerText(const AppTake& take, const QDateTime& now);
    static QString sourceText(const AppTake& take);

    QString timerText() const;
    QString sourceText() const;
    bool paused() const;
    bool recordsInputPair() const;

Q_SIGNALS:
    void changed();

private:
    const AppTake* take() const;

    QPointer<AppModel> model_;
    QMetaObject::Connection connection_;
    int tick_ = 0;
};

}  // namespace kiv
