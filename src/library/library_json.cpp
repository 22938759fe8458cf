#include "library/library_json.h"

#include "library/json/json_error.h"
#include "platform/core/log_category.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cmath>
#include <exception>
#include <iterator>
#include <limits>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace kiv::LibraryJson {
namespace {

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian calendar).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

CivilDate civilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

bool isLeapYear(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned daysInMonth(std::int64_t y, unsigned m) {
    static constexpr std::array<unsigned, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeapYear(y) ? 29 : days[m - 1];
}

// Reads `count` digits at `at`; -1 when any is not a digit.
int digits(std::string_view text, std::size_t at, int count) {
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

enum class Field {
    id, title, createdAt, duration, sourceName, sourceBundleID, micUsed, micName, inputOnly, silenceStart,
    silenceEnd, inF, outF, key, keyAlt, bpm, tempo, firstBeat, barPhase, keyPicked, bpmAlt, tempoAlt,
    firstBeatAlt, barPhaseAlt, bpmPicked, chords, cropStart, cropEnd, fullTake, analyzed, analysisVersion,
    masterFile, peaksFile, masterPeak, fromFile, labelKey, labelBPM, labelKeyEitherMode, labelBPMGuess,
};

const std::unordered_map<std::string_view, Field>& fieldsByName() {
    static const std::unordered_map<std::string_view, Field> fields{
        {"id", Field::id}, {"title", Field::title}, {"createdAt", Field::createdAt},
        {"duration", Field::duration}, {"sourceName", Field::sourceName},
        {"sourceBundleID", Field::sourceBundleID}, {"micUsed", Field::micUsed}, {"micName", Field::micName},
        {"inputOnly", Field::inputOnly}, {"silenceStart", Field::silenceStart},
        {"silenceEnd", Field::silenceEnd}, {"inF", Field::inF}, {"outF", Field::outF}, {"key", Field::key},
        {"keyAlt", Field::keyAlt}, {"bpm", Field::bpm}, {"tempo", Field::tempo},
        {"firstBeat", Field::firstBeat}, {"barPhase", Field::barPhase}, {"keyPicked", Field::keyPicked},
        {"bpmAlt", Field::bpmAlt}, {"tempoAlt", Field::tempoAlt}, {"firstBeatAlt", Field::firstBeatAlt},
        {"barPhaseAlt", Field::barPhaseAlt}, {"bpmPicked", Field::bpmPicked}, {"chords", Field::chords},
        {"cropStart", Field::cropStart}, {"cropEnd", Field::cropEnd}, {"fullTake", Field::fullTake},
        {"analyzed", Field::analyzed}, {"analysisVersion", Field::analysisVersion},
        {"masterFile", Field::masterFile}, {"peaksFile", Field::peaksFile}, {"masterPeak", Field::masterPeak},
        {"fromFile", Field::fromFile}, {"labelKey", Field::labelKey}, {"labelBPM", Field::labelBPM},
        {"labelKeyEitherMode", Field::labelKeyEitherMode}, {"labelBPMGuess", Field::labelBPMGuess},
    };
    return fields;
}

// The members a record must have, as bits.
enum Required : unsigned {
    hasId = 1u << 0, hasTitle = 1u << 1, hasCreatedAt = 1u << 2, hasDuration = 1u << 3, hasMicUsed = 1u << 4,
    hasSilenceStart = 1u << 5, hasSilenceEnd = 1u << 6, hasInF = 1u << 7, hasOutF = 1u << 8,
    hasMasterFile = 1u << 9, allRequired = (1u << 10) - 1,
};

std::optional<QString> optionalString(JsonReader& reader) {
    if (reader.readNull()) return std::nullopt;
    return reader.readString();
}

// For members whose few values repeat from clip to clip.
std::optional<QString> optionalSharedString(JsonReader& reader, JsonStringPool& texts) {
    if (reader.readNull()) return std::nullopt;
    return texts.text(reader.readStringView());
}

std::optional<double> optionalDouble(JsonReader& reader) {
    if (reader.readNull()) return std::nullopt;
    return reader.readDouble();
}

std::optional<std::int64_t> optionalInteger(JsonReader& reader) {
    if (reader.readNull()) return std::nullopt;
    return reader.readInteger();
}

bool boolOrFalse(JsonReader& reader) { return reader.readNull() ? false : reader.readBool(); }

std::vector<ChordSpan> readChords(JsonReader& reader, DecodeContext& context) {
    // Read into the reused scratch list, then moved into one allocation of the exact size.
    std::vector<ChordSpan>& chords = context.chords;
    chords.clear();
    reader.beginArray();
    while (reader.nextElement()) chords.push_back(readChordSpan(reader, context));
    std::vector<ChordSpan> result(std::make_move_iterator(chords.begin()), std::make_move_iterator(chords.end()));
    chords.clear();
    return result;
}

std::vector<int> readVoicing(JsonReader& reader) {
    // Voicings are a handful of notes: gathered on the stack, then allocated once.
    std::array<int, 16> few{};
    std::size_t count = 0;
    std::vector<int> many;
    reader.beginArray();
    while (reader.nextElement()) {
        const std::int64_t note = reader.readInteger();
        if (note < std::numeric_limits<int>::min() || note > std::numeric_limits<int>::max())
            reader.fail(QStringLiteral("note number out of range"));
        if (count < few.size()) {
            few[count++] = static_cast<int>(note);
            continue;
        }
        if (many.empty()) many.assign(few.begin(), few.end());
        many.push_back(static_cast<int>(note));
    }
    if (!many.empty()) return many;
    return std::vector<int>(few.begin(), few.begin() + static_cast<std::ptrdiff_t>(count));
}

constexpr char upperHex[] = "0123456789ABCDEF";

// The id as written: "6F1C4A52-0A8E-4B57-9B1D-2C3D4E5F6A7B" with its quotes.
std::array<char, 38> quotedUuid(const QUuid& id) {
    std::array<unsigned char, 16> bytes{};
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(id.data1 >> (24 - 8 * i));
    for (int i = 0; i < 2; ++i) bytes[4 + i] = static_cast<unsigned char>(id.data2 >> (8 - 8 * i));
    for (int i = 0; i < 2; ++i) bytes[6 + i] = static_cast<unsigned char>(id.data3 >> (8 - 8 * i));
    std::copy(std::begin(id.data4), std::end(id.data4), bytes.begin() + 8);
    std::array<char, 38> text{};
    std::size_t at = 0;
    text[at++] = '"';
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text[at++] = '-';
        const unsigned char byte = bytes[i];
        text[at++] = upperHex[byte >> 4];
        text[at++] = upperHex[byte & 0xF];
    }
    text[at] = '"';
    return text;
}

// The date as written, with its quotes: "2024-05-01T14:03:07Z".
std::array<char, 22> quotedIsoDate(const QDateTime& date) {
    constexpr std::int64_t first = -62167219200;  // 0000-01-01T00:00:00Z
    constexpr std::int64_t last = 253402300799;   // 9999-12-31T23:59:59Z
    const std::int64_t seconds = date.isValid() ? std::clamp<std::int64_t>(date.toSecsSinceEpoch(), first, last) : 0;
    const std::int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    const std::int64_t inDay = seconds - days * 86400;
    const CivilDate civil = civilFromDays(days);
    std::array<char, 22> text{'"', '0', '0', '0', '0', '-', '0', '0', '-', '0', '0', 'T',
                              '0', '0', ':', '0', '0', ':', '0', '0', 'Z', '"'};
    auto put = [&text](std::size_t at, int digitCount, std::int64_t value) {
        for (int i = digitCount - 1; i >= 0; --i, value /= 10) text[at + i] = static_cast<char>('0' + value % 10);
    };
    put(1, 4, civil.year);
    put(6, 2, civil.month);
    put(9, 2, civil.day);
    put(12, 2, inDay / 3600);
    put(15, 2, inDay / 60 % 60);
    put(18, 2, inDay % 60);
    return text;
}

std::optional<float> optionalFloat(JsonReader& reader) {
    if (reader.readNull()) return std::nullopt;
    const double value = reader.readDouble();
    if (std::fabs(value) > std::numeric_limits<float>::max()) reader.fail(QStringLiteral("number too large"));
    return static_cast<float>(value);
}

// Writes the members of one object; keeps count of values that are not finite.
class RecordWriter final {
public:
    explicit RecordWriter(JsonWriter& writer) : writer_(writer) {}

    void required(std::string_view name, double value, const char* field) {
        writer_.member(name);
        writer_.number(finiteOrZero(value, field));
    }
    void optional(std::string_view name, const std::optional<double>& value, const char* field) {
        if (!value) return;
        if (!std::isfinite(*value)) return repaired(field);
        writer_.member(name);
        writer_.number(*value);
    }
    void optional(std::string_view name, const std::optional<float>& value, const char* field) {
        if (!value) return;
        if (!std::isfinite(*value)) return repaired(field);
        writer_.member(name);
        writer_.number(*value);
    }
    void optional(std::string_view name, const std::optional<std::int64_t>& value) {
        if (!value) return;
        writer_.member(name);
        writer_.integer(*value);
    }
    void optional(std::string_view name, const std::optional<QString>& value) {
        if (!value) return;
        writer_.member(name);
        writer_.string(*value);
    }
    void chords(std::string_view name, const std::vector<ChordSpan>& spans, const char* field) {
        writer_.member(name);
        writer_.beginArray();
        for (const ChordSpan& span : spans) {
            writer_.beginObject();
            required("end", span.end, field);
            writer_.member("name");
            writer_.string(span.name);
            required("start", span.start, field);
            if (span.voicing) {
                writer_.member("voicing");
                writer_.integers(*span.voicing);
            }
            writer_.endObject();
        }
        writer_.endArray();
    }
    void repaired(const char* field) { repaired_ << QLatin1String(field); }
    double finiteOrZero(double value, const char* field) {
        if (std::isfinite(value)) return value;
        repaired(field);
        return 0;
    }
    const QStringList& repairedFields() const { return repaired_; }
    JsonWriter& json() { return writer_; }

private:
    JsonWriter& writer_;
    QStringList repaired_;
};

void writeFullTake(RecordWriter& out, const FullTake& take) {
    JsonWriter& json = out.json();
    json.member("fullTake");
    json.beginObject();
    out.optional("analysisVersion", take.analysisVersion);
    out.optional("barPhase", take.barPhase);
    out.optional("barPhaseAlt", take.barPhaseAlt);
    out.chords("chords", take.chords, "fullTake.chords");
    out.required("duration", take.duration, "fullTake.duration");
    out.optional("firstBeat", take.firstBeat, "fullTake.firstBeat");
    out.optional("firstBeatAlt", take.firstBeatAlt, "fullTake.firstBeatAlt");
    out.required("silenceEnd", take.silenceEnd, "fullTake.silenceEnd");
    out.required("silenceStart", take.silenceStart, "fullTake.silenceStart");
    json.endObject();
}

void writeBool(JsonWriter& json, std::string_view name, bool value) {
    json.member(name);
    json.boolean(value);
}

void writeString(JsonWriter& json, std::string_view name, const QString& value) {
    json.member(name);
    json.string(value);
}

// Writes the record and returns the fields whose numbers were not finite.
QStringList writeRecordMembers(JsonWriter& json, const Recording& clip) {
    RecordWriter out(json);
    json.beginObject();
    json.member("analysisVersion");
    json.integer(clip.analysisVersion);
    writeBool(json, "analyzed", clip.analyzed);
    out.optional("barPhase", clip.barPhase);
    out.optional("barPhaseAlt", clip.barPhaseAlt);
    out.optional("bpm", clip.bpm);
    out.optional("bpmAlt", clip.bpmAlt);
    writeBool(json, "bpmPicked", clip.bpmPicked);
    out.chords("chords", clip.chords, "chords");
    json.member("createdAt");
    if (!clip.createdAt.isValid()) out.repaired("createdAt");
    const auto date = quotedIsoDate(clip.createdAt);
    json.raw(std::string_view(date.data(), date.size()));
    out.optional("cropEnd", clip.cropEnd, "cropEnd");
    out.required("cropStart", clip.cropStart, "cropStart");
    out.required("duration", clip.duration, "duration");
    out.optional("firstBeat", clip.firstBeat, "firstBeat");
    out.optional("firstBeatAlt", clip.firstBeatAlt, "firstBeatAlt");
    writeBool(json, "fromFile", clip.fromFile);
    if (clip.fullTake) writeFullTake(out, *clip.fullTake);
    json.member("id");
    const auto id = quotedUuid(clip.id);
    json.raw(std::string_view(id.data(), id.size()));
    out.required("inF", clip.inF, "inF");
    writeBool(json, "inputOnly", clip.inputOnly);
    out.optional("key", clip.key);
    out.optional("keyAlt", clip.keyAlt);
    writeBool(json, "keyPicked", clip.keyPicked);
    out.optional("labelBPM", clip.labelBPM);
    out.optional("labelBPMGuess", clip.labelBPMGuess);
    out.optional("labelKey", clip.labelKey);
    writeBool(json, "labelKeyEitherMode", clip.labelKeyEitherMode);
    writeString(json, "masterFile", clip.masterFile);
    out.optional("masterPeak", clip.masterPeak, "masterPeak");
    out.optional("micName", clip.micName);
    writeBool(json, "micUsed", clip.micUsed);
    out.required("outF", clip.outF, "outF");
    out.optional("peaksFile", clip.peaksFile);
    out.required("silenceEnd", clip.silenceEnd, "silenceEnd");
    out.required("silenceStart", clip.silenceStart, "silenceStart");
    out.optional("sourceBundleID", clip.sourceBundleID);
    writeString(json, "sourceName", clip.sourceName);
    out.optional("tempo", clip.tempo, "tempo");
    out.optional("tempoAlt", clip.tempoAlt, "tempoAlt");
    writeString(json, "title", clip.title);
    json.endObject();
    QStringList repaired = out.repairedFields();
    repaired.removeDuplicates();
    return repaired;
}

}  // namespace

