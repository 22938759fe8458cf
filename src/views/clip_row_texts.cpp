/*
 * Holds the state of one clip row and paints its number, title, key and length in a single pass.
 * The setters ignore an unchanged value; otherwise they store it, ask for a repaint and signal,
 * and the text setters also keep the matching child cell up to date. Columns are worked out twice
 * from the same constants, in placeCells for the child cells and in paint for the picture, so both
 * have to change together. The title's shift feeds both and is moved by setNudged, at once or
 * through an animation.
 */
#include "views/clip_row_texts.h"

#include "views/clip_row_cell.h"
#include "views/text_line_box.h"
#include "views/theme.h"
#include "views/uncut_font.h"
#include "views/view_texts.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QVariantAnimation>

#include <initializer_list>

namespace kiv {
namespace {

// The number, key and length are set in one style and the title in another, the same for every row
// of a run: worked out once.
constexpr TextStyle cellStyle{16, 0, false, 20};
constexpr TextStyle titleStyle{20, 0, false, 24};

struct RowFonts {
    QFont cell = UncutFont::font(cellStyle.size, cellStyle.tabular);
    QFont title = UncutFont::font(titleStyle.size, titleStyle.tabular);
    TextLineBox cellBox = TextLineBox::of(cellStyle);
    TextLineBox titleBox = TextLineBox::of(titleStyle);
};

// Built on the first call rather than at program start, because fonts need the application object
// to exist. The initialisation of a local static is thread-safe, which matters as painting may run
// on the render thread.
const RowFonts& rowFonts() {
    static const RowFonts fonts;
    return fonts;
}

// The columns in the picture's coordinates: it starts 16 points into the row, 4 below its top.
constexpr qreal titleLeft = 32;
// Taken off the item's width to give the title's width, not its right edge: at 400 wide the title
// spans 32 to 292, the key starts at 308 and the length spans 344 to 400.
constexpr qreal titleRightMargin = 140;  // the title's column ends where the key's begins, less 32
constexpr qreal keyFromRight = 92;
constexpr qreal lengthWidth = 56;
constexpr qreal nudgeDistance = 3;

// One line of text as a one-line Text item lays it out: design metrics, no wrapping, the line centred
// in its box, the box centred in `height`. `width` 0 leaves the line its natural width.
struct LineSpot {
    qreal x = 0;
    qreal width = 0;
    bool alignRight = false;
    bool elide = false;
};

// Lays the text out once and draws that layout at each offset, in the order given, so a later copy
// lies over an earlier one.
void drawLine(QPainter& painter, qreal height, const QString& text, const QFont& font, const TextLineBox& box,
              const LineSpot& spot, const QColor& colour, std::initializer_list<qreal> offsets) {
    if (text.isEmpty()) return;
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setUseDesignMetrics(true);
    QTextLayout layout(text, font);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    // The shortened text needs a second layout pass, and `line` has to be taken again because the
    // first one belongs to the discarded layout.
    if (spot.elide && line.naturalTextWidth() > spot.width) {
        layout.setText(QFontMetricsF(font).elidedText(text, Qt::ElideRight, spot.width));
        layout.beginLayout();
        line = layout.createLine();
        layout.endLayout();
    }
    const qreal top = (height - box.height()) / 2 + box.top;
    const qreal x = spot.x + (spot.alignRight ? spot.width - line.naturalTextWidth() : 0);
    const qreal y = top + (box.natural - line.height()) / 2;
    painter.setPen(colour);
    for (qreal offset : offsets) layout.draw(&painter, QPointF(x + offset, y));
}

}  // namespace

ClipRowTexts::ClipRowTexts(QQuickItem* parent)
    : QQuickPaintedItem(parent),
      numberCell_(new ClipRowCell(QStringLiteral("number"), this)),
      titleCell_(new ClipRowCell(QStringLiteral("title"), this)),
      keyCell_(new ClipRowCell(QStringLiteral("key"), this)),
      lengthCell_(new ClipRowCell(QStringLiteral("length"), this)) {
    // Over an opaque fill the picture hides what lies under it, and the renderer can skip that.
    connect(this, &QQuickPaintedItem::fillColorChanged, this, [this] { setOpaquePainting(fillColor().alpha() == 255); });
    // The setters and geometryChange skip values that do not change, so the starting state has to
    // be set here: without it the key cell would be visible while `analyzed_` is false, and the
    // cells would stay unplaced until the first change of width.
    numberCell_->setText(ViewTexts::rowNumber(0));
    keyCell_->setVisible(false);
    placeCells();
}

ClipRowTexts::~ClipRowTexts() = default;

// Recording wins over red text, and red text over selection and hover.
QColor ClipRowTexts::primary() const {
    const Theme& theme = Theme::shared();
    if (recordingNow_) return theme.quiet;
    if (redText_) return theme.onRed;
    return selected_ || hoverShown_ ? theme.ink : theme.grey;
}

// Same order as primary, but hover plays no part: a hovered, unselected row brightens its title
// alone.
QColor ClipRowTexts::secondary() const {
    const Theme& theme = Theme::shared();
    if (recordingNow_) return theme.quiet;
    if (redText_) return theme.onRedSoft;
    return selected_ ? theme.grey : theme.faint;
}

// The shown number counts from one, so index 4 asks for row number 5.
void ClipRowTexts::setIndex(int index) {
    if (index_ == index) return;
    index_ = index;
    if (index >= 0) numberCell_->setText(ViewTexts::rowNumber(index + 1));
    update();
    Q_EMIT textsChanged();
}

void ClipRowTexts::setTitle(const QString& text) {
    if (title_ == text) return;
    title_ = text;
    titleCell_->setText(text);
    update();
    Q_EMIT textsChanged();
}

void ClipRowTexts::setKeyText(const QString& text) {
    if (keyText_ == text) return;
    keyText_ = text;
    keyCell_->setText(text);
    update();
    Q_EMIT textsChanged();
}

// Hides or shows the key without touching its text, so a key set beforehand appears as soon as the
// clip counts as analysed.
void ClipRowTexts::setAnalyzed(bool analyzed) {
    if (analyzed_ == analyzed) return;
    analyzed_ = analyzed;
    keyCell_->setVisible(analyzed);
    update();
    Q_EMIT textsChanged();
}

void ClipRowTexts::setLengthText(const QString& text) {
    if (lengthText_ == text) return;
    lengthText_ = text;
    lengthCell_->setText(text);
    update();
    Q_EMIT textsChanged();
}

// `member` refers to one of the four style flags. Both colours are worked out on reading, so the
// one signal is what makes bindings fetch them again.
void ClipRowTexts::changeStyle(bool& member, bool value) {
    if (member == value) return;
    member = value;
    update();
    Q_EMIT styleChanged();
}

// Listeners hear of the new state before the title starts to move.
void ClipRowTexts::setNudged(bool nudged) {
    if (nudged_ == nudged) return;
    nudged_ = nudged;
    Q_EMIT nudgedChanged();
    const qreal to = nudged ? nudgeDistance : 0;
    if (!animated_) {
        // An animation still running from an earlier nudge would overwrite the shift at its next
        // tick.
        if (nudge_) nudge_->stop();
        setTitleShift(to);
        return;
    }
    if (!nudge_) {
        nudge_ = new QVariantAnimation(this);
        nudge_->setDuration(180);
        QEasingCurve curve(QEasingCurve::BezierSpline);
        curve.addCubicBezierSegment({0.2, 0.8}, {0.2, 1.0}, {1, 1});
        nudge_->setEasingCurve(curve);
        connect(nudge_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            setTitleShift(value.toReal());
        });
    }
    // Starting from the present shift avoids a jump when the nudge reverses midway: turned back at
    // 1.8, the title runs from 1.8 to 0, again over the full 180 ms.
    nudge_->stop();
    nudge_->setStartValue(titleShift_);
    nudge_->setEndValue(to);
    nudge_->start();
}

