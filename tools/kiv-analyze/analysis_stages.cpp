#include "analysis_stages.h"

#include "analysis/mono_region_reader.h"

#include <QJsonValue>

namespace kiv::tool {

namespace {

constexpr std::int64_t chunkFrames = 65536;
constexpr double tempoSeconds = 120;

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
    const auto beat = TempoAnalysis::analyze(a.samples, a.rate, std::nullopt, a.scan.duration);
    a.tempo = TempoAnalysis::resultOf(beat, a.offset);
    const auto& t = a.tempo;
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

}  // namespace

std::vector<Stage> analysisStages() {
    return {
        {QStringLiteral("scan"), scan},
        {QStringLiteral("read"), readRegion},
        {QStringLiteral("tempo"), tempo},
    };
}

}  // namespace kiv::tool