std::string isoDate(const QDateTime& date) {
    const auto text = quotedIsoDate(date);
    return std::string(text.data(), text.size());
}

std::optional<QDateTime> parseIsoDate(std::string_view text) {
    if (text.size() != 20 && text.size() != 25) return std::nullopt;
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') return std::nullopt;
    const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > static_cast<int>(daysInMonth(year, month)))
        return std::nullopt;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return std::nullopt;
    std::int64_t offset = 0;
    if (text.size() == 20) {
        if (text[19] != 'Z') return std::nullopt;
    } else {
        const char sign = text[19];
        const int offsetHours = digits(text, 20, 2), offsetMinutes = digits(text, 23, 2);
        if ((sign != '+' && sign != '-') || text[22] != ':' || offsetHours < 0 || offsetHours > 23 ||
            offsetMinutes < 0 || offsetMinutes > 59)
            return std::nullopt;
        offset = (sign == '+' ? 1 : -1) * (offsetHours * 3600 + offsetMinutes * 60);
    }
    const std::int64_t seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

std::optional<QUuid> parseUuid(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text[i] != '-' : !isHex(text[i])) return std::nullopt;
    }
    return QUuid::fromString(QLatin1String(text.data(), static_cast<qsizetype>(text.size())));
}

ChordSpan readChordSpan(JsonReader& reader, DecodeContext& context) {
    ChordSpan span;
    bool hasName = false, hasStart = false, hasEnd = false;
    reader.beginObject();
    std::string_view name;
    while (reader.nextMember(name)) {
        if (name == "name") {
            span.name = context.texts.text(reader.readStringView());
            hasName = true;
        } else if (name == "start") {
            span.start = reader.readDouble();
            hasStart = true;
        } else if (name == "end") {
            span.end = reader.readDouble();
            hasEnd = true;
        } else if (name == "voicing") {
            if (reader.readNull()) span.voicing.reset();
            else span.voicing = readVoicing(reader);
        } else {
            reader.skipValue();
        }
    }
    if (!hasName || !hasStart || !hasEnd) reader.fail(QStringLiteral("a chord without name, start or end"));
    return span;
}

