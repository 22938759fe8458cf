/*
 * Places a clip's chords as cells along the bar, decides which labels fit, and falls back to a
 * summary row when they do not. make computes all cells first, since both the fit test and the row
 * read them. A zoomed axis keeps the cells in place without that test. Loop search and grouping
 * use normalised names, while labels come from the stored ones through a cache that lives for one
 * layout.
 */
#include "views/geometry/chord_bar_layout.h"

#include "analysis/chord_naming.h"
#include "analysis/note_names.h"
#include "library/recording.h"
#include "library/wave_axis.h"
#include "views/theme/uncut_font.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace kiv {
namespace {

// Overlaps shorter than this do not count as kept. The margin lets an overlap written as 0.05 s count
// although its difference of doubles lands a hair below.
constexpr double keptOverlap = 0.05;
constexpr double keptMargin = 1e-9;
constexpr int rowSlots = 6;

// What one distinct name needs for its labels, worked out once per layout: clips repeat few names.
struct NameFacts {
    QString degree;
    QString sharp;
    double nameWidth = 0;
    double degreeRoom = 0;
};

class NameFactsCache {
public:
    // Keeps references to both arguments, so the key and the measure must outlive the cache.
    NameFactsCache(const std::optional<QString>& key, const TextMeasure& measure) : key_(key), measure_(measure) {}

