/*
 * Keeps what the update window shows and turns the user's actions into calls of the functions held
 * by the current stage. close and reply take the function out of the stage, replace the stage, and
 * call the function last, because the call can lead to another stage being set. A new stage passes
 * through setStage, which also settles a close made before the download was reported.
 */
#include "maintenance/update_window_model.h"

#include "platform/core/log_category.h"

namespace kiv {

UpdateWindowModel::UpdateWindowModel(QObject* parent) : QObject(parent) {}

void UpdateWindowModel::setStage(Stage stage) {
    // The next stage uses up the flag, whatever it is: a download is cancelled unseen, while
    // another stage, such as a failure, is shown. It is cleared before the cancel runs, since that
    // may set a stage again.
    if (std::exchange(downloadCancelPending_, false)) {
        if (auto* downloading = std::get_if<UpdateStage::Downloading>(&stage)) {
            if (downloading->cancel) downloading->cancel();
            return;
        }
    }
    stage_ = std::move(stage);
    Q_EMIT stageChanged();
}

void UpdateWindowModel::setFound(std::optional<Found> found) {
    found_ = std::move(found);
    Q_EMIT foundChanged();
}

void UpdateWindowModel::setNotes(std::optional<UpdateNotes> notes) {
    if (notes == notes_) return;
    notes_ = std::move(notes);
    Q_EMIT notesChanged();
}

void UpdateWindowModel::finish() const {
    if (onFinished_) onFinished_();
}

void UpdateWindowModel::close() {
    // The stage's function is taken before the stage is replaced and called last.
    std::function<void()> pending;
    if (auto* checking = std::get_if<UpdateStage::Checking>(&stage_)) {
        pending = std::move(checking->cancel);
    } else if (auto* upToDate = std::get_if<UpdateStage::UpToDate>(&stage_)) {
        pending = std::move(upToDate->done);
    } else if (auto* downloading = std::get_if<UpdateStage::Downloading>(&stage_)) {
        pending = std::move(downloading->cancel);
    } else if (auto* failed = std::get_if<UpdateStage::Failed>(&stage_)) {
        pending = std::move(failed->done);
    } else if (std::holds_alternative<UpdateStage::Found>(stage_)) {
        reply(UpdateChoice::dismiss);
        return;
    } else {
        return;
    }
    setStage(UpdateStage::Idle{});
    finish();
    // Right after Install this function only sets downloadCancelPending_. Called before setStage
    // above, it would have its flag cleared by the change to Idle.
    if (pending) pending();
}

void UpdateWindowModel::reply(UpdateChoice choice) {
    auto* found = std::get_if<UpdateStage::Found>(&stage_);
    if (!found) return;
    // Moved to a local because setStage destroys the Found stage that `found` points into.
    const std::function<void(UpdateChoice)> answer = std::move(found->reply);
    if (choice == UpdateChoice::install) {
        // Stands until the updater reports its download; a close meanwhile cancels that download.
        setStage(UpdateStage::Downloading{std::nullopt, [this] { downloadCancelPending_ = true; }});
    } else {
        setStage(UpdateStage::Idle{});
        finish();
    }
    if (answer) answer(choice);
}

void UpdateWindowModel::learnMore() {
    if (!std::holds_alternative<UpdateStage::Found>(stage_)) return;
    // Without a page this is an empty URL, which fails the https test: nothing opens, but the
    // offer is still dismissed.
    const QUrl page = found_ ? found_->informationURL.value_or(QUrl()) : QUrl();
    if (page.scheme() == u"https" && !page.host().isEmpty()) {
        if (openLink_) openLink_(page);
    } else {
        consoleLine("the update's page isn't an https address and wasn't opened: " + page.toDisplayString());
    }
    reply(UpdateChoice::dismiss);
}

}  // namespace kiv
