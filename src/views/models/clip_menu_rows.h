#pragma once

#include "views/models/held_popup_rows.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kiv {

// The clip menu's rows as the model lists them, each {title, trailing, accessibleName,
// accessibleValue, selected}; the row's keyboard index is its position.
class ClipMenuRows : public HeldPopupRows {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal height READ height NOTIFY changed)

public:
    explicit ClipMenuRows(QObject* parent = nullptr);

    QVariantList rows() const override;
    qreal height() const;
};

}  // namespace kiv
