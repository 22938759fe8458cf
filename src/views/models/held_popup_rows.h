#pragma once

#include "app/app_model.h"
#include "views/models/held_changes.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <initializer_list>
#include <vector>

namespace kiv {

// The rows of a popup about the selected clip, made afresh from the model: `changed` follows the
// model signals the rows read, and while the popup does not show they are held until it does.
class HeldPopupRows : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(kiv::AppModel* model READ model WRITE setModel NOTIFY changed)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    // Whether the popup shows; while it does not, changes are held until it does.
    Q_PROPERTY(bool open READ open WRITE setOpen NOTIFY openChanged)

public:
    using ModelSignal = void (AppModel::*)();

    AppModel* model() const { return model_; }
    void setModel(AppModel* model);

    bool open() const { return held_.open(); }
    void setOpen(bool open);

    virtual QVariantList rows() const = 0;

Q_SIGNALS:
    void changed();
    void openChanged();

protected:
    // `readsTake`: the rows also follow the take's start and end.
    HeldPopupRows(std::initializer_list<ModelSignal> reads, bool readsTake, QObject* parent);

private:
    void modelChanged();

    std::vector<ModelSignal> reads_;
    bool readsTake_ = false;
    QPointer<AppModel> model_;
    HeldChanges held_;
    QList<QMetaObject::Connection> connections_;
};

}  // namespace kiv
