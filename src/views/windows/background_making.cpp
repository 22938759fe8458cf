#include "views/windows/background_making.h"

#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimerEvent>

namespace kiv {

BackgroundMaking::BackgroundMaking(QQuickItem* parent) : QQuickItem(parent) {}

void BackgroundMaking::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change != ItemSceneChange || !value.window) return;
    QQmlEngine* engine = qmlEngine(this);
    // Without a controller the engine makes every asynchronous Loader's item at once.
    if (!engine || engine->incubationController()) return;
    controller_ = std::make_unique<Controller>(*value.window);
    engine->setIncubationController(controller_.get());
}

BackgroundMaking::Controller::Controller(QQuickWindow& window) : window_(&window) {
    connect(&window, &QQuickWindow::frameSwapped, this, &Controller::frameDrawn);
}

void BackgroundMaking::Controller::incubatingObjectCountChanged(int count) {
    if (count == 0) {
        next_.stop();
        waitingForFrame_ = false;
        return;
    }
    // Counts told during a slice are the slice's own progress, not new work.
    if (slicing_ || next_.isActive() || waitingForFrame_) return;
    // New work: the frame showing the change that asked for it goes first.
    waitingForFrame_ = true;
    next_.start(frameWaitMilliseconds, this);
    if (window_) window_->update();
}

void BackgroundMaking::Controller::frameDrawn() {
    if (!waitingForFrame_) return;
    waitingForFrame_ = false;
    next_.start(0, this);
}

void BackgroundMaking::Controller::timerEvent(QTimerEvent* event) {
    if (event->timerId() != next_.timerId()) return QObject::timerEvent(event);
    waitingForFrame_ = false;
    next_.stop();
    slice();
}

void BackgroundMaking::Controller::slice() {
    slicing_ = true;
    incubateFor(sliceMilliseconds);
    slicing_ = false;
    // Back to the event loop between slices, so that frames and input are not held up.
    if (incubatingObjectCount() > 0) next_.start(0, this);
}

}  // namespace kiv
