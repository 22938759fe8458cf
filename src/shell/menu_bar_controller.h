#pragma once

#include "app/model_task.h"
#include "diagnostics/usage/usage_how.h"
#include "platform/core/clock.h"

#include <QIcon>
#include <QList>
#include <QObject>
#include <QRect>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QQmlEngine;
class QSystemTrayIcon;

namespace kiv {

class AppModel;
class FirstRunModel;
class FloatingPanel;
class GlobalShortcut;

// The tray item and its panel, and where the global record shortcut's presses land. The item is shown
// while the showsInMenuBar setting is on, no first run is active and the desktop has a tray. Idle, a
// click (either button) opens the application's own panel at the item, or under the pointer where the
// tray does not say where the item is; during a take a click stops and keeps the take and brings the
// main window forward, and the panel never opens. The take's elapsed time is always in the tooltip,
// and in the icon where the tray draws it wide (a StatusNotifierItem host; an X tray's slot is
// square). Where the tray is a StatusNotifierItem host, which may offer nothing but the item's menu,
// the item also exports a plain menu of the same rows. Lives on the main thread and holds the model
// weakly.
class MenuBarController final : public QObject {
    Q_OBJECT

public:
    // What the controller asks of the application.
    struct Hooks {
        std::function<void(UsageHow)> startRecording;
        std::function<void()> stopAndKeep;
        std::function<QString()> sourceLabel;
        std::function<void()> refreshSourceApps;
        std::function<void()> toggleSourcePopup;
        std::function<void()> openSettings;
        std::function<void()> showMainWindow;  // opens it when closed, raises and activates it
        std::function<void()> quit;
        std::function<bool()> trayAvailable;   // QSystemTrayIcon::isSystemTrayAvailable when none
        QQmlEngine* engine = nullptr;          // makes the panel; without one the panel never opens
        std::function<QList<QRect>()> screens;  // the screens' areas; the desktop's when none
        std::function<bool()> statusNotifierHost;  // whether the tray is a StatusNotifierItem host
        std::function<QRect()> itemArea;        // where the item is on the screen; the tray's word when none
    };

    // The panel's rows, in the order the panel reports them.
    enum class Row { start, open, source, settings, quit };
    Q_ENUM(Row)

    static inline const QString idleLabel = QStringLiteral("KIV menu");
    static inline const QString takeLabel = QStringLiteral("Stop recording and show KIV");
    static inline const QString sourceHelp = QStringLiteral("Change in KIV’s Source menu");
    static constexpr Clock::Duration tick = std::chrono::milliseconds(250);

    MenuBarController(GlobalShortcut& shortcut, Hooks hooks, Clock& clock, QObject* parent = nullptr);
    ~MenuBarController() override;

    // Acts on the first call only: follows the model and the first run, and takes the shortcut's presses.
    void attach(AppModel& model, FirstRunModel* firstRun);

    bool hasItem() const { return item_ != nullptr; }
    QSystemTrayIcon* item() const { return item_.get(); }
    // The panel, open or not (its window exists only while it is open); none without an engine.
    FloatingPanel* panel() const { return panel_.get(); }
    bool panelOpen() const;
    // The plain menu a StatusNotifierItem host may show instead; none on other trays.
    QMenu* hostMenu() const { return hostMenu_.get(); }
    bool showingTake() const { return showingTake_; }
    const std::optional<QString>& shownTime() const { return shownTime_; }

    // A click on the item.
    void statusItemClicked();
    void shortcutPressed();
    // What choosing a row of the panel (or of the host's menu) does.
    void choose(Row row);

    // The item's icons, drawn for the tray's sizes; with a time, the time follows the icon.
    static QIcon itemImage(bool recording, const QString& time = {});
    // Where the panel goes for an item at `item` (none: under the pointer).
    QPoint panelPlace(QRect item, QSize size) const;

Q_SIGNALS:
    // The item came or went.
    void itemChanged();

private Q_SLOTS:
    void rowChosen(int row);

private:
    void update();
    void updateItem(bool shown, bool recording);
    void makeItem();
    void makeHostMenu();
    void updateRows();
    void showPanel();
    void hidePanel();
    void startClock();
    void scheduleTick();
    void stopClock();
    void refreshTime();
    void runRow(const std::function<void()>& action);
    QRect itemArea() const;

    GlobalShortcut& shortcut_;
    Hooks hooks_;
    Clock& clock_;
    QPointer<AppModel> model_;
    QPointer<FirstRunModel> firstRun_;
    std::unique_ptr<FloatingPanel> panel_;
    std::unique_ptr<QMenu> hostMenu_;
    std::unique_ptr<QSystemTrayIcon> item_;
    bool wideIcon_ = false;
    std::optional<ModelTask> clockTask_;
    std::optional<QString> shownTime_;
    bool showingTake_ = false;
    bool attached_ = false;
};

}  // namespace kiv
