/*
 * Opens and closes the popups, moves the keyboard highlight through their rows and runs the
 * highlighted row. One popup is open at a time, and the highlight is a row index whose meaning
 * depends on that popup, so popupItemCount, clipMenuItems and activateHighlighted must agree on
 * the number and order of rows. The source popup also remembers a key for its highlighted row,
 * because apps and devices come and go while it is open.
 */
#include "app/app_model.h"

#include "library/export/midi_export.h"

#include <QMetaObject>

namespace kiv {
namespace {

constexpr int shareCount = SharePopup::itemCount + 4;   // the share items, then the four formats
constexpr int exportCount = ExportPopup::itemCount + 4;  // the export items, then the four formats
// The order is that of the format rows, which are looked up here by index.
constexpr ExportFormat formats[] = {ExportFormat::wav, ExportFormat::mp3, ExportFormat::aiff, ExportFormat::m4a};

// In C++ the remainder of a negative number is negative, so count is added back: -1 of 6 gives 5.
// The count must not be zero.
int wrapped(int index, int count) { return ((index % count) + count) % count; }

}  // namespace

// Opens a popup, or closes it if it is the one already open. Share and Export act on the selected
// clip and so need one; Source does not.
void AppModel::togglePopup(Popup popup) {
    if (isRecording() || popup == Popup::None) return;
    if ((popup == Popup::Share || popup == Popup::Export) && !selectedRecordingPointer()) return;
    if (popup_ == popup) {
        closePopup();
        return;
    }
    commitRename();
    setPopup(popup);
    // A highlight left from another popup would point at an unrelated row.
    setPopupHighlight(std::nullopt);
    highlightedSourceRow_.reset();
    if (popup == Popup::Source) inputs_->refreshSourceApps();
}

// Unlike togglePopup, a second call does not close the menu but opens it again at the new point.
void AppModel::openClipMenu(QPointF point) {
    if (isRecording() || !selectedRecordingPointer()) return;
    commitRename();
    playback_->stop();
    setClipMenuPoint(point);
    setPopup(Popup::Clip);
    setPopupHighlight(std::nullopt);
}

// The rows of the clip menu, which vary with the clip: an untrimmed clip without a full take has
// loop alone, and a trimmed one with a full take has all four. activateHighlighted builds the list
// again to turn an index into an item.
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
    // MIDI needs something to write; a clip that yields no pieces can still export its audio.
    case ExportPopup::Item::saveBoth: return !MIDIExport::pieces(*clip).empty();
    }
    return false;
}

// Also answers for row indexes: the format rows lie past itemCount and get false here.
bool AppModel::exportItemEnabled(int item) const {
    if (item < 0 || item >= ExportPopup::itemCount) return false;
    return exportItemEnabled(static_cast<ExportPopup::Item>(item));
}

int AppModel::popupItemCount() const {
    if (!popup_) return 0;
    switch (*popup_) {
    case Popup::None: return 0;
    case Popup::Source: return sourcePopupLayout().count();
    case Popup::Share: return shareCount;
    case Popup::Export: return exportCount;
    case Popup::Clip: return static_cast<int>(clipMenuItems().size());
    case Popup::Row: return rowMenuItemCount;
    }
    return 0;
}

void AppModel::moveHighlight(int step) {
    const int count = popupItemCount();
    if (count <= 0) return;
    // With no highlight the start lies just outside the list, so a step of 1 lands on row 0 and a
    // step of -1 on the last row.
    int start = popupHighlight_.value_or(step > 0 ? -1 : count);
    int next = wrapped(start + step, count);
    // The export popup's keyboard passes over the items that cannot run; its format rows always take it.
    for (int tries = 1; popup_ == Popup::Export && tries < count && next < ExportPopup::itemCount &&
                        !exportItemEnabled(static_cast<ExportPopup::Item>(next));
         ++tries) {
        start = next;
        next = wrapped(start + step, count);
    }
    setPopupHighlight(next);
    if (popup_ != Popup::Source) return;
    // Remember which source the highlight stands on, for when the list changes under it.
    if (const auto row = sourcePopupLayout().row(next)) highlightedSourceRow_ = sourceRowKey(*row);
}

// Names a row by what it stands for, not by where it is. The prefixes keep an app and a device
// with the same identifier apart.
QString AppModel::sourceRowKey(SourcePopupLayout::Row row) const {
    const auto item = static_cast<std::size_t>(row.item);
    switch (row.kind) {
    case SourcePopupLayout::Kind::soundSwitch: return QStringLiteral("mac");
    case SourcePopupLayout::Kind::allSound: return QStringLiteral("all");
    case SourcePopupLayout::Kind::app: return QStringLiteral("app:") + inputs_->sourceApps()[item].bundleID;
    case SourcePopupLayout::Kind::inputSwitch: return QStringLiteral("mic");
    case SourcePopupLayout::Kind::input: return QStringLiteral("device:") + inputs_->micDevices()[item].id;
    }
    return {};
}

