/*
 * Moves the selection through the filtered list and runs the inline title edit. Changing the
 * selection commits an open edit first, and a commit updates the clip and pushes its states before
 * and after to history_. Selecting and starting a rename are refused during a recording, while a
 * commit is not.
 */
#include "app/app_model.h"

namespace kiv {

QSet<QString> AppModel::titleWords(const QString& title) { return ClipSearch::titleWords(title); }

QList<Recording> AppModel::filteredRecordings() const { return search_.copies(recordings_, query_); }

FilteredClips AppModel::filteredClips() const { return search_.filter(recordings_, query_); }

void AppModel::select(const QUuid& id) {
    if (take_->isRecording()) return;
    // Has to come before selectedID_ changes: an edit of kind title finds its clip through the
    // selection, so a later commit would rename the wrong one.
    if (!editing_.isNone()) commitRename();
    if (selectedID_ == id) return;
    setSelectedID(id);
    edits_->setZoomWindow(std::nullopt);
    edits_->setTrimDrag(std::nullopt);
    setKeyboardFocusedChord(std::nullopt);
    playback_->stop();
    popups_->closePopup();
}

// Without a selection, or with one that the filter hides, this goes to the first row whatever `by`
// is. Otherwise the row is clamped: in a list of 5, row 3 moved by 4 ends at row 4.
void AppModel::moveSelection(int by) {
    const FilteredClips list = filteredClips();
    if (take_->isRecording() || list.empty()) return;
    qsizetype target = 0;
    if (const qsizetype selected = selectedID_ ? list.rowOf(*selectedID_) : -1; selected >= 0)
        target = std::clamp<qsizetype>(selected + by, 0, list.size() - 1);
    const QUuid id = list[target].id;
    select(id);
    setScrollTarget(id);
}

void AppModel::selectFirstClip() {
    const FilteredClips list = filteredClips();
    if (list.empty()) return;
    const QUuid id = list[0].id;
    select(id);
    setScrollTarget(id);
}

void AppModel::beginRename(const QUuid& id) {
    if (take_->isRecording() || indexOf(id) < 0) return;
    if (!editing_.isNone()) commitRename();
    if (selectedID_ != id) {
        setSelectedID(id);
        playback_->stop();
    }
    popups_->closePopup();
    // Looked up again because the calls above may have changed the list.
    const int index = indexOf(id);
    if (index < 0) return;
    setDraftTitle(recordings_[index].title);
    setEditing(Editing::ofRow(id));
    setScrollTarget(id);
}

void AppModel::commitRename() {
    std::optional<QUuid> id;
    switch (editing_.kind) {
    case Editing::Kind::none: return;
    case Editing::Kind::row: id = editing_.row; break;
    case Editing::Kind::title:
        if (const Recording* clip = selectedRecordingPointer()) id = clip->id;
        break;
    }
    // Ends the edit before the title is applied, so a nested call returns at once. A blank title
    // is then dropped and the old one stays.
    setEditing(Editing::none());
    const QString title = draftTitle_.trimmed();
    const int index = id ? indexOf(*id) : -1;
    if (title.isEmpty() || index < 0) return;
    const Recording before = recordings_[index];
    if (before.title == title) return;
    renameRecording(before.id, title);
    pushUpdateIfChanged(before, QStringLiteral("Rename"));
}

void AppModel::renameRecording(const QUuid& id, const QString& title) {
    updateRecording(id, [&](Recording& clip) { clip.title = title; });
}

void AppModel::setTrimEdge(const QUuid& id, TrimRules::Handle handle, double fraction) {
    updateRecording(id, [&](Recording& clip) {
        (handle == TrimRules::Handle::start ? clip.inF : clip.outF) = fraction;
    });
}

// `before` must be a copy taken ahead of the change, as commitRename() does; a reference into the
// list would always compare equal.
void AppModel::pushUpdateIfChanged(const Recording& before, const QString& action) {
    const int index = indexOf(before.id);
    if (index < 0) return;
    const Recording& now = recordings_[index];
    if (now == before) return;
    history_->push(Change{Change::Update{before, now, action}});
}

}  // namespace kiv
