/*
 * Derives new clips from existing ones: crops, restores, swaps between two readings of key or
 * tempo, and merges of a fresh analysis. croppedToHandles lets excerpt convert fractions, beat
 * grids and chord times to the cut and then attaches the uncut state, from which restoringFullTake
 * rebuilds the clip. applyingAnalysis writes the new readings first, since loopTrim and
 * downbeatStart place the handles from them, and swaps a picked reading back in last.
 */
#include "library/recording.h"

#include <array>
#include <cmath>

namespace kiv {
namespace {

// Half away from zero, as every rounding of the clip edits.
double roundHalfAway(double x) { return std::round(x); }

// The C++ remainder takes the sign of the dividend, so -1 % 4 is -1; adding 4 and reducing again
// gives 3.
std::int64_t mod4(std::int64_t n) { return ((n % 4) + 4) % 4; }

// A beat count as an integer; none for values no integer holds (times that are not finite).
std::optional<std::int64_t> wholeBeats(double beats) {
    // Written as a negated comparison so that NaN fails too; the bound lies just under the largest
    // 64-bit integer.
    if (!(std::fabs(beats) < 9.0e18)) return std::nullopt;
    return static_cast<std::int64_t>(beats);
}

bool near(double a, double b) { return std::fabs(a - b) < 1e-9; }

}  // namespace

std::optional<double> Recording::beatTempo() const {
    if (tempo) return *tempo;
    if (bpm) return static_cast<double>(*bpm);
    return std::nullopt;
}

// One beat as a fraction of the clip, at most 0.08: at 120 bpm a 10 s clip gives 0.05, while a 4 s
// clip would give 0.125 and is capped. Half a second stands in for the beat when there is no
// tempo.
double Recording::minimumKeptLength() const {
    if (duration <= 0) return 0.08;
    const double beat = beatTempo() ? 60.0 / *beatTempo() : 0.5;
    if (std::isnan(beat / duration)) return 0.08;
    return std::min(beat / duration, 0.08);
}

std::optional<double> Recording::downbeatStart() const {
    // Applies only to clips whose sound begins within 5 ms of the start.
    if (!(silenceStart * duration < 0.005)) return std::nullopt;
    const std::optional<double> t = beatTempo();
    if (!t || *t <= 0 || duration <= 0 || !firstBeat) return std::nullopt;
    // barPhase counts the beats from firstBeat to a bar start. At 120 bpm, firstBeat 0.25 and
    // phase 3 give 0.25 + 1.5 = 1.75 s, already inside the first 2 s bar.
    double x = *firstBeat + static_cast<double>(barPhase.value_or(0)) * 60.0 / *t;
    const double bar = 240.0 / *t;
    x -= std::floor(x / bar) * bar;
    // A bar start less than 10 ms before the next one is the clip's own start seen slightly early:
    // 1.995 s in a 2 s bar becomes -0.005, which is then raised to 0.
    if (x > bar - 0.01) x -= bar;
    const double r = std::max(x, 0.0) / duration;
    if (minimumKeptLength() <= outF - r) return r;
    return std::nullopt;
}

// Finds a loop of 1 to 32 bars, in powers of two, between the silences, both at least 0.1 s long.
// At 120 bpm in 10 s, with firstBeat 0 and silences of 0.05 and 0.15, s is 0.53, snaps to the beat
// at 0.5, and the 8 s up to 8.5 make 4 bars: the result is 0.05 to 0.85.
std::optional<std::pair<double, double>> Recording::loopTrim() const {
    const std::optional<double> t = beatTempo();
    const double d = duration;
    if (!t || *t <= 0 || d <= 0 || std::min(silenceStart, silenceEnd) * d < 0.1) return std::nullopt;
    const double beat = 60.0 / *t;
    const double s = std::min(silenceStart * d + 0.03, d);
    double g = s;
    if (firstBeat) {
        const double grid = roundHalfAway((s - *firstBeat) / beat) * beat + *firstBeat;
        if (std::fabs(grid - s) <= 0.06) g = grid;
    }
    const double bars = ((1 - silenceEnd) * d - g) / (4 * beat);
    static constexpr std::array<int, 6> counts{1, 2, 4, 8, 16, 32};
    for (const int m : counts) {
        // The sound may miss a whole count by a tenth of a bar, but the returned loop has the
        // exact length, so its end can lie slightly before or after the end of the sound.
        if (std::fabs(bars - m) > 0.1) continue;
        if (!(g >= 0 && d >= g + 4 * beat * m)) return std::nullopt;
        return std::pair{g / d, (g + 4 * beat * m) / d};
    }
    return std::nullopt;
}

// Makes the loop's start a bar start when loopTrim finds a loop, and otherwise keeps the phase it
// was given. Beat times in the result become clip seconds once offset is subtracted. With the
// first beat at 0, 120 bpm and a loop from 0.5 s, the phase becomes 1; a loop one beat before the
// first beat gives 3.
TempoAnalysis::Result Recording::alignBarPhase(TempoAnalysis::Result result, double offset) const {
    if (result.firstBeat) {
        // loopTrim reads the members, so the new tempo and beat go into a scratch copy that keeps
        // this clip's silences and duration.
        Recording clip = *this;
        clip.tempo = result.tempo;
        clip.bpm = result.bpm;
        clip.firstBeat = *result.firstBeat - offset;
        const double t = result.tempo ? *result.tempo : result.bpm ? static_cast<double>(*result.bpm) : 0.0;
        if (const auto loop = clip.loopTrim(); loop && t > 0)
            if (const auto beats = wholeBeats(roundHalfAway((loop->first * duration - (*result.firstBeat - offset)) / (60.0 / t))))
                result.barPhase = mod4(*beats);
    }
    if (result.alternate) {
        TempoAnalysis::Beat::Alternate& alt = *result.alternate;
        Recording clip = *this;
        clip.tempo = alt.tempo;
        clip.bpm = alt.bpm;
        clip.firstBeat = alt.firstBeat - offset;
        if (const auto loop = clip.loopTrim(); loop && alt.tempo > 0)
            if (const auto beats = wholeBeats(roundHalfAway((loop->first * duration - (alt.firstBeat - offset)) / (60.0 / alt.tempo))))
                alt.barPhase = mod4(*beats);
    }
    return result;
}

RealignedBeatGrid realignedBeatGrid(std::optional<double> firstBeat, std::optional<double> tempo,
                           std::optional<std::int64_t> barPhase, double cut) {
    if (!firstBeat) return {std::nullopt, barPhase};
    if (!tempo || *tempo <= 0) return {firstBeat, barPhase};
    const double beat = 60.0 / *tempo;
    // The small allowance keeps a cut that lies on a beat from skipping it through rounding. With
    // firstBeat 0.25 at 120 bpm, a cut at 1.0 is 1.5 beats on, so 2 are skipped and the beat at
    // 1.25 becomes 0.25; phase 3 becomes 1.
    const double skipped = std::max(std::ceil((cut - *firstBeat) / beat - 1e-9), 0.0);
    const std::optional<std::int64_t> beats = wholeBeats(skipped);
    if (!beats) return {firstBeat, barPhase};
    RealignedBeatGrid grid{*firstBeat + skipped * beat - cut, std::nullopt};
    // Both are reduced before the subtraction so that large values cannot overflow.
    if (barPhase) grid.barPhase = mod4((*barPhase % 4) - (*beats % 4));
    return grid;
}

// start and length are seconds of this clip; duration and length must be above zero, as both serve
// as divisors.
Recording Recording::excerpt(double start, double length) const {
    Recording clip = *this;
    const double f = duration;
    clip.duration = length;
    // Silence is re-expressed against the new length: 0.2 of 10 s, cut at 1 s for 5 s, leaves 1 s,
    // again 0.2.
    clip.silenceStart = std::min(std::max(silenceStart - start / f, 0.0) / (length / f), 1.0);
    clip.silenceEnd = std::min(std::max(silenceEnd - (1 - start / f - length / f), 0.0) / (length / f), 1.0);
    // No sound would be left between the two silences, so the whole excerpt counts as sound.
    if (clip.silenceStart + clip.silenceEnd >= 1) clip.silenceStart = clip.silenceEnd = 0;
    const RealignedBeatGrid main = realignedBeatGrid(firstBeat, beatTempo(), barPhase, start);
    clip.firstBeat = main.firstBeat;
    clip.barPhase = main.barPhase;
    const std::optional<double> altTempo = tempoAlt ? tempoAlt : bpmAlt ? std::optional<double>(*bpmAlt) : std::nullopt;
    const RealignedBeatGrid alt = realignedBeatGrid(firstBeatAlt, altTempo, barPhaseAlt, start);
    clip.firstBeatAlt = alt.firstBeat;
    clip.barPhaseAlt = alt.barPhase;
    std::vector<ChordSpan> kept;
    for (const ChordSpan& chord : chords) {
        ChordSpan cut = chord;
        cut.start = std::max(chord.start - start, 0.0);
        cut.end = std::min(chord.end - start, length);
        // Drops slivers of 50 ms or less, and also chords wholly outside the cut, whose length
        // comes out negative.
        if (cut.end - cut.start > 0.05) kept.push_back(std::move(cut));
    }
    clip.chords = std::move(kept);
    clip.inF = 0;
    clip.outF = 1;
    return clip;
}

Recording Recording::croppedToHandles() const {
    if (!(inF > 0.0005 || outF < 0.9995) || !(duration > 0)) return *this;
    const double start = inF * duration;
    const double length = (outF - inF) * duration;
    Recording clip = excerpt(start, length);
    // A second crop keeps the take saved by the first, so restoring goes back to the uncropped
    // state in one step.
    clip.fullTake = fullTake ? fullTake
                             : FullTake{duration, silenceStart, silenceEnd, firstBeat, barPhase,
                                        chords,   firstBeatAlt, barPhaseAlt, analysisVersion};
    // Crops add up in master seconds: 1 s into a clip that already starts at 2 s gives 3 s.
    clip.cropStart = cropStart + start;
    clip.cropEnd = clip.cropStart + length;
    return clip;
}

Recording Recording::restoringFullTake() const {
    if (!fullTake || fullTake->duration <= 0) return *this;
    const FullTake& take = *fullTake;
    Recording clip = *this;
    const double d = duration;
    const double c = cropStart;
    // The handles keep pointing at the same audio: a 5 s clip cropped at 2 s from a 10 s take,
    // with handles 0 and 1, gets 0.2 and 0.7.
    clip.inF = std::min(std::max((inF * d + c) / take.duration, 0.0), 1.0);
    clip.outF = std::max(clip.inF, std::min((outF * d + c) / take.duration, 1.0));
    clip.duration = take.duration;
    clip.silenceStart = take.silenceStart;
    clip.silenceEnd = take.silenceEnd;
    clip.firstBeat = take.firstBeat;
    clip.barPhase = take.barPhase;
    clip.firstBeatAlt = take.firstBeatAlt;
    clip.barPhaseAlt = take.barPhaseAlt;
    clip.chords = take.chords;
    clip.cropStart = 0;
    clip.cropEnd.reset();
    // The restored beats and chords come from the take's older analysis, so the clip must not
    // claim the newer version.
    if (take.analysisVersion && *take.analysisVersion < analysisVersion) clip.analysisVersion = *take.analysisVersion;
    clip.fullTake.reset();
    return clip;
}

Recording Recording::swappingKey() const {
    if (!keyAlt) return *this;
    Recording clip = *this;
    std::swap(clip.key, clip.keyAlt);
    clip.keyPicked = !keyPicked;
    // The chord names follow the key now in front; a second swap brings back both the first key
    // and the earlier picked flag.
    return clip.respellingChords(clip.key);
}

Recording Recording::swappingTempo() const {
    if (!bpmAlt) return *this;
    Recording clip = *this;
    std::swap(clip.bpm, clip.bpmAlt);
    std::swap(clip.tempo, clip.tempoAlt);
    std::swap(clip.firstBeat, clip.firstBeatAlt);
    std::swap(clip.barPhase, clip.barPhaseAlt);
    // Without an alternative grid in the take, the swap would leave its main one empty.
    if (clip.fullTake && clip.fullTake->firstBeatAlt) {
        std::swap(clip.fullTake->firstBeat, clip.fullTake->firstBeatAlt);
        std::swap(clip.fullTake->barPhase, clip.fullTake->barPhaseAlt);
    }
    clip.bpmPicked = !bpmPicked;
    return clip;
}

Recording Recording::applyingAnalysis(const std::optional<TempoAnalysis::Result>& tempoResult,
                                      const ChordAnalysis::Result& chordResult, bool autoTrim, double offset) const {
    Recording clip = *this;
    // Saved before the flags and readings are cleared, for the comparison at the end.
    const std::optional<QString> pickedKey = keyPicked ? key : std::nullopt;
    const std::optional<std::int64_t> pickedBpm = bpmPicked ? bpm : std::nullopt;
    clip.keyPicked = false;
    clip.bpmPicked = false;
    // Cleared first so that an analysis without a tempo result leaves no old readings behind.
    clip.bpm = clip.bpmAlt = std::nullopt;
    clip.tempo = clip.tempoAlt = clip.firstBeat = clip.firstBeatAlt = std::nullopt;
    clip.barPhase = clip.barPhaseAlt = std::nullopt;
    if (tempoResult) {
        clip.bpm = tempoResult->bpm;
        clip.tempo = tempoResult->tempo;
        if (tempoResult->firstBeat) clip.firstBeat = *tempoResult->firstBeat - offset;
        clip.barPhase = tempoResult->barPhase;
        if (const auto& alt = tempoResult->alternate) {
            clip.bpmAlt = alt->bpm;
            clip.tempoAlt = alt->tempo;
            clip.firstBeatAlt = alt->firstBeat - offset;
            clip.barPhaseAlt = alt->barPhase;
        }
    }
    clip.chords = chordResult.chords;
    for (ChordSpan& chord : clip.chords.edit()) {
        chord.start -= offset;
        chord.end -= offset;
    }
    clip.key = chordResult.key;
    clip.keyAlt = chordResult.keyAlt;
    // Tests the handles as they were before this analysis; ones moved away from the silence edges
    // are left alone.
    const bool atSilenceEdges = near(inF, silenceStart) && near(outF, 1 - silenceEnd);
    if (atSilenceEdges && autoTrim) {
        if (const auto loop = clip.loopTrim()) {
            clip.inF = loop->first;
            clip.outF = loop->second;
            // A loop may end inside the trailing silence, which is then shortened to begin no
            // earlier than the loop's end.
            clip.silenceEnd = std::min(1 - loop->second, clip.silenceEnd);
        } else if (const auto start = clip.downbeatStart()) {
            clip.inF = *start;
        }
    }
    // A picked key returns only if the new analysis offers it as the alternative; the swap then
    // sets the flag again. If it is now the main key, nothing is swapped and the flag stays off.
    if (pickedKey && clip.keyAlt && *pickedKey == *clip.keyAlt) clip = clip.swappingKey();
    if (pickedBpm && clip.bpmAlt && *clip.bpmAlt == *pickedBpm) clip = clip.swappingTempo();
    clip.analyzed = true;
    clip.analysisVersion = currentAnalysisVersion;
    return clip;
}

}  // namespace kiv
