#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

namespace kiv {

// Tells when any of the application's windows stops being the key window (loses the keyboard to
// another window or to another application), for gestures that must not outlive the focus.
class KeyWindowWatch : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit KeyWindowWatch(QObject* parent = nullptr);

Q_SIGNALS:
    void keyWindowResigned();

private:
    QPointer<QWindow> keyWindow_;
};

}  // namespace kiv
