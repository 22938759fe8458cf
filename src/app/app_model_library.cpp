#include "app/app_model.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <chrono>

namespace kiv {
namespace {

using namespace std::chrono_literals;

constexpr auto librarySaveDelay = 500ms;
const QString saveFailureTitle = QStringLiteral("Couldn’t save your clips’ list");

}  // namespace

void AppModel::scheduleLibrarySave() {
    if (!store_) return;
    cancelTask(saveLibraryTask);
    // Only the last change of a burst saves: every change restarts the wait. The list is encoded and
    // written on the library queue, from a snapshot taken when the wait ends.
    saveLibraryTask = after(librarySaveDelay, [this] {
        saveLibraryTask.reset();
        if (!store_) return;
        saveInBackground();
    });
}

void AppModel::saveInBackground() {
    // The snapshot shares no storage with the live list, so later edits never copy the whole list;
    // the copy the store takes is made on the library queue.
    LibraryStore::queue().async([store = *store_, snapshot = recordings_.snapshot(),
                                 model = QPointer<AppModel>(this)]() mutable {
        std::vector<Recording> clips;
        clips.reserve(snapshot.size());
        for (const auto& clip : snapshot) clips.push_back(*clip);
        snapshot = {};
        try {
            store.save(clips);
        } catch (const LibraryError& error) {
            if (!QCoreApplication::instance()) return;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [model, description = error.description()] {
                    if (model) model->reportSaveFailure(description);
                },
                Qt::QueuedConnection);
        }
    });
}

void AppModel::primeSavedClips() {
    if (!store_) return;
    // The list is shared with the pool only for as long as the copy takes, at launch, before any edit.
    // The copies come back through the application, not a continuation on this model: a continuation
    // whose context is gone before the job ends keeps the copies for ever.
    QThreadPool::globalInstance()->start([job = recordings_.copyJob(), model = QPointer<AppModel>(this)] {
        auto copies = job();
        if (!QCoreApplication::instance()) return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [model, copies = std::move(copies)]() mutable {
                if (model) model->recordings_.adopt(std::move(copies));
            },
            Qt::QueuedConnection);
    });
}

void AppModel::saveLibraryNow() {
    cancelTask(saveLibraryTask);
    if (!store_) return;
    try {
        store_->saveAndWait(std::vector<Recording>(recordings_.begin(), recordings_.end()));
    } catch (const LibraryError& error) {
        reportSaveFailure(error.description());
    }
}

void AppModel::reportSaveFailure(const QString& description) {
    if (saveFailureShown) return;
    saveFailureShown = true;
    presentError(saveFailureTitle, description);
}

void AppModel::commitRecording(const Recording& clip) {
    const int index = indexOf(clip.id);
    if (index < 0) return;
    recordings_.replace(index, clip);
    notifyRecordingsChanged();
    scheduleLibrarySave();
}

void AppModel::updateRecording(const QUuid& id, const std::function<void(Recording&)>& change) {
    const int index = indexOf(id);
    if (index < 0) return;
    const bool selected = selectedRecordingPointer() == &recordings_[index];
    recordings_.update(index, change);
    notifyRecordingsChanged(selected);
    scheduleLibrarySave();
}

void AppModel::insertRecording(int index, const Recording& clip) {
    recordings_.insert(index, clip);
    notifyRecordingsChanged();
    scheduleLibrarySave();
}

void AppModel::removeRecording(int index) {
    recordings_.removeAt(index);
    notifyRecordingsChanged();
    scheduleLibrarySave();
}

void AppModel::insertNewRecording(const Recording& clip) {
    recordings_.prepend(clip);
    notifyRecordingsChanged(false);  // the selection moves to the new clip below, which tells its views
    scheduleLibrarySave();
    // Records of removed and added clips keep their place relative to their old neighbours.
    const auto shifted = [](std::vector<Change> stack) {
        for (Change& change : stack) {
            if (auto* deleted = std::get_if<Change::Delete>(&change.value)) ++deleted->index;
            if (auto* added = std::get_if<Change::Add>(&change.value)) ++added->index;
        }
        return stack;
    };
    history_->setUndoStack(shifted(history_->undoStack()));
    history_->setRedoStack(shifted(history_->redoStack()));
    setSelectedID(clip.id);
    setQuery(QString());
    take_->setLandedID(clip.id);
    setScrollTarget(clip.id);
    take_->clearJustAddedLater();
}

void AppModel::enqueueAnalysis(const std::vector<QUuid>& ids) {
    for (const QUuid& id : ids) {
        if (analyzingID == id || std::find(analysisQueue.begin(), analysisQueue.end(), id) != analysisQueue.end())
            continue;
        analysisQueue.push_back(id);
    }
    if (!analyzingID && !analysisQueue.empty())
        QMetaObject::invokeMethod(this, [this] { runAnalysisQueue(); }, Qt::QueuedConnection);
}

QString AppModel::nextClipTitle() const {
    std::vector<Recording> clips(recordings_.begin(), recordings_.end());
    for (const auto* stack : {&history_->undoStack(), &history_->redoStack()})
        for (const Change& change : *stack) {
            if (const auto* deleted = std::get_if<Change::Delete>(&change.value)) clips.push_back(deleted->recording);
            if (const auto* added = std::get_if<Change::Add>(&change.value)) clips.push_back(added->recording);
        }
    return Recording::nextDefaultTitle(clips);
}

}  // namespace kiv
