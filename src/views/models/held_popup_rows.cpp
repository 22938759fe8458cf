/*
 * Relays chosen model signals as one change signal for a popup's rows, passing each through a gate
 * that holds it while the popup is closed. Several held changes come out as a single one on
 * opening.
 */
#include "views/models/held_popup_rows.h"

namespace kiv {

HeldPopupRows::HeldPopupRows(std::initializer_list<ModelSignal> reads, bool readsTake, QObject* parent)
    : QObject(parent), reads_(reads), readsTake_(readsTake) {}

void HeldPopupRows::setOpen(bool open) {
    if (open == held_.open()) return;
    const bool release = held_.setOpen(open);
    Q_EMIT openChanged();
    if (release) Q_EMIT changed();
}

void HeldPopupRows::modelChanged() {
    if (held_.tell()) Q_EMIT changed();
}

void HeldPopupRows::setModel(AppModel* model) {
    if (model_ == model) return;
    for (const auto& connection : connections_) disconnect(connection);
    connections_.clear();
    model_ = model;
    if (model_) {
        for (const ModelSignal signal : reads_)
            connections_.push_back(connect(model_, signal, this, &HeldPopupRows::modelChanged));
        if (readsTake_)
            connections_.push_back(connect(&model_->take(), &TakeSession::currentChanged, this, &HeldPopupRows::modelChanged));
    }
    // Bypasses the gate: the model property shares this signal, so a new model is told even while
    // closed.
    Q_EMIT changed();
}

}  // namespace kiv
