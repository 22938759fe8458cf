/*
 * Turns dropped audio files into recordings. A drop is filtered, cut to a limit and queued, and
 * importNextFile then works through the queue one file at a time: a pool thread makes the master
 * and peaks in staging, and the main thread moves them into the library. fileImportTask is set
 * while a run is under way, so later drops join its queue. Failures are gathered during the run
 * and told to the user by finishFileImport once the queue is empty.
 */
#include "app/app_model.h"

#include "app/alert_presenter.h"
#include "app/usage_events.h"
#include "library/library_error.h"
#include "library/library_folders.h"
#include "platform/core/log_category.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QtConcurrent>

#include <algorithm>
#include <chrono>

namespace kiv {
namespace {

using namespace std::chrono_literals;

// Counts per drop, not per run: a drop of 120 files queues the first 50, and its report keeps the
// 120.
constexpr int filesPerDrop = 50;
constexpr auto recordingRecheck = 500ms;
// Keeps "to analyze" and "12 files" from being split across two lines.
const QChar noBreakSpace(0x00A0);

// What the background step of one file gives back.
struct FileOutcome {
    // Look at failure before master: if staging the peaks throws, master is already filled in.
    FileLabels labels;
    std::optional<FileImport::Master> master;
    std::optional<FileImport::Failure::Kind> failure;
};

FileOutcome importInBackground(const QString& path, const QUuid& id, const FileImport::FreeSpace& freeSpace) {
    FileOutcome outcome;
    outcome.labels = FileLabels::read(path);
    // Errors become a value here because a continuation that takes a FileOutcome does not run for
    // a future holding an exception, and the queue would stop at that file.
    try {
        outcome.master = freeSpace ? FileImport::makeMaster(path, id, freeSpace) : FileImport::makeMaster(path, id);
        // The peaks' write waits for the disk, which must not hold up the main thread.
        FileImport::stagePeaks(*outcome.master);
    } catch (const FileImport::Failure& failure) {
        outcome.failure = failure.kind();
    } catch (...) {
        outcome.failure = FileImport::Failure::Kind::unreadable;
    }
    return outcome;
}

// A delete can wait long on the disk's discard. The file is a staged one that nothing refers to (and
// launch clears what is left of the staging folder), so nothing waits for its removal.
void removeStagedLater(const QString& path) {
    QThreadPool::globalInstance()->start([path] { QFile::remove(path); });
}

// Makes the path absolute and resolves "..", so "/a/b/../c" becomes "/a/c". Symbolic links are not
// followed.
QString standardizedPath(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

bool isInside(const QString& path, const QString& folder) {
    // The added slash keeps a sibling such as "/x/Exports2/a.wav" from counting as inside
    // "/x/Exports". The path must already be standardized, as only the folder is treated here.
    return path.startsWith(standardizedPath(folder) + u'/');
}

// Playlists name audio files but hold none, and some of their types start with "audio/" (.m3u, .m3u8,
// .pls, .asx). Cue sheets and XSPF lists are not typed as audio.
bool isPlaylist(const QMimeType& type) {
    static const QStringList playlists{QStringLiteral("audio/x-mpegurl"), QStringLiteral("audio/x-scpls"),
                                       QStringLiteral("audio/x-ms-asx")};
    // inherits also matches types derived from these, not just the three names themselves.
    return std::any_of(playlists.begin(), playlists.end(), [&](const QString& name) { return type.inherits(name); });
}

bool isAudioFile(const QString& path) {
    static const QMimeDatabase types;
    const QString suffix = QFileInfo(path).suffix();
    if (suffix.isEmpty()) return false;
    // By the name's extension only, as the overlay must answer without reading the files.
    const QList<QMimeType> candidates = types.mimeTypesForFileName(path);
    // Several types can claim one extension; a single audio type among them that is no playlist is
    // enough.
    return std::any_of(candidates.begin(), candidates.end(), [](const QMimeType& type) {
        return type.name().startsWith(QStringLiteral("audio/")) && !isPlaylist(type);
    });
}

// "007" → "7", "000" → "0".
QStringView withoutLeadingZeros(QStringView digits) {
    // Stops with one digit left, so a run of zeros does not become empty.
    qsizetype zeros = 0;
    while (zeros + 1 < digits.size() && digits[zeros] == u'0') ++zeros;
    return digits.sliced(zeros);
}

// Runs of digits compare by their value ("9" before "10"), the rest as the collator orders text. The
// collator's own numeric mode needs ICU, which the C locale does without.
int compareNames(const QString& a, const QString& b, const QCollator& collator) {
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        // When only one side is at a digit, the text step below compares that side's empty run
        // with the other's text. At least one run is then not empty, so the loop still moves on.
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype endA = i;
            qsizetype endB = j;
            while (endA < a.size() && a[endA].isDigit()) ++endA;
            while (endB < b.size() && b[endB].isDigit()) ++endB;
            const QStringView digitsA = withoutLeadingZeros(QStringView(a).sliced(i, endA - i));
            const QStringView digitsB = withoutLeadingZeros(QStringView(b).sliced(j, endB - j));
            // With leading zeros gone, the longer run is the larger number, and equal lengths
            // compare digit by digit. Nothing is converted, so long runs cannot overflow. For
            // "take 9" and "take 10" the text is equal, then 1 digit against 2 puts "take 9"
            // first.
            if (digitsA.size() != digitsB.size()) return digitsA.size() < digitsB.size() ? -1 : 1;
            if (const int order = digitsA.compare(digitsB)) return order < 0 ? -1 : 1;
            i = endA;
            j = endB;
            continue;
        }
        qsizetype endA = i;
        qsizetype endB = j;
        while (endA < a.size() && !a[endA].isDigit()) ++endA;
        while (endB < b.size() && !b[endB].isDigit()) ++endB;
        if (const int order = collator.compare(a.mid(i, endA - i), b.mid(j, endB - j))) return order < 0 ? -1 : 1;
        i = endA;
        j = endB;
    }
    // All compared runs were equal, so the name with less left comes first: "take" before "take
    // 2". "take 01" and "take 1" come out as 0, and the stable sort keeps them as they were
    // listed.
    return (a.size() - i) < (b.size() - j) ? -1 : (a.size() - i) > (b.size() - j) ? 1 : 0;
}

// A folder's visible children, ordered by name as a file manager orders them.
QStringList childrenOf(const QString& folder) {
    QDir dir(folder);
    // Hidden entries are left out because QDir::Hidden is not asked for. The directory's own order
    // is not used, as the names are sorted below.
    QStringList names = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::NoSort);
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(names.begin(), names.end(),
                     [&](const QString& a, const QString& b) { return compareNames(a, b, collator) < 0; });
    QStringList paths;
    for (const QString& name : names) paths.append(dir.absoluteFilePath(name));
    return paths;
}

