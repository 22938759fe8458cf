/*
 * Splits the analysis of one audio file into four steps that share a FileAnalysis and add their
 * fields to one JSON object. The scan finds the duration and the silent edges, which bound the
 * samples the read step loads for the tempo step. The chord step goes back to the file with the
 * same bounds and the tempo found. The order is therefore fixed, as each later step uses what
 * earlier ones stored. Nothing is caught here, so an exception reaches the caller that runs the
 * steps.
 */
#include "analysis_stages.h"

#include "analysis/chord_analysis.h"
#include "analysis/mono_region_reader.h"

#include <QJsonArray>
#include <algorithm>

#include <QJsonValue>

namespace kiv::tool {

namespace {

constexpr std::int64_t chunkFrames = 65536;
constexpr double tempoSeconds = 120;

// An empty optional becomes an explicit null, so the field is present in the output either way.
template <typename T>
QJsonValue json(const std::optional<T>& value) {
    return value ? QJsonValue(static_cast<double>(*value)) : QJsonValue(QJsonValue::Null);
}

void scan(FileAnalysis& a, QJsonObject& out) {
    a.scan = Analyzer::analyze(a.path);
    out[QStringLiteral("duration")] = a.scan.duration;
    out[QStringLiteral("silenceStart")] = a.scan.silence.start;
    out[QStringLiteral("silenceEnd")] = a.scan.silence.end;
}

void readRegion(FileAnalysis& a, QJsonObject&) {
    MonoRegionReader reader(a.path, chunkFrames, a.scan.silence.start, 1 - a.scan.silence.end, tempoSeconds);
    a.rate = reader.rate();
    a.offset = reader.offset();
    a.samples = readAllMono(reader);
}

void tempo(FileAnalysis& a, QJsonObject& out) {
    // The duration is that of the whole file, although the samples cover at most the first 120
    // seconds of the kept region.
    const auto beat = TempoAnalysis::analyze(a.samples, a.rate, std::nullopt, a.scan.duration);
    a.tempo = TempoAnalysis::resultOf(beat, a.offset);
    const auto& t = a.tempo;
    // Without an alternate reading all four Alt fields are null together.
    const auto alt = t.alternate;
    out[QStringLiteral("bpm")] = json(t.bpm);
    out[QStringLiteral("tempo")] = json(t.tempo);
    out[QStringLiteral("firstBeat")] = json(t.firstBeat);
    out[QStringLiteral("barPhase")] = json(t.barPhase);
    out[QStringLiteral("bpmAlt")] = json(alt ? std::optional(alt->bpm) : std::nullopt);
    out[QStringLiteral("tempoAlt")] = json(alt ? std::optional(alt->tempo) : std::nullopt);
    out[QStringLiteral("firstBeatAlt")] = json(alt ? std::optional(alt->firstBeat) : std::nullopt);
    out[QStringLiteral("barPhaseAlt")] = json(alt ? std::optional(alt->barPhase) : std::nullopt);
}

// Chord analysis with the tempo just read, over the same kept region, as the application's run does.
void chords(FileAnalysis& a, QJsonObject& out) {
    const double from = a.scan.silence.start, to = 1 - a.scan.silence.end;
    // True only if the shorter silent edge lasts at least 0.1 s. In a 200 s file, edges of 0.01
    // and 0.002 are 2 s and 0.4 s, so it holds; with 0.0004 at one edge (0.08 s) it does not.
    const bool wholePiece = std::min(a.scan.silence.start, a.scan.silence.end) * a.scan.duration >= 0.1;
    // A result without a tempo value is passed as no reading at all.
    const std::optional<TempoAnalysis::Result> reading = a.tempo.tempo ? std::optional(a.tempo) : std::nullopt;
    const ChordAnalysis::Result result = ChordAnalysis::analyze(a.path, reading, std::nullopt, from, to, {.wholePiece = wholePiece});
    out[QStringLiteral("key")] = result.key ? QJsonValue(*result.key) : QJsonValue(QJsonValue::Null);
    out[QStringLiteral("keyAlt")] = result.keyAlt ? QJsonValue(*result.keyAlt) : QJsonValue(QJsonValue::Null);
    QJsonArray spans;
    for (const ChordSpan& c : result.chords) {
        QJsonArray voicing;
        // A missing voicing loops over nothing here and is written as null below, which keeps it
        // distinct from an empty list.
        for (const int note : c.voicing.value_or(std::vector<int>{})) voicing.append(note);
        spans.append(QJsonObject{{QStringLiteral("name"), c.name}, {QStringLiteral("start"), c.start}, {QStringLiteral("end"), c.end},
                                 {QStringLiteral("voicing"), c.voicing ? QJsonValue(voicing) : QJsonValue(QJsonValue::Null)}});
    }
    out[QStringLiteral("chords")] = spans;
}

}  // namespace

std::vector<Stage> analysisStages() {
    return {
        {QStringLiteral("scan"), scan},
        {QStringLiteral("read"), readRegion},
        {QStringLiteral("tempo"), tempo},
        {QStringLiteral("chords"), chords},
    };
}

}  // namespace kiv::tool
