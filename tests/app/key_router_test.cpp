/*
 * Checks the rules that turn a key press and the state of the window into one action. route() gets
 * both as plain values, so each row stands alone and needs no window or event loop. The rows give
 * a shortcut capture the say over a popup, the settings sheet over the clip behind it, and a
 * popup, a focused field or recording over the clip list. A decision can also ask for the focus to
 * be dropped, and pass lets the press go on to whoever comes next.
 */
#include "app/key_router.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using KeyRouter::Action;
using KeyRouter::Decision;
using KeyRouter::Press;
using KeyRouter::State;

constexpr Qt::KeyboardModifiers none = Qt::NoModifier;
// Commands want Ctrl by itself: Ctrl+E toggles the export popup, while Ctrl+Shift+E and Ctrl+Alt+E
// pass. Shift or the keypad flag alone doesn't get in the way of the arrow keys.
constexpr Qt::KeyboardModifiers ctrl = Qt::ControlModifier;

// A plain first press unless told otherwise; repeat marks the presses that a held key sends.
Press key(int k, Qt::KeyboardModifiers modifiers = none, bool repeat = false) { return {k, modifiers, repeat}; }

// The states the cases start from.
const State idle{};
// Designated initialisers must follow the order in which State declares its fields; those left out
// keep their defaults.
const State clip{.clipSelected = true};
// A clip is selected behind the sheet, so the swallowed Return, Delete and arrow keys show that
// they can't rename, delete or leave it. Ctrl+, and Ctrl+Q still pass, while Ctrl+E is swallowed.
const State settings{.settingsOpen = true, .clipSelected = true};
// A field in the sheet gets Return, which is swallowed without one. Escape closes the sheet all
// the same.
const State settingsTyping{.settingsOpen = true, .textFieldFocused = true, .clipSelected = true};
// The search field gives up two keys: Escape clears the search and Down selects the first clip,
// both dropping the focus. Up, Space, Delete, Return and letters stay with the field.
const State search{.textFieldFocused = true, .searchFocused = true, .clipSelected = true};
// Escape goes to the popup and leaves the search alone. With the popup shut the state is the one
// above, so a second Escape clears the search.
const State searchWithPopup{.textFieldFocused = true, .searchFocused = true, .clipSelected = true, .popupOpen = true};
// A focused field that is not the search stands for renaming. Even Escape passes, so ending the
// rename is up to the field.
const State renaming{.textFieldFocused = true, .clipSelected = true};
// Up and Down move the popup's highlight and not the clip selection, and Delete is swallowed so
// that the selected clip behind it survives.
const State popup{.clipSelected = true, .popupOpen = true};
// Space pauses, but a held Space is swallowed; acting on its repeats would flip between pausing
// and going on.
const State recording{.recording = true};
// Recording takes Space even from a text field. Ctrl+E passes although a clip is selected, and so
// do Return and Delete.
const State recordingInField{.textFieldFocused = true, .recording = true, .clipSelected = true};
// Space plays the focused chord instead of the clip, while Down still moves the clip selection.
const State chord{.clipSelected = true, .chordFocused = true};
// Clip and popup are set as well to show that the capture wins: without it, Escape would close the
// popup and Space would activate its row.
const State capturing{.capturingShortcut = true, .clipSelected = true, .popupOpen = true};

// One row of the table. The story is printed when the row fails, and a decision written with just
// an action leaves the focus where it is.
struct Case {
    const char* story;
    State state;
    Press press;
    Decision decision;
};

