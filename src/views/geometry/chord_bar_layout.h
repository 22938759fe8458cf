#pragma once

#include "analysis/chord_span.h"
#include "views/theme/text_style.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kiv {

struct Recording;
struct WaveAxis;

// Measures the drawn width of a text in a style: the application font's own measure in the program,
// a fixed rule in tests.
using TextMeasure = std::function<double(const QString&, const TextStyle&)>;

// Where a clip's chords sit on the 40-point strip above its waveform, and which labels fit. Each chord
// gets a cell in place; when a chord that must carry its name cannot, the bar shows a compact summary
// row of the distinct names (or the loop's names) instead. A plain value, rebuilt from the clip and
// the waveform's axis on every draw; nothing is kept between draws.
//
// Chord names compare as canonically equivalent text (after NFC normalisation), so "E♭" typed with a
// combining sign and the precomposed form count as one name.
struct ChordBarLayout {
    struct Cell {
        int index = 0;  // of the chord in the clip's chords
        QString name;   // as stored
        QString degree;
        QString shownName;
        QString shownDegree;
        double x = 0;   // left edge in bar points, rounded and clamped
        double x1 = 0;  // right edge
        bool kept = false;  // overlaps the kept region by at least 0.05 s
        bool operator==(const Cell&) const = default;
    };

    struct RowItem {
        QString name;  // as stored; the overflow item's "+N more"
        QString degree;
        std::optional<int> chord;      // what the item plays and keeps; none for the overflow item
        std::vector<int> occurrences;  // every chord of this name, ascending
        bool kept = false;
        double x = 0;
        double width = 0;
        QStringList rest;  // the overflow item's hidden names, in row order
        QString shownName;
        QString shownDegree;
        bool operator==(const RowItem&) const = default;

        bool isOverflow() const { return !chord && occurrences.empty(); }
    };

    // A label drawn over a cell too narrow for its name while it is highlighted.
    struct WideLabel {
        double left = 0;  // in bar points
        double width = 0;
        QString name;
        QString degree;
        bool operator==(const WideLabel&) const = default;
    };

    std::vector<Cell> cells;
    bool inPlace = false;
    std::vector<RowItem> row;
    bool isLoop = false;
    bool operator==(const ChordBarLayout&) const = default;

    static TextStyle chordNameStyle() { return {16, 0, false, 20}; }
    static TextStyle chordDegreeStyle() { return {14, 0, false, 17}; }

    static ChordBarLayout make(const Recording& clip, const WaveAxis& axis, const TextMeasure& measure);
    // The smallest period with which the names repeat at least twice (a trailing partial repetition
    // allowed); none for fewer than four names.
    static std::optional<int> loopPeriod(const QStringList& names);
    static std::vector<RowItem> summaryRow(const std::vector<ChordSpan>& chords, std::optional<int> period,
                                           const std::vector<Cell>& cells, const std::optional<QString>& key,
                                           double width, const TextMeasure& measure);
    // The wide label of a cell on a bar `barWidth` wide: centred on the cell, moved (never narrowed)
    // to stay on the bar.
    static WideLabel wideLabel(const Cell& cell, double barWidth, const TextMeasure& measure);
    // The bar's usable width for a strip of `count` bars.
    static double barWidth(std::int64_t count) { return 5.0 * static_cast<double>(count) - 3; }
};

// The measure of the application font (UncutFont::textWidth).
double applicationFontWidth(const QString& text, const TextStyle& style);

}  // namespace kiv
