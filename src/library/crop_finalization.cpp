/*
 * Turns a pending crop into the clip's real audio. The cropped frames are rendered to a side file,
 * swapped in for the master, and the old master is moved to the deleted folder; then the peaks are
 * cut and a record without crop fields is returned. Progress is read from the files themselves, so
 * a repeated call can tell which steps are already done.
 */
#include "library/crop_finalization.h"

#include "analysis/analyzer.h"
#include "diagnostics/capture_error.h"
#include "library/library_folders.h"
#include "library/peaks_file.h"
#include "platform/core/log_category.h"
#include "platform/files/audio_file_reader.h"
#include "platform/files/audio_region_copy.h"
#include "platform/files/replace_keeping_backup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace kiv {
namespace {

constexpr std::int64_t regionChunkFrames = 65536;

// Halves away from zero; a time that is not finite counts as 0, and one past any file (a crafted
// cropStart of 1e300) stops at 2^62, which every caller clamps to the file.
std::int64_t roundedIndex(double value) {
    if (!std::isfinite(value)) return 0;
    return static_cast<std::int64_t>(std::clamp(std::round(value), -0x1p62, 0x1p62));
}

struct CropStepFailure {
    QString description;
};

struct MasterShape {
    double seconds = 0;
    double sampleRate = 0;
};

// Reader errors become CropStepFailure, the type finalizeCrop handles by logging and giving up for
// now.
MasterShape masterShape(const QString& master) {
    try {
        const auto reader = openAudioFile(master);
        const AudioFileFormat& format = reader->format();
        // Written as a negation so that a NaN rate is refused too.
        if (!(format.sampleRate > 0)) throw CropStepFailure{"the master has no sample rate"};
        return {static_cast<double>(format.frames) / format.sampleRate, format.sampleRate};
    } catch (const CaptureError& error) {
        throw CropStepFailure{error.description()};
    }
}

// Cuts the peaks to the crop when they still span the full take. A peaks file holds one value per
// bucket of the master's frames, so the crop's indices follow the real bucket size.
void cutPeaks(const Recording& clip, const MasterShape& shape, Recording& result) {
    const auto path = clip.peaksURL();
    if (!path) return;
    const auto peaks = readPeaks(*path);
    if (!peaks) return;
    const double valuesPerSecond = shape.sampleRate / static_cast<double>(Analyzer::bucketFrames(shape.sampleRate));
    const auto n = static_cast<std::int64_t>(peaks->size());
    // The 2 spare values absorb rounding, and a file already cut is left alone on a repeated call.
    // With 100 values per second, a 10 s take and a crop from 2 s to 5 s, 1000 values exceed 302
    // and indices 200 to 499 are kept; next time 300 values do not exceed 302.
    if (static_cast<double>(n) <= clip.duration * valuesPerSecond + 2) return;
    const std::int64_t lo = std::clamp<std::int64_t>(roundedIndex(clip.cropStart * valuesPerSecond), 0, n);
    const std::int64_t hi = std::min(std::max(roundedIndex(clip.cropEnd.value_or(0) * valuesPerSecond), lo), n);
    try {
        writePeaks(*path, std::span<const float>(peaks->data() + lo, static_cast<std::size_t>(hi - lo)));
    } catch (const std::exception& error) {
        consoleLine(QString("couldn't cut the peaks of %1: %2").arg(clip.masterFile, QString::fromUtf8(error.what())));
        // Peaks of the full take would not fit the cropped audio, so the file and its reference
        // go, and the crop itself still succeeds.
        QFile::remove(*path);
        result.peaksFile.reset();
    }
}

}  // namespace

void copyAudioRegion(const QString& source, const QString& destination, double start, double end) {
    const auto reader = openAudioFile(source);
    const double rate = reader->format().sampleRate;
    const std::int64_t length = reader->format().frames;
    const std::int64_t first = std::clamp<std::int64_t>(roundedIndex(start * rate), 0, length);
    // An end before the start gives an empty region, never a negative length.
    const std::int64_t last = std::max(std::min(roundedIndex(end * rate), length), first);
    copyAudioFrames(source, destination, first, last, regionChunkFrames);
}

std::optional<Recording> finalizeCrop(const Recording& clip) {
    if (!clip.fullTake || !clip.cropEnd || !(clip.duration > 0)) return std::nullopt;
    const QString deleted = deletedFolder();
    const auto master = fileInFolder(recordingsFolder(), clip.masterFile);
    if (!master) return std::nullopt;
    // QString::replace changes the string it is called on, so each derived name starts from its
    // own copy.
    QString renderName = clip.masterFile;
    QString fullTakeName = clip.masterFile;
    const QString render = deleted + "/" + renderName.replace(".caf", " cropping.caf");
    const QString fullTakeFile = deleted + "/" + fullTakeName.replace(".caf", " full take.caf");
    const QString backup = *master + ".fulltake";
    try {
        if (!QDir().mkpath(deleted)) throw CropStepFailure{"couldn't create " + deleted};
        const MasterShape shape = masterShape(*master);
        // The master holds whichever length it is closer to. With a 10 s take and a 3 s crop, a 10
        // s master still needs cutting; a 3 s one was replaced by an earlier call and must not be
        // cut again. A tie counts as the full take.
        const bool holdsFullTake =
            !(std::fabs(shape.seconds - clip.fullTake->duration) > std::fabs(shape.seconds - clip.duration));
        if (holdsFullTake) {
            // An interrupted call may have left a partial render under this name.
            QFile::remove(render);
            try {
                copyAudioRegion(*master, render, clip.cropStart, *clip.cropEnd);
            } catch (const CaptureError& error) {
                throw CropStepFailure{error.description()};
            }
            QFile::remove(fullTakeFile);
            // The crop becomes the master in one step; the old master stays beside it under `backup`.
            if (const auto failure = replaceKeepingBackup(*master, render, backup)) throw CropStepFailure{*failure};
            QFile::remove(render);
        }
        // Runs even when the swap was skipped, which picks up a backup left by a call that stopped
        // just after swapping. The target is removed first because QFile::rename does not
        // overwrite.
        if (QFileInfo::exists(backup)) {
            QFile::remove(fullTakeFile);
            QFile::rename(backup, fullTakeFile);
        }
        Recording result = clip;
        // Needs the crop times, so it reads the unchanged clip while the fields of the result are
        // cleared below.
        cutPeaks(clip, shape, result);
        result.fullTake.reset();
        result.cropEnd.reset();
        result.cropStart = 0;
        return result;
    } catch (const CropStepFailure& failure) {
        QFile::remove(render);
        consoleLine(QString("couldn't make the crop of %1 final: %2").arg(clip.masterFile, failure.description));
        return std::nullopt;
    }
}

}  // namespace kiv
