/*
 * Waits for the selected clip's export key to settle, then asks the model to prepare that export.
 * The connected signals all lead to keyMayHaveChanged, which compares the new key with key_ and
 * restarts the single timer only when they differ.
 */
#include "views/models/export_prerender.h"

#include "app/app_model.h"

namespace kiv {

ExportPrerender::ExportPrerender(QObject* parent) : QObject(parent) {}

ExportPrerender::~ExportPrerender() { cancelWait(); }

QObject* ExportPrerender::model() const { return model_.data(); }

void ExportPrerender::setModel(QObject* object) {
    auto* model = qobject_cast<AppModel*>(object);
    if (model == model_) return;
    // Must come before model_ changes, since the timer is cancelled on the old model's clock.
    cancelWait();
    for (const auto& connection : connections_) disconnect(connection);
    connections_.clear();
    // Forgetting the key lets the same clip start a wait under the new model.
    key_.reset();
    model_ = model;
    if (model) {
        for (auto signal : {&AppModel::selectedRecordingChanged, &AppModel::exportFormatChanged,
                            &AppModel::exportQualityChanged, &AppModel::normalizeOnChanged})
            connections_.append(connect(model, signal, this, &ExportPrerender::keyMayHaveChanged));
        connections_.append(connect(&model->take(), &TakeSession::currentChanged, this, &ExportPrerender::keyMayHaveChanged));
    }
    Q_EMIT modelChanged();
    keyMayHaveChanged();
}

void ExportPrerender::keyMayHaveChanged() {
    const Recording* clip = model_ ? model_->selectedRecordingPointer() : nullptr;
    // During a take the pane is not shown; a clip that comes back afterwards starts a new wait.
    const std::optional<ExportCache::Key> key =
        clip && !model_->take().isRecording() ? std::optional(ExportCache::Key::make(*clip, model_->exportFormat())) : std::nullopt;
    // A signal that leaves the key as it was does not prolong a running wait.
    if (key == key_) return;
    key_ = key;
    cancelWait();
    if (!key_) return;
    timer_ = model_->clock().schedule(delay, this, [this] {
        // The timer has fired, so its id is dropped before a later cancelWait could use it.
        timer_.reset();
        render();
    });
}

void ExportPrerender::cancelWait() {
    if (timer_ && model_) model_->clock().cancel(*timer_);
    timer_.reset();
}

void ExportPrerender::render() {
    // Looked up again when the wait ends, because a pointer taken at its start might no longer be
    // valid.
    const Recording* clip = model_ ? model_->selectedRecordingPointer() : nullptr;
    if (!clip) return;
    ++starts_;
    Q_EMIT startsChanged();
    model_->clipExport().prepareExport(*clip);
}

}  // namespace kiv
