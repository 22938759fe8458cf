#pragma once

#include "app/app_commands.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <functional>
#include <memory>
#include <vector>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace kiv {

class FloatingPanel;

// The application's menus, built from the commands each time they open: one menu per command menu
// ("KIV Audio Recorder", "File", "Edit", "Controls", "View"), drawn by the application as popup cards
// under the application-menu button of the window's top row: a card of the menus, and beside it the
// card of the menu the pointer or the keyboard is on. A chosen row acts on the state of the moment the
// menus opened: text commands go to the field that was being edited, the others to the model.
class ApplicationMenu final : public QObject {
    Q_OBJECT

public:
    struct Hooks {
        // The commands' state as the active window sees it, with the text field being edited there.
        std::function<AppCommands::State()> state;
        std::function<QQuickItem*()> editedTextField;
        std::function<void(AppCommands::Command)> run;  // the model's side of a command
    };

    // One row of a menu: a command, or a divider between groups.
    struct Row {
        AppCommands::Command command = AppCommands::Command::divider;
        QString title;
        QString keyText;  // the key as this platform writes it ("Ctrl+Shift+Z"), empty without one
        bool enabled = true;
        bool checkable = false;
        bool checked = false;
    };
    struct Menu {
        QString title;
        bool enabled = true;
        std::vector<Row> rows;
    };

    ApplicationMenu(QQmlEngine& engine, Hooks hooks, QObject* parent = nullptr);
    ~ApplicationMenu() override;

    // The menus as they stand now; a menu without rows is left out.
    std::vector<Menu> build() const;
    // The menus as the cards read them.
    static QVariantList cardsModel(const std::vector<Menu>& menus);
    // Opens the menus under the button at (x, y) of the window's content.
    Q_INVOKABLE void openApplicationMenu(QQuickWindow* window, qreal x, qreal y);
    // The cards while they are open; none otherwise.
    FloatingPanel* cards() const;
    bool isOpen() const;

    // Does what choosing the command does in the given state.
    void choose(AppCommands::Command command, const AppCommands::State& state, QQuickItem* field);
    // Does what choosing the command does now.
    void choose(AppCommands::Command command);

private Q_SLOTS:
    void rowChosen(int menu, int row);

private:
    Hooks hooks_;
    std::unique_ptr<FloatingPanel> cards_;
    std::vector<Menu> shown_;
    AppCommands::State shownState_{};
    QPointer<QQuickItem> shownField_;
};

}  // namespace kiv
