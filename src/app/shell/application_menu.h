#pragma once

#include "app/app_commands.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QMenu;
class QQuickItem;
class QQuickWindow;

namespace kiv {

// The application's menus, built from the commands each time they open: one menu per command menu
// ("KIV Audio Recorder", "File", "Edit", "Controls", "View"), opened from the application-menu button
// of the window's top row. A chosen item acts on the state of the moment the menu opened: text
// commands go to the field that was being edited, the others to the model.
class ApplicationMenu final : public QObject {
    Q_OBJECT

public:
    struct Hooks {
        // The commands' state as the active window sees it, with the text field being edited there.
        std::function<AppCommands::State()> state;
        std::function<QQuickItem*()> editedTextField;
        std::function<void(AppCommands::Command)> run;  // the model's side of a command
    };

    explicit ApplicationMenu(Hooks hooks, QObject* parent = nullptr);
    ~ApplicationMenu() override;

    // The menus as they stand now.
    std::unique_ptr<QMenu> build();
    // Opens the menus under the button at (x, y) of the window's content.
    Q_INVOKABLE void openApplicationMenu(QQuickWindow* window, qreal x, qreal y);

    // Does what choosing the command does in the given state.
    void choose(AppCommands::Command command, const AppCommands::State& state, QQuickItem* field);

private:
    Hooks hooks_;
    std::unique_ptr<QMenu> open_;
};

}  // namespace kiv
