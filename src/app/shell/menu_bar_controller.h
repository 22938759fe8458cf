#pragma once

#include "app/model_task.h"
#include "diagnostics/usage/usage_how.h"
#include "platform/core/clock.h"

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace kiv {

class AppModel;
class FirstRunModel;
class GlobalShortcut;

// The tray item and its menu, and where the global record shortcut's presses land. The item is shown
// while the showsInMenuBar setting is on, no first run is active and the desktop has a tray; idle it
// offers the panel's rows as its menu, during a take a click stops and keeps the take and brings the
// main window forward. A tray item carries no text, so the take's elapsed time goes into the tooltip
// and the menu's first row. Lives on the main thread and holds the model weakly.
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
    };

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
    // The panel's rows, the item's menu; none without an item.
    QMenu* panel() const { return panel_.get(); }
    bool showingTake() const { return showingTake_; }
    const std::optional<QString>& shownTime() const { return shownTime_; }

    // A click on the item.
    void statusItemClicked();
    void shortcutPressed();

    // The item's icons, drawn for the tray's sizes.
    static QIcon itemImage(bool recording);

Q_SIGNALS:
    // The item came or went.
    void itemChanged();

private:
    void update();
    void updateItem(bool shown, bool recording);
    void makeItem();
    void updateRows();
    void showPanel();
    void hidePanel();
    void startClock();
    void scheduleTick();
    void stopClock();
    void refreshTime();
    void runRow(const std::function<void()>& action);

    GlobalShortcut& shortcut_;
    Hooks hooks_;
    Clock& clock_;
    QPointer<AppModel> model_;
    QPointer<FirstRunModel> firstRun_;
    std::unique_ptr<QMenu> panel_;
    std::unique_ptr<QSystemTrayIcon> item_;
    QAction* startRow_ = nullptr;
    QAction* sourceRow_ = nullptr;
    std::optional<ModelTask> clockTask_;
    std::optional<QString> shownTime_;
    bool showingTake_ = false;
    bool attached_ = false;
};

}  // namespace kiv
