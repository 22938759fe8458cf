#include "views/background_making.h"

#include <QQmlEngine>
#include <QQuickWindow>

namespace kiv {

BackgroundMaking::BackgroundMaking(QQuickItem* parent) : QQuickItem(parent) {}

void BackgroundMaking::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change != ItemSceneChange || !value.window) return;
    QQmlEngine* engine = qmlEngine(this);
    // Without a controller the engine makes every asynchronous Loader's item at once.
    if (engine && !engine->incubationController()) engine->setIncubationController(value.window->incubationController());
}

}  // namespace kiv