// A swallowed key is used up without effect, a passed one goes on to the field or the window's
// shortcuts. With a clip selected, held Delete, Space and Return are swallowed so that they act
// once, while a held Down moves once per repeat. Without a clip, Space still gives its action and
// leaves the meaning to the model, but Return passes.
const Case cases[] = {
    {"capturing a shortcut lets Escape pass", capturing, key(Qt::Key_Escape), {Action::pass}},
    {"capturing a shortcut lets Space pass", capturing, key(Qt::Key_Space), {Action::pass}},

    {"settings: Ctrl+E does nothing", settings, key(Qt::Key_E, ctrl), {Action::swallow}},
    {"settings: Alt+E does nothing", settings, key(Qt::Key_E, Qt::AltModifier), {Action::swallow}},
    {"settings: Meta+E does nothing", settings, key(Qt::Key_E, Qt::MetaModifier), {Action::swallow}},
    {"settings: Ctrl+, reaches the shortcuts", settings, key(Qt::Key_Comma, ctrl), {Action::pass}},
    {"settings: Ctrl+Q reaches the shortcuts", settings, key(Qt::Key_Q, ctrl), {Action::pass}},
    {"settings: Escape closes the sheet", settings, key(Qt::Key_Escape), {Action::closeSettings}},
    {"settings: Return does nothing", settings, key(Qt::Key_Return), {Action::swallow}},
    {"settings: Delete does nothing", settings, key(Qt::Key_Backspace), {Action::swallow}},
    {"settings: Forward Delete does nothing", settings, key(Qt::Key_Delete), {Action::swallow}},
    {"settings: Left does nothing", settings, key(Qt::Key_Left), {Action::swallow}},
    {"settings: Down does nothing", settings, key(Qt::Key_Down), {Action::swallow}},
    {"settings: Space reaches the focused control", settings, key(Qt::Key_Space), {Action::pass}},
    {"settings: E reaches the sheet", settings, key(Qt::Key_E), {Action::pass}},
    {"settings: a letter reaches the sheet", settings, key(Qt::Key_X), {Action::pass}},
    {"settings with a field: Return reaches it", settingsTyping, key(Qt::Key_Return), {Action::pass}},
    {"settings with a field: Escape still closes", settingsTyping, key(Qt::Key_Escape), {Action::closeSettings}},

    {"Ctrl+E toggles the export popup", clip, key(Qt::Key_E, ctrl), {Action::toggleExportPopup}},
    {"Ctrl+E with a popup open toggles it", popup, key(Qt::Key_E, ctrl), {Action::toggleExportPopup}},
    {"Ctrl+E without a clip", idle, key(Qt::Key_E, ctrl), {Action::pass}},
    {"Ctrl+E while renaming", renaming, key(Qt::Key_E, ctrl), {Action::pass}},
    {"Ctrl+E while recording", recordingInField, key(Qt::Key_E, ctrl), {Action::pass}},
    {"Ctrl+Shift+E is not Ctrl alone", clip, key(Qt::Key_E, ctrl | Qt::ShiftModifier), {Action::pass}},
    {"Ctrl+Alt+E is not Ctrl alone", clip, key(Qt::Key_E, ctrl | Qt::AltModifier), {Action::pass}},
    {"Ctrl+= zooms in", clip, key(Qt::Key_Equal, ctrl), {Action::zoomIn}},
    {"Ctrl+= without a clip", idle, key(Qt::Key_Equal, ctrl), {Action::pass}},
    {"Ctrl+= in the search field", search, key(Qt::Key_Equal, ctrl), {Action::pass}},
    {"Ctrl+= while recording", recording, key(Qt::Key_Equal, ctrl), {Action::pass}},
    {"Ctrl+Space reaches the shortcuts", clip, key(Qt::Key_Space, ctrl), {Action::pass}},
    {"Alt+Down reaches the shortcuts", clip, key(Qt::Key_Down, Qt::AltModifier), {Action::pass}},
    {"Meta+Return reaches the shortcuts", clip, key(Qt::Key_Return, Qt::MetaModifier), {Action::pass}},
    {"Shift alone does not block", clip, key(Qt::Key_Down, Qt::ShiftModifier), {Action::selectNext, true}},
    {"the keypad flag does not block", clip, key(Qt::Key_Up, Qt::KeypadModifier), {Action::selectPrevious, true}},

    {"search: Escape clears the search and leaves it", search, key(Qt::Key_Escape), {Action::clearSearch, true}},
    {"search: Down selects the first clip and leaves it", search, key(Qt::Key_Down), {Action::selectFirstClip, true}},
    {"search: Up goes to the field", search, key(Qt::Key_Up), {Action::pass}},
    {"search: Space goes to the field", search, key(Qt::Key_Space), {Action::pass}},
    {"search: Delete goes to the field", search, key(Qt::Key_Backspace), {Action::pass}},
    {"search: Return goes to the field", search, key(Qt::Key_Return), {Action::pass}},
    {"search: letters go to the field", search, key(Qt::Key_A), {Action::pass}},
    {"search: Escape closes a popup first", searchWithPopup, key(Qt::Key_Escape), {Action::closePopup}},
    {"renaming: Space goes to the field", renaming, key(Qt::Key_Space), {Action::pass}},
    {"renaming: Delete goes to the field", renaming, key(Qt::Key_Backspace), {Action::pass}},
    {"renaming: Return goes to the field", renaming, key(Qt::Key_Return), {Action::pass}},
    {"renaming: Escape goes to the field", renaming, key(Qt::Key_Escape), {Action::pass}},

    {"popup: Return activates", popup, key(Qt::Key_Return), {Action::activateHighlighted}},
    {"popup: Space activates", popup, key(Qt::Key_Space), {Action::activateHighlighted}},
    {"popup: Delete does nothing", popup, key(Qt::Key_Backspace), {Action::swallow}},
    {"popup: Forward Delete does nothing", popup, key(Qt::Key_Delete), {Action::swallow}},
    {"popup: Escape closes", popup, key(Qt::Key_Escape), {Action::closePopup}},
    {"popup: Down highlights the next row", popup, key(Qt::Key_Down), {Action::highlightNext}},
    {"popup: Up highlights the row before", popup, key(Qt::Key_Up), {Action::highlightPrevious}},
    {"popup: held Down moves once per repeat", popup, key(Qt::Key_Down, none, true), {Action::highlightNext}},
    {"popup: Left passes", popup, key(Qt::Key_Left), {Action::pass}},
    {"popup: Right passes", popup, key(Qt::Key_Right), {Action::pass}},
    {"popup: E passes", popup, key(Qt::Key_E), {Action::pass}},
    {"popup: other keys pass", popup, key(Qt::Key_A), {Action::pass}},

    {"held Delete acts once", clip, key(Qt::Key_Backspace, none, true), {Action::swallow}},
    {"held Forward Delete acts once", clip, key(Qt::Key_Delete, none, true), {Action::swallow}},
    {"held Space acts once", clip, key(Qt::Key_Space, none, true), {Action::swallow}},
    {"held Return acts once", clip, key(Qt::Key_Return, none, true), {Action::swallow}},
    {"held Down moves once per repeat", clip, key(Qt::Key_Down, none, true), {Action::selectNext, true}},
    {"held Space while recording does nothing", recording, key(Qt::Key_Space, none, true), {Action::swallow}},

    {"recording: Space pauses", recording, key(Qt::Key_Space), {Action::togglePause}},
    {"recording: Space pauses from a text field", recordingInField, key(Qt::Key_Space), {Action::togglePause}},
    {"recording: Return passes", recordingInField, key(Qt::Key_Return), {Action::pass}},
    {"recording: Delete passes", recordingInField, key(Qt::Key_Backspace), {Action::pass}},
    {"recording: Down passes", recording, key(Qt::Key_Down), {Action::pass}},
    {"recording: Escape passes", recording, key(Qt::Key_Escape), {Action::pass}},

    {"Space with a focused chord plays it", chord, key(Qt::Key_Space), {Action::playChord}},
    {"Down with a focused chord moves the selection", chord, key(Qt::Key_Down), {Action::selectNext, true}},

    {"Return renames the selected clip", clip, key(Qt::Key_Return), {Action::beginRename}},
    {"Return without a clip reaches the window", idle, key(Qt::Key_Return), {Action::pass}},
    {"Enter on the keypad is not Return", clip, key(Qt::Key_Enter, Qt::KeypadModifier), {Action::pass}},
    {"Space plays", clip, key(Qt::Key_Space), {Action::space, true}},
    {"Space without a clip still goes to the model", idle, key(Qt::Key_Space), {Action::space, true}},
    {"Delete deletes", clip, key(Qt::Key_Backspace), {Action::deleteSelected}},
    {"Forward Delete deletes", clip, key(Qt::Key_Delete), {Action::deleteSelected}},
    {"Down selects the next clip", clip, key(Qt::Key_Down), {Action::selectNext, true}},
    {"Up selects the clip before", clip, key(Qt::Key_Up), {Action::selectPrevious, true}},
    {"Left passes", clip, key(Qt::Key_Left), {Action::pass}},
    {"Right passes", clip, key(Qt::Key_Right), {Action::pass}},
    {"Escape with nothing open passes", clip, key(Qt::Key_Escape), {Action::pass}},
    {"E passes", clip, key(Qt::Key_E), {Action::pass}},
    {"other keys pass", clip, key(Qt::Key_Q), {Action::pass}},
};