    // The reference points into the hash, and a later insertion may move its entries: finish with
    // one result before asking for the next name.
    const NameFacts& of(const QString& name) {
        auto found = facts_.constFind(name);
        if (found != facts_.constEnd()) return *found;
        NameFacts facts;
        facts.degree = romanNumeral(name, key_).value_or(QString());
        facts.sharp = sharpSpelling(name);
        facts.nameWidth = measure_(name, ChordBarLayout::chordNameStyle());
        // The 6 points of spacing are part of the room, and a name without a degree takes none.
        facts.degreeRoom = facts.degree.isEmpty() ? 0 : measure_(facts.degree, ChordBarLayout::chordDegreeStyle()) + 6;
        return *facts_.insert(name, facts);
    }

private:
    const std::optional<QString>& key_;
    const TextMeasure& measure_;
    QHash<QString, NameFacts> facts_;
};

// Which labels fit in room `a`: the name needs 12 points besides its width, the degree its own width
// and 6 more; a degree never shows without its name.
bool nameFits(double a, const NameFacts& facts) { return a >= facts.nameWidth + 12; }
// With a name 30 wide and a degree 14 wide, whose room is 20, the name shows from 42 points and
// the degree from 62.
bool degreeFits(double a, const NameFacts& facts) { return a >= facts.nameWidth + facts.degreeRoom + 12; }

QStringList normalizedNames(const std::vector<ChordSpan>& chords) {
    QStringList names;
    names.reserve(static_cast<qsizetype>(chords.size()));
    for (const ChordSpan& chord : chords) names.append(chord.name.normalized(QString::NormalizationForm_C));
    return names;
}

// Tries periods from the shortest up, comparing each name with its place in the first period: A B
// C A B C A fails at 2 and gives 3. One is not tried, so A A A A gives 2.
std::optional<int> loopPeriodOfNormalized(const QStringList& names) {
    const qsizetype n = names.size();
    if (n < 4) return std::nullopt;
    for (qsizetype p = 2; p <= n / 2; ++p) {
        bool repeats = true;
        for (qsizetype j = p; j < n && repeats; ++j) repeats = names[j] == names[j % p];
        if (repeats) return static_cast<int>(p);
    }
    return std::nullopt;
}

std::vector<ChordBarLayout::RowItem> summaryRowOf(const std::vector<ChordSpan>& chords, const QStringList& normalized,
                                                  std::optional<int> period, const std::vector<ChordBarLayout::Cell>& cells,
                                                  NameFactsCache& facts, double width) {
    // The names the row offers, each as stored where it first appears and in its normalised form.
    std::vector<int> firsts;
    // A loop offers its first period as played, so a name occurring twice in it gets two items;
    // otherwise each name comes once, in order of first appearance.
    if (period) {
        for (int i = 0; i < *period && i < static_cast<int>(chords.size()); ++i) firsts.push_back(i);
    } else {
        QStringList seen;
        for (int i = 0; i < static_cast<int>(chords.size()); ++i) {
            if (seen.contains(normalized[i])) continue;
            seen.append(normalized[i]);
            firsts.push_back(i);
        }
    }
    const int n = static_cast<int>(firsts.size());
    // Nine names on a width of 300 give slots of 50: five names, then an overflow item at 250
    // reading "+4 more". Up to six names share the whole width without one.
    const double w = width / (n == 0 ? 1 : std::min(n, rowSlots));
    const int m = n <= rowSlots ? n : rowSlots - 1;

    std::vector<ChordBarLayout::RowItem> row;
    row.reserve(static_cast<std::size_t>(std::min(n, rowSlots)));
    for (int u = 0; u < m; ++u) {
        const QString& itemName = chords[static_cast<std::size_t>(firsts[static_cast<std::size_t>(u)])].name;
        const QString& itemKey = normalized[firsts[static_cast<std::size_t>(u)]];
        ChordBarLayout::RowItem item;
        item.name = itemName;
        std::optional<int> firstKept;
        for (int i = 0; i < static_cast<int>(chords.size()); ++i) {
            if (normalized[i] != itemKey) continue;
            item.occurrences.push_back(i);
            // Cells are matched to chords by position, so the list must still hold them all in
            // order. A chord past its end counts as not kept.
            if (!firstKept && static_cast<std::size_t>(i) < cells.size() && cells[static_cast<std::size_t>(i)].kept)
                firstKept = i;
        }
        item.kept = firstKept.has_value();
        // Prefers an occurrence inside the kept region. The fallback cannot fail, as the chord
        // that gave the item its name is itself among the occurrences.
        item.chord = firstKept ? firstKept : std::optional<int>(item.occurrences.front());
        const NameFacts& f = facts.of(itemName);
        item.degree = f.degree;
        const double a = w - 6;
        // Unlike a cell, which goes blank, a row item too narrow for its name shows the triad name
        // instead.
        item.shownName = nameFits(a, f) ? f.sharp : triadName(itemName);
        item.shownDegree = degreeFits(a, f) ? f.degree : QString();
        item.x = u * w;
        item.width = w;
        row.push_back(std::move(item));
    }
    if (n > m) {
        ChordBarLayout::RowItem overflow;
        overflow.name = QStringLiteral("+%1 more").arg(n - m);
        overflow.shownName = overflow.name;
        // `chord` and `occurrences` stay empty, which is how isOverflow recognises this item.
        overflow.kept = true;
        overflow.x = m * w;
        overflow.width = w;
        for (int u = m; u < n; ++u) overflow.rest.append(chords[static_cast<std::size_t>(firsts[static_cast<std::size_t>(u)])].name);
        row.push_back(std::move(overflow));
    }
    return row;
}

// The cells whose labels must fit for the chords to stay in place: the first period without its
// first chord for a loop, else every cell but the two ends (they may run off the bar's edges).
bool fitTestedCellsFit(const std::vector<ChordBarLayout::Cell>& cells, std::optional<int> period) {
    // A loop of period 3 tests cells 1 and 2. With one or two chords and no loop, all cells are
    // tested.
    const std::size_t count = cells.size();
    std::size_t from = 0;
    std::size_t to = count;
    if (period) {
        from = 1;
        to = std::min(count, static_cast<std::size_t>(*period));
    } else if (count >= 3) {
        from = 1;
        to = count - 1;
    }
    for (std::size_t i = from; i < to; ++i)
        if (cells[i].shownName.isEmpty()) return false;
    return true;
}

}  // namespace

