/*
 * Carries out the edits of the selected clip: delete, crop, a new clip from the kept range, and
 * restoring the full take. Each takes a copy of the clip, stops playback, changes the library and
 * then pushes a record holding whole clips, so that the edit can be undone. A new clip gets a
 * master file of its own, cut from the source's, and a matching slice of the source's peaks where
 * those can be read.
 */
#include "app/app_model.h"

#include "analysis/analyzer.h"
#include "diagnostics/capture_error.h"
#include "library/crop_finalization.h"
#include "library/export/export_cache.h"
#include "library/library_folders.h"
#include "library/peaks_file.h"
#include "library/placeholder_waveform.h"
#include "library/time_text.h"
#include "platform/files/audio_file_reader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <span>

namespace kiv {
namespace {

// The spoken hint of the undoable edits, with this platform's key.
const QString undoHint = QStringLiteral(". Ctrl+Z undoes.");
const QString cantMakeClip = QStringLiteral("Couldn't make the new clip");

struct NewClipFailure {
    QString description;
};

// Makes a position fit for the cast, which is undefined for values that int64 cannot hold. NaN and
// infinity give 0, and all else is held within 2^62 on either side of zero.
std::int64_t roundedIndex(double value) {
    if (!std::isfinite(value)) return 0;
    return static_cast<std::int64_t>(std::clamp(std::round(value), -0x1p62, 0x1p62));
}

QString fileName(const QUuid& id, const QString& extension) {
    return id.toString(QUuid::WithoutBraces).toUpper() + extension;
}

// Copies seconds [start, end) of the master into Recordings/<new master> by way of the Deleted folder,
// so that a copy cut short never stands in Recordings. Returns the master's sample rate.
double copyRegionIntoLibrary(const QString& master, const QString& newMaster, double start, double end) {
    if (!QDir().mkpath(deletedFolder())) throw NewClipFailure{QStringLiteral("The Deleted folder couldn’t be made.")};
    QString temporary = newMaster;
    temporary.replace(QStringLiteral(".caf"), QStringLiteral(" new clip.caf"));
    temporary = deletedFolder() + u'/' + temporary;
    QFile::remove(temporary);
    double rate = 0;
    // Both kinds of exception are turned into NewClipFailure, the one type that saveAsNewClip
    // catches.
    try {
        rate = openAudioFile(master)->format().sampleRate;
        copyAudioRegion(master, temporary, start, end);
    } catch (const CaptureError& error) {
        throw NewClipFailure{error.description()};
    } catch (const std::exception& error) {
        throw NewClipFailure{QString::fromUtf8(error.what())};
    }
    QFile moved(temporary);
    // QFile::rename fails if the target exists, so this step cannot replace another clip's master.
    if (!moved.rename(recordingsFolder() + u'/' + newMaster)) throw NewClipFailure{moved.errorString()};
    return rate;
}

}  // namespace

// Each handle may be 0.0005 of the length away from its end, which is 0.05 s in a 100 s clip, and
// the clip still counts as whole. Crop and saveAsNewClip then do nothing.
bool AppModel::spansWholeClip(const Recording& clip) { return clip.inF <= 0.0005 && clip.outF >= 0.9995; }

// Times count from the end of the leading silence. In a 100 s clip with silenceStart 0.05 and
// handles at 0.1 and 0.5, they are 5 s and 45 s. A handle inside the silence gives a negative
// time.
QString AppModel::keptRangeLabel(const Recording& clip) {
    return signedMinutesSeconds((clip.inF - clip.silenceStart) * clip.duration) + QStringLiteral("–") +
           signedMinutesSeconds((clip.outF - clip.silenceStart) * clip.duration);
}

void AppModel::deleteSelected() {
    const Recording* selected = selectedRecordingPointer();
    if (isRecording() || !selected) return;
    const Recording clip = *selected;
    const int index = indexOf(clip.id);
    if (index < 0) return;
    setEditing(Editing::none());
    closePopup();
    playback_->stop();

    // The filtered list is taken before the removal, while the clip's place in it can still be
    // found.
    QList<Recording> visible = filteredRecordings();
    const auto found = std::find_if(visible.begin(), visible.end(), [&](const Recording& each) { return each.id == clip.id; });
    const bool wasVisible = found != visible.end();
    const qsizetype place = wasVisible ? found - visible.begin() : -1;

    recordings_.removeAt(index);
    notifyRecordingsChanged();
    scheduleLibrarySave();
    if (store_) clip.moveFilesToDeleted(true);
    peaksCache.erase(clip.id);
    clipExport_->exports().invalidate(clip.id);

    std::optional<QUuid> next;
    if (wasVisible) visible.removeAt(place);
    // The selection goes to the clip that moves up into the free place, or to the last one if
    // there is none. Of three visible clips, deleting place 2 leaves two, and min(2, 1) selects
    // place 1. If the clip was filtered out or was the only visible one, its neighbour in the
    // whole library is used, and an empty library leaves no selection.
    if (wasVisible && !visible.isEmpty()) next = visible[std::min(place, visible.size() - 1)].id;
    else if (index < recordings_.size()) next = recordings_[index].id;
    else if (!recordings_.isEmpty()) next = recordings_.back().id;
    setSelectedID(next);

    history_->push(Change{Change::Delete{clip, index}});
    showUndoToast(QStringLiteral("Moved to Trash"), clip.title,
                  QStringLiteral("Moved ") + clip.title + QStringLiteral(" to Trash") + undoHint);
}

void AppModel::crop() {
    const Recording* selected = selectedRecordingPointer();
    if (isRecording() || !selected || spansWholeClip(*selected)) return;
    const Recording before = *selected;
    closePopup();
    playback_->stop();
    // The label needs the handles as they are before the crop.
    const QString label = keptRangeLabel(before);
    const Recording cropped = before.croppedToHandles();
    commitRecording(cropped);
    // Exports made from the longer clip no longer match, so they are dropped.
    clipExport_->exports().invalidate(cropped.id);
    history_->push(Change{Change::Update{before, cropped, QStringLiteral("Crop")}});
    showUndoToast(QStringLiteral("Cropped"), before.title,
                  QStringLiteral("Cropped ") + before.title + QStringLiteral(" to ") + label + undoHint);
}

void AppModel::saveAsNewClip() {
    closePopup();
    const Recording* selected = selectedRecordingPointer();
    if (isRecording() || !selected || spansWholeClip(*selected)) return;
    const Recording source = *selected;
    const int index = indexOf(source.id);
    if (index < 0) return;
    playback_->stop();
    const QString label = keptRangeLabel(source);

    Recording made = source.excerpt(source.inF * source.duration, (source.outF - source.inF) * source.duration);
    // The new clip must not share the source's files. Its new id names its own master, and the
    // crop and full take are cleared because that master will hold just the kept range.
    made.id = QUuid::createUuid();
    made.title = source.title + u' ' + label;
    made.fullTake.reset();
    made.cropStart = 0;
    made.cropEnd.reset();
    made.masterFile = fileName(made.id, QStringLiteral(".caf"));
    made.peaksFile.reset();
    made.masterPeak.reset();

    const auto master = fileInFolder(recordingsFolder(), source.masterFile);
    if (master && QFileInfo::exists(*master)) {
        // A cropped clip's master may still hold its full take.
        const double start = source.cropStart + source.inF * source.duration;
        const double end = source.cropStart + source.outF * source.duration;
        double rate = 0;
        // The copy comes before any change to the list or the history, so a failure can simply
        // return and leave the library as it was.
        try {
            rate = copyRegionIntoLibrary(*master, made.masterFile, start, end);
        } catch (const NewClipFailure& failure) {
            presentError(cantMakeClip, failure.description);
            return;
        }
        addPeaksOfRegion(source, made, rate, start, end);
    } else {
        inheritMockSeed(made.id, source.id);
    }

    const int at = index + 1;
    recordings_.insert(at, made);
    notifyRecordingsChanged();
    scheduleLibrarySave();
    history_->push(Change{Change::Add{made, at, source.id}});
    // The clip has to be in recordings_ by now, since the analysis queue drops ids it cannot find
    // there.
    queueStaleAnalysis();
    setJustAddedID(made.id);
    setScrollTarget(made.id);
    markJustAddedLater();
    showUndoToast(QStringLiteral("New clip"), made.title, QStringLiteral("New clip ") + made.title + undoHint);
}

// The new clip's peaks are the source's over seconds [start, end) of the master. A peaks file holds
// one value per bucket of round(rate / 200) frames, which is not exactly 200 a second at every rate,
// so the slice follows the real bucket size or a long clip's waveform would drift.
void AppModel::addPeaksOfRegion(const Recording& source, Recording& made, double rate, double start, double end) {
    const auto path = source.peaksURL();
    if (!path || !(rate > 0)) return;
    std::optional<std::vector<float>> values;
    if (const auto cached = peaksCache.find(source.id); cached != peaksCache.end() && cached->second)
        values = cached->second;
    else values = readPeaks(*path);
    if (!values) return;
    // At 22050 Hz a bucket is 110 frames, which makes about 200.45 buckets a second. A start at
    // 600 s is then bucket 120273, not 120000.
    const double perSecond = rate / static_cast<double>(Analyzer::bucketFrames(rate));
    const auto n = static_cast<std::int64_t>(values->size());
    // The bounds keep 0 <= lo <= hi <= n, so a range past the stored peaks gives an empty slice
    // and not a read outside the vector.
    const std::int64_t lo = std::clamp<std::int64_t>(roundedIndex(start * perSecond), 0, n);
    const std::int64_t hi = std::min(std::max(roundedIndex(end * perSecond), lo), n);
    const std::span<const float> slice(values->data() + lo, static_cast<std::size_t>(hi - lo));
    // An empty slice has no largest value to read, so masterPeak stays unset.
    if (!slice.empty()) made.masterPeak = *std::max_element(slice.begin(), slice.end());
    const QString name = fileName(made.id, QStringLiteral(".peaks"));
    try {
        writePeaks(peaksFolder() + u'/' + name, slice);
        // Set only once the write has succeeded, so that the clip does not name a file that was
        // not written.
        made.peaksFile = name;
    } catch (const std::exception&) {
        // The clip goes on without peaks; its waveform shows what it can.
    }
}

void AppModel::restoreFullTake() {
    const Recording* selected = selectedRecordingPointer();
    if (isRecording() || !selected || !selected->hasFullTake()) return;
    // The undo record needs the clip as it was, so it is copied before commitRecording can change
    // what selected points to.
    const Recording before = *selected;
    closePopup();
    playback_->stop();
    const Recording restored = before.restoringFullTake();
    commitRecording(restored);
    clipExport_->exports().invalidate(restored.id);
    history_->push(Change{Change::Update{before, restored, QStringLiteral("Restore")}});
    queueStaleAnalysis();
}

}  // namespace kiv