TEST(KeyRouter, Route) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.story);
        const Decision decision = KeyRouter::route(c.press, c.state);
        // Cast to int so that a failed check prints the actions as numbers.
        EXPECT_EQ(static_cast<int>(decision.action), static_cast<int>(c.decision.action));
        // Checked apart from the action: Down in the search with the right action but the focus
        // kept would leave the next keys going to the field.
        EXPECT_EQ(decision.clearFocus, c.decision.clearFocus);
        // handled() is true for swallow as well; pass is the one action that lets the event go on.
        EXPECT_EQ(decision.handled(), c.decision.action != Action::pass);
    }
}

TEST(KeyRouter, KeysOutsideTheTableAreNone) {
    EXPECT_EQ(KeyRouter::keyOf(Qt::Key_Return), KeyRouter::Key::returnKey);
    // Qt's names differ from the router's here: Key_Backspace is deleteKey, and Key_Delete is
    // forwardDelete.
    EXPECT_EQ(KeyRouter::keyOf(Qt::Key_Backspace), KeyRouter::Key::deleteKey);
    EXPECT_EQ(KeyRouter::keyOf(Qt::Key_Delete), KeyRouter::Key::forwardDelete);
    // The keypad's Enter has a Qt code of its own and is not taken for Return.
    EXPECT_FALSE(KeyRouter::keyOf(Qt::Key_Enter));
    // Ctrl+= still zooms in the table above, so an empty result here doesn't mean that route()
    // ignores the key.
    EXPECT_FALSE(KeyRouter::keyOf(Qt::Key_Equal));
    EXPECT_FALSE(KeyRouter::keyOf(0));
}

}  // namespace
}  // namespace kiv
