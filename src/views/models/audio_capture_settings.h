#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace kiv {

// Where a person goes when nothing can be heard: the desktop's sound settings, opened from QML with
// `AudioCaptureSettings.open()`; nothing happens on a desktop without them.
class AudioCaptureSettings final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static AudioCaptureSettings* create(QQmlEngine*, QJSEngine*) { return new AudioCaptureSettings; }

    Q_INVOKABLE static void open();

private:
    AudioCaptureSettings() = default;
};

}  // namespace kiv
