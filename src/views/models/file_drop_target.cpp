/*
 * Answers drag-and-drop queries by filtering the URLs to local files and passing them to two
 * replaceable functions, one that judges a hold and one that imports. Validation only reads,
 * entering puts a hold on the model, and leaving or dropping clears it. Without a model nothing
 * happens and a drop is refused.
 */
#include "views/models/file_drop_target.h"

#include "app/app_model.h"

namespace kiv {

namespace {

// The model's own rule: the audio files among the held items (in folders too), counted.
FileDropTarget::Hold holdOfFiles(const QList<QUrl>& urls) {
    QStringList paths;
    for (const QUrl& url : urls) paths.append(url.toLocalFile());
    const std::optional<FileDropHold> hold = AppModel::dropHold(paths);
    if (!hold) return std::nullopt;
    // The in_place tag engages the outer optional even when the count is empty, so "acceptable,
    // count unknown" stays distinct from "nothing acceptable".
    return FileDropTarget::Hold{std::in_place, hold->count};
}

void acceptThroughModel(AppModel& model, const QList<QUrl>& urls) { model.acceptDrop(urls); }

}  // namespace

FileDropTarget::FileDropTarget(QObject* parent)
    : QObject(parent), holdRule_(holdOfFiles), accept_(acceptThroughModel) {}

QList<QUrl> FileDropTarget::fileURLs(const QList<QUrl>& urls) {
    QList<QUrl> files;
    for (const QUrl& url : urls)
        if (url.isLocalFile()) files.append(url);
    return files;
}

bool FileDropTarget::validate(const QList<QUrl>& urls) const {
    // A clip dragged out of the list is not taken back in as a new one.
    if (!model_ || model_->settingsOpen() || model_->clipExport().draggingFileName()) return false;
    const QList<QUrl> files = fileURLs(urls);
    if (files.isEmpty() || model_->take().isRecording()) return false;
    return holdRule_(files).has_value();
}

void FileDropTarget::enter(const QList<QUrl>& urls) {
    if (!model_) return;
    const Hold hold = holdRule_(fileURLs(urls));
    // Nothing acceptable leaves the model's hold as it was; exit and perform are what clear it.
    if (!hold) return;
    model_->setFileDropHold(FileDropHold{*hold});
}

void FileDropTarget::exit() {
    if (model_) model_->setFileDropHold(std::nullopt);
}

bool FileDropTarget::perform(const QList<QUrl>& urls) {
    if (!model_) return false;
    // Cleared before the checks below, so the hold also goes when the drop is refused.
    model_->setFileDropHold(std::nullopt);
    if (model_->clipExport().draggingFileName()) return false;
    const QList<QUrl> files = fileURLs(urls);
    if (files.isEmpty()) return false;
    accept_(*model_, files);
    return true;
}

}  // namespace kiv
