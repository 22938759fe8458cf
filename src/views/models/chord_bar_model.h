#pragma once

#include "library/recording.h"
#include "library/wave_axis.h"
#include "views/geometry/chord_bar_layout.h"

#include <QObject>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kiv {

// The chord bar's layout in the form QML binds to, with what the bar derives from it: the cells or the
// summary row with their texts, the ranges its mouse area answers for, the playing band and which row
// items light up. The layout is made again whenever the clip, the zoom window, the auto-trim setting
// or the bar count changes; hover and playing state only relight.
class ChordBarModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Inputs. `clip` is the model's view of a clip (AppModel.selectedRecording); `zoomWindow` a
    // two-number list or nothing.
    Q_PROPERTY(QVariant clip READ clip WRITE setClip NOTIFY inputsChanged)
    Q_PROPERTY(bool autoTrim READ autoTrim WRITE setAutoTrim NOTIFY inputsChanged)
    Q_PROPERTY(QVariant zoomWindow READ zoomWindow WRITE setZoomWindow NOTIFY inputsChanged)
    Q_PROPERTY(int count READ count WRITE setCount NOTIFY inputsChanged)
    // A chord index or nothing each.
    Q_PROPERTY(QVariant hovered READ hovered WRITE setHovered NOTIFY highlightChanged)
    Q_PROPERTY(QVariant playingChord READ playingChord WRITE setPlayingChord NOTIFY highlightChanged)
    // A name or nothing.
    Q_PROPERTY(QVariant hoveredName READ hoveredName WRITE setHoveredName NOTIFY highlightChanged)
    // Results.
    Q_PROPERTY(qreal barWidth READ barWidth NOTIFY layoutChanged)
    Q_PROPERTY(bool inPlace READ inPlace NOTIFY layoutChanged)
    Q_PROPERTY(bool isLoop READ isLoop NOTIFY layoutChanged)
    Q_PROPERTY(bool hasCells READ hasCells NOTIFY layoutChanged)
    // {index, name, degree, shownName, shownDegree, x, x1, width, kept, accessibleLabel, wide}, where
    // wide is the wide label {left, width, name, degree} of a cell without a shown name, else nothing.
    Q_PROPERTY(QVariantList cells READ cells NOTIFY layoutChanged)
    // {name, degree, chord, kept, x, width, shownName, shownDegree, overflow, tip, accessibleLabel}.
    Q_PROPERTY(QVariantList row READ row NOTIFY layoutChanged)
    // What each cell and summary-row item shows, apart from where it stands: the bar's repeaters are
    // given these keys and read each item by position (cellAt, rowItemAt), so a layout that only moves
    // the chords (each step of a window resize) keeps the delegates it has, while one that changes what
    // they show makes them anew.
    Q_PROPERTY(QStringList cellKeys READ cellKeys NOTIFY layoutChanged)
    Q_PROPERTY(QStringList rowKeys READ rowKeys NOTIFY layoutChanged)
    // [id, from, to) per chord the mouse answers for: the chord index in place, the item's position in
    // the summary row.
    Q_PROPERTY(QVariantList mouseRanges READ mouseRanges NOTIFY layoutChanged)
    Q_PROPERTY(qreal mouseWidth READ mouseWidth NOTIFY layoutChanged)
    // The playing cell {index, x, width}, or nothing when no chord plays or its cell is not shown.
    Q_PROPERTY(QVariant playingCell READ playingCell NOTIFY highlightChanged)
    // One flag per summary-row item: it stands for the hovered or playing chord's name.
    Q_PROPERTY(QVariantList rowHighlights READ rowHighlights NOTIFY highlightChanged)

public:
    explicit ChordBarModel(QObject* parent = nullptr);

    QVariant clip() const { return clip_; }
    void setClip(const QVariant& clip);
    bool autoTrim() const { return autoTrim_; }
    void setAutoTrim(bool on);
    QVariant zoomWindow() const;
    void setZoomWindow(const QVariant& window);
    int count() const { return static_cast<int>(geometry_.count); }
    void setCount(int count);
    QVariant hovered() const { return hovered_; }
    void setHovered(const QVariant& index);
    QVariant playingChord() const { return playingChord_; }
    void setPlayingChord(const QVariant& index);
    QVariant hoveredName() const { return hoveredName_; }
    void setHoveredName(const QVariant& name);

    const ChordBarLayout& layout() const { return layout_; }
    qreal barWidth() const { return ChordBarLayout::barWidth(geometry_.count); }
    bool inPlace() const { return layout_.inPlace; }
    bool isLoop() const { return layout_.isLoop; }
    bool hasCells() const { return !layout_.cells.empty(); }
    QVariantList cells() const { return cells_; }
    QVariantList row() const { return row_; }
    QVariantList mouseRanges() const { return mouseRanges_; }
    QStringList cellKeys() const { return cellKeys_; }
    QStringList rowKeys() const { return rowKeys_; }
    // The cell or row item at a position; out of range (a delegate on its way out), a blank one.
    Q_INVOKABLE QVariant cellAt(int position) const;
    Q_INVOKABLE QVariant rowItemAt(int position) const;
    qreal mouseWidth() const;
    QVariant playingCell() const;
    QVariantList rowHighlights() const;

    // The id of the first mouse range holding x, or nothing.
    Q_INVOKABLE QVariant rangeAt(qreal x) const;
    // The chord index of the first cell with x ≤ px < x1, or nothing: the chord under a point of the
    // waveform below the bar.
    Q_INVOKABLE QVariant cellIndexAt(qreal px) const;
    // Hands the chord that took keyboard focus to the application model, which reads it for its key
    // commands; nothing (focus lost or moved by the mouse) clears it.
    Q_INVOKABLE static void reportKeyboardFocus(QObject* model, const QVariant& index);

Q_SIGNALS:
    void inputsChanged();
    void layoutChanged();
    void highlightChanged();

private:
    void relayout();
    // The chord's name compared as the layout compares names, or nothing for an index not in the clip.
    std::optional<QString> comparableName(const QVariant& index) const;

    QVariant clip_;
    bool autoTrim_ = true;
    std::optional<WaveAxis::Range> zoomWindow_;
    WaveGeometry geometry_ = WaveGeometry::standard();
    QVariant hovered_;
    QVariant playingChord_;
    QVariant hoveredName_;

    Recording recording_;
    ChordBarLayout layout_;
    QVariantList cells_;
    QVariantList row_;
    QVariantList mouseRanges_;
    QStringList cellKeys_;
    QStringList rowKeys_;
};

}  // namespace kiv