QStringList pathsOf(const QList<QUrl>& urls) {
    QStringList paths;
    for (const QUrl& url : urls) {
        // Addresses that are not local files are dropped without a message.
        if (url.isLocalFile()) paths.append(url.toLocalFile());
    }
    return paths;
}

QStringList withoutOwnExports(const QStringList& paths) {
    QStringList kept;
    for (const QString& path : paths) {
        if (!AppModel::isOwnExport(path)) kept.append(path);
    }
    return kept;
}

}  // namespace

// No count, or a count of 1, gives "Drop to analyze"; 12 gives "Drop to analyze 12 files"; 80
// gives "Drop to analyze 50 of 80 files".
QString FileDropHold::text() const {
    const QString drop = QStringLiteral("Drop to") + noBreakSpace + QStringLiteral("analyze");
    if (!count || *count < 2) return drop;
    if (*count <= filesPerDrop) return drop + u' ' + QString::number(*count) + noBreakSpace + QStringLiteral("files");
    return drop + u' ' + QString::number(filesPerDrop) + QStringLiteral(" of ") + QString::number(*count) + noBreakSpace +
        QStringLiteral("files");
}

// Keeps the application's own rendered files, in either folder, from being imported as new
// recordings when they are dropped back.
bool AppModel::isOwnExport(const QString& path) {
    const QString standard = standardizedPath(path);
    return isInside(standard, exportsFolder()) || isInside(standard, handedOutFolder());
}

QStringList AppModel::audioFilesIn(const QStringList& paths) {
    QStringList files;
    for (const QString& path : paths) {
        // A folder is opened one level deep: its direct children are taken, and the folders among
        // them are skipped by the test below.
        const QStringList expanded = QFileInfo(path).isDir() ? childrenOf(path) : QStringList{path};
        for (const QString& file : expanded) {
            if (!QFileInfo(file).isDir() && isAudioFile(file)) files.append(file);
        }
    }
    return files;
}

// Decides what the overlay says while files are held over the window. No paths yet, or a folder
// without audio files directly in it, gives a hold without a count; audio files give their number;
// anything else gives nullopt, which refuses the drop. The application's own exports are removed
// first, so holding only those is refused.
std::optional<FileDropHold> AppModel::dropHold(const QStringList& paths) {
    if (paths.isEmpty()) return FileDropHold{};
    const QStringList kept = withoutOwnExports(paths);
    const bool anyFolder = std::any_of(kept.begin(), kept.end(), [](const QString& path) { return QFileInfo(path).isDir(); });
    const auto count = audioFilesIn(kept).size();
    if (count >= 1) return FileDropHold{static_cast<int>(count)};
    if (anyFolder) return FileDropHold{};
    return std::nullopt;
}

