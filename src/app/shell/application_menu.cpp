/*
 * Builds a tree of menus from command groups and carries a chosen action either to a text field or
 * to the run hook. The state and the edited field are read once per build and held by the actions'
 * handlers, so a focus change caused by the open menu doesn't alter where a command goes. When an
 * action fires, choose() routes the command by that held state.
 */
#include "app/shell/application_menu.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QQuickItem>
#include <QQuickWindow>

namespace kiv {

namespace {

using AppCommands::Command;

// A text field does its own editing: the standard actions of a field being edited.
void sendToField(Command command, QQuickItem& field) {
    auto press = [&field](Qt::Key key) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
        // sendEvent() delivers before it returns and doesn't take ownership, so both events can
        // live on the stack.
        QCoreApplication::sendEvent(&field, &down);
        QCoreApplication::sendEvent(&field, &up);
    };
    switch (command) {
        // The C++ classes behind Qt Quick's text items are private, so their methods are called by
        // name.
        case Command::cut: QMetaObject::invokeMethod(&field, "cut"); break;
        case Command::copy: QMetaObject::invokeMethod(&field, "copy"); break;
        case Command::paste: QMetaObject::invokeMethod(&field, "paste"); break;
        case Command::selectAll: QMetaObject::invokeMethod(&field, "selectAll"); break;
        case Command::undo: QMetaObject::invokeMethod(&field, "undo"); break;
        case Command::redo: QMetaObject::invokeMethod(&field, "redo"); break;
        case Command::deleteClip: press(Qt::Key_Backspace); break;
        case Command::rename: press(Qt::Key_Return); break;
        case Command::divider:
        case Command::settings:
        case Command::checkForUpdates:
        case Command::record:
        case Command::showInFinder:
        case Command::exportAudio:
        case Command::exportChords:
        case Command::exportAudioAndMidi:
        case Command::crop:
        case Command::saveAsNewClip:
        case Command::restoreFullTake:
        case Command::find:
        case Command::play:
        case Command::loop:
        case Command::toggleList:
        case Command::zoomIn:
        case Command::zoomOut:
        case Command::zoomToFit:
        case Command::quit: break;  // no field's own action
    }
}

// "&" marks a mnemonic in an action's text.
QString actionText(const QString& title) { return QString(title).replace('&', "&&"); }

}  // namespace

ApplicationMenu::ApplicationMenu(Hooks hooks, QObject* parent) : QObject(parent), hooks_(std::move(hooks)) {}

ApplicationMenu::~ApplicationMenu() = default;

std::unique_ptr<QMenu> ApplicationMenu::build() {
    const AppCommands::State state = hooks_.state();
    // Becomes null if the field is destroyed while the menu is open; choose() then drops the text
    // command.
    QPointer<QQuickItem> field = hooks_.editedTextField();
    auto root = std::make_unique<QMenu>();
    QMenu* menu = nullptr;
    QString menuTitle;
    auto addItem = [&](const AppCommands::Item& item) {
        if (item.command == Command::divider) {
            menu->addSeparator();
            return;
        }
        QAction* action = menu->addAction(actionText(item.title));
        action->setShortcut(item.key);  // shown only: the keys act through the window's key filter
        // With the default window-wide context the action could claim the key before the filter
        // handles it.
        action->setShortcutContext(Qt::WidgetShortcut);
        action->setEnabled(item.enabled);
        action->setCheckable(item.checkable);
        action->setChecked(item.checked);
        const Command command = item.command;
        connect(action, &QAction::triggered, this, [this, command, state, field] { choose(command, state, field); });
    };
    for (const auto& group : AppCommands::groups(state)) {
        // Only neighbouring groups are merged: File, File, Edit gives a File menu with a separator
        // inside and then Edit, while File, Edit, File would give two File menus.
        if (group.menu != menuTitle) {
            menuTitle = group.menu;
            menu = root->addMenu(actionText(group.menu));
        } else {
            menu->addSeparator();  // groups that share a menu stand apart
        }
        menu->setEnabled(group.enabled);
        for (const auto& item : group.items) addItem(item);
    }
    // The application's own menu ends with Quit.
    menu = root->actions().first()->menu();
    // The first group decides which menu this is, so groups() has to yield at least one.
    menu->addSeparator();
    addItem(AppCommands::quitItem());
    for (QAction* action : root->actions()) {
        // A separator counts as an action too, so a menu is hidden only when it got neither items
        // nor separators.
        if (action->menu() && action->menu()->actions().isEmpty()) action->setVisible(false);
    }
    return root;
}

void ApplicationMenu::openApplicationMenu(QQuickWindow* window, qreal x, qreal y) {
    if (!window) return;
    // popup() returns at once, so the menus must be owned beyond this call. Opening them again
    // destroys the previous set.
    open_ = build();
    open_->popup(window->mapToGlobal(QPoint(qRound(x), qRound(y))));
}

void ApplicationMenu::choose(Command command, const AppCommands::State& state, QQuickItem* field) {
    switch (AppCommands::route(command, state)) {
        case AppCommands::Route::nothing: return;
        case AppCommands::Route::textField:
            if (field) sendToField(command, *field);
            return;
        case AppCommands::Route::model: hooks_.run(command); return;
    }
}

}  // namespace kiv
