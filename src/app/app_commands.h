#pragma once

#include <QKeySequence>
#include <QString>

#include <optional>
#include <vector>

namespace kiv {

// The application's commands: eight groups of menu items whose titles, keys and enabled states follow
// from the model's state alone. The menus of the application-menu button and of the tray are built
// from them, and their keys are window-wide shortcuts of the main window. Items whose keys also mean
// something in a text field (undo, copy, delete, return) give a field being edited its own behaviour
// first (`route`).
namespace AppCommands {

enum class Command {
    divider,
    settings,
    checkForUpdates,
    record,  // "Record", or "Stop & Keep" while a take runs
    showInFinder,
    exportAudio,
    exportChords,
    exportAudioAndMidi,
    undo,
    redo,
    cut,
    copy,
    paste,
    selectAll,
    deleteClip,
    rename,
    crop,
    saveAsNewClip,
    restoreFullTake,
    find,
    play,  // "Play" or "Pause"
    loop,
    toggleList,
    zoomIn,
    zoomOut,
    zoomToFit,
    quit,
};

// What the titles and enabled states read.
struct State {
    bool firstRunActive = false;
    bool takeRunning = false;
    bool clipSelected = false;
    bool textFocus = false;     // a text field of the key window is being edited
    bool textSelected = false;  // ... with at least one character selected
    bool mainWindowKey = true;  // no window is active, or the active window is the main window
    bool popupOpen = false;
    bool updaterPresent = false;
    bool playing = false;
    bool looped = false;      // the selected clip loops
    bool listHidden = false;  // hidden by the user or for want of room
    std::optional<QString> undoActionName{};
    std::optional<QString> redoActionName{};
    bool canExportChords = false;
    double trimIn = 0;  // the selected clip's handles, as fractions of it
    double trimOut = 1;
    bool hasFullTake = false;
    bool hasRecordings = false;

    bool operator==(const State&) const = default;
};

struct Item {
    Command command = Command::divider;
    QString title;
    QKeySequence key;
    bool enabled = true;
    bool checkable = false;
    bool checked = false;

    bool operator==(const Item&) const = default;
};

struct Group {
    QString menu;  // the menu the group stands in
    std::vector<Item> items;
    bool enabled = true;  // false greys the whole menu

    bool operator==(const Group&) const = default;
};

// The eight groups, in menu order.
std::vector<Group> groups(const State& state);
// The platform's own item that ends the application (Ctrl+Q); it sits in the application's menu.
Item quitItem();

// The enabled item among the groups and the quit item whose key was pressed, none when no item has it.
// A symbol typed with Shift (Ctrl+Shift+= gives "+") matches the item that shows the symbol.
std::optional<Command> commandForKey(const std::vector<Group>& groups, int key, Qt::KeyboardModifiers modifiers);

// Where a chosen command goes.
enum class Route {
    model,      // the model's operation for the command
    textField,  // the field being edited does its own cut, copy, paste, select all, undo, delete or return
    nothing,
};
Route route(Command command, const State& state);

}  // namespace AppCommands
}  // namespace kiv
