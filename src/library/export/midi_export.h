#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kiv {

struct Recording;

// A clip's chords as a Standard MIDI File (format 0, 480 ticks per beat): held notes on the clip's
// beat grid, each chord named by a marker, with the clip's tempo and key signature.
namespace MIDIExport {

struct Piece {
    QString name;
    std::int64_t start = 0;  // ticks from the start of the kept region
    std::int64_t end = 0;
    std::optional<std::vector<std::int64_t>> voicing;
    bool operator==(const Piece&) const = default;
};

inline constexpr std::int64_t ticksPerBeat = 480;

// The chords of the kept region snapped to whole grid beats; chords shorter than a beat disappear and
// neighbours with the same name merge. Empty without bpm, first beat, chords or a tempo above 0.
std::vector<Piece> pieces(const Recording& clip);

// The file's bytes; none when the clip has no pieces or no bpm.
std::optional<QByteArray> fileData(const Recording& clip);

// MIDI note numbers of a piece: its voicing, else the chord's bass and triad or seventh from its name.
std::vector<int> notes(const Piece& piece);

// The standard variable-length quantity; negative values are written as 0.
QByteArray variableLength(std::int64_t value);

}  // namespace MIDIExport

}  // namespace kiv
