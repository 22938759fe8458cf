#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace kiv {

// Gives the engine of the window it is put in that window's incubation controller, so that what a
// Loader makes asynchronously is made between the window's frames rather than all at once. An engine
// that already has a controller keeps it.
class BackgroundMaking : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit BackgroundMaking(QQuickItem* parent = nullptr);

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;
};

}  // namespace kiv
