#pragma once

#include "app/app_model.h"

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
    Q_PROPERTY(qreal height READ height NOTIFY changed)

public:
    explicit ClipMenuRows(QObject* parent = nullptr);

    AppModel* model() const { return model_; }
    void setModel(AppModel* model);

    QVariantList rows() const;
    qreal height() const;

Q_SIGNALS:
    void changed();

private:
    QPointer<AppModel> model_;
    QList<QMetaObject::Connection> connections_;
};

}  // namespace kiv
