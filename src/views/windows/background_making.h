#pragma once

#include <QBasicTimer>
#include <QObject>
#include <QPointer>
#include <QQmlIncubationController>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QQuickWindow;

namespace kiv {

// Makes what a Loader makes asynchronously between the window's frames rather than all at once.
// Work that appears waits for the window's next frame: whatever change started it (clips arriving,
// a selection) is drawn first, and the made item follows in slices of a third of a frame. An
// engine that already has a controller keeps it.
class BackgroundMaking : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit BackgroundMaking(QQuickItem* parent = nullptr);

    // The engine's slices: made between frames, each at most this long.
    static constexpr int sliceMilliseconds = 5;
    // Should no frame come (a window not drawn), the work starts after this long all the same.
    static constexpr int frameWaitMilliseconds = 50;

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    class Controller;
    // Leaves its engine when it goes.
    std::unique_ptr<Controller> controller_;
};

class BackgroundMaking::Controller : public QObject, public QQmlIncubationController {
public:
    explicit Controller(QQuickWindow& window);

protected:
    void incubatingObjectCountChanged(int count) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void frameDrawn();
    void slice();

    QPointer<QQuickWindow> window_;
    bool waitingForFrame_ = false;
    bool slicing_ = false;
    QBasicTimer next_;
};

}  // namespace kiv
