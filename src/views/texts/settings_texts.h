#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace kiv {

// The settings sheet's words: the rows' titles and detail lines (a no-break space before the last
// word keeps it off a line of its own), the export quality's word and line, and the shortcut row's
// line and value. QML reads it as the singleton `SettingsTexts`.
class SettingsTexts final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString heading MEMBER heading CONSTANT)
    Q_PROPERTY(QString shortcutTitle MEMBER shortcutTitle CONSTANT)
    Q_PROPERTY(QString menuBarTitle MEMBER menuBarTitle CONSTANT)
    Q_PROPERTY(QString normalizeTitle MEMBER normalizeTitle CONSTANT)
    Q_PROPERTY(QString normalizeDetail MEMBER normalizeDetail CONSTANT)
    Q_PROPERTY(QString qualityTitle MEMBER qualityTitle CONSTANT)
    Q_PROPERTY(QString sharingTitle MEMBER sharingTitle CONSTANT)
    Q_PROPERTY(QString sharingDetail MEMBER sharingDetail CONSTANT)
    Q_PROPERTY(QString pressKeys MEMBER pressKeys CONSTANT)

public:
    static SettingsTexts* create(QQmlEngine*, QJSEngine*) { return new SettingsTexts; }

    static const QString heading;
    static const QString shortcutTitle;
    static const QString menuBarTitle;
    static const QString normalizeTitle;
    static const QString normalizeDetail;
    static const QString qualityTitle;
    static const QString sharingTitle;
    static const QString sharingDetail;
    static const QString pressKeys;
    // Where the desktop lets no application hold a key combination for itself.
    static const QString shortcutUnavailable;

    // "Standard" or "Studio", for the model's word "standard" or "studio".
    Q_INVOKABLE static QString qualityWord(const QString& quality);
    Q_INVOKABLE static QString qualityDetail(const QString& quality);
    // The shortcut row's line: the shortcut's note; without one, whether the desktop took the
    // shortcut in force; nothing otherwise.
    Q_INVOKABLE static QString shortcutDetail(const QString& note, bool available, bool capturing);
    // "On" or "Off", the value the switch rows give to accessibility.
    Q_INVOKABLE static QString onOff(bool on);

private:
    SettingsTexts() = default;
};

}  // namespace kiv
