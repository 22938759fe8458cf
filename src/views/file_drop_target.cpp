/*
 * Judges files dragged over the window and hands dropped ones to the model. validate answers
 * without changing anything, enter sets the model's drop hold, and exit and perform clear it.
 * Without a model nothing is accepted.
 */
#include "views/file_drop_target.h"

#include "app/app_model.h"

#include <QLoggingCategory>

namespace kiv {

namespace {

Q_LOGGING_CATEGORY(dropLog, "org.kiv.AudioRecorder.drop")

// Until the model says more, held files are a count that is not known: the bare overlay, drop allowed.
FileDropTarget::Hold anyFiles(const QList<QUrl>& urls) {
    // An empty outer optional refuses the files; an empty inner one allows them with their count
    // unknown.
    if (urls.isEmpty()) return std::nullopt;
    return std::optional<int>();
}

// Called by name at run time, so a model lacking this method leads to a warning, not a build
// error.
void acceptThroughModel(AppModel& model, const QList<QUrl>& urls) {
    if (!QMetaObject::invokeMethod(&model, "acceptDrop", Q_ARG(QList<QUrl>, urls)))
        qCWarning(dropLog) << "the model takes no drops";
}

}  // namespace

FileDropTarget::FileDropTarget(QObject* parent)
    : QObject(parent), holdRule_(anyFiles), accept_(acceptThroughModel) {}

QList<QUrl> FileDropTarget::fileURLs(const QList<QUrl>& urls) {
    QList<QUrl> files;
    for (const QUrl& url : urls)
        if (url.isLocalFile()) files.append(url);
    return files;
}

bool FileDropTarget::validate(const QList<QUrl>& urls) const {
    if (!model_ || model_->settingsOpen()) return false;
    const QList<QUrl> files = fileURLs(urls);
    if (files.isEmpty() || model_->isRecording()) return false;
    return holdRule_(files).has_value();
}

void FileDropTarget::enter(const QList<QUrl>& urls) {
    if (!model_) return;
    const Hold hold = holdRule_(fileURLs(urls));
    if (!hold) return;
    model_->setFileDropHold(FileDropHold{*hold});
}

void FileDropTarget::exit() {
    if (model_) model_->setFileDropHold(std::nullopt);
}

bool FileDropTarget::perform(const QList<QUrl>& urls) {
    if (!model_) return false;
    // Cleared before the files are looked at, so the hold also ends when the drop contains no
    // local file.
    model_->setFileDropHold(std::nullopt);
    const QList<QUrl> files = fileURLs(urls);
    if (files.isEmpty()) return false;
    accept_(*model_, files);
    return true;
}

}  // namespace kiv