void writeChordSpan(JsonWriter& writer, const ChordSpan& span) {
    RecordWriter out(writer);
    writer.beginObject();
    out.required("end", span.end, "end");
    writer.member("name");
    writer.string(span.name);
    out.required("start", span.start, "start");
    if (span.voicing) {
        writer.member("voicing");
        writer.integers(*span.voicing);
    }
    writer.endObject();
}

FullTake readFullTake(JsonReader& reader, DecodeContext& context) {
    FullTake take;
    unsigned seen = 0;
    reader.beginObject();
    std::string_view name;
    while (reader.nextMember(name)) {
        if (name == "duration") take.duration = reader.readDouble(), seen |= 1;
        else if (name == "silenceStart") take.silenceStart = reader.readDouble(), seen |= 2;
        else if (name == "silenceEnd") take.silenceEnd = reader.readDouble(), seen |= 4;
        else if (name == "chords") take.chords = readChords(reader, context), seen |= 8;
        else if (name == "firstBeat") take.firstBeat = optionalDouble(reader);
        else if (name == "barPhase") take.barPhase = optionalInteger(reader);
        else if (name == "firstBeatAlt") take.firstBeatAlt = optionalDouble(reader);
        else if (name == "barPhaseAlt") take.barPhaseAlt = optionalInteger(reader);
        else if (name == "analysisVersion") take.analysisVersion = optionalInteger(reader);
        else reader.skipValue();
    }
    if (seen != 15) reader.fail(QStringLiteral("a full take without duration, silences or chords"));
    return take;
}

