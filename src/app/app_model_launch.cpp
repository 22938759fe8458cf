#include "app/app_model.h"

#include "library/crop_finalization.h"
#include "library/export/export_cache.h"
#include "library/import/file_import.h"
#include "library/library_folders.h"
#include "library/loudness.h"

#include <QDir>
#include <QDirIterator>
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

// The .caf files of Recordings that none of `known` names, in listing order.
QStringList takeFilesNotIn(const QSet<QString>& known) {
    QStringList orphans;
    for (QDirIterator entries(recordingsFolder(), QDir::Files | QDir::Hidden); entries.hasNext();) {
        const QString path = entries.next();
        if (entries.fileInfo().suffix() == QStringLiteral("caf") && !known.contains(entries.fileName())) orphans << path;
    }
    return orphans;
}

QSet<QString> masterFileNames(const QList<Recording>& clips) {
    QSet<QString> names;
    names.reserve(clips.size());
    for (const Recording& clip : clips) names.insert(clip.masterFile);
    return names;
}

LaunchLibrary readLibrary() {
    LibraryStore store(libraryFileURL());
    QList<Recording> recordings = store.loadList();
    return {std::move(store), std::move(recordings)};
}

}  // namespace

QFuture<LaunchLibrary> AppModel::readLibraryAtLaunch() {
    return QtConcurrent::run(QThreadPool::globalInstance(), readLibrary);
}

std::unique_ptr<AppModel> AppModel::makeAtLaunch(AppServices services, QObject* parent) {
    return makeAtLaunch(readLibrary(), std::move(services), parent);
}

std::unique_ptr<AppModel> AppModel::makeAtLaunch(LaunchLibrary library, AppServices services, QObject* parent) {
    auto model = std::make_unique<AppModel>(std::move(library.recordings), std::move(library.store),
                                            std::move(services), parent);
    model->finalizeFullTakes();
    // A master that an interrupted delete or crop left in Deleted comes back before Deleted is emptied.
    model->checkMasterFiles();
    moveDeletedFolderToTrash();
    model->queueStaleAnalysis();
    model->fillMissingMasterPeaks();
    model->recoverOrphanTakes();
    FileImport::clearStaging();
    model->clipExport().purgeCacheAtLaunch();
    model->inputs().observeActivation();
    model->inputs().observeInputDevices();
    model->primeSavedClips();
    return model;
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
        clipExport_->exports().invalidate(final->id);
        peaksCache.erase(final->id);
        updated = true;
    }
    if (updated) saveLibraryNow();
}

void AppModel::checkMasterFiles() {
    // Only what is in Deleted can come back, so only the clips with a file there are looked at: a
    // look at every master costs a large library tens of milliseconds at each launch.
    const QStringList parked =
        QDir(deletedFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    if (parked.isEmpty()) return;
    const QSet<QString> inDeleted(parked.begin(), parked.end());
    const auto parkedFile = [&](const QString& name) { return inDeleted.contains(name.section(u'/', -1)); };
    for (const Recording& clip : recordings_) {
        if (!parkedFile(clip.masterFile) && !(clip.peaksFile && parkedFile(*clip.peaksFile))) continue;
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

QStringList AppModel::orphanTakeFiles() const { return takeFilesNotIn(masterFileNames(recordings_)); }

void AppModel::recoverOrphanTakes() {
    if (!store_) return;
    // Listing a large Recordings folder takes tens of milliseconds, so it is done on the pool while the
    // window is made. Adoption looks at each file again against the clips and the take of that moment.
    QtConcurrent::run(QThreadPool::globalInstance(), [known = masterFileNames(recordings_)] {
        return takeFilesNotIn(known);
    }).then(this, [this](const QStringList& orphans) { adoptOrphanTakes(orphans); });
}

}  // namespace kiv
