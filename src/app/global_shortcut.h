#pragma once

#include "app/record_shortcut.h"
#include "platform/core/clock.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace kiv {

class HotKeyService;
class UserDefaults;

// The global record shortcut: the combination in force (the user's choice, else Ctrl+Alt with the key
// that types "r" in the current layout) held as the desktop's hot key, and the capture of a new
// combination for the settings sheet. Lives on the main thread; observers are told only of real
// changes, except layoutGeneration, which counts every layout change.
class GlobalShortcut final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isAvailable READ isAvailable NOTIFY isAvailableChanged)
    Q_PROPERTY(bool isCapturing READ isCapturing NOTIFY isCapturingChanged)
    Q_PROPERTY(QString note READ noteText NOTIFY noteChanged)
    Q_PROPERTY(int layoutGeneration READ layoutGeneration NOTIFY layoutGenerationChanged)
    Q_PROPERTY(QString text READ inForceText NOTIFY textChanged)

public:
    static constexpr auto defaultsKey = "recordShortcut";
    static inline const QString reservedNote = QStringLiteral(" is taken by macOS and other apps.");
    static inline const QString inUseNote = QStringLiteral(" is in use by another app.");
    // A capture ended by a click on the shortcut button must not start again from the same click.
    static constexpr Clock::Duration recaptureGuard = std::chrono::milliseconds(600);

    // `hotKeys` may be none (no way to hold system-wide keys here): the shortcut is then unavailable.
    GlobalShortcut(HotKeyService* hotKeys, UserDefaults& defaults, Clock& clock, QObject* parent = nullptr);
    ~GlobalShortcut() override;

    bool isAvailable() const { return isAvailable_; }
    const std::optional<RecordShortcut>& chosen() const { return chosen_; }
    bool isCapturing() const { return isCapturing_; }
    const std::optional<QString>& note() const { return note_; }
    QString noteText() const { return note_.value_or(QString()); }
    int layoutGeneration() const { return layoutGeneration_; }

    // Called on the main thread, after the event that carried it, for every press of the hot key.
    std::function<void()> onPress = [] {};

    // Holds the shortcut in force and follows layout changes; once only.
    void start();
    Q_INVOKABLE void toggleCapture();
    Q_INVOKABLE void cancelCapture();

    RecordShortcut defaultShortcut() const;
    RecordShortcut inForce() const { return chosen_.value_or(defaultShortcut()); }
    QString displayText(const RecordShortcut& shortcut) const;
    // The desktop's text for the keys it holds for us where it picks them, else the display text.
    QString inForceText() const;

    // The capture's decision on one key-down (or, when not a key-down, a left mouse-down); true
    // swallows the event. Modifiers are RecordShortcut bits.
    bool captureKey(bool isKeyDown, int keyCode, int modifiers);
    // RecordShortcut bits of a Qt modifier set (Meta is the Super key).
    static int shortcutModifiers(Qt::KeyboardModifiers modifiers);
    void layoutChanged();
    // The desktop took, refused or lost the shortcut, or gave it other keys, after registering returned.
    void desktopAnswered();

Q_SIGNALS:
    void isAvailableChanged();
    void chosenChanged();
    void isCapturingChanged();
    void noteChanged();
    void layoutGenerationChanged();
    // With chosen or layoutGeneration: the text of the shortcut in force may read otherwise.
    void textChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool registerShortcut(const RecordShortcut& shortcut);
    void registerInForce();
    void stopCapture();
    void tryAndStore(const RecordShortcut& shortcut);
    void store();
    void setAvailable(bool available);
    void setChosen(std::optional<RecordShortcut> chosen);
    void setCapturing(bool capturing);
    void setNote(std::optional<QString> note);

    HotKeyService* hotKeys_;
    UserDefaults& defaults_;
    Clock& clock_;
    bool isAvailable_ = true;
    std::optional<RecordShortcut> chosen_;
    bool isCapturing_ = false;
    std::optional<QString> note_;
    int layoutGeneration_ = 0;
    bool started_ = false;
    bool captureMonitor_ = false;
    std::optional<Clock::TimePoint> cancelledAt_;
};

}  // namespace kiv
