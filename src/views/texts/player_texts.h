#pragma once

#include "app/app_model_types.h"
#include "library/recording.h"

#include <QKeyCombination>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kiv::PlayerTexts {

// The timer's seconds: the playhead while playback is active, else the kept length.
double timerSeconds(const Recording& clip, bool playbackActive, double playheadPosition);
// "1:05.3" split at its first "." into the main part and the fraction (".3").
std::pair<QString, QString> timerParts(double seconds);

// A key as the readings show it: sharp spelling, "minor" and "major" cut to "min" and "maj".
QString keyDisplay(const QString& key);
// "Could be half time. Click to use 60 BPM".
QString tempoAlternativeHint(std::int64_t alternative, std::int64_t bpm);

// One part of the readings row, in the row's order.
struct StatPart {
    enum class Kind { listening, key, tempo };
    Kind kind = Kind::key;
    QString value;
    QString secondary;      // empty: no alternative
    QString secondaryHelp;  // empty: the secondary value speaks for itself
    QString spoken;         // empty: read as the value
    bool operator==(const StatPart&) const = default;
};
// Two "Listening" placeholders while an imported file waits for its analysis, the key reading of an
// analysed clip with a key, and the tempo reading unless the clip has no BPM and came from a file or
// is analysed.
std::vector<StatPart> stats(const Recording& clip);

// What an export wait shows in the transport: "Copying" or "Saving" on the Export button, "Preparing"
// on the Share button, with its percentage. A finished wait (its progress fading) and a drag's show
// nothing.
struct WaitWords {
    std::optional<QString> exportWord;
    std::optional<QString> shareWord;
    QString percent;
    bool operator==(const WaitWords&) const = default;
};
WaitWords waitWords(const std::optional<ExportWait>& wait);
QString shareTitle(const WaitWords& words);
QString exportTitle(const WaitWords& words, bool copyFlash, bool saveFlash);
// The accessibility value of a button that shows a wait: "Copying 42%", else empty.
QString waitValue(const std::optional<QString>& word, const QString& percent);

// This platform's names of the keys the transport and the hints mention, as Qt writes them.
QString commandKeyName();                  // the free-move key: "Ctrl"
QString shortcutText(QKeyCombination keys);  // "Ctrl+E", "Backspace"
QString exportShortcut();                  // "Ctrl+E"
QString deleteTip();                       // "Move to Trash (Backspace)"
QString exportTip();                       // "Copy or save the clip (Ctrl+E)"

// The hint over the waveform while a handle is moved on a beat grid, or none.
std::optional<QString> freeMoveText(bool hasGrid, bool trimDragging, bool stepFlash, bool movingFreely);

// The note shown for a clip that holds only silence.
struct SilentNoteTexts {
    QString title;
    QString advice;  // empty: none
    bool opensSettings = false;
    bool operator==(const SilentNoteTexts&) const = default;
};
SilentNoteTexts silentNote(const SilentTakeNote& note);
// The help of the note's "Open System Settings" button.
QString settingsButtonHelp();

}  // namespace kiv::PlayerTexts
