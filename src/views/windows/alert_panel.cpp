/*
 * Shows an alert in a separate QML window and turns its outcome into one of two response codes.
 * runModal prepares the view's engine, loads the card, places the window and then blocks in a
 * nested event loop until the card answers or the window hides. The view lives on the stack, so
 * the card and engine go when the call returns.
 */
#include "views/windows/alert_panel.h"

#include "views/windows/reduce_motion_reader.h"
#include "views/windows/views_engine.h"
#include "views/windows/window_environment.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QSurfaceFormat>

namespace kiv {

AlertPanel::AlertPanel(std::function<QWindow*()> mainWindow) : mainWindow_(std::move(mainWindow)) {}

QPoint AlertPanel::placement(QSize panel, const QWindow* mainWindow, QRect screenArea) {
    if (mainWindow != nullptr && mainWindow->isVisible()) {
        const QRect frame = mainWindow->frameGeometry();
        // A 300 × 200 panel over a frame at (100, 50) of 800 × 600 has centre (500, 350) and goes
        // to (350, 250); QRect's own integer centre would give x as 499.
        const QPointF centre = QRectF(frame).center();
        return QPoint(qRound(centre.x() - panel.width() * 0.5), qRound(centre.y() - panel.height() * 0.5));
    }
    const QPointF centre = QRectF(screenArea).center();
    return QPoint(qRound(centre.x() - panel.width() * 0.5), qRound(centre.y() - panel.height() * 0.5));
}

int AlertPanel::runModal(const AlertContent& content) {
    QQuickView view;
    ViewsEngine::prepare(*view.engine());
    view.setFlags(Qt::Dialog | Qt::FramelessWindowHint);
    view.setModality(Qt::ApplicationModal);
    QSurfaceFormat format = view.format();
    // The transparent colour needs an alpha channel in the surface, and the format has to be set
    // before the window's surface is made.
    format.setAlphaBufferSize(8);
    view.setFormat(format);
    view.setColor(Qt::transparent);
    view.setResizeMode(QQuickView::SizeViewToRootObject);
    view.setTitle(content.title);
    // Set before setSource, which creates the root object with these values. An absent secondary
    // button reaches the card as an empty string.
    view.setInitialProperties({{"title", content.title},
                               {"text", content.text},
                               {"primary", content.primary},
                               {"secondary", content.secondary.value_or(QString())}});
    // The panel is a window root of its own: it applies the system's reduce-motion setting.
    ReduceMotionReader* reader = ReduceMotionReader::create(nullptr, nullptr);
    WindowEnvironment* environment = WindowEnvironment::of(&view);
    environment->setReduceMotion(reader->system());
    // The reader outlives this call; with the environment as context, the connection ends when the
    // view destroys it.
    QObject::connect(reader, &ReduceMotionReader::systemChanged, environment,
                     [environment, reader] { environment->setReduceMotion(reader->system()); });
    view.setSource(ViewsEngine::qmlUrl(QStringLiteral("KivAlert")));
    QQuickItem* card = view.rootObject();
    if (card == nullptr) {
        qWarning("KIV: the alert card did not load: %s", qPrintable(view.errors().value(0).toString()));
        return alertSecondaryResponse;
    }

    QEventLoop loop;
    // The signal is declared in QML, so it can only be connected by its signature string; its
    // number becomes exec()'s result.
    QObject::connect(card, SIGNAL(answered(int)), &loop, SLOT(exit(int)));
    QObject::connect(&view, &QWindow::visibleChanged, &loop, [&loop](bool visible) {
        if (!visible) loop.exit(alertSecondaryResponse);
    });

    QWindow* main = mainWindow_ ? mainWindow_() : nullptr;
    QScreen* screen = main != nullptr ? main->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect();
    // Placed after loading, because the view takes its size from the card.
    view.setPosition(placement(view.size(), main, area));
    if (main != nullptr) view.setTransientParent(main);
    view.show();
    view.requestActivate();
    card->forceActiveFocus();
    if (onShown) onShown(view);

    const int response = loop.exec();
    // Hiding calls loop.exit again, but the loop has ended and the response is already stored.
    view.hide();
    return response == alertPrimaryResponse ? alertPrimaryResponse : alertSecondaryResponse;
}

}  // namespace kiv
