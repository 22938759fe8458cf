/*
 * Builds a MIDI file in memory from the chords of a clip. fileData asks pieces for the chords
 * snapped to the beat grid, and notes for the pitches of each one. It collects everything as
 * events with absolute ticks, sorts them, and only then converts the ticks to the distances
 * between events that the format stores. Tick 0 is the start of the kept region, and a clip
 * without a usable grid yields no file.
 */
#include "library/export/midi_export.h"

#include "analysis/chord_naming.h"
#include "analysis/key_names.h"
#include "analysis/note_names.h"
#include "library/recording.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kiv::MIDIExport {

namespace {

// The tempo event has three bytes for this number. The limit is about 3.58 beats per minute, and
// slower tempos are written as that.
constexpr std::int64_t maxMicrosecondsPerBeat = 0xFF'FFFF;
constexpr char noteVelocity = 0x5A;

// The bytes come without their delta time, which is known only after sorting. At equal ticks
// priority 0 (names, tempo, markers) comes first, then 1 (note off), then 2 (note on). With note
// off ahead of note on, a pitch shared by two adjoining chords is struck again and not cut short.
struct Event {
    std::int64_t tick = 0;
    int priority = 0;
    QByteArray bytes;
};

// The fractional tempo wins over the whole-number bpm. A tempo that is present but not finite or
// not above 0 gives none, without falling back to bpm, so callers can divide by the result.
std::optional<double> gridTempo(const Recording& clip) {
    const std::optional<double> tempo = clip.tempo ? clip.tempo : clip.bpm ? std::optional(double(*clip.bpm)) : std::nullopt;
    if (!tempo || !std::isfinite(*tempo) || !(*tempo > 0)) return std::nullopt;
    return tempo;
}

// Semitones above the root. A quality not listed here, including an empty one, gets the major
// triad.
std::vector<int> qualityIntervals(const QString& quality) {
    if (quality == QStringLiteral("m")) return {0, 3, 7};
    if (quality == QStringLiteral("7")) return {0, 4, 7, 10};
    if (quality == QStringLiteral("maj7")) return {0, 4, 7, 11};
    if (quality == QStringLiteral("m7")) return {0, 3, 7, 10};
    if (quality == QString(diminishedSign) || quality == QStringLiteral("dim")) return {0, 3, 6};
    if (quality == QStringLiteral("m7") + flatSign + QStringLiteral("5")) return {0, 3, 6, 10};
    return {0, 4, 7};
}

// The length counts UTF-8 bytes, not characters, so "é" counts as 2.
QByteArray textEvent(char type, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return QByteArray("\xFF", 1) + type + variableLength(utf8.size()) + utf8;
}

// Microseconds per beat, high byte first: 120 bpm gives 500,000, written as 07 A1 20.
QByteArray tempoEvent(double tempo) {
    const auto micros = std::clamp<std::int64_t>(std::llround(60'000'000.0 / tempo), 1, maxMicrosecondsPerBeat);
    QByteArray bytes("\xFF\x51\x03", 3);
    for (int shift = 16; shift >= 0; shift -= 8) bytes.append(static_cast<char>((micros >> shift) & 0xFF));
    return bytes;
}

// The table is indexed by the major tonic's pitch class, C being 0, and negative numbers count
// flats. A minor key borrows the signature of the major key three semitones up: D minor is 2 + 3 =
// 5, F major, -1. Pitch class 6 can be written with six sharps or six flats, and keyUsesFlats
// decides. A key without a space or with an unreadable tonic gets no event.
std::optional<QByteArray> keySignatureEvent(const std::optional<QString>& key) {
    static constexpr std::array<int, 12> majorSharps{0, -5, 2, -3, 4, -1, 6, 1, -4, 3, -2, 5};
    if (!key) return std::nullopt;
    const qsizetype space = key->indexOf(' ');
    if (space < 0) return std::nullopt;
    std::optional<int> tonic = pitchClass(QStringView(*key).left(space));
    if (!tonic) return std::nullopt;
    const bool minor = key->endsWith(QStringLiteral("minor"));
    const int major = minor ? (*tonic + 3) % 12 : *tonic;
    const int sharps = major == 6 && keyUsesFlats(key) == true ? -6 : majorSharps[static_cast<std::size_t>(major)];
    QByteArray bytes("\xFF\x59\x02", 3);
    bytes.append(static_cast<char>(static_cast<std::int8_t>(sharps)));
    bytes.append(static_cast<char>(minor ? 1 : 0));
    return bytes;
}

QString markerText(const QString& name) {
    QString text = sharpSpelling(name);
    text.replace(flatSign, QStringLiteral("b"));
    text.replace(sharpSign, QStringLiteral("#"));
    text.replace(diminishedSign, QStringLiteral("dim"));
    return text;
}

QByteArray bigEndian(std::uint32_t value, int bytes) {
    QByteArray out;
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out.append(static_cast<char>((value >> shift) & 0xFF));
    return out;
}

}  // namespace

