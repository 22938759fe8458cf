#pragma once

#include "app/app_model.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

namespace kiv {

// What a clip row's mouse area calls on each movement of a press that became a drag: the model hands
// out the clip's export file when it is ready and the platform drag carries it, under the picture of
// the file's name and the clip's kept length.
class RowDragSource : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kiv::AppModel* model MEMBER model_ NOTIFY modelChanged)

public:
    explicit RowDragSource(QObject* parent = nullptr) : QObject(parent) {}

    // True once the drag has run (it returns when the drag ends); false while no file is ready yet.
    Q_INVOKABLE bool drag(QQuickItem* area, const QString& clipID);

Q_SIGNALS:
    void modelChanged();

private:
    QPointer<AppModel> model_;
};

}  // namespace kiv
