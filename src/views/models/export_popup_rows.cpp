#include "views/models/export_popup_rows.h"

#include "library/time_text.h"
#include "views/models/popup_rows.h"

namespace kiv {

ExportPopupRows::ExportPopupRows(QObject* parent) : QObject(parent) {}

void ExportPopupRows::setOpen(bool open) {
    if (open == held_.open()) return;
    const bool release = held_.setOpen(open);
    Q_EMIT openChanged();
    if (release) Q_EMIT changed();
}

void ExportPopupRows::modelChanged() {
    if (held_.tell()) Q_EMIT changed();
}

void ExportPopupRows::setModel(AppModel* model) {
    if (model_ == model) return;
    for (const auto& connection : connections_) disconnect(connection);
    connections_.clear();
    model_ = model;
    if (model_) {
        for (auto signal : {&AppModel::selectedRecordingChanged, &AppModel::recordingsChanged,
                            &AppModel::exportFormatChanged})
            connections_.push_back(connect(model_, signal, this, &ExportPopupRows::modelChanged));
        connections_.push_back(connect(&model_->take(), &TakeSession::currentChanged, this, &ExportPopupRows::modelChanged));
    }
    Q_EMIT changed();
}

QVariantList ExportPopupRows::rows() const {
    if (!model_) return {};
    const QString word = rawValue(model_->exportFormat()).toUpper();
    auto enabled = [&](ExportPopup::Item item) { return model_->exportItemEnabled(item); };
    auto row = [](const QString& title, bool on, const QString& trailing) {
        return QVariantMap{{"title", title}, {"enabled", on}, {"trailing", trailing}};
    };
    const bool midi = enabled(ExportPopup::Item::saveMIDI);
    return {row(QStringLiteral("Copy audio"), enabled(ExportPopup::Item::copyAudio), PopupRows::keyText(Qt::Key_C, Qt::ControlModifier)),
            row(QStringLiteral("Export audio"), enabled(ExportPopup::Item::saveAudio), word),
            row(QStringLiteral("Export chords as MIDI"), midi, midi ? QStringLiteral("MID") : QStringLiteral("No chords")),
            row(QStringLiteral("Export audio and MIDI"), enabled(ExportPopup::Item::saveBoth), word + QStringLiteral(" + MID"))};
}

QString ExportPopupRows::clipTitle() const {
    const Recording* clip = model_ ? model_->selectedRecordingPointer() : nullptr;
    return clip ? clip->title : QString();
}

QString ExportPopupRows::keptLength() const {
    const Recording* clip = model_ ? model_->selectedRecordingPointer() : nullptr;
    return clip ? minutesSeconds((clip->outF - clip->inF) * clip->duration) : QString();
}

}  // namespace kiv