// Seven bits per byte, highest group first, with the top bit set on all bytes but the last. 480 is
// 3 × 128 + 96 and becomes 83 60.
QByteArray variableLength(std::int64_t value) {
    auto v = static_cast<std::uint64_t>(std::max<std::int64_t>(value, 0));
    QByteArray groups(1, static_cast<char>(v & 0x7F));
    while (v >>= 7) groups.prepend(static_cast<char>(0x80 | (v & 0x7F)));
    return groups;
}

std::vector<Piece> pieces(const Recording& clip) {
    const std::optional<double> tempo = gridTempo(clip);
    if (!clip.bpm || !clip.firstBeat || clip.chords.empty() || !tempo) return {};
    const double beat = 60.0 / *tempo;
    const double in = clip.inF * clip.duration;
    const double out = clip.outF * clip.duration;
    const double firstBeat = *clip.firstBeat;
    // Rounds a time to the nearest grid beat and returns it in beats from the start of the region.
    // With a beat of 0.5 s, the first beat at 0.1 s and the region starting at 1.0 s, 2.15 s snaps
    // to 2.1 s and gives 2.2. The result has a fraction when the region starts off the grid.
    const auto snap = [&](double t) { return (std::round((t - firstBeat) / beat) * beat + firstBeat - in) / beat; };
    const double last = snap(out);

    std::vector<Piece> result;
    for (const ChordSpan& chord : clip.chords) {
        // A start inside the region can still snap to a beat just before it, which would give a
        // negative tick, hence the lower bound of 0.
        const double s = std::max(snap(std::max(chord.start, in)), 0.0);
        const double e = std::min(snap(std::min(chord.end, out)), last);
        // Slightly below 1, so that rounding errors don't drop a chord of exactly one beat.
        if (e - s < 0.999999) continue;
        const std::int64_t startTick = std::llround(s * ticksPerBeat);
        const std::int64_t endTick = std::llround(e * ticksPerBeat);
        // Merging needs the same name and touching ticks; the merged piece keeps the voicing of
        // the first chord.
        if (!result.empty() && result.back().name == chord.name && result.back().end == startTick) {
            result.back().end = endTick;
            continue;
        }
        std::optional<std::vector<std::int64_t>> voicing;
        if (chord.voicing) voicing = std::vector<std::int64_t>(chord.voicing->begin(), chord.voicing->end());
        result.push_back({chord.name, startTick, endTick, std::move(voicing)});
    }
    return result;
}

// Without a voicing the bass sits from note 36 and the chord from note 48: C/E gives 40, then 48,
// 52, 55. A missing or unreadable bass falls back to the root. An unreadable root gives no notes,
// though fileData still writes the marker.
std::vector<int> notes(const Piece& piece) {
    std::vector<int> result;
    if (piece.voicing) {
        for (const std::int64_t note : *piece.voicing) result.push_back(static_cast<int>(std::clamp<std::int64_t>(note, 0, 127)));
        return result;
    }
    const ChordNameParts parts = chordNameParts(piece.name);
    const std::optional<int> root = pitchClass(parts.root);
    if (!root) return result;
    const std::optional<int> bass = parts.bass ? pitchClass(*parts.bass) : std::nullopt;
    result.push_back(36 + bass.value_or(*root));
    for (const int interval : qualityIntervals(parts.quality)) result.push_back(48 + *root + interval);
    return result;
}

std::optional<QByteArray> fileData(const Recording& clip) {
    const std::vector<Piece> list = pieces(clip);
    if (list.empty() || !clip.bpm) return std::nullopt;

    std::vector<Event> events;
    events.push_back({0, 0, textEvent('\x03', clip.exportBaseName())});
    // A non-empty list proves that gridTempo has a value, since pieces returns nothing without
    // one.
    events.push_back({0, 0, tempoEvent(*gridTempo(clip))});
    events.push_back({0, 0, QByteArray("\xFF\x58\x04\x04\x02\x18\x08", 7)});
    if (const auto signature = keySignatureEvent(clip.key)) events.push_back({0, 0, *signature});
    for (const Piece& piece : list) {
        events.push_back({piece.start, 0, textEvent('\x06', markerText(piece.name))});
        for (const int note : notes(piece)) {
            events.push_back({piece.start, 2, QByteArray("\x90", 1) + char(note) + noteVelocity});
            events.push_back({piece.end, 1, QByteArray("\x80", 1) + char(note) + '\0'});
        }
    }
    // The sort must be stable: events equal in tick and priority keep the order in which they were
    // added, so the track name and tempo stay ahead of the first marker.
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.priority < b.priority;
    });

    QByteArray track;
    std::int64_t previous = 0;
    for (const Event& event : events) {
        track += variableLength(event.tick - previous) + event.bytes;
        previous = event.tick;
    }
    // The explicit length keeps the zero bytes, at which a plain string literal would end.
    track += QByteArray("\x00\xFF\x2F\x00", 4);

    QByteArray file("MThd", 4);
    file += bigEndian(6, 4) + bigEndian(0, 2) + bigEndian(1, 2) + bigEndian(ticksPerBeat, 2);
    file += QByteArray("MTrk", 4) + bigEndian(static_cast<std::uint32_t>(track.size()), 4) + track;
    return file;
}

}  // namespace kiv::MIDIExport
