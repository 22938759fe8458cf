#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kiv {

// Placed in a frameless window's content, it looks after the window itself: brings a size restored
// outside the limits inside them (keeping x and the top edge), reports whether the window is really
// on screen (shown, exposed and not minimised) once per change, and takes the focus out of a text
// field the window opens with.
class WindowChrome : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool windowVisible READ windowVisible NOTIFY windowVisibleChanged)

public:
    explicit WindowChrome(QQuickItem* parent = nullptr);

    bool windowVisible() const { return reported_.value_or(true); }
    // The reported visibility so far: none before the first report.
    std::optional<bool> reported() const { return reported_; }

    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    void windowVisibleChanged();
    // Told once for every change of visibility, with the new value.
    void visibilityReported(bool visible);

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void join(QQuickWindow* window);
    void clampSize();
    void reportVisibility();
    void scheduleFocusDrops();
    void dropTextFocus();

    QPointer<QQuickWindow> window_;
    QMetaObject::Connection visibility_;
    std::optional<bool> reported_;
};

}  // namespace kiv
