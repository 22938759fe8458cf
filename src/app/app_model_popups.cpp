#include "app/app_model.h"

#include "library/export/midi_export.h"

#include <QMetaObject>

namespace kiv {
namespace {

constexpr int shareCount = SharePopup::itemCount + 4;   // the share items, then the four formats
constexpr int exportCount = ExportPopup::itemCount + 4;  // the export items, then the four formats
constexpr ExportFormat formats[] = {ExportFormat::wav, ExportFormat::mp3, ExportFormat::aiff, ExportFormat::m4a};

int wrapped(int index, int count) { return ((index % count) + count) % count; }

// Operations that other parts of the model provide, reached by name so that a popup row runs whatever
// the model offers under it; false when the model has no such operation.
std::optional<AppModel::Popup> popupNamed(const QString& word) {
    if (word == u"source") return AppModel::Popup::source;
    if (word == u"share") return AppModel::Popup::share;
    if (word == u"export") return AppModel::Popup::exports;
    if (word == u"clip") return AppModel::Popup::clip;
    if (word == u"row") return AppModel::Popup::row;
    return std::nullopt;
}

}  // namespace

void AppModel::togglePopup(Popup popup) {
    if (isRecording()) return;
    if ((popup == Popup::share || popup == Popup::exports) && !selectedRecordingPointer()) return;
    if (popup_ == popup) {
        closePopup();
        return;
    }
    commitRename();
    setPopup(popup);
    setPopupHighlight(std::nullopt);
    highlightedSourceRow.reset();
    if (popup == Popup::source) refreshSourceApps();
}

void AppModel::togglePopup(const QString& popup) {
    if (const auto named = popupNamed(popup)) togglePopup(*named);
}

void AppModel::openClipMenu(QPointF point) {
    if (isRecording() || !selectedRecordingPointer()) return;
    commitRename();
    stopPlayback();
    setClipMenuPoint(point);
    setPopup(Popup::clip);
    setPopupHighlight(std::nullopt);
}

std::vector<ClipMenuItem> AppModel::clipMenuItems() const {
    const Recording* clip = selectedRecordingPointer();
    if (!clip) return {};
    std::vector<ClipMenuItem> items{{ClipMenuItem::Kind::loop, {}}};
    if (!spansWholeClip(*clip)) {
        items.push_back({ClipMenuItem::Kind::crop, keptRangeLabel(*clip)});
        items.push_back({ClipMenuItem::Kind::newClip, {}});
    }
    if (clip->hasFullTake()) items.push_back({ClipMenuItem::Kind::restore, {}});
    return items;
}

bool AppModel::exportItemEnabled(ExportPopup::Item item) const {
    const Recording* clip = selectedRecordingPointer();
    if (isRecording() || !clip) return false;
    switch (item) {
    case ExportPopup::Item::copyAudio:
    case ExportPopup::Item::saveAudio: return true;
    case ExportPopup::Item::saveMIDI:
    case ExportPopup::Item::saveBoth: return !MIDIExport::pieces(*clip).empty();
    }
    return false;
}

bool AppModel::exportItemEnabled(int item) const {
    if (item < 0 || item >= ExportPopup::itemCount) return false;
    return exportItemEnabled(static_cast<ExportPopup::Item>(item));
}

int AppModel::popupItemCount() const {
    if (!popup_) return 0;
    switch (*popup_) {
    case Popup::source: return static_cast<int>(sourceApps_.size() + micDevices_.size()) + 3;
    case Popup::share: return shareCount;
    case Popup::exports: return exportCount;
    case Popup::clip: return static_cast<int>(clipMenuItems().size());
    case Popup::row: return rowMenuItemCount;
    }
    return 0;
}

void AppModel::moveHighlight(int step) {
    const int count = popupItemCount();
    if (count <= 0) return;
    int start = popupHighlight_.value_or(step > 0 ? -1 : count);
    int next = wrapped(start + step, count);
    // The export popup's keyboard passes over the items that cannot run; its format rows always take it.
    for (int tries = 1; popup_ == Popup::exports && tries < count && next < ExportPopup::itemCount &&
                        !exportItemEnabled(static_cast<ExportPopup::Item>(next));
         ++tries) {
        start = next;
        next = wrapped(start + step, count);
    }
    setPopupHighlight(next);
    if (popup_ != Popup::source) return;
    // Remember which source the highlight stands on, for when the list changes under it.
    const int apps = static_cast<int>(sourceApps_.size());
    if (next == 0) highlightedSourceRow = QStringLiteral("mac");
    else if (next == 1) highlightedSourceRow = QStringLiteral("all");
    else if (next < 2 + apps) highlightedSourceRow = QStringLiteral("app:") + sourceApps_[static_cast<std::size_t>(next - 2)].bundleID;
    else if (next == 2 + apps) highlightedSourceRow = QStringLiteral("mic");
    else highlightedSourceRow = QStringLiteral("device:") + micDevices_[static_cast<std::size_t>(next - 3 - apps)].id;
}

void AppModel::keepSourceHighlight() {
    if (popup_ != Popup::source || !popupHighlight_ || !highlightedSourceRow) return;
    const QString& row = *highlightedSourceRow;
    const int apps = static_cast<int>(sourceApps_.size());
    std::optional<int> index;
    if (row == u"mac") index = 0;
    else if (row == u"all") index = 1;
    else if (row == u"mic") index = 2 + apps;
    for (int i = 0; !index && i < apps; ++i)
        if (row == QStringLiteral("app:") + sourceApps_[static_cast<std::size_t>(i)].bundleID) index = 2 + i;
    for (int i = 0; !index && i < static_cast<int>(micDevices_.size()); ++i)
        if (row == QStringLiteral("device:") + micDevices_[static_cast<std::size_t>(i)].id) index = 3 + apps + i;
    // A source that left the list takes the highlight with it: Return must not run its neighbour.
    if (!index) highlightedSourceRow.reset();
    setPopupHighlight(index);
}

void AppModel::activateHighlighted() {
    if (!popupHighlight_ || !popup_) return;
    const int index = *popupHighlight_;
    switch (*popup_) {
    case Popup::source: {
        const int apps = static_cast<int>(sourceApps_.size());
        if (index == 0) {
            toggleMacSound();
        } else if (index == 1 || (index >= 2 && index < 2 + apps)) {
            if (isRecording()) return;
            if (index == 1) {
                setSource(SourceChoice::allMacAudio());
            } else {
                const SourceApp& app = sourceApps_[static_cast<std::size_t>(index - 2)];
                setSource(SourceChoice::app(app.bundleID, app.name));
            }
            setMacSoundOn(true);
            closePopup();
        } else if (index == 2 + apps) {
            toggleMic();
        } else if (index - 3 - apps < static_cast<int>(micDevices_.size())) {
            const QString id = micDevices_[static_cast<std::size_t>(index - 3 - apps)].id;
            chooseMic(id);
        }
        return;
    }
    case Popup::share:
        if (index < SharePopup::itemCount) runShareItem(static_cast<SharePopup::Item>(index));
        else setExportFormat(formats[index - SharePopup::itemCount]);
        return;
    case Popup::exports: {
        if (index >= ExportPopup::itemCount) {
            setExportFormat(formats[index - ExportPopup::itemCount]);
            return;
        }
        const auto item = static_cast<ExportPopup::Item>(index);
        if (!exportItemEnabled(item)) return;
        closePopup();
        switch (item) {
        case ExportPopup::Item::copyAudio: copyClip(); return;
        case ExportPopup::Item::saveAudio: exportAudio(); return;
        case ExportPopup::Item::saveMIDI: exportChordsMIDI(); return;
        case ExportPopup::Item::saveBoth: exportAudioAndMIDI(); return;
        }
        return;
    }
    case Popup::clip: {
        const std::vector<ClipMenuItem> items = clipMenuItems();
        if (index >= static_cast<int>(items.size())) return;
        switch (items[static_cast<std::size_t>(index)].kind) {
        case ClipMenuItem::Kind::crop: crop(); return;
        case ClipMenuItem::Kind::newClip: saveAsNewClip(); return;
        case ClipMenuItem::Kind::restore: restoreFullTake(); return;
        case ClipMenuItem::Kind::loop: toggleLoop(); return;
        }
        return;
    }
    case Popup::row:
        if (const Recording* clip = selectedRecordingPointer())
            performRowMenuItem(static_cast<RowMenuItem>(index), clip->id);
        return;
    }
}

void AppModel::runShareItem(SharePopup::Item item) {
    closePopup();
    if (item == SharePopup::Item::showInFinder) {
        showInFinder();
        return;
    }
    const auto clip = selectedRecording();
    if (!clip) return;
    static constexpr SharingService::Kind kinds[] = {SharingService::Kind::airDrop, SharingService::Kind::mail,
                                                     SharingService::Kind::messages, SharingService::Kind::notes};
    shareExport(*clip, kinds[static_cast<int>(item)]);
}

void AppModel::runShareItem(int item) {
    if (item >= 0 && item < SharePopup::itemCount) runShareItem(static_cast<SharePopup::Item>(item));
}

}  // namespace kiv