QVariant AppModel::dropHold(const QList<QUrl>& urls) const {
    const auto hold = dropHold(pathsOf(urls));
    // An invalid QVariant tells the views that the drop is refused.
    if (!hold) return {};
    return QVariantMap{{QStringLiteral("count"), hold->count ? QVariant(*hold->count) : QVariant()},
                       {QStringLiteral("text"), hold->text()}};
}

void AppModel::acceptDrop(const QList<QUrl>& urls) { acceptDrop(pathsOf(urls)); }

void AppModel::acceptDrop(const QStringList& paths) {
    const QStringList files = audioFilesIn(withoutOwnExports(paths));
    // A drop made during a recording is ignored, not kept for later. Recording that starts after
    // the drop only delays the queue.
    if (files.isEmpty() || take_->isRecording()) return;
    // Each drop keeps its own count and failures, also when it joins an import under way.
    const int drop = static_cast<int>(dropReports.size());
    dropReports.push_back(DropReport{static_cast<int>(files.size()), {}});
    for (const QString& file : files.mid(0, filesPerDrop)) {
        fileQueue.append(file);
        fileQueueDrop.append(drop);
    }
    if (fileImportTask) return;
    // Set before the queued call runs, so a second drop arriving in between joins this run and
    // does not start another.
    fileImportTask = ModelTask();
    QMetaObject::invokeMethod(this, [this] { importNextFile(); }, Qt::QueuedConnection);
}

void AppModel::importNextFile() {
    if (fileQueue.isEmpty()) {
        finishFileImport();
        return;
    }
    if (take_->isRecording()) {
        // The file stays in the queue, and the same check is made again after 500 ms. A file
        // already in the background step when recording starts is still finished.
        fileImportTask->sleepThen(*clock_, recordingRecheck, this, [this] { importNextFile(); });
        return;
    }
    const QString path = fileQueue.takeFirst();
    const int drop = fileQueueDrop.takeFirst();
    // Made before the background step, as the staged master and the library's file names share
    // this id.
    const QUuid id = QUuid::createUuid();
    QtConcurrent::run(QThreadPool::globalInstance(), importInBackground, path, id, freeSpace_)
        .then(this, [this, path, drop, id](const FileOutcome& outcome) {
            const QString name = QFileInfo(path).fileName();
            // Files that lack disk space are gathered over the whole run for one alert, while
            // unreadable ones go to their own drop's report.
            const auto failed = [&](FileImport::Failure::Kind kind) {
                const bool noSpace = kind == FileImport::Failure::Kind::noSpace;
                if (noSpace) noSpaceNames.append(name);
                else dropReports[drop].unreadable.append(name);
                recordUsage(QStringLiteral("file_failed"),
                            {{QStringLiteral("why"), noSpace ? QStringLiteral("space") : QStringLiteral("unreadable")}});
            };
            if (outcome.failure) {
                failed(*outcome.failure);
            } else {
                // A master that cannot be moved into the library counts as an unreadable file, and
                // the run goes on with the next one.
                try {
                    addDroppedFile(*outcome.master, id, QFileInfo(path).completeBaseName(), outcome.labels);
                    if (UsageCounts* counts = UsageCounts::shared())
                        counts->recordFileDropped(FileImport::formatLabel(path), outcome.master->analysis.duration);
                } catch (const std::exception& error) {
                    consoleLine(QStringLiteral("couldn't keep a dropped file: ") + QString::fromUtf8(error.what()));
                    failed(FileImport::Failure::Kind::unreadable);
                }
            }
            // The next file starts only when this one has been dealt with, which keeps the clips
            // in the order of the drop.
            importNextFile();
        });
}

void AppModel::finishFileImport() {
    // The next run starts a new batch, so its first clip goes in through insertNewRecording.
    fileBatchLast.reset();
    // Both lists are emptied before the alert is shown, since drops made while it is up add to
    // them. fileImportTask stays set until after the alert, so those drops only queue.
    const std::vector<DropReport> reports = std::exchange(dropReports, {});
    const QStringList noSpace = std::exchange(noSpaceNames, {});
    // Every drop is reported on its own: a note for a cut-off drop does not hide its unreadable files.
    std::vector<ToastNote> notes;
    for (const DropReport& report : reports) {
        if (report.total > filesPerDrop) notes.push_back(ToastNote{ToastNote::FirstFifty{report.total}});
        if (!report.unreadable.isEmpty()) notes.push_back(ToastNote{ToastNote::FilesFailed{report.unreadable}});
    }
    toasts_->showInTurn(notes);
    if (!noSpace.isEmpty())
        alerts_->runModal({QStringLiteral("Not enough disk space"), noSpaceMessage(noSpace), QStringLiteral("OK"), std::nullopt});
    fileImportTask.reset();
    // Files dropped while the alert was up start the next run.
    if (!fileQueue.isEmpty()) {
        fileImportTask = ModelTask();
        QMetaObject::invokeMethod(this, [this] { importNextFile(); }, Qt::QueuedConnection);
    }
}

