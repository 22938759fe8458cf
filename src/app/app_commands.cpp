/*
 * Builds the menu groups from a State snapshot, finds the command whose shortcut was pressed, and
 * decides who handles a chosen command. The builders keep nothing between calls, so equal states
 * give equal groups. Key lookup passes over disabled items, while routing looks at focus, popups
 * and the active window, so an item's enabled flag and its route are separate decisions that must
 * agree when either is changed.
 */
#include "app/app_commands.h"

namespace kiv::AppCommands {

namespace {

const QString applicationMenu = QStringLiteral("KIV Audio Recorder");

// The braces fill Item's fields in declaration order, so reordering that struct would silently mix
// up its three trailing flags.
Item item(Command command, const QString& title, const QKeySequence& key, bool enabled) {
    return {command, title, key, enabled, false, false};
}

// A default Item is a divider with an empty title and key, yet its enabled flag is true, so key
// lookup has to exclude it by command.
Item divider() { return {}; }

QKeySequence ctrl(Qt::Key key) { return QKeySequence(Qt::ControlModifier | key); }

// "Undo Crop" while the model drives undo and has something to undo, else plain "Undo".
QString undoTitle(const QString& verb, const std::optional<QString>& action, const State& s) {
    // With the action "Crop" this gives "Undo Crop"; while a field is edited or a take runs it
    // gives plain "Undo", because the model's action is not what the key would undo.
    const bool modelDrives = !s.textFocus && !s.takeRunning;
    return modelDrives && action ? verb + " " + *action : verb;
}

// The tolerance absorbs tiny offsets in the fractions: handles at 0.0004 and 0.9996 still count as
// the whole clip, while 0.001 and 1 count as trimmed.
bool handlesSpanWholeClip(const State& s) { return s.trimIn <= 0.0005 && s.trimOut >= 0.9995; }

Group settingsGroup(const State& s) {
    return {applicationMenu, {item(Command::settings, "Settings…", ctrl(Qt::Key_Comma), !s.firstRunActive)}, true};
}

Group updatesGroup(const State& s) {
    Group group{applicationMenu, {}, true};
    // Without an updater the group still holds its divider.
    if (s.updaterPresent) group.items.push_back(item(Command::checkForUpdates, "Check for Updates…", {}, true));
    group.items.push_back(divider());
    return group;
}

Group fileGroup(const State& s) {
    const bool on = !s.firstRunActive;
    const bool clipIdle = on && s.clipSelected && !s.takeRunning;
    // Record stays enabled during a take because the same command then stops it.
    return {"File",
            {item(Command::record, s.takeRunning ? "Stop & Keep" : "Record", ctrl(Qt::Key_R), on),
             divider(),
             item(Command::showInFinder, "Show in Finder", {}, clipIdle),
             item(Command::exportAudio, "Export Audio…", {}, clipIdle),
             item(Command::exportChords, "Export Chords as MIDI…", {}, on && s.canExportChords),
             item(Command::exportAudioAndMidi, "Export Audio and MIDI…", {}, on && s.canExportChords)},
            on};
}

// Neither item is disabled for want of an action name, so the shortcut is still found when only
// the edited field has something to undo.
Group undoGroup(const State& s) {
    return {"Edit",
            {item(Command::undo, undoTitle("Undo", s.undoActionName, s), ctrl(Qt::Key_Z), !s.firstRunActive),
             item(Command::redo, undoTitle("Redo", s.redoActionName, s),
                  QKeySequence(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_Z), !s.firstRunActive)},
            true};
}

Group editGroup(const State& s) {
    const bool on = !s.firstRunActive;
    const bool clipIdle = on && s.clipSelected && !s.takeRunning;
    const bool trimmed = clipIdle && !handlesSpanWholeClip(s);
    // The four clipboard and selection items ignore the state altogether, so they also work in a
    // field during the first run.
    return {"Edit",
            {item(Command::cut, "Cut", ctrl(Qt::Key_X), true),
             item(Command::copy, "Copy", ctrl(Qt::Key_C), true),
             item(Command::paste, "Paste", ctrl(Qt::Key_V), true),
             item(Command::selectAll, "Select All", ctrl(Qt::Key_A), true),
             divider(),
             item(Command::deleteClip, "Delete", QKeySequence(Qt::Key_Backspace), clipIdle),
             item(Command::rename, "Rename", QKeySequence(Qt::Key_Return), clipIdle),
             item(Command::crop, "Crop", {}, trimmed),
             item(Command::saveAsNewClip, "Save as New Clip", ctrl(Qt::Key_D), trimmed),
             item(Command::restoreFullTake, "Restore Full Take", {}, clipIdle && s.hasFullTake),
             divider(),
             item(Command::find, "Find", ctrl(Qt::Key_F), on && !s.takeRunning && s.hasRecordings)},
            true};
}

Group controlsGroup(const State& s) {
    const bool on = !s.firstRunActive;
    const bool clipIdle = on && s.clipSelected && !s.takeRunning;
    Item loop = item(Command::loop, "Loop", ctrl(Qt::Key_L), clipIdle);
    loop.checkable = true;
    // Without a selected clip the mark is cleared, whatever the looped flag says.
    loop.checked = s.clipSelected && s.looped;
    return {"Controls", {item(Command::play, s.playing ? "Pause" : "Play", {}, clipIdle), loop}, on};
}

Group viewGroup(const State& s) {
    const bool on = !s.firstRunActive;
    // Editing text disables zooming, so key lookup finds no zoom command while a field has the
    // focus.
    const bool zoomable = on && s.clipSelected && !s.takeRunning && !s.textFocus;
    return {"View",
            {item(Command::toggleList, s.listHidden ? "Show List" : "Hide List", ctrl(Qt::Key_Backslash), on),
             divider(),
             item(Command::zoomIn, "Zoom In", ctrl(Qt::Key_Plus), zoomable),
             item(Command::zoomOut, "Zoom Out", ctrl(Qt::Key_Minus), zoomable),
             item(Command::zoomToFit, "Zoom to Fit", ctrl(Qt::Key_0), zoomable)},
            true};
}

}  // namespace

// Neighbouring groups may name the same menu, as the first two do. Order also matters for keys:
// the first enabled match wins.
std::vector<Group> groups(const State& state) {
    return {settingsGroup(state), updatesGroup(state), fileGroup(state),     undoGroup(state),
            editGroup(state),     controlsGroup(state), viewGroup(state),    Group{"Help", {}, true}};
}

Item quitItem() { return item(Command::quit, "Quit KIV Audio Recorder", ctrl(Qt::Key_Q), true); }

std::optional<Command> commandForKey(const std::vector<Group>& groups, int key, Qt::KeyboardModifiers modifiers) {
    constexpr Qt::KeyboardModifiers known = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier;
    // Other flags, such as Qt's keypad modifier, are dropped, so Ctrl+0 on the keypad matches Zoom
    // to Fit as well.
    const Qt::KeyboardModifiers held = modifiers & known;
    auto matching = [&](Qt::KeyboardModifiers mods) -> std::optional<Command> {
        const QKeySequence pressed(QKeyCombination(mods, Qt::Key(key)));
        // Quit stands in no group and is tested first, so no state can disable its key.
        const Item quit = quitItem();
        if (quit.key == pressed) return quit.command;
        for (const auto& group : groups) {
            for (const auto& item : group.items) {
                if (item.enabled && item.command != Command::divider && item.key == pressed) return item.command;
            }
        }
        return std::nullopt;
    };
    // The exact combination goes first, so that Ctrl+Shift+Z finds Redo before any thought of
    // dropping Shift.
    if (const auto command = matching(held)) return command;
    // Letters and the keys from Escape upwards, such as Return and Backspace, are not symbols:
    // Ctrl+Shift+C must not become Copy, nor Shift+Backspace Delete. Ctrl+Shift with Key_Plus
    // finds nothing at first, then matches Zoom In once Shift is removed.
    const bool symbol = key < Qt::Key_A || (key > Qt::Key_Z && key < Qt::Key_Escape);
    if (held.testFlag(Qt::ShiftModifier) && symbol) return matching(held & ~Qt::ShiftModifier);
    return std::nullopt;
}

Route route(Command command, const State& s) {
    // The switch has no default, so a compiler that checks enum coverage can point out a command
    // added without a route.
    switch (command) {
        case Command::cut:
        case Command::paste:
        case Command::selectAll: return Route::textField;
        case Command::undo:
        case Command::redo: return s.textFocus ? Route::textField : Route::model;
        case Command::copy:
            // A focused field without selected characters has nothing to copy, so the command
            // falls through to the model, except during the first run.
            if (s.textFocus && s.textSelected) return Route::textField;
            return s.firstRunActive ? Route::nothing : Route::model;
        case Command::deleteClip:
            // The field comes first, so Backspace edits text even with a popup open; otherwise a
            // popup or another active window blocks the deletion.
            if (s.textFocus) return Route::textField;
            return s.mainWindowKey && !s.popupOpen ? Route::model : Route::nothing;
        case Command::rename:
            if (s.textFocus) return Route::textField;
            return s.mainWindowKey && !s.popupOpen && s.clipSelected && !s.takeRunning ? Route::model
                                                                                       : Route::nothing;
        // Dropped while text is edited, so Ctrl+D or Ctrl+L typed in a field does not act on the
        // clip behind it.
        case Command::saveAsNewClip:
        case Command::loop: return s.textFocus ? Route::nothing : Route::model;
        case Command::divider:
        case Command::settings:
        case Command::checkForUpdates:
        case Command::record:
        case Command::showInFinder:
        case Command::exportAudio:
        case Command::exportChords:
        case Command::exportAudioAndMidi:
        case Command::crop:
        case Command::restoreFullTake:
        case Command::find:
        case Command::play:
        case Command::toggleList:
        case Command::zoomIn:
        case Command::zoomOut:
        case Command::zoomToFit:
        case Command::quit: return Route::model;
    }
    // Reached only by a value outside the enumerators.
    return Route::model;
}

}  // namespace kiv::AppCommands
