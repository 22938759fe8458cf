#pragma once

#include "maintenance/update_window_host.h"

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QRect>

#include <memory>

class QQmlEngine;

namespace kiv {

class UpdateWindowModel;
class UpdateWindowState;

// The update window (UpdateWindow.qml): made the first time it is shown and kept for the rest of the
// run; centred whenever it comes back on screen; its height follows the content and its bottom stays
// on the screen. Closing it by Escape, its close button or the window manager closes the model once.
class UpdateWindow final : public QObject, public UpdateWindowHost {
    Q_OBJECT

public:
    UpdateWindow(QQmlEngine& engine, UpdateWindowModel& model, QObject* parent = nullptr);
    ~UpdateWindow() override;

    void show(bool activateApplication) override;
    void bringToFront() override;
    void orderOut() override;

    QQuickWindow* window() const { return window_; }
    UpdateWindowState& state() { return *state_; }

    // The frame moved up so that its bottom lies on the screen's visible bottom; unchanged when it fits.
    static QRect keptOnScreen(QRect frame, QRect visible);

private Q_SLOTS:
    void fit();
    void closeRequested();
    void closedByWindowManager();

private:
    void make();

    QQmlEngine& engine_;
    UpdateWindowState* state_ = nullptr;
    QPointer<QQuickWindow> window_;
};

}  // namespace kiv
