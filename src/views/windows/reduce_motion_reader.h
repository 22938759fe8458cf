#pragma once

#include "platform/desktop/desktop_animations.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace kiv {

// The system's reduce-motion setting, which every window root writes into its environment:
// `Environment.reduceMotion: ReduceMotionReader.system`. Views read the environment, never this.
class ReduceMotionReader final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool system READ system NOTIFY systemChanged)

public:
    static ReduceMotionReader* create(QQmlEngine*, QJSEngine*);

    bool system() const { return desktop_.reduceMotion(); }

Q_SIGNALS:
    void systemChanged();

private:
    ReduceMotionReader();

    DesktopAnimations desktop_;
};

}  // namespace kiv