Recording readRecording(JsonReader& reader, DecodeContext& context) {
    Recording clip;
    unsigned seen = 0;
    std::optional<std::int64_t> analysisVersion;
    reader.beginObject();
    std::string_view name;
    const auto& fields = fieldsByName();
    while (reader.nextMember(name)) {
        const auto found = fields.find(name);
        if (found == fields.end()) {
            reader.skipValue();
            continue;
        }
        switch (found->second) {
        case Field::id: {
            const auto id = parseUuid(reader.readStringView());
            if (!id) reader.fail(QStringLiteral("an id that is no UUID"));
            clip.id = *id;
            seen |= hasId;
            break;
        }
        case Field::title: clip.title = reader.readString(), seen |= hasTitle; break;
        case Field::createdAt: {
            const auto date = parseIsoDate(reader.readStringView());
            if (!date) reader.fail(QStringLiteral("a date not in ISO 8601 form"));
            clip.createdAt = *date;
            seen |= hasCreatedAt;
            break;
        }
        case Field::duration: clip.duration = reader.readDouble(), seen |= hasDuration; break;
        case Field::sourceName:
            clip.sourceName = optionalSharedString(reader, context.texts).value_or(QStringLiteral("Mac audio"));
            break;
        case Field::sourceBundleID: clip.sourceBundleID = optionalSharedString(reader, context.texts); break;
        case Field::micUsed: clip.micUsed = reader.readBool(), seen |= hasMicUsed; break;
        case Field::micName: clip.micName = optionalSharedString(reader, context.texts); break;
        case Field::inputOnly: clip.inputOnly = boolOrFalse(reader); break;
        case Field::silenceStart: clip.silenceStart = reader.readDouble(), seen |= hasSilenceStart; break;
        case Field::silenceEnd: clip.silenceEnd = reader.readDouble(), seen |= hasSilenceEnd; break;
        case Field::inF: clip.inF = reader.readDouble(), seen |= hasInF; break;
        case Field::outF: clip.outF = reader.readDouble(), seen |= hasOutF; break;
        case Field::key: clip.key = optionalSharedString(reader, context.texts); break;
        case Field::keyAlt: clip.keyAlt = optionalSharedString(reader, context.texts); break;
        case Field::bpm: clip.bpm = optionalInteger(reader); break;
        case Field::tempo: clip.tempo = optionalDouble(reader); break;
        case Field::firstBeat: clip.firstBeat = optionalDouble(reader); break;
        case Field::barPhase: clip.barPhase = optionalInteger(reader); break;
        case Field::keyPicked: clip.keyPicked = boolOrFalse(reader); break;
        case Field::bpmAlt: clip.bpmAlt = optionalInteger(reader); break;
        case Field::tempoAlt: clip.tempoAlt = optionalDouble(reader); break;
        case Field::firstBeatAlt: clip.firstBeatAlt = optionalDouble(reader); break;
        case Field::barPhaseAlt: clip.barPhaseAlt = optionalInteger(reader); break;
        case Field::bpmPicked: clip.bpmPicked = boolOrFalse(reader); break;
        case Field::chords:
            if (reader.readNull()) clip.chords.clear();
            else clip.chords = readChords(reader, context);
            break;
        case Field::cropStart: clip.cropStart = reader.readNull() ? 0 : reader.readDouble(); break;
        case Field::cropEnd: clip.cropEnd = optionalDouble(reader); break;
        case Field::fullTake:
            if (reader.readNull()) clip.fullTake.reset();
            else clip.fullTake = readFullTake(reader, context);
            break;
        case Field::analyzed: clip.analyzed = boolOrFalse(reader); break;
        case Field::analysisVersion: analysisVersion = optionalInteger(reader); break;
        case Field::masterFile: clip.masterFile = reader.readString(), seen |= hasMasterFile; break;
        case Field::peaksFile: clip.peaksFile = optionalString(reader); break;
        case Field::masterPeak: clip.masterPeak = optionalFloat(reader); break;
        case Field::fromFile: clip.fromFile = boolOrFalse(reader); break;
        case Field::labelKey: clip.labelKey = optionalSharedString(reader, context.texts); break;
        case Field::labelBPM: clip.labelBPM = optionalInteger(reader); break;
        case Field::labelKeyEitherMode: clip.labelKeyEitherMode = boolOrFalse(reader); break;
        case Field::labelBPMGuess: clip.labelBPMGuess = optionalInteger(reader); break;
        }
    }
    if (seen != allRequired) reader.fail(QStringLiteral("a clip record without one of its required members"));
    clip.analysisVersion = analysisVersion.value_or(clip.analyzed ? 1 : 0);
    return clip;
}