// All changes of the shift go through here, which keeps the title cell, the picture and the
// property in step on every animation tick.
void ClipRowTexts::setTitleShift(qreal shift) {
    if (titleShift_ == shift) return;
    titleShift_ = shift;
    placeCells();
    update();
    Q_EMIT placesChanged();
}

// Height is left out because the cells' tops and heights are fixed numbers.
void ClipRowTexts::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.width() != oldGeometry.width()) placeCells();
}

// The tops 10 and 8 centre boxes of 20 and 24 in an item 40 high; paint centres in the actual
// height instead, so another row height needs new numbers here.
void ClipRowTexts::placeCells() {
    const qreal w = width();
    numberCell_->setPosition({0, 10});
    numberCell_->setHeight(20);
    titleCell_->setPosition({titleLeft + titleShift_, 8});
    titleCell_->setSize({w - titleRightMargin, 24});
    keyCell_->setPosition({w - keyFromRight, 10});
    keyCell_->setHeight(20);
    lengthCell_->setPosition({w - lengthWidth, 10});
    lengthCell_->setSize({lengthWidth, 20});
}

void ClipRowTexts::paint(QPainter* painter) {
    const RowFonts& fonts = rowFonts();
    const qreal w = width();
    const qreal h = height();
    const QColor first = primary();
    const QColor second = secondary();
    // Read from the cell, not worked out from the index, so a row whose index has gone negative
    // still paints its last number.
    drawLine(*painter, h, numberCell_->text(), fonts.cell, fonts.cellBox, {0}, second, {0});
    // The copy goes behind the title.
    drawLine(*painter, h, title_, fonts.title, fonts.titleBox,
             {titleLeft + titleShift_, w - titleRightMargin, false, true}, first, {0.15, 0});
    if (analyzed_) drawLine(*painter, h, keyText_, fonts.cell, fonts.cellBox, {w - keyFromRight}, second, {0});
    drawLine(*painter, h, lengthText_, fonts.cell, fonts.cellBox, {w - lengthWidth, lengthWidth, true}, second, {0});
}

}  // namespace kiv
