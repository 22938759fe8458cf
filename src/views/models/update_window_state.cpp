/*
 * Translates the update window's model into plain strings, numbers, lists and maps for QML. Three
 * signals of the model are joined into the one `changed`, after which every property is worked out
 * afresh, since nothing derived is stored. Actions go the other way, straight to the model, except
 * that cancelling calls the function carried by the download stage. The model is not owned: once
 * it is destroyed the guarded pointer is null, and the methods fall back to empty answers or do
 * nothing.
 */
#include "views/models/update_window_state.h"

#include "maintenance/update_window_content.h"

#include <algorithm>

namespace kiv {

namespace {

// These strings are what QML tells the cards apart by, so a renamed one must be changed there as
// well.
QString cardKind(UpdateCard::Kind kind) {
    switch (kind) {
        case UpdateCard::Kind::joint: return "joint";
        case UpdateCard::Kind::tornJoint: return "tornJoint";
        case UpdateCard::Kind::status: return "status";
        case UpdateCard::Kind::message: return "message";
        case UpdateCard::Kind::notes: return "notes";
        case UpdateCard::Kind::button: return "button";
        case UpdateCard::Kind::progress: return "progress";
    }
    return {};
}

}  // namespace

UpdateWindowState::UpdateWindowState(UpdateWindowModel& model, QString runningVersion,
                                     std::function<std::optional<double>()> screenHeight, QObject* parent)
    : QObject(parent), model_(&model), runningVersion_(std::move(runningVersion)), screenHeight_(std::move(screenHeight)) {
    for (auto signal : {&UpdateWindowModel::stageChanged, &UpdateWindowModel::foundChanged, &UpdateWindowModel::notesChanged})
        connect(&model, signal, this, &UpdateWindowState::changed);
}

QString UpdateWindowState::title() const {
    return UpdateWindowText::title(model_ ? model_->found() : std::nullopt, runningVersion_);
}

QString UpdateWindowState::subtitle() const {
    return UpdateWindowText::subtitle(model_ ? model_->found() : std::nullopt, runningVersion_);
}

bool UpdateWindowState::hasCloseButton() const { return model_ && UpdateWindowText::hasCloseButton(model_->stageKind()); }

QVariantList UpdateWindowState::cards() const {
    QVariantList cards;
    if (!model_) return cards;
    for (const UpdateCard& card : updateCards(model_->stage(), model_->found()))
        cards.append(QVariantMap{{"kind", cardKind(card.kind)}, {"text", card.text}});
    return cards;
}

std::optional<double> UpdateWindowState::stageFraction() const {
    if (!model_) return std::nullopt;
    if (const auto* downloading = std::get_if<UpdateStage::Downloading>(&model_->stage())) return downloading->fraction;
    if (const auto* extracting = std::get_if<UpdateStage::Extracting>(&model_->stage())) return extracting->fraction;
    return std::nullopt;
}

// The property is a plain double, so -1 stands for "none"; percentage is given the optional itself
// and can tell none from 0.
double UpdateWindowState::fraction() const { return stageFraction().value_or(-1); }

QString UpdateWindowState::percentage() const { return UpdateWindowText::percentage(stageFraction()); }

QVariantMap UpdateWindowState::notes() const {
    QVariantMap map;
    if (!model_ || !model_->notes()) return map;
    const UpdateNotes& notes = *model_->notes();
    // An absent text gets no key at all, while `sections` is set whenever there are notes, even as
    // an empty list.
    if (notes.lead) map["lead"] = *notes.lead;
    if (notes.plain) map["plain"] = *notes.plain;
    if (notes.foot) map["foot"] = *notes.foot;
    QVariantList sections;
    for (const UpdateNotes::Section& section : notes.sections)
        sections.append(QVariantMap{{"label", section.label}, {"items", section.items}});
    map["sections"] = sections;
    return map;
}

// The height is asked for at each read, which is why screenChanged has only to signal. A missing
// function counts as no screen.
double UpdateWindowState::notesCap() const { return UpdateWindowText::notesCap(screenHeight_ ? screenHeight_() : std::nullopt); }

double UpdateWindowState::notesHeight(double measured, double cap) {
    // With a cap of 300, a measured 480 gives 300 and 120 stays 120; a measured 0 gives -1.
    return measured > 0 ? std::min(measured, cap) : -1;
}

void UpdateWindowState::close() {
    if (model_) model_->close();
}

void UpdateWindowState::install() {
    if (model_) model_->install();
}

void UpdateWindowState::learnMore() {
    if (model_) model_->learnMore();
}

void UpdateWindowState::cancelDownload() {
    if (!model_) return;
    // The stage may have moved on since the user's action, so the cancel function is looked up
    // now, and called only if one is set.
    if (const auto* downloading = std::get_if<UpdateStage::Downloading>(&model_->stage()))
        if (downloading->cancel) downloading->cancel();
}

}  // namespace kiv