void writeRecording(JsonWriter& writer, const Recording& clip) {
    const QStringList repaired = writeRecordMembers(writer, clip);
    if (!repaired.isEmpty())
        consoleLine(QStringLiteral("clip %1 had numbers that are not finite (%2); saved as absent or 0")
                        .arg(clip.id.toString(QUuid::WithoutBraces).toUpper(), repaired.join(QStringLiteral(", "))));
}

namespace {

// Texts this large are read in pieces on several threads.
constexpr qsizetype parallelBytes = 1 << 20;
// Fewer bytes than a record of our own files takes (its required members and flags, pretty-printed);
// a denser text only makes the list of records grow once more.
constexpr qsizetype minimumRecordBytes = 512;

// Reads the records of the top-level array from the reader's place up to the element that starts at
// `stop`. False when the array ends first or no element starts exactly there.
bool readRecordsUpTo(JsonReader& reader, qsizetype stop, std::vector<Recording>& clips) {
    DecodeContext context;
    // Room for more records than the piece can hold, so the list never moves as it grows; pages
    // that stay unused are never touched.
    const qsizetype start = reader.valueOffset();
    const qsizetype end = stop == std::numeric_limits<qsizetype>::max() ? reader.textSize() : stop;
    clips.reserve(static_cast<std::size_t>(std::max<qsizetype>(end - start, 0) / minimumRecordBytes + 1));
    while (reader.nextElement()) {
        const qsizetype at = reader.valueOffset();
        if (at >= stop) return at == stop;
        clips.push_back(readRecording(reader, context));
    }
    return stop == std::numeric_limits<qsizetype>::max();
}

// Where the pieces start: a record of our own files begins a line with two spaces and a brace. A
// guess that is no element start is found out when the piece before it does not end there.
std::vector<qsizetype> pieceStarts(QByteArrayView text, std::size_t pieces) {
    const std::string_view all(text.data(), static_cast<std::size_t>(text.size()));
    std::vector<qsizetype> starts;
    for (std::size_t i = 1; i < pieces; ++i) {
        const std::size_t from = all.size() / pieces * i;
        const std::size_t found = all.find("\n  {", std::max<std::size_t>(from, starts.empty() ? 0 : starts.back()));
        if (found == std::string_view::npos) break;
        const auto start = static_cast<qsizetype>(found + 3);
        if (starts.empty() || start > starts.back()) starts.push_back(start);
    }
    return starts;
}

// The records read on several threads, or none when the text needs the careful way: a guessed piece
// start that is no element start, or any fault (read again in order, for the first fault's message).
std::optional<std::vector<Recording>> decodeInPieces(QByteArrayView text) {
    const auto threads = static_cast<std::size_t>(std::clamp<qsizetype>(
        std::min<qsizetype>(std::thread::hardware_concurrency(), text.size() / parallelBytes), 1, 8));
    const std::vector<qsizetype> starts = pieceStarts(text, threads);
    if (starts.empty()) return std::nullopt;
    const std::size_t count = starts.size() + 1;
    std::vector<std::vector<Recording>> pieces(count);
    std::vector<char> whole(count, 0);
    std::vector<std::exception_ptr> errors(count);
    auto readPiece = [&](std::size_t i) {
        try {
            JsonReader reader(text);
            if (i == 0) reader.beginArray();
            else reader.resumeArray(starts[i - 1]);
            const qsizetype stop = i < starts.size() ? starts[i] : std::numeric_limits<qsizetype>::max();
            bool ok = readRecordsUpTo(reader, stop, pieces[i]);
            if (ok && i == starts.size()) reader.expectEnd();
            whole[i] = ok;
        } catch (const JsonError&) {
            whole[i] = false;
        } catch (...) {
            errors[i] = std::current_exception();
        }
    };
    {
        std::vector<std::jthread> workers;
        for (std::size_t i = 1; i < count; ++i) workers.emplace_back(readPiece, i);
        readPiece(0);
    }
    for (const std::exception_ptr& error : errors)
        if (error) std::rethrow_exception(error);
    if (std::find(whole.begin(), whole.end(), 0) != whole.end()) return std::nullopt;
    std::size_t total = 0;
    for (const auto& piece : pieces) total += piece.size();
    std::vector<Recording> clips;
    clips.reserve(total);
    for (auto& piece : pieces) std::move(piece.begin(), piece.end(), std::back_inserter(clips));
    return clips;
}

}  // namespace

