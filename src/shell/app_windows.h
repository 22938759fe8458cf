#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class QQmlComponent;
class QQmlEngine;
class QQuickWindow;

namespace kiv {

class FirstRunModel;

// The application's two windows, "main" and "firstRun", made from their QML files on demand: at most
// one of each. Opening and dismissing are queued, like the requests a person makes, so a window's
// own handlers may ask for them. Every time a window comes on screen the appear action runs; the
// main window then opens or dismisses the first-run window as the first run says, and the first-run
// window hands over to the main window once the first run is over. While the first run is under way
// the main window, when made, is held back off screen.
class AppWindows final : public QObject {
    Q_OBJECT

public:
    static inline const QString main = QStringLiteral("main");
    static inline const QString firstRun = QStringLiteral("firstRun");

    struct Hooks {
        // Initial properties of a window made from its file.
        std::function<QVariantMap(const QString& id)> properties;
        // The appear action: runs each time a window comes on screen.
        std::function<void(const QString& id)> appeared;
    };

    AppWindows(QQmlEngine& engine, FirstRunModel& firstRunModel, Hooks hooks, QObject* parent = nullptr);

    // A window's QML read and compiled ahead of its making, which then finds it in the engine's
    // type cache as long as the returned component lives.
    static std::unique_ptr<QQmlComponent> readAhead(QQmlEngine& engine, const QString& id);

    void open(const QString& id);
    void dismiss(const QString& id);

    QQuickWindow* window(const QString& id) const;
    // The main window, none while it is not made.
    QQuickWindow* mainWindow() const { return window(main); }
    // True when no window of the application is active, or the active one is the main window.
    bool keyWindowIsMain() const;

Q_SIGNALS:
    void windowMade(const QString& id, QQuickWindow* window);
    void windowGone(const QString& id);
    // The person closed the application's last window (a dismissal never counts).
    void lastWindowClosed();

private:
    void openNow(const QString& id);
    void dismissNow(const QString& id);
    QQuickWindow* make(const QString& id);
    void forget(const QString& id);
    bool anyOnScreen() const;
    void holdBack(QQuickWindow& window);
    void appear(const QString& id);
    void mainAppeared();
    void firstRunAppeared();

    QQmlEngine& engine_;
    FirstRunModel& firstRun_;
    Hooks hooks_;
    QHash<QString, QPointer<QQuickWindow>> windows_;
};

}  // namespace kiv
