#pragma once

#include "views/models/held_popup_rows.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kiv {

// The export popup's four rows, each {title, enabled, trailing}, following the selection, the take and
// the export format while the popup is open; and the share popup's header for the selected clip.
class ExportPopupRows : public HeldPopupRows {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString clipTitle READ clipTitle NOTIFY changed)
    Q_PROPERTY(QString keptLength READ keptLength NOTIFY changed)

public:
    explicit ExportPopupRows(QObject* parent = nullptr);

    QVariantList rows() const override;
    QString clipTitle() const;
    // The selected clip's kept length as "m:ss".
    QString keptLength() const;
};

}  // namespace kiv
