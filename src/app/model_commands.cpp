/*
 * Translates between the model and the plain values that the key router and the menus work with.
 * Two functions copy model state into a snapshot, so the deciding code need not touch the model;
 * the other two take the decision that comes back and turn it into a call on the model or one of
 * its parts, such as the take, the playback or the edits. Nothing is kept between calls, so a
 * snapshot holds only for the moment it was taken, and conditions that matter are tested again
 * when acting.
 */
#include "app/model_commands.h"

#include "app/app_model.h"
#include "app/first_run_model.h"

namespace kiv::ModelCommands {

// Fills only what is read from the model: capturingShortcut and textFieldFocused keep their
// default false, so a caller that needs them has to set them on the returned state.
KeyRouter::State routerState(const AppModel& model) {
    KeyRouter::State state;
    state.settingsOpen = model.settingsOpen();
    state.searchFocused = model.isSearchFocused();
    state.recording = model.take().isRecording();
    state.clipSelected = model.selectedRecordingPointer() != nullptr;
    state.popupOpen = model.popups().popup().has_value();
    state.chordFocused = model.keyboardFocusedChord().has_value();
    return state;
}

void perform(AppModel& model, KeyRouter::Action action) {
    using Action = KeyRouter::Action;
    // There is no default case, so a compiler that checks enum switches can point out an action
    // that was added to the router but not handled here.
    switch (action) {
        // Both leave the model alone; they differ only in Decision::handled, which is false for
        // pass and so lets the key travel on.
        case Action::pass:
        case Action::swallow: return;
        case Action::closeSettings: model.setSettingsOpen(false); return;
        case Action::zoomIn: model.edits().zoom(2); return;
        case Action::closePopup: model.popups().closePopup(); return;
        case Action::clearSearch: model.setQuery(QString()); return;
        case Action::selectFirstClip: model.selectFirstClip(); return;
        case Action::beginRename:
            if (model.selectedID()) model.beginRename(*model.selectedID());
            return;
        case Action::selectNext: model.moveSelection(1); return;
        case Action::selectPrevious: model.moveSelection(-1); return;
        case Action::toggleExportPopup: model.popups().togglePopup(AppModel::Popup::Export); return;
        case Action::activateHighlighted: model.popups().activateHighlighted(); return;
        case Action::highlightNext: model.popups().moveHighlight(1); return;
        case Action::highlightPrevious: model.popups().moveHighlight(-1); return;
        case Action::playChord:
            // The chord is asked for again rather than passed in, so focus lost since the decision
            // means that nothing plays.
            if (const auto chord = model.keyboardFocusedChord()) model.playback().playChord(*chord);
            return;
        case Action::space: model.playback().handleSpaceKey(); return;
        case Action::deleteSelected: model.edits().deleteSelected(); return;
        case Action::togglePause: model.take().togglePause(); return;
    }
}

AppCommands::State commandState(const AppModel& model, const FirstRunModel& firstRun) {
    AppCommands::State state;
    const Recording* clip = model.selectedRecordingPointer();
    state.firstRunActive = firstRun.isActive();
    state.takeRunning = model.take().isRecording();
    state.clipSelected = clip != nullptr;
    state.popupOpen = model.popups().popup().has_value();
    state.playing = model.playback().isPlaying();
    // The null test has to come first because the id is read through the pointer; without a
    // selection the result is false.
    state.looped = clip && model.loopedClips().contains(clip->id);
    state.listHidden = model.listHidden() || model.listAutoHidden();
    state.undoActionName = model.history()->undoActionName();
    state.redoActionName = model.history()->redoActionName();
    state.canExportChords = model.canExportChords();
    // Without a clip the trim is 0 to 1, the whole range. The values are fractions of the clip's
    // length: 0.25 and 0.75 on an 8 s clip keep seconds 2 to 6.
    state.trimIn = clip ? clip->inF : 0;
    state.trimOut = clip ? clip->outF : 1;
    state.hasFullTake = clip && clip->hasFullTake();
    state.hasRecordings = !model.recordings().isEmpty();
    return state;
}

void run(AppModel& model, AppCommands::Command command) {
    using Command = AppCommands::Command;
    switch (command) {
        case Command::settings: model.openSettings(); return;
        // Starts or ends a take according to the state at this moment, not to takeRunning in an
        // earlier snapshot.
        case Command::record:
            if (model.take().isRecording())
                model.take().stopAndKeep();
            else
                model.take().startRecording(false, UsageHow::window);
            return;
        case Command::undo: model.history()->undo(); return;
        case Command::redo: model.history()->redo(); return;
        case Command::rename:
            if (model.selectedID()) model.beginRename(*model.selectedID());
            return;
        case Command::find: model.find(); return;
        case Command::loop: model.playback().toggleLoop(); return;
        case Command::toggleList: model.toggleList(); return;
        case Command::zoomIn: model.edits().zoom(2); return;
        case Command::zoomOut: model.edits().zoom(0.5); return;
        case Command::zoomToFit: model.edits().setZoomWindow(std::nullopt); return;
        case Command::deleteClip: model.edits().deleteSelected(); return;
        case Command::crop: model.edits().crop(); return;
        case Command::saveAsNewClip: model.edits().saveAsNewClip(); return;
        case Command::restoreFullTake: model.edits().restoreFullTake(); return;
        case Command::play: model.playback().togglePlay(); return;
        case Command::copy: model.clipExport().copyClip(); return;
        case Command::showInFinder: model.clipExport().showInFinder(); return;
        case Command::exportAudio: model.clipExport().exportAudio(); return;
        case Command::exportChords: model.clipExport().exportChordsMIDI(); return;
        case Command::exportAudioAndMidi: model.clipExport().exportAudioAndMIDI(); return;
        // A text field's own editing, or the application's (quitting, the update check).
        case Command::divider:
        case Command::cut:
        case Command::paste:
        case Command::selectAll:
        case Command::checkForUpdates:
        case Command::quit: return;
    }
}

}  // namespace kiv::ModelCommands
