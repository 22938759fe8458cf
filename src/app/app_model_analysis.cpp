/*
 * Runs tempo and chord analysis on queued clips, one at a time, in a low-priority pool task, and
 * stores the readings. The task works on a job that holds a copy of the clip, so it reads no model
 * state. Its continuation applies the outcome, frees the slot and starts the next id. A clip whose
 * audio was changed meanwhile goes back into the queue. Readings that still fit also go into the
 * undo and redo records.
 */
#include "app/app_model.h"
#include "app/low_priority.h"

#include "analysis/chord_analysis.h"
#include "analysis/region_analysis.h"
#include "analysis/tempo_analysis.h"
#include "diagnostics/usage/usage_counts.h"
#include "library/library_folders.h"
#include "platform/core/log_category.h"

#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <QtConcurrent>

namespace kiv {
namespace {

constexpr double quietEndSeconds = 0.1;

// from and to are fractions of the whole master file, while regionStart is in seconds from the
// master's start.
struct AnalysisJob {
    QString master;
    double from = 0;
    double to = 1;
    Recording clip;
    double regionStart = 0;
    bool quietEnds = false;
};

// What the background analysis gave: both readings, or why it could not run.
struct AnalysisOutcome {
    std::optional<TempoAnalysis::Result> tempo;
    ChordAnalysis::Result chords;
    std::optional<QString> failure;
};

AnalysisJob jobFor(const Recording& clip) {
    AnalysisJob job;
    job.master = recordingsFolder() + u'/' + clip.masterFile;
    const double full = clip.fullTake ? clip.fullTake->duration : clip.duration;
    if (full > 0) {
        // The silences are fractions of the clip, but the master may hold a longer full take. Each
        // edge is therefore turned into seconds, shifted by the crop and divided by the full
        // length. For a 10 s clip cropped at 20 s from a 40 s take, with both silences 0.1, from
        // is (1 + 20) / 40 = 0.525 and to is (9 + 20) / 40 = 0.725.
        job.from = (clip.silenceStart * clip.duration + clip.cropStart) / full;
        job.to = ((1 - clip.silenceEnd) * clip.duration + clip.cropStart) / full;
    } else {
        // With no length to divide by, the clip's own fractions are used as they are.
        job.from = clip.silenceStart;
        job.to = 1 - clip.silenceEnd;
    }
    job.clip = clip;
    job.regionStart = clip.cropStart;
    // The smaller silence decides, so both ends must be quiet for long enough. In a 20 s clip,
    // silences of 0.01 and 0.002 give 0.04 s, which is under the limit.
    job.quietEnds = std::min(clip.silenceStart, clip.silenceEnd) * clip.duration >= quietEndSeconds;
    return job;
}

// A master that is there but cannot be read now is a failure, not an empty result: the clip keeps its
// old readings and is analysed again at the next launch. A missing master will never be read: its clip
// takes the empty result and is not tried again. A failed chord analysis alone keeps the tempo.
AnalysisOutcome analyzeRegion(const AnalysisJob& job) {
    const Recording& clip = job.clip;
    RegionAnalysis::Request request;
    request.path = job.master;
    request.from = job.from;
    request.to = job.to;
    request.fileDuration = clip.fullTake ? clip.fullTake->duration : clip.duration;
    // A labelled tempo takes precedence over a guessed one, and the flag tells the analysis which
    // of the two it has.
    if (clip.labelBPM)
        request.hint = TempoAnalysis::Hint{*clip.labelBPM, true};
    else if (clip.labelBPMGuess)
        request.hint = TempoAnalysis::Hint{*clip.labelBPMGuess, false};
    request.keyLabel = clip.labelKey;
    request.chordOptions.wholePiece = job.quietEnds;
    request.chordOptions.labelEitherMode = clip.labelKeyEitherMode;
    // The callback refers to job instead of copying it, so it is valid only while job lives.
    request.placeTempo = [&job](const TempoAnalysis::Result& read) { return job.clip.alignBarPhase(read, job.regionStart); };
    RegionAnalysis::Outcome outcome = RegionAnalysis::analyze(request);
    const bool masterMissing = outcome.failure && !outcome.chordsFailed && !QFileInfo::exists(job.master);
    if (outcome.chordsFailed || masterMissing) {
        consoleLine(QStringLiteral("chords failed: %1").arg(*outcome.failure));
        // The empty outcome carries no failure, and that is what lets applyAnalysisOutcome store
        // it instead of leaving early.
        if (masterMissing) return {};
        return {std::move(outcome.tempo), {}, std::nullopt};
    }
    return {std::move(outcome.tempo), std::move(outcome.chords), std::move(outcome.failure)};
}

}  // namespace

// Drops ids that are no longer in the library until it finds one to start. analyzingID ends the
// loop and also turns away further calls while a job runs, so it has to be set before
// analyzeRecording and stay set until the continuation.
void AppModel::runAnalysisQueue() {
    while (!analyzingID && !analysisQueue.empty()) {
        const QUuid id = analysisQueue.front();
        analysisQueue.erase(analysisQueue.begin());
        const int index = indexOf(id);
        if (index < 0) continue;
        const Recording clip = recordings_[index];
        analyzingID = id;
        setFileBeingAnalyzed(clip.fromFile ? std::optional(id) : std::nullopt);
        analyzeRecording(clip);
    }
}

void AppModel::analyzeRecording(const Recording& clip) {
    const AnalysisJob job = jobFor(clip);
    QtConcurrent::run(QThreadPool::globalInstance(), [job] {
        const LowPriority lowered;
        AnalysisOutcome outcome = analyzeRegion(job);
        return outcome;
    }).then(this, [this, model = QPointer<AppModel>(this), clip](const AnalysisOutcome& outcome) {
        if (!model) return;
        applyAnalysisOutcome(clip, outcome.failure, outcome.tempo, outcome.chords);
        // The slot is freed only after the outcome has been applied, so a clip that was just put
        // back in the queue can be picked up by the call below.
        analyzingID.reset();
        setFileBeingAnalyzed(std::nullopt);
        runAnalysisQueue();
    });
}

void AppModel::applyAnalysisOutcome(const Recording& copy, const std::optional<QString>& failure,
                                    const std::optional<TempoAnalysis::Result>& tempo,
                                    const ChordAnalysis::Result& chords) {
    if (failure) {
        consoleLine(QStringLiteral("%1: analysis failed, kept for the next launch: %2").arg(copy.title, *failure));
        return;
    }
    // A clip deleted during the analysis has a negative index and skips the comparison. Its
    // readings still go to applyAnalysis, because the undo record of the delete may hold the clip.
    const int index = indexOf(copy.id);
    if (index >= 0) {
        const Recording& now = recordings_[index];
        // The readings describe the audio of the copy. If the master, the crop start or the length
        // differs now, they are thrown away and the clip is queued for another run.
        if (now.masterFile != copy.masterFile || now.cropStart != copy.cropStart || now.duration != copy.duration) {
            analysisQueue.push_back(copy.id);
            return;
        }
    }
    applyAnalysis(copy, tempo, chords, copy.cropStart);
    if (copy.analysisVersion == 0)
        if (UsageCounts* counts = UsageCounts::shared())
            counts->record(QStringLiteral("analysis_shown"),
                           {{QStringLiteral("music"), chords.key.has_value() || !chords.chords.empty()}});
    const QString bpm = tempo && tempo->bpm ? QString::number(*tempo->bpm) + QStringLiteral(" BPM") : QStringLiteral("no tempo");
    consoleLine(QStringLiteral("%1: %2, %3, %4 chords")
                    .arg(copy.title, bpm, chords.key.value_or(QStringLiteral("no key")))
                    .arg(chords.chords.size()));
}

void AppModel::applyAnalysis(const Recording& copy, const std::optional<TempoAnalysis::Result>& tempo,
                             const ChordAnalysis::Result& chords, double regionStart) {
    // Read once, so that the live clip and its copies in the history are trimmed by the same
    // setting.
    const bool trim = autoTrim_;
    const auto applied = [&](const Recording& clip) { return clip.applyingAnalysis(tempo, chords, trim, regionStart); };
    updateRecording(copy.id, [&](Recording& clip) { clip = applied(clip); });
    // Copies held by undo and redo records get the readings too when they hold the same audio.
    const auto refresh = [&](Recording& clip) {
        // The version test leaves alone a copy that already has current readings.
        if (clip.id == copy.id && clip.masterFile == copy.masterFile && clip.cropStart == copy.cropStart &&
            clip.duration == copy.duration && clip.analysisVersion < currentAnalysisVersion)
            clip = applied(clip);
    };
    // The stack comes in by value, so the records are changed in a copy, which then replaces the
    // old stack through the setters below.
    const auto rebuilt = [&](std::vector<Change> stack) {
        for (Change& change : stack) {
            if (auto* update = std::get_if<Change::Update>(&change.value)) {
                refresh(update->before);
                refresh(update->after);
            } else if (auto* deleted = std::get_if<Change::Delete>(&change.value)) {
                refresh(deleted->recording);
            } else if (auto* added = std::get_if<Change::Add>(&change.value)) {
                refresh(added->recording);
            }
        }
        return stack;
    };
    history_->setUndoStack(rebuilt(history_->undoStack()));
    history_->setRedoStack(rebuilt(history_->redoStack()));
}

}  // namespace kiv