void AppModel::addDroppedFile(const FileImport::Master& master, const QUuid& id, const QString& title,
                              const FileLabels& labels) {
    createLibraryFolders();
    // One upper-case name serves both the master and its peaks file.
    const QString name = id.toString(QUuid::WithoutBraces).toUpper();
    const QString masterName = name + QStringLiteral(".caf");
    // The master is moved before the library or the history is touched, so a failure here leaves
    // no half-added clip; only the staged peaks need removing.
    if (!QDir().rename(master.temp, recordingsFolder() + u'/' + masterName)) {
        if (master.peaksTemp) removeStagedLater(*master.peaksTemp);
        throw LibraryError(QStringLiteral("couldn't move %1 into Recordings").arg(master.temp));
    }

    const Analyzer::Analysis& analysis = master.analysis;
    Recording clip;
    clip.id = id;
    clip.title = title;
    clip.createdAt = clock_->wallNow();
    clip.duration = analysis.duration;
    clip.sourceName = QStringLiteral("File");
    clip.silenceStart = analysis.silence.start;
    clip.silenceEnd = analysis.silence.end;
    // Silence is given as fractions, the end's measured back from the end: a start of 0.1 and an
    // end of 0.2 give inF 0.1 and outF 0.8, which keeps 70% of the clip.
    clip.inF = autoTrim_ ? analysis.silence.start : 0;
    clip.outF = autoTrim_ ? 1 - analysis.silence.end : 1;
    clip.masterFile = masterName;
    // Without its peaks file the waveform is drawn from the master later; nothing to tell the user.
    const QString peaksName = name + QStringLiteral(".peaks");
    if (master.peaksTemp) {
        // peaksFile is set only after the move has worked, so the clip does not name a file that
        // is not in the peaks folder.
        if (QDir().rename(*master.peaksTemp, peaksFolder() + u'/' + peaksName)) {
            clip.peaksFile = peaksName;
            peaksCache[id] = analysis.peaks;
        } else {
            removeStagedLater(*master.peaksTemp);
        }
    }
    // max_element on an empty range returns its end, which must not be read; without peaks,
    // masterPeak keeps its default.
    if (!analysis.peaks.empty()) clip.masterPeak = *std::max_element(analysis.peaks.begin(), analysis.peaks.end());
    clip.fromFile = true;
    clip.labelKey = labels.key;
    clip.labelBPM = labels.bpm;
    clip.labelKeyEitherMode = labels.keyEitherMode;
    clip.labelBPMGuess = labels.bpmGuess;

    // Later files of a batch go directly below the one before, so the list reads in the order of
    // the drop. If that clip has been deleted meanwhile, the index is -1 and this one is inserted
    // like the first.
    const int previous = fileBatchLast ? indexOf(*fileBatchLast) : -1;
    if (previous >= 0) {
        const int at = previous + 1;
        recordings_.insert(at, clip);
        // The selected clip (or, with none, the first) stands above the new one and stays as it was:
        // its views are not told, which spares them redrawing for every file of the batch.
        notifyRecordingsChanged(false);
        scheduleLibrarySave();
        // Only records below the new clip move down; those above keep their place.
        const auto shifted = [at](std::vector<Change> stack) {
            // The records refer to clips by position, which this insertion changes. With the new
            // clip at 3, a record for index 3 becomes 4 and one for index 2 stays.
            for (Change& change : stack) {
                if (auto* deleted = std::get_if<Change::Delete>(&change.value); deleted && deleted->index >= at)
                    ++deleted->index;
                if (auto* added = std::get_if<Change::Add>(&change.value); added && added->index >= at) ++added->index;
            }
            return stack;
        };
        // Both stacks are corrected, as a change waiting to be redone holds positions too.
        history_->setUndoStack(shifted(history_->undoStack()));
        history_->setRedoStack(shifted(history_->redoStack()));
    } else {
        insertNewRecording(clip);
    }
    fileBatchLast = id;
    enqueueAnalysis({id});
    Q_EMIT announcement(QStringLiteral("Added ") + title);
}

QString AppModel::noSpaceMessage(const QStringList& names) {
    // One file is named, several are only counted. The caller makes sure that the list is not
    // empty.
    const QString what = names.size() == 1 ? QStringLiteral("“%1”").arg(names.constFirst())
                                           : QStringLiteral("%1 of your files").arg(names.size());
    return QStringLiteral("Your Mac doesn’t have room for %1. Free up some space, then drop them again.").arg(what);
}

}  // namespace kiv
