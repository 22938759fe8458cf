#pragma once

#include "analysis/chord_analysis.h"
#include "analysis/tempo_analysis.h"
#include "library/chord_list.h"
#include "library/full_take.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kiv {

// The version a newly written analysis carries; a clip with a lower one holds older readings.
inline constexpr std::int64_t currentAnalysisVersion = 26;

// One clip of the library. Positions and lengths named silence*, inF and outF are fractions of
// `duration`; firstBeat and chord times are seconds of the clip's audio; cropStart and cropEnd are
// seconds of the master file. Every change makes a new value.
struct Recording {
    QUuid id;
    QString title;
    QDateTime createdAt;
    double duration = 0;
    QString sourceName = QStringLiteral("Mac audio");
    std::optional<QString> sourceBundleID;
    bool micUsed = false;
    std::optional<QString> micName;
    bool inputOnly = false;
    double silenceStart = 0;
    double silenceEnd = 0;
    double inF = 0;
    double outF = 1;
    std::optional<QString> key;
    std::optional<QString> keyAlt;
    std::optional<std::int64_t> bpm;
    std::optional<double> tempo;
    std::optional<double> firstBeat;
    std::optional<std::int64_t> barPhase;
    bool keyPicked = false;
    std::optional<std::int64_t> bpmAlt;
    std::optional<double> tempoAlt;
    std::optional<double> firstBeatAlt;
    std::optional<std::int64_t> barPhaseAlt;
    bool bpmPicked = false;
    ChordList chords;
    double cropStart = 0;
    std::optional<double> cropEnd;
    std::optional<FullTake> fullTake;
    bool analyzed = false;
    std::int64_t analysisVersion = 0;
    QString masterFile;
    std::optional<QString> peaksFile;
    std::optional<float> masterPeak;
    bool fromFile = false;
    std::optional<QString> labelKey;
    std::optional<std::int64_t> labelBPM;
    bool labelKeyEitherMode = false;
    std::optional<std::int64_t> labelBPMGuess;

    bool operator==(const Recording&) const = default;

    // Chord names of `chords` and of the full take's chords spelled again for the key.
    Recording respellingChords(const std::optional<QString>& newKey) const;

    // The record with every number that is not finite made harmless: optional ones absent, required
    // ones 0. Returns the names of the fields it changed (empty when nothing was wrong).
    std::pair<Recording, QStringList> withFiniteNumbers() const;

    // Edits and analysis results (recording_edits.cpp).
    bool hasFullTake() const { return fullTake.has_value(); }
    std::optional<double> beatTempo() const;  // tempo, else bpm
    double minimumKeptLength() const;
    std::optional<double> downbeatStart() const;
    std::optional<std::pair<double, double>> loopTrim() const;
    TempoAnalysis::Result alignBarPhase(TempoAnalysis::Result result, double offset) const;
    Recording excerpt(double start, double length) const;
    Recording croppedToHandles() const;
    Recording restoringFullTake() const;
    Recording swappingKey() const;
    Recording swappingTempo() const;
    Recording applyingAnalysis(const std::optional<TempoAnalysis::Result>& tempoResult,
                               const ChordAnalysis::Result& chordResult, bool autoTrim, double offset) const;

    // Names (recording_names.cpp).
    static QString nextDefaultTitle(const std::vector<Recording>& clips);
    QString bpmLabel() const;
    QString exportBaseName() const;
    std::optional<QString> exportKeyLabel() const;

    // Files (recording_files.cpp).
    std::optional<QString> peaksURL() const;
    void moveFilesToDeleted(bool into) const;
};

// A beat grid moved to start at a cut: the first grid beat at or after `cut`, counted from the cut,
// and the bar phase shifted by the beats skipped.
struct RealignedBeatGrid {
    std::optional<double> firstBeat;
    std::optional<std::int64_t> barPhase;
    bool operator==(const RealignedBeatGrid&) const = default;
};
RealignedBeatGrid realignedBeatGrid(std::optional<double> firstBeat, std::optional<double> tempo,
                           std::optional<std::int64_t> barPhase, double cut);

}  // namespace kiv
