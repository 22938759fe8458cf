/*
 * Prepares chord bar data for QML: either cells at their place in the bar or a row of items, as
 * the layout decides. Setters that affect placement emit inputsChanged, which runs relayout to
 * rebuild the maps, keys and mouse ranges together from recording_. Hover and playback setters
 * emit only highlightChanged, so the bar is not laid out again for them. The lookup functions
 * answer from the results of the latest relayout.
 */
#include "views/models/chord_bar_model.h"

#include "app/app_model.h"
#include "app/clip_values.h"
#include "views/geometry/waveform_layout.h"
#include "views/texts/chord_bar_texts.h"

#include <QVariantMap>

#include <algorithm>

namespace kiv {
namespace {

// Undefined, null and unconvertible values all become no index: "3" gives 3, "abc" gives none.
// Negative numbers pass through, so a caller that uses the index for access has to check its
// range.
std::optional<int> indexFrom(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return std::nullopt;
    bool ok = false;
    const int index = value.toInt(&ok);
    return ok ? std::optional(index) : std::nullopt;
}

// Composed form makes two spellings of one name equal, such as an accented letter stored as one
// character or as a letter plus accent.
QString comparable(const QString& name) { return name.normalized(QString::NormalizationForm_C); }

QVariantMap cellForViews(const Recording& clip, const ChordBarLayout::Cell& cell, double barWidth) {
    QVariantMap map{
        {QStringLiteral("index"), cell.index},
        {QStringLiteral("name"), cell.name},
        {QStringLiteral("degree"), cell.degree},
        {QStringLiteral("shownName"), cell.shownName},
        {QStringLiteral("shownDegree"), cell.shownDegree},
        {QStringLiteral("x"), cell.x},
        {QStringLiteral("x1"), cell.x1},
        {QStringLiteral("width"), std::max(cell.x1 - cell.x, 1.0)},
        {QStringLiteral("kept"), cell.kept},
        {QStringLiteral("accessibleLabel"), ChordBarTexts::chordAccessibilityLabel(clip, cell.index)},
        {QStringLiteral("wide"), QVariant()},
    };
    // Only a cell that shows no name gets a wide label. For the others "wide" stays an invalid
    // value, which QML sees as undefined.
    if (cell.shownName.isEmpty()) {
        const ChordBarLayout::WideLabel wide = ChordBarLayout::wideLabel(cell, barWidth, applicationFontWidth);
        map.insert(QStringLiteral("wide"), QVariantMap{{QStringLiteral("left"), wide.left},
                                                       {QStringLiteral("width"), wide.width},
                                                       {QStringLiteral("name"), wide.name},
                                                       {QStringLiteral("degree"), wide.degree}});
    }
    return map;
}

QVariantMap rowItemForViews(const Recording& clip, const ChordBarLayout::RowItem& item) {
    const bool overflow = item.isOverflow();
    QString label;
    // Overflow is tested first, so such an item is described by the chords in its rest. An item
    // that is neither overflow nor a chord keeps an empty label.
    if (overflow) label = ChordBarTexts::overflowAccessibilityLabel(item.rest);
    else if (item.chord) label = ChordBarTexts::chordAccessibilityLabel(clip, *item.chord);
    return {
        {QStringLiteral("name"), item.name},
        {QStringLiteral("degree"), item.degree},
        {QStringLiteral("chord"), item.chord ? QVariant(*item.chord) : QVariant()},
        {QStringLiteral("kept"), item.kept},
        {QStringLiteral("x"), item.x},
        {QStringLiteral("width"), item.width},
        {QStringLiteral("shownName"), item.shownName},
        {QStringLiteral("shownDegree"), item.shownDegree},
        {QStringLiteral("overflow"), overflow},
        {QStringLiteral("tip"), overflow ? ChordBarTexts::overflowTip(item.rest) : QString()},
        {QStringLiteral("accessibleLabel"), label},
    };
}

// The values of an item that say what it shows, joined; where it stands is left out.
QString keyOf(const QVariantMap& item, std::initializer_list<const char*> names) {
    QStringList values;
    for (const char* name : names) values << item.value(QLatin1String(name)).toString();
    return values.join(QChar(0x1f));
}

}  // namespace

ChordBarModel::ChordBarModel(QObject* parent) : QObject(parent) {
    // Connected first, so relayout runs before any later listener to inputsChanged, and those
    // listeners find the new layout.
    connect(this, &ChordBarModel::inputsChanged, this, &ChordBarModel::relayout);
    recording_ = ClipValues::from(clip_).recording();
    relayout();
}

// There is no equality check here: every assignment reads the clip and lays out again.
void ChordBarModel::setClip(const QVariant& clip) {
    clip_ = clip;
    // Read once here: a resize lays the bar out again many times over the same clip.
    recording_ = ClipValues::from(clip_).recording();
    Q_EMIT inputsChanged();
}

void ChordBarModel::setAutoTrim(bool on) {
    if (autoTrim_ == on) return;
    autoTrim_ = on;
    Q_EMIT inputsChanged();
}

QVariant ChordBarModel::zoomWindow() const {
    return WaveformLayout::zoomWindowValue(zoomWindow_);
}

void ChordBarModel::setZoomWindow(const QVariant& window) {
    const std::optional<WaveAxis::Range> next = WaveformLayout::zoomWindowFrom(window);
    // Compares the parsed ranges, so two values that parse to the same window cause no new layout.
    if (next == zoomWindow_) return;
    zoomWindow_ = next;
    Q_EMIT inputsChanged();
}

void ChordBarModel::setCount(int count) {
    if (geometry_.count == count) return;
    geometry_.count = count;
    Q_EMIT inputsChanged();
}

void ChordBarModel::setHovered(const QVariant& index) {
    // Compares parsed indexes, so going from null to undefined is no change. What gets stored is
    // either a plain int or an invalid value.
    if (indexFrom(index) == indexFrom(hovered_)) return;
    hovered_ = indexFrom(index) ? QVariant(*indexFrom(index)) : QVariant();
    Q_EMIT highlightChanged();
}

void ChordBarModel::setPlayingChord(const QVariant& index) {
    if (indexFrom(index) == indexFrom(playingChord_)) return;
    playingChord_ = indexFrom(index) ? QVariant(*indexFrom(index)) : QVariant();
    Q_EMIT highlightChanged();
}

// Kept as given; rowHighlights brings it to composed form when it compares names.
void ChordBarModel::setHoveredName(const QVariant& name) {
    const QVariant next = name.isValid() && !name.isNull() ? QVariant(name.toString()) : QVariant();
    if (next == hoveredName_) return;
    hoveredName_ = next;
    Q_EMIT highlightChanged();
}

// The axis comes first because the chord layout is placed on it. All five lists are cleared before
// either branch, so after a switch between the two forms nothing of the former one remains.
void ChordBarModel::relayout() {
    const WaveAxis axis = WaveAxis::make(recording_, autoTrim_, zoomWindow_, geometry_);
    layout_ = ChordBarLayout::make(recording_, axis, applicationFontWidth);

    cells_.clear();
    row_.clear();
    mouseRanges_.clear();
    cellKeys_.clear();
    rowKeys_.clear();
    if (layout_.inPlace) {
        for (const ChordBarLayout::Cell& cell : layout_.cells) {
            const QVariantMap shown = cellForViews(recording_, cell, barWidth());
            cellKeys_.append(keyOf(shown, {"index", "name", "degree", "shownName", "shownDegree", "kept", "accessibleLabel"}));
            cells_.append(shown);
            // Each range holds an identifier, a start and an end. Here the identifier is the
            // chord's index, and the range is at least one point wide: a cell from 40 to 40.3
            // answers from 40 to 41.
            mouseRanges_.append(QVariant(QVariantList{cell.index, cell.x, std::max(cell.x1, cell.x + 1)}));
        }
    } else {
        for (std::size_t p = 0; p < layout_.row.size(); ++p) {
            const ChordBarLayout::RowItem& item = layout_.row[p];
            const QVariantMap shown = rowItemForViews(recording_, item);
            rowKeys_.append(keyOf(shown, {"name", "degree", "chord", "kept", "shownName", "shownDegree", "overflow", "tip",
                                          "accessibleLabel"}));
            row_.append(shown);
            // In the row the identifier is the item's position instead, so what rangeAt returns
            // has to be read according to layout_.inPlace. Items without a chord get no range.
            if (item.chord)
                mouseRanges_.append(QVariant(QVariantList{static_cast<int>(p), item.x, item.x + std::max(item.width, 1.0)}));
        }
    }
    // Sent only once all lists are complete, since listeners read them at once. Highlights follow
    // because playingCell and rowHighlights depend on the new layout too.
    Q_EMIT layoutChanged();
    Q_EMIT highlightChanged();
}

// Takes a position in the list, not a chord index. Outside the list it gives a blank cell with
// index -1 and no width, so a view still bound to a position that has just vanished reads usable
// values.
QVariant ChordBarModel::cellAt(int position) const {
    if (position >= 0 && position < cells_.size()) return cells_[position];
    return QVariantMap{{QStringLiteral("index"), -1}, {QStringLiteral("x"), 0.0}, {QStringLiteral("width"), 0.0},
                       {QStringLiteral("shownName"), QString()}, {QStringLiteral("shownDegree"), QString()},
                       {QStringLiteral("kept"), false}, {QStringLiteral("accessibleLabel"), QString()},
                       {QStringLiteral("wide"), QVariant()}};
}

// The same fallback for the row: a blank item without a chord for a position out of range.
QVariant ChordBarModel::rowItemAt(int position) const {
    if (position >= 0 && position < row_.size()) return row_[position];
    return QVariantMap{{QStringLiteral("chord"), QVariant()}, {QStringLiteral("x"), 0.0}, {QStringLiteral("width"), 0.0},
                       {QStringLiteral("shownName"), QString()}, {QStringLiteral("shownDegree"), QString()},
                       {QStringLiteral("kept"), false}, {QStringLiteral("overflow"), false},
                       {QStringLiteral("tip"), QString()}, {QStringLiteral("accessibleLabel"), QString()}};
}

qreal ChordBarModel::mouseWidth() const {
    if (layout_.inPlace) return barWidth();
    double right = 0;
    // The last item with a chord sets the edge, so items without one after it lie outside. With
    // chords ending at 80 and 120, the width is 120; with none it is 1.
    for (const ChordBarLayout::RowItem& item : layout_.row)
        if (item.chord) right = item.x + item.width;
    return std::max(right, 1.0);
}

QVariant ChordBarModel::playingCell() const {
    const std::optional<int> playing = indexFrom(playingChord_);
    if (!playing) return {};
    const auto found = std::find_if(layout_.cells.begin(), layout_.cells.end(),
                                    [&](const ChordBarLayout::Cell& cell) { return cell.index == *playing; });
    // The playing chord may have no cell in this layout, and the result is then undefined for QML.
    if (found == layout_.cells.end()) return {};
    return QVariantMap{{QStringLiteral("index"), found->index},
                       {QStringLiteral("x"), found->x},
                       {QStringLiteral("width"), std::max(found->x1 - found->x, 1.0)}};
}

std::optional<QString> ChordBarModel::comparableName(const QVariant& index) const {
    const std::optional<int> i = indexFrom(index);
    // The chord may be left over from a longer clip: index 5 among 4 chords gives no name.
    if (!i || *i < 0 || static_cast<std::size_t>(*i) >= recording_.chords.size()) return std::nullopt;
    return comparable(recording_.chords[static_cast<std::size_t>(*i)].name);
}

// Returns one flag per row item, in row order. Matching goes by name, so hovering a chord lights
// the row item of that name whichever occurrence is hovered. For a row C, G, Am with G hovered and
// C playing, the flags are true, true, false.
QVariantList ChordBarModel::rowHighlights() const {
    std::vector<QString> lit;
    if (hoveredName_.isValid()) lit.push_back(comparable(hoveredName_.toString()));
    if (const auto name = comparableName(hovered_)) lit.push_back(*name);
    if (const auto name = comparableName(playingChord_)) lit.push_back(*name);
    QVariantList flags;
    for (const ChordBarLayout::RowItem& item : layout_.row) {
        const QString name = comparable(item.name);
        flags.append(item.chord && std::find(lit.begin(), lit.end(), name) != lit.end());
    }
    return flags;
}

// Ranges include their start but not their end, and the first match wins. That matters where a
// widened range runs over its neighbour: with 40 to 41 followed by one from 40.3, x = 40.5 belongs
// to the first.
QVariant ChordBarModel::rangeAt(qreal x) const {
    for (const QVariant& range : mouseRanges_) {
        const QVariantList r = range.toList();
        if (x >= r[1].toDouble() && x < r[2].toDouble()) return r[0];
    }
    return {};
}

// Uses the cells' true edges, without the one-point minimum of rangeAt. A point at 40.5 misses a
// cell that ends at 40.3 and falls to the next one.
QVariant ChordBarModel::cellIndexAt(qreal px) const {
    for (const ChordBarLayout::Cell& cell : layout_.cells)
        if (cell.x <= px && px < cell.x1) return cell.index;
    return {};
}

// An object that is not an AppModel, null included, is ignored. An index that does not convert is
// passed on as no focused chord.
void ChordBarModel::reportKeyboardFocus(QObject* model, const QVariant& index) {
    if (auto* appModel = qobject_cast<AppModel*>(model)) appModel->setKeyboardFocusedChord(indexFrom(index));
}

}  // namespace kiv
