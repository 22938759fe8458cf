#pragma once

#include <Qt>

#include <optional>

namespace kiv {

// The main window's own keys: Space plays, the arrows move through the list or an open popup, Return
// renames, Delete deletes, Escape closes whatever is open. `route` decides, before the window, its
// focused control and the window-wide shortcuts see a key, whether the application acts on it itself
// (the key is then consumed) or lets it pass. It reads only the plain state it is given.
namespace KeyRouter {

// The keys the router knows, as Qt key values.
enum class Key {
    e = Qt::Key_E,
    returnKey = Qt::Key_Return,
    space = Qt::Key_Space,
    deleteKey = Qt::Key_Backspace,
    escape = Qt::Key_Escape,
    forwardDelete = Qt::Key_Delete,
    left = Qt::Key_Left,
    right = Qt::Key_Right,
    down = Qt::Key_Down,
    up = Qt::Key_Up,
};

// None for a key outside the table.
std::optional<Key> keyOf(int qtKey);

// What the router sees of the application when a key comes.
struct State {
    bool capturingShortcut = false;  // the global shortcut is taking a new key combination
    bool settingsOpen = false;
    bool textFieldFocused = false;   // a text field of the window is being edited
    bool searchFocused = false;
    bool recording = false;          // a take is under way
    bool clipSelected = false;
    bool popupOpen = false;
    bool chordFocused = false;       // a chord of the chord bar has keyboard focus

    bool operator==(const State&) const = default;
};

struct Press {
    int key = 0;  // a Qt::Key
    Qt::KeyboardModifiers modifiers;
    bool autoRepeat = false;
};

enum class Action {
    pass,             // not handled: the window, its controls and the shortcuts get the key
    swallow,          // handled without action
    closeSettings,
    toggleExportPopup,
    zoomIn,
    closePopup,
    clearSearch,      // the search text becomes empty
    selectFirstClip,
    activateHighlighted,
    highlightNext,
    highlightPrevious,
    togglePause,
    playChord,        // the chord with keyboard focus
    beginRename,      // of the selected clip
    space,            // plays or pauses the selected clip
    deleteSelected,
    selectNext,
    selectPrevious,
};

struct Decision {
    Action action = Action::pass;
    // Keyboard focus leaves the focused control (or the search field) before the action, so that a
    // focused button does not act on the key too.
    bool clearFocus = false;

    bool handled() const { return action != Action::pass; }
    bool operator==(const Decision&) const = default;
};

Decision route(const Press& press, const State& state);

}  // namespace KeyRouter
}  // namespace kiv
