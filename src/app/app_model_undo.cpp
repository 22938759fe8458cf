/*
 * Replays one recorded edit on the library, backwards or forwards. Undoing a delete and redoing an
 * add both put a clip back, while the opposite directions take it out, so two shared steps cover
 * these cases; an update swaps in the version from before or after. The toast, rename, popup and
 * playback are ended before the library changes.
 */
#include "app/app_model.h"

#include "library/export/export_cache.h"

namespace kiv {

void AppModel::applyChange(const Change& change, UndoDirection direction) {
    toasts_->dismissUndoToast();
    setEditing(Editing::none());
    popups_->closePopup();
    playback_->stop();

    const auto putBack = [this](const Recording& clip, int index) {
        if (store_) clip.moveFilesToDeleted(false);
        // The list may have become shorter since the edit, so an index of 7 in a list of 3 inserts
        // at the end.
        recordings_.insert(std::clamp<qsizetype>(index, 0, recordings_.size()), clip);
        notifyRecordingsChanged();
        scheduleLibrarySave();
    };
    const auto takeOut = [this](const Recording& clip) {
        recordings_.removeIf([&](const Recording& each) { return each.id == clip.id; });
        notifyRecordingsChanged();
        scheduleLibrarySave();
        if (store_) clip.moveFilesToDeleted(true);
        peaksCache.erase(clip.id);
        clipExport_->exports().invalidate(clip.id);
    };
    const bool undoing = direction == UndoDirection::undo;

    if (const auto* update = std::get_if<Change::Update>(&change.value)) {
        const Recording& version = undoing ? update->before : update->after;
        commitRecording(version);
        // Exports held for this clip came from the version being replaced.
        clipExport_->exports().invalidate(version.id);
        setSelectedID(version.id);
    } else if (const auto* deleted = std::get_if<Change::Delete>(&change.value)) {
        if (undoing) {
            putBack(deleted->recording, deleted->index);
            setSelectedID(deleted->recording.id);
        } else {
            takeOut(deleted->recording);
            // After the removal this index holds the clip that followed. If the last of three was
            // removed, the new last one is selected, and an empty library selects nothing.
            const qsizetype index = std::max(deleted->index, 0);
            if (index < recordings_.size()) setSelectedID(recordings_[index].id);
            else if (!recordings_.empty()) setSelectedID(recordings_.back().id);
            else setSelectedID(std::nullopt);
        }
    } else if (const auto* added = std::get_if<Change::Add>(&change.value)) {
        if (undoing) takeOut(added->recording);
        else putBack(added->recording, added->index);
        // Both directions select the clip the new one was made from.
        setSelectedID(added->take);
    }

    setScrollTarget(selectedID_);
    queueStaleAnalysis();
}

void AppModel::showUndoToast(const QString& title, const QString& detail, const QString& announcementText) {
    toasts_->showUndoToast(title, detail);
    Q_EMIT announcement(announcementText);
}

}  // namespace kiv
