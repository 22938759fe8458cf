#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace kiv {

// An item that remembers how it last got keyboard focus: a view shows keyboard-only hints (a trim
// handle's tag) only when focus came from Tab, not from a click or a drag.
class KeyFocusItem : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool focusFromTab READ focusFromTab WRITE setFocusFromTab NOTIFY focusFromTabChanged)

public:
    explicit KeyFocusItem(QQuickItem* parent = nullptr);

    bool focusFromTab() const { return focusFromTab_; }
    void setFocusFromTab(bool fromTab);

Q_SIGNALS:
    void focusFromTabChanged();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool focusFromTab_ = false;
};

}  // namespace kiv
