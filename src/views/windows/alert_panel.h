#pragma once

#include "app/alert_presenter.h"

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <functional>

class QQuickView;
class QWindow;

namespace kiv {

// The application's own modal alert: a frameless window holding the alert card (KivAlert.qml), centred
// over the main window while that is visible, else on the screen. While it runs the rest of the
// application takes no input; it returns alertPrimaryResponse for the primary button or Return and
// alertSecondaryResponse for the secondary one, Escape, or the window being closed.
class AlertPanel final : public AlertPresenter {
public:
    // `mainWindow` answers the main window of the moment, or nothing.
    explicit AlertPanel(std::function<QWindow*()> mainWindow = {});

    int runModal(const AlertContent& content) override;

    // Where a panel of `panel` size goes: centred on the visible main window's frame, without
    // clamping, else centred in the screen's available area.
    static QPoint placement(QSize panel, const QWindow* mainWindow, QRect screenArea);

    // Called with the panel's window once it shows, before the run waits for an answer (tests answer
    // through it).
    std::function<void(QQuickView&)> onShown;

private:
    std::function<QWindow*()> mainWindow_;
};

}  // namespace kiv
