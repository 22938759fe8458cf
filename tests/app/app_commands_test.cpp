/*
 * Checks the app's menu and keyboard rules as plain functions of a State. groups() turns a state
 * into menus of items with titles, keys and flags, route() says who receives a command, and
 * commandForKey() goes from a key press back to a command through those same groups. The tests
 * start from one fully enabled state, change a few fields on a copy, and compare the results with
 * tables of cases. The tables state only the effect of the changed fields, so editing the shared
 * starting state moves the expectations of many cases at once.
 */
#include "app/app_commands.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <set>

namespace kiv {
namespace {

using AppCommands::Command;
using AppCommands::Route;
using AppCommands::State;

// Returns a copy because callers pass the temporary list that groups() returns, and a pointer into
// it would dangle after the call. A command that is in no group gives an empty optional, which the
// updater test relies on.
std::optional<AppCommands::Item> find(const std::vector<AppCommands::Group>& groups, Command command) {
    for (const auto& group : groups) {
        for (const auto& item : group.items) {
            if (item.command == command) return item;
        }
    }
    return std::nullopt;
}

// A selected, trimmed clip with a full take and chords, nothing running: everything enabled.
const State everything{.clipSelected = true,
                       .updaterPresent = true,
                       .undoActionName = "Crop",
                       .redoActionName = "Rename",
                       .canExportChords = true,
                       .trimIn = 0.1,
                       .trimOut = 0.9,
                       .hasFullTake = true,
                       .hasRecordings = true};

// Takes the state by value, so the change lands on a copy and the shared constants stay as they
// are. Results can be built on further: typingSelected below adds a text selection to typing,
// which itself adds focus to the full state.
State with(State state, auto change) {
    change(state);
    return state;
}

// Flattens the groups into lines, so one comparison covers order, titles, keys and dividers. A
// heading is written per group, not per menu, which is why Edit appears twice in the expected
// list: undo and redo form one group, the clipboard and clip commands another.
TEST(AppCommands, GroupsInMenuOrderWithTheirKeys) {
    QStringList lines;
    for (const auto& group : AppCommands::groups(everything)) {
        lines << "[" + group.menu + "]";
        for (const auto& item : group.items) {
            if (item.command == Command::divider) {
                lines << "-";
                continue;
            }
            // Portable text does not vary with platform or language as native text would. An item
            // with a key reads "Record | Ctrl+R"; one without a key, such as Crop, is its title
            // alone.
            const QString key = item.key.toString(QKeySequence::PortableText);
            lines << (key.isEmpty() ? item.title : item.title + " | " + key);
        }
    }
    const QStringList expected = {
        "[KIV Audio Recorder]", "Settings… | Ctrl+,",
        "[KIV Audio Recorder]", "Check for Updates…", "-",
        "[File]", "Record | Ctrl+R", "-", "Show in Finder", "Export Audio…", "Export Chords as MIDI…",
        "Export Audio and MIDI…",
        "[Edit]", "Undo Crop | Ctrl+Z", "Redo Rename | Ctrl+Shift+Z",
        "[Edit]", "Cut | Ctrl+X", "Copy | Ctrl+C", "Paste | Ctrl+V", "Select All | Ctrl+A", "-", "Delete | Backspace",
        "Rename | Return", "Crop", "Save as New Clip | Ctrl+D", "Restore Full Take", "-", "Find | Ctrl+F",
        "[Controls]", "Play", "Loop | Ctrl+L",
        "[View]", "Hide List | Ctrl+\\", "-", "Zoom In | Ctrl++", "Zoom Out | Ctrl+-", "Zoom to Fit | Ctrl+0",
        "[Help]",
    };
    EXPECT_EQ(lines, expected);
    // Quit is not in the list above because it comes from its own function, so its key needs a
    // separate check.
    EXPECT_EQ(AppCommands::quitItem().key.toString(QKeySequence::PortableText), "Ctrl+Q");
}

TEST(AppCommands, EnabledStates) {
    // The first run, a running take, a missing selection and an empty library each disable this
    // whole set; the cases below add whatever else each of them disables.
    const std::set<Command> clipCommands = {Command::showInFinder, Command::exportAudio, Command::deleteClip,
                                            Command::rename,       Command::crop,        Command::saveAsNewClip,
                                            Command::restoreFullTake, Command::play,   Command::loop,
                                            Command::zoomIn,       Command::zoomOut,     Command::zoomToFit};
    // Works on its own copy of the set, so one case's additions do not leak into the next.
    auto plus = [](std::set<Command> set, std::initializer_list<Command> more) {
        set.insert(more);
        return set;
    };
    // Both sets are exact: an item or menu not named in them must be enabled, so a command
    // disabled by mistake fails just like one left enabled by mistake.
    struct Case {
        const char* story;
        State state;
        std::set<Command> disabled;
        std::set<QString> disabledMenus;
    };
    // The trim cases bracket a tolerance. Handles at 0.0004 and 0.9996 each stand 0.0004 from
    // their end and count as the whole clip, so there is nothing to crop. One handle 0.0006 from
    // its end, at 0.0006 or at 0.9994, is enough to enable Crop and Save as New Clip. Find stays
    // enabled without a selection, as the library still has recordings, but not in an empty
    // library. Undo and Redo are expected to stay enabled even there.
    const Case cases[] = {
        {"nothing in the way", everything, {}, {}},
        {"first run",
         with(everything, [](State& s) { s.firstRunActive = true; }),
         plus(clipCommands, {Command::settings, Command::record, Command::exportChords, Command::exportAudioAndMidi,
                             Command::undo, Command::redo, Command::find, Command::toggleList}),
         {"File", "Controls"}},
        {"take running",
         with(everything, [](State& s) { s.takeRunning = true, s.canExportChords = false; }),
         plus(clipCommands, {Command::exportChords, Command::exportAudioAndMidi, Command::find}),
         {}},
        {"no clip",
         with(everything, [](State& s) { s.clipSelected = false, s.canExportChords = false; }),
         plus(clipCommands, {Command::exportChords, Command::exportAudioAndMidi}),
         {}},
        {"text focus disables only the zoom",
         with(everything, [](State& s) { s.textFocus = true; }),
         {Command::zoomIn, Command::zoomOut, Command::zoomToFit},
         {}},
        {"handles 0.0004 to 0.9996 span the whole clip",
         with(everything, [](State& s) { s.trimIn = 0.0004, s.trimOut = 0.9996; }),
         {Command::crop, Command::saveAsNewClip},
         {}},
        {"handles 0.0006 to 0.9996 do not",
         with(everything, [](State& s) { s.trimIn = 0.0006, s.trimOut = 0.9996; }),
         {},
         {}},
        {"handles 0 to 0.9994 do not",
         with(everything, [](State& s) { s.trimIn = 0, s.trimOut = 0.9994; }),
         {},
         {}},
        {"no full take", with(everything, [](State& s) { s.hasFullTake = false; }), {Command::restoreFullTake}, {}},
        {"no chords",
         with(everything, [](State& s) { s.canExportChords = false; }),
         {Command::exportChords, Command::exportAudioAndMidi},
         {}},
        {"empty library",
         with(State{}, [](State& s) { s.updaterPresent = true; }),
         plus(clipCommands, {Command::exportChords, Command::exportAudioAndMidi, Command::find}),
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.story);
        for (const auto& group : AppCommands::groups(c.state)) {
            EXPECT_EQ(group.enabled, !c.disabledMenus.contains(group.menu)) << group.menu.toStdString();
            for (const auto& item : group.items) {
                if (item.command == Command::divider) continue;
                EXPECT_EQ(item.enabled, !c.disabled.contains(item.command)) << item.title.toStdString();
            }
        }
    }
}

TEST(AppCommands, Titles) {
    struct Case {
        const char* story;
        State state;
        Command command;
        QString title;
    };
    // The starting state names Crop and Rename as the newest changes. A running take or text focus
    // must give the plain title although the name is still set; under text focus, route() sends
    // Undo to the field, so naming a clip change would mislead.
    const Case cases[] = {
        {"Record without a take", everything, Command::record, "Record"},
        {"Stop & Keep during a take", with(everything, [](State& s) { s.takeRunning = true; }), Command::record,
         "Stop & Keep"},
        {"Undo names the newest change", everything, Command::undo, "Undo Crop"},
        {"Redo names the newest change", everything, Command::redo, "Redo Rename"},
        {"plain Undo with an empty stack", with(everything, [](State& s) { s.undoActionName.reset(); }),
         Command::undo, "Undo"},
        {"plain Undo during a take", with(everything, [](State& s) { s.takeRunning = true; }), Command::undo,
         "Undo"},
        {"plain Redo under text focus", with(everything, [](State& s) { s.textFocus = true; }), Command::redo,
         "Redo"},
        {"Pause while playing", with(everything, [](State& s) { s.playing = true; }), Command::play, "Pause"},
        {"Show List when hidden", with(everything, [](State& s) { s.listHidden = true; }), Command::toggleList,
         "Show List"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.story);
        const auto item = find(AppCommands::groups(c.state), c.command);
        // Stops here when the command is missing, since the next line reads through the optional.
        ASSERT_TRUE(item);
        EXPECT_EQ(item->title, c.title);
    }
}

// The check mark needs both a looped state and a selected clip: with looped true and no selection,
// the item is still listed but unchecked.
TEST(AppCommands, LoopShowsTheSelectedClip) {
    EXPECT_FALSE(find(AppCommands::groups(everything), Command::loop)->checked);
    EXPECT_TRUE(find(AppCommands::groups(with(everything, [](State& s) { s.looped = true; })), Command::loop)->checked);
    const State noClip = with(everything, [](State& s) { s.looped = true, s.clipSelected = false; });
    EXPECT_FALSE(find(AppCommands::groups(noClip), Command::loop)->checked);
}

// Without an updater the item is left out instead of being disabled, so its presence is what gets
// tested.
TEST(AppCommands, CheckForUpdatesOnlyWithAnUpdater) {
    EXPECT_TRUE(find(AppCommands::groups(everything), Command::checkForUpdates));
    const State noUpdater = with(everything, [](State& s) { s.updaterPresent = false; });
    EXPECT_FALSE(find(AppCommands::groups(noUpdater), Command::checkForUpdates));
}

TEST(AppCommands, Routes) {
    const State typing = with(everything, [](State& s) { s.textFocus = true; });
    const State typingSelected = with(typing, [](State& s) { s.textSelected = true; });
    const State otherWindow = with(everything, [](State& s) { s.mainWindowKey = false; });
    const State popup = with(everything, [](State& s) { s.popupOpen = true; });
    const State firstRun = with(everything, [](State& s) { s.firstRunActive = true; });
    struct Case {
        const char* story;
        Command command;
        State state;
        Route route;
    };
    // Undo, Redo, Delete and Rename share their keys with text editing, so they belong to the
    // field once it has focus. Copy also needs selected text: a mere caret in a field still copies
    // the clip. Cut, Paste and Select All go to the field even when the state has no text focus.
    // Loop and Save as New Clip are dropped while typing, whereas Record and Find still reach the
    // model.
    const Case cases[] = {
        {"undo acts on clips", Command::undo, everything, Route::model},
        {"undo while typing undoes the typing", Command::undo, typing, Route::textField},
        {"redo while typing", Command::redo, typing, Route::textField},
        {"copy without a text field copies the clip", Command::copy, everything, Route::model},
        {"copy in a field without a selection copies the clip", Command::copy, typing, Route::model},
        {"copy with selected text copies the text", Command::copy, typingSelected, Route::textField},
        {"copy in the first run never copies a clip", Command::copy, firstRun, Route::nothing},
        {"copy in the first run still reaches a field",
         Command::copy, with(firstRun, [](State& s) { s.textFocus = s.textSelected = true; }), Route::textField},
        {"cut goes to the field", Command::cut, everything, Route::textField},
        {"paste goes to the field", Command::paste, everything, Route::textField},
        {"select all goes to the field", Command::selectAll, everything, Route::textField},
        {"delete deletes the clip", Command::deleteClip, everything, Route::model},
        {"delete while renaming deletes a character", Command::deleteClip, typing, Route::textField},
        {"delete from another window does nothing", Command::deleteClip, otherWindow, Route::nothing},
        {"delete under a popup does nothing", Command::deleteClip, popup, Route::nothing},
        {"rename begins a rename", Command::rename, everything, Route::model},
        {"return while renaming ends the rename", Command::rename, typing, Route::textField},
        {"rename from another window does nothing", Command::rename, otherWindow, Route::nothing},
        {"rename under a popup does nothing", Command::rename, popup, Route::nothing},
        {"rename during a take does nothing", Command::rename, with(everything, [](State& s) { s.takeRunning = true; }),
         Route::nothing},
        {"save as new clip", Command::saveAsNewClip, everything, Route::model},
        {"save as new clip while typing does nothing", Command::saveAsNewClip, typing, Route::nothing},
        {"loop", Command::loop, everything, Route::model},
        {"loop while typing changes nothing", Command::loop, typing, Route::nothing},
        {"record", Command::record, typing, Route::model},
        {"find", Command::find, typing, Route::model},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.story);
        EXPECT_EQ(AppCommands::route(c.command, c.state), c.route);
    }
}

TEST(AppCommands, KeysFindTheirEnabledCommand) {
    // The cases refer to these two lists instead of copying them, so both must outlive the table.
    const auto enabled = AppCommands::groups(everything);
    const auto noClip = AppCommands::groups(with(everything, [](State& s) { s.clipSelected = false; }));
    constexpr auto ctrl = Qt::ControlModifier;
    constexpr auto shift = Qt::ShiftModifier;
    struct Case {
        const char* story;
        const std::vector<AppCommands::Group>& groups;
        int key;
        Qt::KeyboardModifiers modifiers;
        std::optional<Command> command;
    };
    // Modifiers must match exactly for a letter: Ctrl+Shift+R finds nothing although Ctrl+R
    // records. Plus is looser, because many layouts need Shift to type it and the keypad adds a
    // modifier of its own. Ctrl+Q is answered although Quit is in neither list, while Ctrl+L finds
    // nothing once the missing clip has disabled Loop.
    const Case cases[] = {
        {"Ctrl+R records", enabled, Qt::Key_R, ctrl, Command::record},
        {"Ctrl+Z undoes", enabled, Qt::Key_Z, ctrl, Command::undo},
        {"Ctrl+Shift+Z redoes", enabled, Qt::Key_Z, ctrl | shift, Command::redo},
        {"Ctrl+Shift+R is nothing", enabled, Qt::Key_R, ctrl | shift, std::nullopt},
        {"Ctrl+Alt+R is nothing", enabled, Qt::Key_R, ctrl | Qt::AltModifier, std::nullopt},
        {"R alone is nothing", enabled, Qt::Key_R, Qt::NoModifier, std::nullopt},
        {"Ctrl++ typed with Shift zooms in", enabled, Qt::Key_Plus, ctrl | shift, Command::zoomIn},
        {"Ctrl++ on the keypad zooms in", enabled, Qt::Key_Plus, ctrl | Qt::KeypadModifier, Command::zoomIn},
        {"Ctrl+- zooms out", enabled, Qt::Key_Minus, ctrl, Command::zoomOut},
        {"Ctrl+\\ toggles the list", enabled, Qt::Key_Backslash, ctrl, Command::toggleList},
        {"Backspace deletes", enabled, Qt::Key_Backspace, Qt::NoModifier, Command::deleteClip},
        {"Return renames", enabled, Qt::Key_Return, Qt::NoModifier, Command::rename},
        {"Ctrl+Q quits", enabled, Qt::Key_Q, ctrl, Command::quit},
        {"a disabled item's key is nothing", noClip, Qt::Key_L, ctrl, std::nullopt},
        {"Ctrl+Q quits whatever the state", noClip, Qt::Key_Q, ctrl, Command::quit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.story);
        EXPECT_EQ(AppCommands::commandForKey(c.groups, c.key, c.modifiers), c.command);
    }
}

}  // namespace
}  // namespace kiv
