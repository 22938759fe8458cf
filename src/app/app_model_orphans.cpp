/*
 * Turns take files that no clip names into clips of the library. adoptOrphanTakes handles one file
 * per round: the scan runs on the thread pool, its result returns to the model, adoptOrphanTake
 * decides on that file, and then the next round starts. A readable take of at least half a second
 * becomes a clip with title, trim and peaks; an unreadable or shorter one is moved to Deleted,
 * unless it belongs to the take in progress.
 */
#include "app/app_model.h"
#include "app/low_priority.h"

#include "analysis/analyzer.h"
#include "diagnostics/capture_error.h"
#include "library/library_folders.h"
#include "library/peaks_file.h"
#include "platform/core/log_category.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <QtConcurrent>

#include <algorithm>

namespace kiv {
namespace {

constexpr double shortestTake = 0.5;

struct OrphanScan {
    std::optional<Analyzer::Analysis> scan;
    bool peaksWritten = false;
};

// The take's id from its file name, or a fresh one when the name is not a UUID.
QUuid orphanID(const QString& file) {
    const QUuid named = QUuid::fromString(QFileInfo(file).completeBaseName());
    return named.isNull() ? QUuid::createUuid() : named;
}

QString peaksName(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".peaks"); }

// The folder may not exist yet, and a rename into a missing folder fails.
void setAside(const QString& file) {
    QDir().mkpath(deletedFolder());
    QFile::rename(file, deletedFolder() + u'/' + QFileInfo(file).fileName());
}

}  // namespace

// Scans one file at a time off the main thread; the take being recorded is looked up afresh for each.
void AppModel::adoptOrphanTakes(const QStringList& files) {
    if (files.isEmpty()) return;
    const QString file = files.front();
    const QStringList rest = files.mid(1);
    QtConcurrent::run(QThreadPool::globalInstance(), [file] {
        const LowPriority lowered;
        std::optional<Analyzer::Analysis> scan;
        // A throw leaves the scan empty, which adoptOrphanTake treats as an unreadable file, so
        // one bad file does not end the chain.
        try {
            scan = Analyzer::analyze(file);
        } catch (const std::exception&) {
        }
        return scan;
    }).then(this, [this, model = QPointer<AppModel>(this), file, rest](const std::optional<Analyzer::Analysis>& scan) {
        if (!model) return;
        adoptOrphanTake(file, scan);
        adoptOrphanTakes(rest);
    });
}

void AppModel::adoptOrphanTake(const QString& file, const std::optional<Analyzer::Analysis>& scan) {
    const QString name = QFileInfo(file).fileName();
    if (!scan || scan->duration < shortestTake) {
        // A file that cannot be read (or holds almost nothing) is set aside, never just dropped.
        const QUuid named = QUuid::fromString(QFileInfo(file).completeBaseName());
        if (!take_->isCurrent(named)) setAside(file);
        return;
    }
    // The list of files was made earlier, on the pool; a clip saved since then may already own
    // this one.
    if (std::any_of(recordings_.begin(), recordings_.end(), [&](const Recording& clip) { return clip.masterFile == name; }))
        return;
    const QUuid id = orphanID(file);
    if (take_->isCurrent(id)) return;

    Recording clip;
    clip.id = id;
    clip.title = nextClipTitle();
    const QFileInfo info(file);
    QDateTime created = info.birthTime().toUTC();
    // Without a birth time the start is worked back from the last write: a 30 s take last written
    // at 10:00:30 began at 10:00:00.
    if (!created.isValid()) {
        const QDateTime modified = info.lastModified().isValid() ? info.lastModified().toUTC() : clock_->wallNow();
        created = modified.addMSecs(-static_cast<qint64>(scan->duration * 1000));
    }
    clip.createdAt = created;
    clip.duration = scan->duration;
    clip.silenceStart = scan->silence.start;
    clip.silenceEnd = scan->silence.end;
    if (autoTrim_) {
        // Both silences are fractions of the clip, the second counted from its end: 0.1 and 0.2
        // keep 0.1 to 0.8.
        clip.inF = clip.silenceStart;
        clip.outF = 1 - clip.silenceEnd;
    }
    clip.masterFile = name;
    try {
        writePeaks(peaksFolder() + u'/' + peaksName(id), scan->peaks);
        clip.peaksFile = peaksName(id);
        peaksCache[id] = scan->peaks;
    } catch (const CaptureError& error) {
        // The clip goes on without a peaks file; its waveform is rebuilt when it is shown.
        consoleLine(QStringLiteral("couldn't write peaks: %1").arg(error.description()));
    }
    // max_element of an empty range has nothing to point at; a clip left without a peak is
    // measured by fillMissingMasterPeaks at a later launch.
    if (!scan->peaks.empty()) clip.masterPeak = *std::max_element(scan->peaks.begin(), scan->peaks.end());

    // The list runs from newest to oldest, so the clip goes before the first older one, or last if
    // there is none.
    const auto later = std::find_if(recordings_.begin(), recordings_.end(),
                                    [&](const Recording& other) { return other.createdAt < clip.createdAt; });
    recordings_.insert(later, clip);
    notifyRecordingsChanged();
    scheduleLibrarySave();
    consoleLine(QStringLiteral("recovered an interrupted take: %1 (%2 s)").arg(clip.title).arg(clip.duration, 0, 'f', 1));
    enqueueAnalysis({clip.id});
}

}  // namespace kiv