// An empty chord list or a duration that is not above zero gives an empty layout, which also keeps
// the division by the duration valid.
ChordBarLayout ChordBarLayout::make(const Recording& clip, const WaveAxis& axis, const TextMeasure& measure) {
    ChordBarLayout layout;
    if (clip.chords.empty() || !(clip.duration > 0)) return layout;

    const double barW = 5.0 * static_cast<double>(axis.geometry.count);
    const double usable = barW - 3;
    // With 100 bars, scale 1 and origin 0, a chord starting halfway through the clip lands at 0.5
    // * 500 - 2.5 = 247.5 before rounding.
    const auto position = [&](double t) { return roundedX(axis.scale * (t / clip.duration - axis.origin) * barW - 2.5); };
    const double keptStart = clip.inF * clip.duration;
    const double keptEnd = clip.outF * clip.duration;
    NameFactsCache facts(clip.key, measure);

    layout.cells.reserve(clip.chords.size());
    for (std::size_t i = 0; i < clip.chords.size(); ++i) {
        const ChordSpan& chord = clip.chords[i];
        Cell cell;
        cell.index = static_cast<int>(i);
        cell.name = chord.name;
        cell.x = std::max(0.0, position(chord.start));
        // A chord outside the visible window can end up with its right edge left of its left one;
        // its negative room then fits no label.
        cell.x1 = std::min(position(chord.end), usable);
        const NameFacts& f = facts.of(chord.name);
        cell.degree = f.degree;
        const double a = cell.x1 - cell.x - 6;
        cell.shownName = nameFits(a, f) ? f.sharp : QString();
        cell.shownDegree = degreeFits(a, f) ? f.degree : QString();
        // With 2 s to 6 s kept, a chord starting at 5.96 s overlaps by 0.04 s and does not count,
        // while one starting at 5.9 s does.
        cell.kept = std::min(keptEnd, chord.end) - std::max(chord.start, keptStart) >= keptOverlap - keptMargin;
        layout.cells.push_back(std::move(cell));
    }

    if (axis.zoom) {
        // Drops cells outside the window or at most a point wide. From here a cell's position in
        // the list may differ from its chord, so use `index` to find the chord.
        std::erase_if(layout.cells, [](const Cell& cell) { return !(cell.x1 > cell.x + 1); });
        layout.inPlace = true;
        return layout;
    }

    const QStringList normalized = normalizedNames(clip.chords);
    const std::optional<int> period = loopPeriodOfNormalized(normalized);
    layout.isLoop = period.has_value();
    // `isLoop` is already set, so it also holds for a loop whose chords stay in place.
    if (fitTestedCellsFit(layout.cells, period)) {
        layout.inPlace = true;
        return layout;
    }
    layout.row = summaryRowOf(clip.chords, normalized, period, layout.cells, facts, usable);
    return layout;
}

// Normalises first, because the search compares plain strings.
std::optional<int> ChordBarLayout::loopPeriod(const QStringList& names) {
    QStringList normalized;
    normalized.reserve(names.size());
    for (const QString& name : names) normalized.append(name.normalized(QString::NormalizationForm_C));
    return loopPeriodOfNormalized(normalized);
}

std::vector<ChordBarLayout::RowItem> ChordBarLayout::summaryRow(const std::vector<ChordSpan>& chords,
                                                                std::optional<int> period, const std::vector<Cell>& cells,
                                                                const std::optional<QString>& key, double width,
                                                                const TextMeasure& measure) {
    NameFactsCache facts(key, measure);
    return summaryRowOf(chords, normalizedNames(chords), period, cells, facts, width);
}

// A name 40 wide without a degree gives a label of 40 + 12 + 6 = 58. Over a cell from 280 to 297
// on a bar of 297 it would start near 259.5, and is moved left to 239.
ChordBarLayout::WideLabel ChordBarLayout::wideLabel(const Cell& cell, double barWidth, const TextMeasure& measure) {
    WideLabel label;
    label.name = sharpSpelling(cell.name);
    label.degree = cell.degree;
    const double nameWidth = measure(label.name, chordNameStyle());
    const double degreeRoom = label.degree.isEmpty() ? 0 : measure(label.degree, chordDegreeStyle()) + 6;
    label.width = std::ceil(nameWidth + 12 + degreeRoom + 6);
    double left = roundedX(cell.x + (cell.x1 - cell.x) / 2 - label.width / 2);
    left = std::min(left, barWidth - label.width);
    // The left edge is clamped last, so a label wider than the bar starts at 0 and runs past the
    // right end.
    label.left = std::max(left, 0.0);
    return label;
}

double applicationFontWidth(const QString& text, const TextStyle& style) { return UncutFont::textWidth(text, style); }

}  // namespace kiv
