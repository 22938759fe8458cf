#pragma once

#include "app/app_model.h"
#include "views/models/held_changes.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kiv {

// The export popup's four rows, each {title, enabled, trailing}, following the selection, the take and
// the export format while the popup is open; and the share popup's header for the selected clip.
class ExportPopupRows : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kiv::AppModel* model READ model WRITE setModel NOTIFY changed)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    // Whether the popup shows; while it does not, changes are held until it does.
    Q_PROPERTY(bool open READ open WRITE setOpen NOTIFY openChanged)
    Q_PROPERTY(QString clipTitle READ clipTitle NOTIFY changed)
    Q_PROPERTY(QString keptLength READ keptLength NOTIFY changed)

public:
    explicit ExportPopupRows(QObject* parent = nullptr);

    AppModel* model() const { return model_; }
    void setModel(AppModel* model);

    bool open() const { return held_.open(); }
    void setOpen(bool open);

    QVariantList rows() const;
    QString clipTitle() const;
    // The selected clip's kept length as "m:ss".
    QString keptLength() const;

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
