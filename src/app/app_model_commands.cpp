/*
 * Finds the clip that commands act on, tells whether it has audio or chords to export, and carries
 * out the settings, search and list commands. The selection falls back to the first clip when no
 * id is set or the id is no longer in the library, so it is empty only when the library is.
 */
#include "app/app_model.h"

#include "audio/clip_player.h"
#include "library/library_folders.h"
#include "library/export/midi_export.h"

#include <QFileInfo>

namespace kiv {

// The pointer leads into recordings_ and is good only until that list changes, so an edit has to
// copy the clip first.
const Recording* AppModel::selectedRecordingPointer() const {
    if (recordings_.empty()) return nullptr;
    if (selectedID_) {
        const int index = indexOf(*selectedID_);
        if (index >= 0) return &recordings_[index];
    }
    return &recordings_.front();
}

std::optional<Recording> AppModel::selectedRecording() const {
    const Recording* clip = selectedRecordingPointer();
    return clip ? std::optional(*clip) : std::nullopt;
}

bool AppModel::hasAudio(const Recording& clip) const {
    const auto master = fileInFolder(recordingsFolder(), clip.masterFile);
    return master && QFileInfo::exists(*master);
}

void AppModel::openSettings() {
    popups_->closePopup();
    setSettingsOpen(true);
}

bool AppModel::canExportChords() const {
    const Recording* clip = selectedRecordingPointer();
    return !take_->isRecording() && clip && !MIDIExport::pieces(*clip).empty();
}

void AppModel::find() {
    if (take_->isRecording() || recordings_.empty()) return;
    // A list that was not on screen takes the focus in a later turn, once it is shown.
    const auto focusLater = [this] {
        QMetaObject::invokeMethod(this, [this] { requestSearchFocus(); }, Qt::QueuedConnection);
    };
    // An auto-hidden list is only peeked at, which leaves listHidden_ as it was.
    if (listAutoHidden_) {
        setListPeeking(true);
        focusLater();
    } else if (listHidden_) {
        setListHidden(false);
        focusLater();
    } else {
        requestSearchFocus();
    }
}

void AppModel::toggleList() {
    if (listAutoHidden_) setListPeeking(!listPeeking_);
    else setListHidden(!listHidden_);
}

}  // namespace kiv
