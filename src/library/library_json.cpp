/*
 * Converts the clip list to and from the JSON of library.json. Reading goes from decode through
 * decodePieces to readRecording, which looks up each member by name and checks that the required
 * ones were seen. Chords are kept as raw JSON bytes and parsed later, so a clip whose chords
 * nobody touched is written back byte for byte. Writing goes from encode through writeDocument to
 * writeRecording, where a RecordWriter replaces or drops numbers that are not finite and notes
 * their fields. Both directions first offer the work to the piecewise functions and fall back to
 * one pass over the whole document.
 */
#include "library/library_json.h"

#include "library/json/iso_date.h"
#include "library/json/json_error.h"
#include "library/json/uuid_text.h"
#include "library/library_json_pieces.h"
#include "platform/core/log_category.h"

#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <unordered_map>

namespace kiv::LibraryJson {
namespace {

// Lets readRecording switch on a member after one hash lookup instead of comparing its name with
// each string. A new member needs an entry here, one in fieldsByName and a case in readRecording,
// as well as a line in writeRecordMembers.
enum class Field {
    id, title, createdAt, duration, sourceName, sourceBundleID, micUsed, micName, inputOnly, silenceStart,
    silenceEnd, inF, outF, key, keyAlt, bpm, tempo, firstBeat, barPhase, keyPicked, bpmAlt, tempoAlt,
    firstBeatAlt, barPhaseAlt, bpmPicked, chords, cropStart, cropEnd, fullTake, analyzed, analysisVersion,
    masterFile, peaksFile, masterPeak, fromFile, labelKey, labelBPM, labelKeyEitherMode, labelBPMGuess,
};

const std::unordered_map<std::string_view, Field>& fieldsByName() {
    // Built once, on the first call, and shared by later ones; C++ makes that first initialisation
    // thread-safe. The keys are views of string literals, which live as long as the program.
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
    // Ten bits, so allRequired is 1023. A further required member needs the next bit, and the
    // shift in allRequired must grow with it, or the final comparison in readRecording fails.
    hasId = 1u << 0, hasTitle = 1u << 1, hasCreatedAt = 1u << 2, hasDuration = 1u << 3, hasMicUsed = 1u << 4,
    hasSilenceStart = 1u << 5, hasSilenceEnd = 1u << 6, hasInF = 1u << 7, hasOutF = 1u << 8,
    hasMasterFile = 1u << 9, allRequired = (1u << 10) - 1,
};

std::optional<QString> optionalString(JsonReader& reader) {
    // A null gives the same result as a member that was left out; the other optional readers
    // follow this rule too.
    if (reader.readNull()) return std::nullopt;
    return reader.readString();
}

// For members whose few values repeat from clip to clip.
std::optional<QString> optionalSharedString(JsonReader& reader, JsonStringPool& texts) {
    if (reader.readNull()) return std::nullopt;
    // Goes through the pool in the DecodeContext, which stays the same for all clips read with
    // that context.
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

// The chords' JSON array as it stands in the text, checked to be JSON and left unread; empty for none.
QByteArray unreadChords(JsonReader& reader) {
    if (reader.readNull()) return {};
    // The start is taken before skipValue and the end after it, so the slice covers the whole
    // value, brackets included.
    const qsizetype start = reader.valueOffset();
    reader.skipValue();
    const QByteArrayView json = reader.text().sliced(start, reader.offset() - start);
    // Only this exact spelling counts as empty. An array with a space between its brackets is kept
    // as unread text.
    if (json == "[]") return {};
    // Copies the bytes, so the clip doesn't depend on the document's text staying in memory.
    return json.toByteArray();
}

ChordList unreadChordList(QByteArray json, QUuid clip) {
    // Without text there is nothing to read later, so the list is simply empty and the writer
    // takes its ordinary path. Otherwise the clip's id travels with the bytes.
    if (json.isEmpty()) return {};
    return ChordList(std::make_shared<const UnreadChords>(std::move(json), clip));
}

std::vector<int> readVoicing(JsonReader& reader) {
    // Voicings are a handful of notes: gathered on the stack, then allocated once.
    std::array<int, 16> few{};
    // Counts only the notes in the stack array and stops at 16.
    std::size_t count = 0;
    std::vector<int> many;
    reader.beginArray();
    while (reader.nextElement()) {
        const std::int64_t note = reader.readInteger();
        // Checked as 64-bit before the cast, which would otherwise change the value silently.
        if (note < std::numeric_limits<int>::min() || note > std::numeric_limits<int>::max())
            reader.fail(QStringLiteral("note number out of range"));
        if (count < few.size()) {
            few[count++] = static_cast<int>(note);
            continue;
        }
        // The 17th note moves the first 16 over and is then added; from the 18th on, notes are
        // only added. A voicing of 16 notes or fewer never fills this vector, so its being empty
        // tells which store holds the result.
        if (many.empty()) many.assign(few.begin(), few.end());
        many.push_back(static_cast<int>(note));
    }
    if (!many.empty()) return many;
    return std::vector<int>(few.begin(), few.begin() + static_cast<std::ptrdiff_t>(count));
}

std::optional<float> optionalFloat(JsonReader& reader) {
    if (reader.readNull()) return std::nullopt;
    const double value = reader.readDouble();
    // Comes before the cast because converting a double beyond float's range is undefined. 1e39 is
    // refused, while 0.1 is rounded to the nearest float.
    if (std::fabs(value) > std::numeric_limits<float>::max()) reader.fail(QStringLiteral("number too large"));
    return static_cast<float>(value);
}

// Writes the members of one object; keeps count of values that are not finite.
class RecordWriter final {
public:
    // Holds a reference, so the JsonWriter must outlive this object. Text written through either
    // goes to the same place, which lets callers mix direct calls with these helpers.
    explicit RecordWriter(JsonWriter& writer) : writer_(writer) {}

    void required(std::string_view name, double value, const char* field) {
        // The member is written even when its number is not finite, with 0 in its place, because
        // the readers refuse a record that lacks it.
        writer_.member(name);
        writer_.number(finiteOrZero(value, field));
    }
    void optional(std::string_view name, const std::optional<double>& value, const char* field) {
        if (!value) return;
        // An optional number that is not finite is left out altogether, so it reads back as
        // absent. The test comes before member, since a name without a value would break the JSON.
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
    // The member is written even for an empty list, as []; readFullTakeMembers needs it to be
    // there. The times of all spans share one field name, so a report says which list was affected
    // but not which chord.
    void chords(std::string_view name, const ChordList& list, const char* field) {
        writer_.member(name);
        if (const UnreadChords* unread = list.unread()) {
            // Written back as read: chords nobody changed stay as they were, even those that cannot be read.
            writer_.raw(std::string_view(unread->json().constData(), static_cast<std::size_t>(unread->json().size())));
            return;
        }
        writer_.beginArray();
        for (const ChordSpan& span : list) {
            writer_.beginObject();
            // Span members go out as end, name, start, voicing, the same order as in
            // writeChordSpan.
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
    // May note the same field more than once; writeRecordMembers removes the repeats.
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

// The caller checks that there is a full take, so a clip without one has no such member. Field
// names carry the prefix "fullTake." to keep them apart from the clip's own in the log.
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
    // Members are written in alphabetical order of their names, so saving an unchanged clip gives
    // the same text each time. Put a new member in its alphabetical place.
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
    // An invalid date is reported with the numbers, yet the member is still written, because
    // readRecording requires it.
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
    // quotedUuid already includes the quotes, so the text goes in raw; string would escape them.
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
    // Two chords with bad times would otherwise name "chords" twice in the log line.
    repaired.removeDuplicates();
    return repaired;
}

}  // namespace

// Takes the members in any order and skips names it doesn't know. If a member is repeated, the
// last one counts.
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
    // Only the voicing may be missing. Flags are needed because a start or end of 0 is a valid
    // time and can't mark absence.
    if (!hasName || !hasStart || !hasEnd) reader.fail(QStringLiteral("a chord without name, start or end"));
    return span;
}

// Writes one span by itself, in the same form as RecordWriter::chords. Times that are not finite
// become 0, and the field names noted for them end with the local RecordWriter.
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

namespace {

// The full take, its chords left in `chords` for the caller to keep unread.
FullTake readFullTakeMembers(JsonReader& reader, QByteArray& chords) {
    FullTake take;
    // Bits 1, 2, 4 and 8 stand for duration, silenceStart, silenceEnd and chords, so a complete
    // take gives 15. Repeating a member sets the same bit again and changes nothing. A null for
    // chords counts as present and means none.
    unsigned seen = 0;
    reader.beginObject();
    std::string_view name;
    while (reader.nextMember(name)) {
        if (name == "duration") take.duration = reader.readDouble(), seen |= 1;
        else if (name == "silenceStart") take.silenceStart = reader.readDouble(), seen |= 2;
        else if (name == "silenceEnd") take.silenceEnd = reader.readDouble(), seen |= 4;
        else if (name == "chords") chords = unreadChords(reader), seen |= 8;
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

}  // namespace

FullTake readFullTake(JsonReader& reader, DecodeContext&) {
    QByteArray chords;
    FullTake take = readFullTakeMembers(reader, chords);
    // A take read on its own belongs to no known clip, so a null id is passed. readRecording calls
    // readFullTakeMembers directly to be able to pass the real one.
    take.chords = unreadChordList(std::move(chords), {});
    return take;
}

// Fills the record in whatever order the members come, then settles what depends on more than one
// of them: the required set, the analysis version and the chord lists.
Recording readRecording(JsonReader& reader, DecodeContext& context) {
    Recording clip;
    unsigned seen = 0;
    std::optional<std::int64_t> analysisVersion;
    // Held back until the loop ends because the chord lists need the clip's id, and in the written
    // order "chords" and "fullTake" come before "id".
    QByteArray chords, fullTakeChords;
    reader.beginObject();
    std::string_view name;
    const auto& fields = fieldsByName();
    while (reader.nextMember(name)) {
        const auto found = fields.find(name);
        if (found == fields.end()) {
            // The value must still be skipped so the reader stands at the next member. It isn't
            // kept in the record.
            reader.skipValue();
            continue;
        }
        switch (found->second) {
        case Field::id: {
            const auto id = parseUuid(reader.readStringView());
            // The next line reads *id, so this relies on fail not returning.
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
            // The fallback is for a null. If the member is missing, this case never runs and the
            // Recording's own default stays.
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
        case Field::chords: chords = unreadChords(reader); break;
        case Field::cropStart: clip.cropStart = reader.readNull() ? 0 : reader.readDouble(); break;
        case Field::cropEnd: clip.cropEnd = optionalDouble(reader); break;
        case Field::fullTake:
            // If fullTake appears twice, the chords of the first must not end up in the second, or
            // remain after a null.
            fullTakeChords.clear();
            if (reader.readNull()) clip.fullTake.reset();
            else clip.fullTake = readFullTakeMembers(reader, fullTakeChords);
            break;
        case Field::analyzed: clip.analyzed = boolOrFalse(reader); break;
        // Kept aside as an optional, so that absent and 0 stay distinct until the fallback after
        // the loop.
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
    // A record without a title, for example, ends at 1021 instead of 1023. One such record fails
    // the read; it isn't passed over.
    if (seen != allRequired) reader.fail(QStringLiteral("a clip record without one of its required members"));
    // Without a stored version, an analyzed clip counts as version 1 and any other as 0. This
    // waits for the end of the loop because "analyzed" may come after "analysisVersion". A stored
    // version is used as it is.
    clip.analysisVersion = analysisVersion.value_or(clip.analyzed ? 1 : 0);
    clip.chords = unreadChordList(std::move(chords), clip.id);
    // Done after the loop for the same reason as the clip's own chords: only now is the id
    // certain.
    if (clip.fullTake) clip.fullTake->chords = unreadChordList(std::move(fullTakeChords), clip.id);
    return clip;
}

void writeRecording(JsonWriter& writer, const Recording& clip) {
    const QStringList repaired = writeRecordMembers(writer, clip);
    // One log line per clip, listing all its affected fields. The record has already been written
    // by then, so a bad number never stops a save.
    if (!repaired.isEmpty())
        consoleLine(QStringLiteral("clip %1 had numbers that are not finite (%2); saved as absent or 0")
                        .arg(clip.id.toString(QUuid::WithoutBraces).toUpper(), repaired.join(QStringLiteral(", "))));
}

namespace {

void writeDocument(JsonWriter& writer, const std::vector<Recording>& clips) {
    writer.beginArray();
    for (const Recording& clip : clips) writeRecording(writer, clip);
    writer.endArray();
    // Ends the text with a line break. The array is closed and no container is open, so
    // beforeValue adds neither comma nor indentation.
    writer.raw("\n");
}

}  // namespace

std::vector<std::vector<Recording>> decodePieces(QByteArrayView text,
                                                 const std::function<void(std::vector<Recording>&)>& eachPiece) {
    // When decodeInPieces gives no result, the code below reads the whole text from its start with
    // one reader and one context, and returns a single piece.
    if (auto pieces = decodeInPieces(text, eachPiece)) return std::move(*pieces);
    JsonReader reader(text);
    DecodeContext context;
    std::vector<Recording> clips;
    reader.beginArray();
    while (reader.nextElement()) clips.push_back(readRecording(reader, context));
    // Refuses text that goes on after the closing bracket.
    reader.expectEnd();
    // Called before the clips are moved into the result. It gets them by non-const reference, so
    // changes it makes are part of what is returned.
    if (eachPiece) eachPiece(clips);
    std::vector<std::vector<Recording>> pieces;
    pieces.push_back(std::move(clips));
    return pieces;
}

// Joins the pieces in order, so the clips stand as they do in the text. A single piece is handed
// over whole, without moving its clips one by one.
std::vector<Recording> decode(QByteArrayView text) {
    std::vector<std::vector<Recording>> pieces = decodePieces(text);
    if (pieces.size() == 1) return std::move(pieces.front());
    std::size_t total = 0;
    for (const auto& piece : pieces) total += piece.size();
    std::vector<Recording> clips;
    // Reserving the total first avoids moving the records again as the vector grows.
    clips.reserve(total);
    for (auto& piece : pieces) std::move(piece.begin(), piece.end(), std::back_inserter(clips));
    return clips;
}

// The starting size allows 8000 bytes a clip plus 16, so 10 clips begin with 80016 bytes. It is
// only an estimate: the buffer grows when the text needs more.
QByteArray encode(const std::vector<Recording>& clips) {
    // One thread into one buffer: pieces written side by side would have to be copied together, and
    // on this path filling fresh memory costs more than the writing.
    JsonWriter writer(static_cast<qsizetype>(clips.size()) * 8000 + 16);
    writeDocument(writer, clips);
    return writer.takeBytes();
}

void encode(const std::vector<Recording>& clips, JsonWriter::Sink sink, qsizetype chunkBytes) {
    // The sink is passed on without being moved, because the fallback below still needs it when
    // this returns false.
    if (encodeInPieces(clips, sink)) return;
    JsonWriter writer(std::move(sink), chunkBytes);
    writeDocument(writer, clips);
    // Needed at the end, so that text still waiting in the writer reaches the sink as well.
    writer.flush();
}

}  // namespace kiv::LibraryJson
