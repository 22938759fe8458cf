#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>

class QQmlEngine;
class QQuickItem;
class QQuickView;

namespace kiv {

// A frameless window of the application's own drawing that closes as a menu does: on Escape, on a
// press anywhere outside its cards (in another window of the application, or through the pointer grab
// in another program's), and when it loses the keyboard after having had it. Its content is one QML
// item that sets the window's size and may list its cards in `cardRects` (the window shows only those,
// with their round corners) and ask to close with a `dismissed()` signal. Every opening makes a new
// window; closing drops it.
class FloatingPanel final : public QObject {
    Q_OBJECT

public:
    struct Hooks {
        // A press the opener answers itself (a click on the tray item that toggles the panel).
        std::function<bool(QPoint global)> opensFrom;
    };

    FloatingPanel(QQmlEngine& engine, QUrl source, Hooks hooks = {}, QObject* parent = nullptr);
    ~FloatingPanel() override;

    // Makes the content with these properties; the window is placed by `place`, then shown.
    QQuickItem* make(const QVariantMap& properties);
    QQuickItem* content() const;
    QQuickView* window() const { return window_.get(); }
    // Where the content's top left goes on the screen, and its size.
    QSize contentSize() const;
    void show(QPoint topLeft);
    bool isOpen() const;

public Q_SLOTS:
    void close();

Q_SIGNALS:
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    void updateMask();

private:
    bool insideCards(QPointF local) const;

    QQmlEngine& engine_;
    QUrl source_;
    Hooks hooks_;
    std::unique_ptr<QQuickView> window_;
    bool hadKeyboard_ = false;
};

}  // namespace kiv