std::vector<Recording> decode(QByteArrayView text) {
    if (text.size() >= 2 * parallelBytes && std::thread::hardware_concurrency() > 1)
        if (auto clips = decodeInPieces(text)) return std::move(*clips);
    JsonReader reader(text);
    DecodeContext context;
    std::vector<Recording> clips;
    reader.beginArray();
    while (reader.nextElement()) clips.push_back(readRecording(reader, context));
    reader.expectEnd();
    return clips;
}

namespace {

// Records one thread writes at a time when a library is written on several threads: pieces small
// enough that the buffers of those in flight stay in the cache.
constexpr std::size_t clipsPerPiece = 64;

void writeDocument(JsonWriter& writer, const std::vector<Recording>& clips) {
    writer.beginArray();
    for (const Recording& clip : clips) writeRecording(writer, clip);
    writer.endArray();
    writer.raw("\n");
}

std::size_t writerThreads(std::size_t clips) {
    const std::size_t cores = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    return std::min(cores, clips / clipsPerPiece);
}

// The records [first, last) as elements of the top-level array opened before them.
void writeRecords(JsonWriter& writer, const std::vector<Recording>& clips, std::size_t first, std::size_t last) {
    writer.clear();
    writer.resumeArray(first > 0);
    for (std::size_t i = first; i < last; ++i) writeRecording(writer, clips[i]);
}

// The same text as writeDocument. Workers write the pieces side by side, each into one of a ring of
// buffers, while the calling thread hands the finished ones to the sink in order: writing the file
// overlaps the encoding. A buffer is written again once its piece has gone to the sink.
class PieceWriter final {
public:
    PieceWriter(const std::vector<Recording>& clips, std::size_t threads)
        : clips_(clips),
          pieces_((clips.size() + clipsPerPiece - 1) / clipsPerPiece),
          slots_(std::min(pieces_, threads * 2)),
          threads_(threads) {
        for (std::size_t i = 0; i < slots_; ++i) writers_.emplace_back(static_cast<qsizetype>(clipsPerPiece) * 8000);
        slotPiece_.assign(slots_, pieces_);
    }

