/*
 * Composes the export choices and the selected clip's title and length from the application model
 * on each call, keeping no copy. Without a model there are no rows, and without a selected clip
 * both header texts are empty.
 */
#include "views/models/export_popup_rows.h"

#include "library/time_text.h"
#include "views/models/popup_rows.h"

namespace kiv {

ExportPopupRows::ExportPopupRows(QObject* parent)
    : HeldPopupRows({&AppModel::selectedRecordingChanged, &AppModel::recordingsChanged, &AppModel::exportFormatChanged},
                    true, parent) {}

QVariantList ExportPopupRows::rows() const {
    const AppModel* model = this->model();
    if (!model) return {};
    // Shown alone for the audio export and joined with " + MID" for the combined one.
    const QString word = rawValue(model->exportFormat()).toUpper();
    auto enabled = [&](ExportPopup::Item item) { return model->popups().exportItemEnabled(item); };
    auto row = [](const QString& title, bool on, const QString& trailing) {
        return QVariantMap{{"title", title}, {"enabled", on}, {"trailing", trailing}};
    };
    // Asked once because it decides two things: whether the row is enabled and whether it reads
    // "MID" or "No chords".
    const bool midi = enabled(ExportPopup::Item::saveMIDI);
    return {row(QStringLiteral("Copy audio"), enabled(ExportPopup::Item::copyAudio), PopupRows::keyText(Qt::Key_C, Qt::ControlModifier)),
            row(QStringLiteral("Export audio"), enabled(ExportPopup::Item::saveAudio), word),
            row(QStringLiteral("Export chords as MIDI"), midi, midi ? QStringLiteral("MID") : QStringLiteral("No chords")),
            row(QStringLiteral("Export audio and MIDI"), enabled(ExportPopup::Item::saveBoth), word + QStringLiteral(" + MID"))};
}

QString ExportPopupRows::clipTitle() const {
    const Recording* clip = model() ? model()->selectedRecordingPointer() : nullptr;
    return clip ? clip->title : QString();
}

QString ExportPopupRows::keptLength() const {
    const Recording* clip = model() ? model()->selectedRecordingPointer() : nullptr;
    // The same calculation as in the clip list, so both show the same length: the second half of a
    // 90 s take reads "0:45".
    return clip ? minutesSeconds((clip->outF - clip->inF) * clip->duration) : QString();
}

}  // namespace kiv
