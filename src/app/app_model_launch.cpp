#include "app/app_model.h"

#include "library/crop_finalization.h"
#include "library/export/export_cache.h"
#include "library/import/file_import.h"
#include "library/library_folders.h"
#include "library/loudness.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent>

namespace kiv {
namespace {

struct PeakJob {
    QUuid id;
    QString master;
    std::optional<QString> peaks;
};

// Measures one clip's peak off the main thread, writes it into the clip, then goes on with the next.
void fillMasterPeaks(QPointer<AppModel> model, std::vector<PeakJob> jobs, std::size_t next) {
    if (!model || next >= jobs.size()) return;
    const PeakJob job = jobs[next];
    QtConcurrent::run(QThreadPool::globalInstance(), [job] { return measurePeak(job.master, job.peaks); })
        .then(model.data(), [model, jobs = std::move(jobs), next, id = job.id](std::optional<float> peak) mutable {
            if (!model) return;
            if (peak) model->updateRecording(id, [&](Recording& clip) { clip.masterPeak = *peak; });
            fillMasterPeaks(model, std::move(jobs), next + 1);
        });
}

}  // namespace

std::unique_ptr<AppModel> AppModel::makeAtLaunch(AppServices services, QObject* parent) {
    LibraryStore store(libraryFileURL());
    std::vector<Recording> loaded = store.load();
    // Moved, not copied: each clip carries its chords, and a large library copied shows at launch.
    QList<Recording> recordings;
    recordings.reserve(static_cast<qsizetype>(loaded.size()));
    for (Recording& clip : loaded) recordings.append(std::move(clip));
    auto model = std::make_unique<AppModel>(std::move(recordings), std::move(store), std::move(services), parent);
    model->finalizeFullTakes();
    // A master that an interrupted delete or crop left in Deleted comes back before Deleted is emptied.
    model->checkMasterFiles();
    moveDeletedFolderToTrash();
    model->queueStaleAnalysis();
    model->fillMissingMasterPeaks();
    model->recoverOrphanTakes();
    FileImport::clearStaging();
    model->purgeExportCacheAtLaunch();
    model->observeActivation();
    model->observeInputDevices();
    model->primeSavedClips();
    return model;
}

void AppModel::purgeExportCacheAtLaunch() {
    ExportCache* cache = exports_.get();
    exportPurge = QtConcurrent::run(QThreadPool::globalInstance(), [cache] {
        QThread::currentThread()->setPriority(QThread::LowPriority);
        cache->purgeStale();
    });
}

void AppModel::finalizeFullTakes() {
    if (!store_) return;
    // Only the clips with a full take are copied: a copy of the whole list would be detached (copied
    // clip by clip) by the first commit.
    std::vector<Recording> withFullTakes;
    for (const Recording& clip : std::as_const(recordings_))
        if (clip.hasFullTake()) withFullTakes.push_back(clip);
    bool updated = false;
    for (const Recording& clip : withFullTakes) {
        const std::optional<Recording> final = finalizeCrop(clip);
        if (!final) continue;
        commitRecording(*final);
        exports_->invalidate(final->id);
        peaksCache.erase(final->id);
        updated = true;
    }
    if (updated) saveLibraryNow();
}

void AppModel::checkMasterFiles() {
    for (const Recording& clip : recordings_) {
        const auto master = fileInFolder(recordingsFolder(), clip.masterFile);
        if (master && !QFileInfo::exists(*master)) clip.moveFilesToDeleted(false);
    }
}

void AppModel::queueStaleAnalysis() {
    std::vector<QUuid> stale;
    for (const Recording& clip : recordings_)
        if (clip.analysisVersion < currentAnalysisVersion) stale.push_back(clip.id);
    enqueueAnalysis(stale);
}

void AppModel::fillMissingMasterPeaks() {
    std::vector<PeakJob> jobs;
    for (const Recording& clip : recordings_) {
        if (clip.masterPeak) continue;
        const auto master = fileInFolder(recordingsFolder(), clip.masterFile);
        if (!master || !QFileInfo::exists(*master)) continue;
        jobs.push_back({clip.id, *master, clip.peaksURL()});
    }
    if (!jobs.empty()) fillMasterPeaks(this, std::move(jobs), 0);
}

QStringList AppModel::orphanTakeFiles() const {
    QSet<QString> known;
    for (const Recording& clip : recordings_) known.insert(clip.masterFile);
    QStringList orphans;
    const QDir folder(recordingsFolder());
    for (const QFileInfo& entry : folder.entryInfoList(QDir::Files | QDir::Hidden, QDir::NoSort))
        if (entry.suffix() == QStringLiteral("caf") && !known.contains(entry.fileName()))
            orphans << entry.absoluteFilePath();
    return orphans;
}

void AppModel::recoverOrphanTakes() {
    if (!store_) return;
    const QStringList orphans = orphanTakeFiles();
    if (orphans.isEmpty()) return;
    QMetaObject::invokeMethod(this, [this, orphans] { adoptOrphanTakes(orphans); }, Qt::QueuedConnection);
}

}  // namespace kiv