    void run(const JsonWriter::Sink& sink) {
        std::vector<std::jthread> workers;
        for (std::size_t t = 0; t < threads_; ++t) workers.emplace_back([this] { work(); });
        try {
            sink("[");
            for (std::size_t piece = 0; piece < pieces_; ++piece) {
                if (!waitForPiece(piece)) break;
                sink(writers_[piece % slots_].bytes());
                handedOn(piece);
            }
        } catch (...) {
            stop();
            throw;
        }
        workers.clear();
        if (error_) std::rethrow_exception(error_);
        sink("\n]\n");
    }

private:
    void work() {
        for (;;) {
            std::size_t piece = 0;
            {
                std::unique_lock lock(mutex_);
                if (stopped_ || next_ == pieces_) return;
                piece = next_++;
                changed_.wait(lock, [&] { return stopped_ || piece < handedOn_ + slots_; });
                if (stopped_) return;
            }
            const std::size_t first = piece * clipsPerPiece;
            try {
                writeRecords(writers_[piece % slots_], clips_, first, std::min(clips_.size(), first + clipsPerPiece));
            } catch (...) {
                const std::lock_guard lock(mutex_);
                if (!error_) error_ = std::current_exception();
                stopped_ = true;
                changed_.notify_all();
                return;
            }
            {
                const std::lock_guard lock(mutex_);
                slotPiece_[piece % slots_] = piece;
            }
            changed_.notify_all();
        }
    }
    bool waitForPiece(std::size_t piece) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || slotPiece_[piece % slots_] == piece; });
        return !stopped_;
    }
    void handedOn(std::size_t piece) {
        {
            const std::lock_guard lock(mutex_);
            handedOn_ = piece + 1;
        }
        changed_.notify_all();
    }
    void stop() {
        {
            const std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
    }

    const std::vector<Recording>& clips_;
    const std::size_t pieces_;
    const std::size_t slots_;
    const std::size_t threads_;
    std::vector<JsonWriter> writers_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::size_t> slotPiece_;  // the piece finished in each buffer; pieces_ for none
    std::size_t next_ = 0;                // pieces taken by workers
    std::size_t handedOn_ = 0;            // pieces given to the sink
    bool stopped_ = false;
    std::exception_ptr error_;
};

}  // namespace

QByteArray encode(const std::vector<Recording>& clips) {
    // One thread into one buffer: pieces written side by side would have to be copied together, and
    // on this path filling fresh memory costs more than the writing.
    JsonWriter writer(static_cast<qsizetype>(clips.size()) * 8000 + 16);
    writeDocument(writer, clips);
    return writer.takeBytes();
}

void encode(const std::vector<Recording>& clips, JsonWriter::Sink sink, qsizetype chunkBytes) {
    const std::size_t threads = writerThreads(clips.size());
    if (threads >= 2) return PieceWriter(clips, threads).run(sink);
    JsonWriter writer(std::move(sink), chunkBytes);
    writeDocument(writer, clips);
    writer.flush();
}

}  // namespace kiv::LibraryJson
