#pragma once

#include "app/app_model.h"
#include "views/models/held_changes.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kiv {

// The clip menu's rows as the model lists them, each {title, trailing, accessibleName,
// accessibleValue, selected}; the row's keyboard index is its position.
class ClipMenuRows : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kiv::AppModel* model READ model WRITE setModel NOTIFY changed)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    // Whether the popup shows; while it does not, changes are held until it does.
    Q_PROPERTY(bool open READ open WRITE setOpen NOTIFY openChanged)
    Q_PROPERTY(qreal height READ height NOTIFY changed)

public:
    explicit ClipMenuRows(QObject* parent = nullptr);

    AppModel* model() const { return model_; }
    void setModel(AppModel* model);

    bool open() const { return held_.open(); }
    void setOpen(bool open);

    QVariantList rows() const;
    qreal height() const;

Q_SIGNALS:
    void changed();
    void openChanged();

private:
    void modelChanged();

    QPointer<AppModel> model_;
    HeldChanges held_;
    QList<QMetaObject::Connection> connections_;
};

}  // namespace kiv
