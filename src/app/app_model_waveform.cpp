/*
 * Turns a clip's stored peaks into bar heights, and rebuilds peaks that are missing or too short
 * by scanning the master in the background. waveformBars asks clipPeaks, which tries peaksCache,
 * then the peaks file, and then starts rebuildPeaks. The finished scan comes back on the model's
 * thread, fills peaksCache and is announced by peaksReady, after which a new call finds the peaks.
 */
#include "app/app_model.h"
#include "app/low_priority.h"

#include "analysis/analyzer.h"
#include "library/library_folders.h"
#include "library/loudness.h"
#include "library/normalize_enabled.h"
#include "library/peaks_file.h"
#include "library/placeholder_waveform.h"
#include "platform/core/log_category.h"

#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>

namespace kiv {
namespace {

// Peaks come 199.5 to 200.5 a second whatever the rate; a file with clearly fewer was cut short.
bool coversMaster(const std::vector<float>& peaks, const Recording& clip) {
    const double seconds = clip.fullTake ? clip.fullTake->duration : clip.duration;
    // A 10 second master needs 1988 values: 10 * 199, less 2 to spare for rounding.
    return !peaks.empty() && static_cast<double>(peaks.size()) + 2 >= seconds * 199;
}

// Peaks without written means that only the file failed; no peaks means that the scan did.
struct RebuiltPeaks {
    std::optional<std::vector<float>> peaks;
    bool written = false;
};

// The master scanned as after a take, and its peaks file written (its folder made when missing).
RebuiltPeaks scanPeaks(const QString& master, const QString& peaksPath) {
    const LowPriority lowered;
    RebuiltPeaks result;
    try {
        result.peaks = Analyzer::analyze(master).peaks;
    } catch (const std::exception& error) {
        consoleLine(QStringLiteral("couldn't rebuild the peaks of %1: %2")
                        .arg(QFileInfo(master).fileName(), QString::fromUtf8(error.what())));
        return result;
    }
    // A try of its own, so that a failed write still returns the scanned peaks.
    try {
        writePeaks(peaksPath, *result.peaks);
        result.written = true;
    } catch (const std::exception& error) {
        consoleLine(QStringLiteral("couldn't write peaks: %1").arg(QString::fromUtf8(error.what())));
    }
    return result;
}

}  // namespace

std::optional<std::vector<float>> AppModel::clipPeaks(const Recording& clip) {
    if (const auto cached = peaksCache.find(clip.id); cached != peaksCache.end() && cached->second)
        return cached->second;
    const auto path = clip.peaksURL();
    auto peaks = path ? readPeaks(*path) : std::nullopt;
    // Peaks that fall short are not cached, so a later call looks at the file again.
    if (peaks && coversMaster(*peaks, clip)) {
        peaksCache[clip.id] = peaks;
        return peaks;
    }
    // Short peaks would be stretched over the whole clip: nothing is shown until the rebuild is ready.
    return rebuildPeaks(clip) ? std::nullopt : peaks;
}

// True means that a rebuild is running or was started before. Nothing here takes the id out of
// peaksRebuilds, so repeated redraws don't scan the same master again.
bool AppModel::rebuildPeaks(const Recording& clip) {
    if (peaksRebuilds.contains(clip.id)) return true;
    const auto master = fileInFolder(recordingsFolder(), clip.masterFile);
    if (!master || !QFileInfo::exists(*master) || take_->isCurrent(clip.id)) return false;
    peaksRebuilds.insert(clip.id);
    const QString name = clip.peaksFile.value_or(clip.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".peaks"));
    const QString peaksPath = peaksFolder() + u'/' + QFileInfo(name).fileName();
    // The worker gets copies of two strings and touches no model state; everything on the model
    // waits for the continuation.
    QtConcurrent::run(QThreadPool::globalInstance(), [master = *master, peaksPath] { return scanPeaks(master, peaksPath); })
        .then(this, [this, model = QPointer<AppModel>(this), id = clip.id, name = QFileInfo(name).fileName()](
                        const RebuiltPeaks& rebuilt) {
            if (!model || !rebuilt.peaks) return;
            // Looked up afresh, because the list may have changed during the scan; a clip gone by
            // then is dropped.
            const int index = indexOf(id);
            if (index < 0) return;
            // Shown this run even when the file could not be written.
            peaksCache[id] = rebuilt.peaks;
            if (rebuilt.written && !recordings_[index].peaksFile)
                updateRecording(id, [&](Recording& clip) { clip.peaksFile = name; });
            Q_EMIT peaksReady(id);
        });
    return true;
}

std::vector<double> AppModel::waveformBars(const Recording& clip, const WaveAxis& axis) {
    const std::int64_t count = axis.geometry.count;
    if (count < 1) return {};
    const float gain = loudnessGain(normalizeEnabled(), clip.masterPeak);
    const auto peaks = clipPeaks(clip);
    if (!peaks || peaks->empty()) {
        // Silent bars in full number, so the caller still gets one level per bar.
        if (!mockSeeds().contains(clip.id)) return std::vector<double>(static_cast<std::size_t>(count), 0.0);
        std::vector<double> levels = mockWaveform(clip, axis);
        // Real bars are the root of peak times gain, so the gain goes in as its root: 4 doubles a
        // bar.
        for (double& level : levels) level = std::min(1.0, level * std::sqrt(static_cast<double>(gain)));
        return levels;
    }
    // Bars cover fractions of the clip; the peaks cover the master, which holds the full take while
    // a crop is not final.
    const double full = clip.fullTake ? clip.fullTake->duration : clip.duration;
    // With a 20 second master and a 10 second clip cropped at 5, x = 0 gives 0.25 and x = 1 gives
    // 0.75.
    const auto intoMaster = [&](double x) { return full > 0 ? (x * clip.duration + clip.cropStart) / full : x; };
    const double span = static_cast<double>(count) * axis.scale;
    const auto range = [&](std::int64_t i) {
        return std::pair{intoMaster(axis.origin + static_cast<double>(i) / span),
                         intoMaster(axis.origin + static_cast<double>(i + 1) / span)};
    };
    std::vector<double> levels;
    levels.reserve(static_cast<std::size_t>(count));
    // The root lifts quiet sound: a value of 0.25 at gain 1 draws a bar of 0.5.
    for (const float value : peakBuckets(*peaks, count, range))
        levels.push_back(std::sqrt(std::clamp(static_cast<double>(value) * gain, 0.0, 1.0)));
    return levels;
}

}  // namespace kiv
