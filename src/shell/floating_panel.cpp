/*
 * Shows one QML item in a frameless window that stays on top and closes like a menu. make() builds
 * the window and connects the item's signals, show() places it and puts an event filter on the
 * application, and close() undoes both and emits closed(). The window pointer is the shared state:
 * it is null while no panel exists, and the handlers check it before they act. One list of card
 * rectangles decides both the window's mask and whether a press counts as inside.
 */
#include "shell/floating_panel.h"

#include "platform/core/log_category.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMetaProperty>
#include <QPainterPath>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtMath>

#include <algorithm>

namespace kiv {

namespace {

// An item without a `cardRects` property counts as one card of its full size. A property that
// holds an empty list gives no cards, so every press is then outside.
QList<QRectF> cardRects(const QQuickItem* root) {
    QList<QRectF> rects;
    if (!root) return rects;
    const QVariant listed = root->property("cardRects");
    if (!listed.isValid()) return {QRectF(0, 0, root->width(), root->height())};
    for (const QVariant& rect : listed.toList()) rects << rect.toRectF();
    return rects;
}

}  // namespace

FloatingPanel::FloatingPanel(QQmlEngine& engine, QUrl source, Hooks hooks, QObject* parent)
    : QObject(parent), engine_(engine), source_(std::move(source)), hooks_(std::move(hooks)) {}

FloatingPanel::~FloatingPanel() { close(); }

QQuickItem* FloatingPanel::make(const QVariantMap& properties) {
    // An earlier panel goes first, so closed() is emitted for it before the new window exists.
    close();
    window_ = std::make_unique<QQuickView>(&engine_, nullptr);
    window_->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window_->setColor(Qt::transparent);
    window_->setResizeMode(QQuickView::SizeViewToRootObject);
    window_->setInitialProperties(properties);
    window_->setSource(source_);
    QQuickItem* root = window_->rootObject();
    if (!root) {
        // A source that fails to load leaves no root item. The errors are logged and window_ is
        // emptied, so show() and isOpen() then act as if nothing had been made.
        for (const QQmlError& error : window_->errors()) consoleLine(error.toString());
        window_.reset();
        return nullptr;
    }
    if (root->metaObject()->indexOfSignal("dismissed()") >= 0)
        connect(root, SIGNAL(dismissed()), this, SLOT(close()));
    // The property is optional and known only to the QML item, so its notify signal is looked up
    // at run time.
    const int cards = root->metaObject()->indexOfProperty("cardRects");
    if (cards >= 0 && root->metaObject()->property(cards).hasNotifySignal())
        connect(root, root->metaObject()->property(cards).notifySignal(), this,
                metaObject()->method(metaObject()->indexOfSlot("updateMask()")));
    connect(root, &QQuickItem::widthChanged, this, &FloatingPanel::updateMask);
    connect(root, &QQuickItem::heightChanged, this, &FloatingPanel::updateMask);
    connect(window_.get(), &QWindow::activeChanged, this, [this] {
        if (!window_) return;
        if (window_->isActive()) {
            hadKeyboard_ = true;
        } else if (hadKeyboard_) {
            close();
        }
    });
    hadKeyboard_ = false;
    window_->resize(qCeil(root->width()), qCeil(root->height()));
    // The signals connected above report later changes only, so the first mask is set here.
    updateMask();
    return root;
}

QQuickItem* FloatingPanel::content() const { return window_ ? window_->rootObject() : nullptr; }

QSize FloatingPanel::contentSize() const {
    const QQuickItem* root = content();
    return root ? QSize(qCeil(root->width()), qCeil(root->height())) : QSize();
}

void FloatingPanel::show(QPoint topLeft) {
    if (!window_) return;
    window_->setPosition(topLeft);
    // The filter sits on the application and not on the window, so that presses in the
    // application's other windows are seen too.
    qApp->installEventFilter(this);
    window_->show();
    window_->raise();
    window_->requestActivate();
    if (QQuickItem* root = content()) root->forceActiveFocus();
}

bool FloatingPanel::isOpen() const { return window_ && window_->isVisible(); }

void FloatingPanel::close() {
    if (!window_) return;
    qApp->removeEventFilter(this);
    window_->setMouseGrabEnabled(false);
    window_->hide();
    // A row's own click may be what closes the panel: the window goes once that click is handled.
    window_.release()->deleteLater();
    // window_ is already empty here, so a handler that calls close() again returns at once and no
    // second signal follows.
    Q_EMIT closed();
}

void FloatingPanel::updateMask() {
    QQuickItem* root = content();
    if (!root) return;
    const qreal radius = root->property("cardRadius").toReal();
    QPainterPath shape;
    for (const QRectF& rect : cardRects(root)) shape.addRoundedRect(rect, radius, radius);
    // The cards are joined into one outline and rounded to whole pixels, as a window mask is a
    // region of integer points.
    window_->setMask(QRegion(shape.simplified().toFillPolygon().toPolygon()));
}

bool FloatingPanel::insideCards(QPointF local) const {
    const QList<QRectF> cards = cardRects(content());
    return std::any_of(cards.begin(), cards.end(), [&](const QRectF& rect) { return rect.contains(local); });
}

bool FloatingPanel::eventFilter(QObject* watched, QEvent* event) {
    // An application filter sees the events of all objects; looking at windows alone keeps a press
    // that is passed on to an item from being handled twice.
    if (!window_ || !watched->isWindowType()) return false;
    const bool ours = watched == window_.get();
    switch (event->type()) {
        case QEvent::Expose:
            // Only a window on screen can hold the pointer; then presses anywhere come here.
            if (ours && window_->isExposed()) window_->setMouseGrabEnabled(true);
            return false;
        case QEvent::MouseButtonPress: {
            const auto* press = static_cast<QMouseEvent*>(event);
            const QPoint global = press->globalPosition().toPoint();
            // Through the grab, a press outside the cards (on the tray item too) comes here and closes.
            if (ours) {
                if (insideCards(press->position())) return false;
                close();
                return true;
            }
            // Without a grab the item gets its own press and toggles the panel itself.
            if (hooks_.opensFrom && hooks_.opensFrom(global)) return false;
            close();
            // The press still reaches the window it was aimed at, so one click both closes the
            // panel and acts there.
            return false;
        }
        case QEvent::KeyPress:
            if (ours && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
                close();
                return true;
            }
            return false;
        default: return false;
    }
}

}  // namespace kiv