// Puts the highlight back on the same source after the list changed: if a device was on row 5 and
// an app above it left, its key is found on row 4.
void AppModel::keepSourceHighlight() {
    if (popup_ != Popup::Source || !popupHighlight_ || !highlightedSourceRow_) return;
    const SourcePopupLayout layout = sourcePopupLayout();
    std::optional<int> index;
    for (int i = 0; !index && i < layout.count(); ++i)
        if (sourceRowKey(*layout.row(i)) == *highlightedSourceRow_) index = i;
    // A source that left the list takes the highlight with it: Return must not run its neighbour.
    if (!index) highlightedSourceRow_.reset();
    // An empty index clears the highlight.
    setPopupHighlight(index);
}

// Runs the highlighted row of the open popup. Without a popup or a highlight it does nothing.
void AppModel::activateHighlighted() {
    if (!popupHighlight_ || !popup_) return;
    const int index = *popupHighlight_;
    switch (*popup_) {
    case Popup::None: return;
    case Popup::Source:
        if (const auto row = sourcePopupLayout().row(index)) activateSourceRow(*row);
        return;
    case Popup::Share:
        if (index < SharePopup::itemCount) runShareItem(static_cast<SharePopup::Item>(index));
        else setExportFormat(formats[index - SharePopup::itemCount]);
        return;
    case Popup::Export: {
        if (index >= ExportPopup::itemCount) {
            setExportFormat(formats[index - ExportPopup::itemCount]);
            return;
        }
        const auto item = static_cast<ExportPopup::Item>(index);
        // Checked here as well, since the highlight can reach a disabled item by a way other than
        // moveHighlight.
        if (!exportItemEnabled(item)) return;
        // The popup closes before the export starts, so that nothing the export shows comes up
        // under it.
        closePopup();
        switch (item) {
        case ExportPopup::Item::copyAudio: copyClip(); return;
        case ExportPopup::Item::saveAudio: exportAudio(); return;
        case ExportPopup::Item::saveMIDI: exportChordsMIDI(); return;
        case ExportPopup::Item::saveBoth: exportAudioAndMIDI(); return;
        }
        return;
    }
    case Popup::Clip: {
        const std::vector<ClipMenuItem> items = clipMenuItems();
        // The clip may have changed since the highlight was set, leaving fewer rows than before.
        if (index >= static_cast<int>(items.size())) return;
        switch (items[static_cast<std::size_t>(index)].kind) {
        case ClipMenuItem::Kind::crop: crop(); return;
        case ClipMenuItem::Kind::newClip: saveAsNewClip(); return;
        case ClipMenuItem::Kind::restore: restoreFullTake(); return;
        case ClipMenuItem::Kind::loop: playback_->toggleLoop(); return;
        }
        return;
    }
    case Popup::Row:
        // The row menu acts on the selected clip, passed by its id.
        if (const Recording* clip = selectedRecordingPointer())
            performRowMenuItem(static_cast<RowMenuItem>(index), clip->id);
        return;
    }
}

// Applies a row of the source popup. Choosing a sound source closes the popup, while the switches
// and the input devices leave it open for further choices.
void AppModel::activateSourceRow(SourcePopupLayout::Row row) {
    switch (row.kind) {
    case SourcePopupLayout::Kind::soundSwitch: inputs_->toggleMacSound(); return;
    case SourcePopupLayout::Kind::allSound:
    case SourcePopupLayout::Kind::app:
        // The sound source stays fixed while a take is being recorded.
        if (isRecording()) return;
        if (row.kind == SourcePopupLayout::Kind::allSound) {
            inputs_->setSource(SourceChoice::allMacAudio());
        } else {
            const SourceApp& app = inputs_->sourceApps()[static_cast<std::size_t>(row.item)];
            inputs_->setSource(SourceChoice::app(app.bundleID, app.name));
        }
        // Picking a source implies wanting its sound, so the switch goes on even if it was off.
        inputs_->setMacSoundOn(true);
        closePopup();
        return;
    case SourcePopupLayout::Kind::inputSwitch: inputs_->toggleMic(); return;
    case SourcePopupLayout::Kind::input:
        inputs_->chooseMic(inputs_->micDevices()[static_cast<std::size_t>(row.item)].id);
        return;
    }
}

void AppModel::runShareItem(SharePopup::Item item) {
    closePopup();
    // Handled before the table below, which has no sharing service for it.
    if (item == SharePopup::Item::showInFinder) {
        showInFinder();
        return;
    }
    const auto clip = selectedRecording();
    if (!clip) return;
    // Indexed by the item's value, so the order must match that of SharePopup::Item.
    static constexpr SharingService::Kind kinds[] = {SharingService::Kind::airDrop, SharingService::Kind::mail,
                                                     SharingService::Kind::messages, SharingService::Kind::notes};
    shareExport(*clip, kinds[static_cast<int>(item)]);
}

// Checks the range before the cast, as an index outside it names no item; the format rows are
// ignored too.
void AppModel::runShareItem(int item) {
    if (item >= 0 && item < SharePopup::itemCount) runShareItem(static_cast<SharePopup::Item>(item));
}

}  // namespace kiv
