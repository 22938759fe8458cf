/*
 * Holds the open popup and its highlighted row, and turns a row into an action on the application
 * model. Opening goes through togglePopup or one of the menu openers, which check for a running
 * take before they change anything. The keyboard then moves the highlight with moveHighlight and
 * runs it with activateHighlighted, and both read a row as a plain index, so the item order, the
 * counts and the switches here must agree. The clip menu and the source popup have rows that vary,
 * and these are worked out afresh from the model on each call.
 */
#include "app/popups.h"

#include "app/app_model.h"
#include "app/observed_value.h"
#include "library/export/midi_export.h"

#include <algorithm>

namespace kiv {
namespace {

constexpr int shareCount = SharePopup::itemCount + 4;   // the share items, then the four formats
constexpr int exportCount = ExportPopup::itemCount + 4;  // the export items, then the four formats
// Indexed by the row minus the item count: with five share items, row 5 of the share popup is wav
// and row 8 is m4a. The order must match the rows the views draw.
constexpr ExportFormat formats[] = {ExportFormat::wav, ExportFormat::mp3, ExportFormat::aiff, ExportFormat::m4a};

// The remainder keeps the sign of its left side in C++, so the count is added once more: with nine
// rows, -1 becomes 8 and 9 becomes 0. The count must be above zero.
int wrapped(int index, int count) { return ((index % count) + count) % count; }

}  // namespace

Popups::Popups(AppModel& model) : QObject(&model), model_(model) {}

void Popups::setPopup(std::optional<Popup> popup) {
    if (storeChanged(popup_, popup)) Q_EMIT popupChanged();
}
void Popups::setPopupHighlight(std::optional<int> row) {
    if (storeChanged(popupHighlight_, row)) Q_EMIT popupHighlightChanged();
}
void Popups::setClipMenuPoint(QPointF point) {
    if (storeChanged(clipMenuPoint_, point)) Q_EMIT clipMenuPointChanged();
}

// Asking for the popup that is already open closes it; asking for another one replaces it. The
// share and export popups act on the selected clip, so without one they stay closed.
void Popups::togglePopup(Popup popup) {
    if (model_.take().isRecording() || popup == Popup::None) return;
    if ((popup == Popup::Share || popup == Popup::Export) && !model_.selectedRecordingPointer()) return;
    if (popup_ == popup) {
        closePopup();
        return;
    }
    model_.commitRename();
    setPopup(popup);
    setPopupHighlight(std::nullopt);
    // A row remembered from an earlier opening must not pull the new highlight towards it when the
    // lists next change.
    highlightedSourceRow_.reset();
    if (popup == Popup::Source) model_.inputs().refreshSourceApps();
}

// Also run when no popup is open, or one other than the source popup; the refresh of the source
// apps is stopped in each case.
void Popups::closePopup() {
    setPopup(std::nullopt);
    setPopupHighlight(std::nullopt);
    model_.inputs().stopSourceRefresh();
}

void Popups::openMenu(Popup menu, QPointF point) {
    // The point is stored before the popup opens, so a view that reacts to popupChanged already
    // reads the new place.
    setClipMenuPoint(point);
    setPopup(menu);
    setPopupHighlight(std::nullopt);
}

void Popups::openClipMenu(QPointF point) {
    if (model_.take().isRecording() || !model_.selectedRecordingPointer()) return;
    model_.commitRename();
    model_.playback().stop();
    openMenu(Popup::Clip, point);
}

// The position in this list is the row number that popupItemCount counts and activateHighlighted
// runs. A trimmed clip that has its full take gives loop, crop, newClip, restore as rows 0 to 3;
// an untrimmed one without a full take gives only loop.
std::vector<ClipMenuItem> Popups::clipMenuItems() const {
    const Recording* clip = model_.selectedRecordingPointer();
    if (!clip) return {};
    std::vector<ClipMenuItem> items{{ClipMenuItem::Kind::loop, {}}};
    if (!ClipEdits::spansWholeClip(*clip)) {
        items.push_back({ClipMenuItem::Kind::crop, ClipEdits::keptRangeLabel(*clip)});
        items.push_back({ClipMenuItem::Kind::newClip, {}});
    }
    if (clip->hasFullTake()) items.push_back({ClipMenuItem::Kind::restore, {}});
    return items;
}

bool Popups::exportItemEnabled(ExportPopup::Item item) const {
    const Recording* clip = model_.selectedRecordingPointer();
    if (model_.take().isRecording() || !clip) return false;
    switch (item) {
    case ExportPopup::Item::copyAudio:
    case ExportPopup::Item::saveAudio: return true;
    case ExportPopup::Item::saveMIDI:
    // The two MIDI items need at least one piece to write, which depends on the clip and not on
    // the chosen audio format.
    case ExportPopup::Item::saveBoth: return !MIDIExport::pieces(*clip).empty();
    }
    return false;
}

bool Popups::exportItemEnabled(int item) const {
    // The bounds are checked before the cast, so a number from a view that names no item counts as
    // disabled.
    if (item < 0 || item >= ExportPopup::itemCount) return false;
    return exportItemEnabled(static_cast<ExportPopup::Item>(item));
}

int Popups::popupItemCount() const {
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

void Popups::moveHighlight(int step) {
    const int count = popupItemCount();
    if (count <= 0) return;
    // With nothing highlighted the start lies just outside the list: a step of 1 goes from -1 to
    // row 0, and a step of -1 goes from the count to the last row.
    int start = popupHighlight_.value_or(step > 0 ? -1 : count);
    int next = wrapped(start + step, count);
    // The export popup's keyboard passes over the items that cannot run; its format rows always take it.
    for (int tries = 1; popup_ == Popup::Export && tries < count && next < ExportPopup::itemCount &&
                        !exportItemEnabled(static_cast<ExportPopup::Item>(next));
         ++tries) {
        // For a clip without MIDI pieces, a step down from row 1 passes rows 2 and 3 and stops on
        // row 4, the first format. The tries are bounded by the count, so the loop ends for any
        // step.
        start = next;
        next = wrapped(start + step, count);
    }
    setPopupHighlight(next);
    if (popup_ != Popup::Source) return;
    // Remember which source the highlight stands on, for when the list changes under it.
    if (const auto row = sourcePopupLayout().row(next)) highlightedSourceRow_ = sourceRowKey(*row);
}

// Only the sizes go into the layout. A row's item is an index into the model's current lists, so a
// layout should be used at once and not kept across a change of them.
SourcePopupLayout Popups::sourcePopupLayout() const {
    return {static_cast<int>(model_.inputs().sourceApps().size()), static_cast<int>(model_.inputs().micDevices().size())};
}

// The prefixes keep app and device ids apart from each other and from the fixed words, so equal
// keys mean the same row. The item must be a valid index for the app and input kinds.
QString Popups::sourceRowKey(SourcePopupLayout::Row row) const {
    const auto item = static_cast<std::size_t>(row.item);
    switch (row.kind) {
    case SourcePopupLayout::Kind::soundSwitch: return QStringLiteral("mac");
    case SourcePopupLayout::Kind::allSound: return QStringLiteral("all");
    case SourcePopupLayout::Kind::app: return QStringLiteral("app:") + model_.inputs().sourceApps()[item].bundleID;
    case SourcePopupLayout::Kind::inputSwitch: return QStringLiteral("mic");
    case SourcePopupLayout::Kind::input: return QStringLiteral("device:") + model_.inputs().micDevices()[item].id;
    }
    return {};
}

// Looks for the remembered key in the new layout. If an app on row 3 gets a new neighbour above
// it, its key is now found on row 4 and the highlight follows.
void Popups::keepSourceHighlight() {
    if (popup_ != Popup::Source || !popupHighlight_ || !highlightedSourceRow_) return;
    const SourcePopupLayout layout = sourcePopupLayout();
    std::optional<int> index;
    for (int i = 0; !index && i < layout.count(); ++i)
        if (sourceRowKey(*layout.row(i)) == *highlightedSourceRow_) index = i;
    // A source that left the list takes the highlight with it: Return must not run its neighbour.
    if (!index) highlightedSourceRow_.reset();
    setPopupHighlight(index);
}

void Popups::activateHighlighted() {
    if (!popupHighlight_ || !popup_) return;
    const int index = *popupHighlight_;
    switch (*popup_) {
    case Popup::None: return;
    case Popup::Source:
        if (const auto row = sourcePopupLayout().row(index)) activateSourceRow(*row);
        return;
    case Popup::Share:
        // Row 2 runs the third share item, while row 6 is past the five items and picks
        // formats[1], mp3. Picking a format leaves the popup open.
        if (index < SharePopup::itemCount) runShareItem(static_cast<SharePopup::Item>(index));
        else model_.setExportFormat(formats[index - SharePopup::itemCount]);
        return;
    case Popup::Export: {
        if (index >= ExportPopup::itemCount) {
            model_.setExportFormat(formats[index - ExportPopup::itemCount]);
            return;
        }
        const auto item = static_cast<ExportPopup::Item>(index);
        // The keyboard skips disabled items, but the highlight can also be set directly through
        // setPopupHighlight, so the check is repeated before anything closes or runs.
        if (!exportItemEnabled(item)) return;
        closePopup();
        switch (item) {
        case ExportPopup::Item::copyAudio: model_.clipExport().copyClip(); return;
        case ExportPopup::Item::saveAudio: model_.clipExport().exportAudio(); return;
        case ExportPopup::Item::saveMIDI: model_.clipExport().exportChordsMIDI(); return;
        case ExportPopup::Item::saveBoth: model_.clipExport().exportAudioAndMIDI(); return;
        }
        return;
    }
    case Popup::Clip: {
        const std::vector<ClipMenuItem> items = clipMenuItems();
        // The list is built again here and may be shorter than when the row was highlighted, for
        // instance once the clip is no longer trimmed.
        if (index >= static_cast<int>(items.size())) return;
        switch (items[static_cast<std::size_t>(index)].kind) {
        case ClipMenuItem::Kind::crop: model_.edits().crop(); return;
        case ClipMenuItem::Kind::newClip: model_.edits().saveAsNewClip(); return;
        case ClipMenuItem::Kind::restore: model_.edits().restoreFullTake(); return;
        case ClipMenuItem::Kind::loop: model_.playback().toggleLoop(); return;
        }
        return;
    }
    case Popup::Row:
        // The row menu keeps no clip id of its own: openRowMenu selected the clip, so the
        // selection tells which one is meant.
        if (const Recording* clip = model_.selectedRecordingPointer())
            performRowMenuItem(static_cast<RowMenuItem>(index), clip->id);
        return;
    }
}

void Popups::activateSourceRow(SourcePopupLayout::Row row) {
    switch (row.kind) {
    case SourcePopupLayout::Kind::soundSwitch: model_.inputs().toggleMacSound(); return;
    case SourcePopupLayout::Kind::allSound:
    case SourcePopupLayout::Kind::app:
        // The sound source stays as it is during a take. This check covers just the rows that pick
        // a source; the switches and input devices go straight to the inputs.
        if (model_.take().isRecording()) return;
        if (row.kind == SourcePopupLayout::Kind::allSound) {
            model_.inputs().setSource(SourceChoice::allMacAudio());
        } else {
            const SourceApp& app = model_.inputs().sourceApps()[static_cast<std::size_t>(row.item)];
            model_.inputs().setSource(SourceChoice::app(app.bundleID, app.name));
        }
        // Picking a source also switches its sound on, so the choice takes effect even if the
        // switch was off.
        model_.inputs().setMacSoundOn(true);
        closePopup();
        return;
    case SourcePopupLayout::Kind::inputSwitch: model_.inputs().toggleMic(); return;
    case SourcePopupLayout::Kind::input:
        model_.inputs().chooseMic(model_.inputs().micDevices()[static_cast<std::size_t>(row.item)].id);
        return;
    }
}

void Popups::runShareItem(SharePopup::Item item) {
    closePopup();
    if (item == SharePopup::Item::showInFinder) {
        model_.clipExport().showInFinder();
        return;
    }
    const auto clip = model_.selectedRecording();
    if (!clip) return;
    // Indexed by the share item, so the order must follow the first four values of
    // SharePopup::Item. The fifth, showInFinder, has returned above and never reaches this array.
    static constexpr SharingService::Kind kinds[] = {SharingService::Kind::airDrop, SharingService::Kind::mail,
                                                     SharingService::Kind::messages, SharingService::Kind::notes};
    model_.clipExport().shareExport(*clip, kinds[static_cast<int>(item)]);
}

void Popups::runShareItem(int item) {
    if (item >= 0 && item < SharePopup::itemCount) runShareItem(static_cast<SharePopup::Item>(item));
}

bool Popups::hasClip(const QUuid& id) const {
    const QList<Recording>& clips = model_.recordings();
    return std::any_of(clips.begin(), clips.end(), [&](const Recording& clip) { return clip.id == id; });
}

void Popups::openRowMenu(const QUuid& id, QPointF point) {
    if (model_.take().isRecording() || !hasClip(id)) return;
    // Selecting comes before the menu opens, because the keyboard runs a row on the selected clip.
    model_.select(id);
    model_.commitRename();
    openMenu(Popup::Row, point);
}

void Popups::performRowMenuItem(RowMenuItem item, const QUuid& id) {
    if (model_.take().isRecording() || !hasClip(id)) return;
    closePopup();
    // The actions below, apart from the rename, take no id and work on the selection, so the clip
    // must be selected first. The take and the clip are checked again above, as either can change
    // while the menu is open.
    model_.select(id);
    switch (item) {
    case RowMenuItem::rename: model_.beginRename(id); return;
    case RowMenuItem::showInFinder: model_.clipExport().showInFinder(); return;
    // The row menu is closed by now, so the toggle opens the export popup for the clip just
    // selected.
    case RowMenuItem::exportClip: togglePopup(Popup::Export); return;
    case RowMenuItem::copy: model_.clipExport().copyClip(); return;
    case RowMenuItem::deleteClip: model_.edits().deleteSelected(); return;
    }
}

void Popups::performRowMenuItem(int item, const QUuid& id) {
    if (item >= 0 && item < rowMenuItemCount) performRowMenuItem(static_cast<RowMenuItem>(item), id);
}

QString Popups::popupWord() const {
    if (!popup_) return {};
    switch (*popup_) {
    case Popup::None: return {};
    case Popup::Source: return QStringLiteral("source");
    case Popup::Share: return QStringLiteral("share");
    case Popup::Export: return QStringLiteral("export");
    case Popup::Clip: return QStringLiteral("clip");
    case Popup::Row: return QStringLiteral("row");
    }
    return {};
}

QVariant Popups::popupHighlightForViews() const {
    // An empty QVariant reaches QML as undefined, which keeps "no row" apart from row 0.
    return popupHighlight_ ? QVariant::fromValue(*popupHighlight_) : QVariant();
}

}  // namespace kiv
