/*
 * Decides what a key press does from the press and a snapshot of the application's state, and
 * returns that decision without carrying it out. The checks in route run from the most to the
 * least exclusive context, and the first match wins, so their order sets the priority: shortcut
 * capture, settings, Ctrl commands, popup and text focus, recording, then the clip list. Nothing
 * is kept between calls.
 */
#include "app/key_router.h"

#include <algorithm>
#include <array>

namespace kiv::KeyRouter {

namespace {

// Command, Option and Control of the other platform are Ctrl, Alt and Meta here.
constexpr Qt::KeyboardModifiers blockingModifiers = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
// Shift counts here but not among the blocking modifiers: Shift+Space still acts as Space, while
// Ctrl+Shift+E is no longer Ctrl+E and passes.
constexpr Qt::KeyboardModifiers menuModifiers = blockingModifiers | Qt::ShiftModifier;

constexpr std::array repeatSwallowedKeys = {Key::deleteKey, Key::forwardDelete, Key::space, Key::returnKey};
constexpr std::array focusClearingKeys = {Key::space, Key::up, Key::down};

template <std::size_t N>
bool isIn(std::optional<Key> key, const std::array<Key, N>& keys) {
    // An empty key matches nothing, and testing it first keeps the dereference valid.
    return key && std::find(keys.begin(), keys.end(), *key) != keys.end();
}

Decision act(Action action) { return {action, false}; }

Decision underSettings(std::optional<Key> key, bool blocking, bool textFocus) {
    // Ctrl+E would open the export popup behind the sheet; every other combination reaches the shortcuts.
    if (blocking) return act(key == Key::e ? Action::swallow : Action::pass);
    if (key == Key::escape) return act(Action::closeSettings);
    constexpr std::array held = {Key::returnKey, Key::deleteKey, Key::forwardDelete, Key::left,
                                 Key::right,     Key::down,      Key::up};
    // These keys would otherwise act on what lies behind the settings; they pass only when a text
    // field needs them for editing.
    if (isIn(key, held)) return act(textFocus ? Action::pass : Action::swallow);
    return act(Action::pass);
}

Decision inPopup(std::optional<Key> key) {
    if (!key) return act(Action::pass);
    switch (*key) {
        case Key::returnKey:
        case Key::space: return act(Action::activateHighlighted);
        case Key::deleteKey:
        case Key::forwardDelete: return act(Action::swallow);
        case Key::escape: return act(Action::closePopup);
        case Key::down: return act(Action::highlightNext);
        case Key::up: return act(Action::highlightPrevious);
        default: return act(Action::pass);
    }
}

// Gives a bare Action because route adds the flag for focus-clearing keys. Only Return depends on
// a selected clip.
Action inList(std::optional<Key> key, bool clipSelected) {
    if (!key) return Action::pass;
    switch (*key) {
        case Key::returnKey: return clipSelected ? Action::beginRename : Action::pass;
        case Key::space: return Action::space;
        case Key::deleteKey:
        case Key::forwardDelete: return Action::deleteSelected;
        case Key::down: return Action::selectNext;
        case Key::up: return Action::selectPrevious;
        default: return Action::pass;
    }
}

}  // namespace

std::optional<Key> keyOf(int qtKey) {
    // A Key left out of this array is never recognised, and route then treats it like any unknown
    // key.
    constexpr std::array keys = {Key::e,    Key::returnKey, Key::space, Key::deleteKey, Key::escape,
                                 Key::forwardDelete, Key::left, Key::right, Key::down, Key::up};
    for (const Key key : keys) {
        if (static_cast<int>(key) == qtKey) return key;
    }
    return std::nullopt;
}

Decision route(const Press& press, const State& state) {
    const std::optional<Key> key = keyOf(press.key);
    const bool blocking = (press.modifiers & blockingModifiers) != Qt::NoModifier;
    const bool ctrlAlone = (press.modifiers & menuModifiers) == Qt::ControlModifier;
    // While a take records, a focused text field does not keep Space from pausing it.
    const bool textFocus = state.textFieldFocused && !state.recording;

    if (state.capturingShortcut) return act(Action::pass);
    if (state.settingsOpen) return underSettings(key, blocking, textFocus);

    const bool clipCommandsBlocked = textFocus || state.recording || !state.clipSelected;
    if (ctrlAlone && key == Key::e) return act(clipCommandsBlocked ? Action::pass : Action::toggleExportPopup);
    // Equal is compared as a raw Qt code because keyOf does not yield it.
    if (ctrlAlone && press.key == Qt::Key_Equal) return act(clipCommandsBlocked ? Action::pass : Action::zoomIn);
    if (blocking) return act(Action::pass);

    // Comes before the text focus check, so with a popup open over a focused search field the
    // first Escape closes the popup and the next clears the search.
    if (key == Key::escape && state.popupOpen) return act(Action::closePopup);
    if (textFocus) {
        if (!state.searchFocused) return act(Action::pass);
        if (key == Key::escape) return {Action::clearSearch, true};
        if (key == Key::down) return {Action::selectFirstClip, true};
        return act(Action::pass);
    }
    if (state.popupOpen) return inPopup(key);
    // Holding Delete, Space or Return acts once.
    if (press.autoRepeat && isIn(key, repeatSwallowedKeys)) return act(Action::swallow);
    // Keeps list keys from changing the selection or deleting during a take. An open popup has
    // already claimed Space by this point.
    if (state.recording) return act(key == Key::space ? Action::togglePause : Action::pass);
    // Must precede inList, which would turn the same Space into the list's own action.
    if (key == Key::space && state.chordFocused) return act(Action::playChord);

    const Action action = inList(key, state.clipSelected);
    return {action, isIn(key, focusClearingKeys)};
}

}  // namespace kiv::KeyRouter
