/*
 * Draws a row's number, title, key and length in one paint, and works out the state that colours
 * and places them. Data arrives in two steps: readTexts copies the texts from the rows, then
 * readState compares the clip's id with the model's selection, editing, analysis and take. setRows
 * connects the signals that run either step again. A change of state then feeds up to three
 * animations: recolourFrom for the text colours, fadeFill for the ground and nudgeTitle for the
 * title's shift. Child cells mirror the texts and columns but draw nothing.
 */
#include "views/items/clip_row_texts.h"

#include "views/geometry/text_line_box.h"
#include "views/items/clip_row_cell.h"
#include "views/texts/view_texts.h"
#include "views/theme/motion.h"
#include "views/theme/theme.h"
#include "views/theme/uncut_font.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QVariantAnimation>

#include <algorithm>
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

// Built on the first call, which comes from paint, so no font is asked for while the program is
// still loading.
const RowFonts& rowFonts() {
    static const RowFonts fonts;
    return fonts;
}

// The columns in the picture's coordinates: it starts 16 points into the row, 4 below its top.
constexpr qreal titleLeft = 32;
constexpr qreal titleRightMargin = 140;  // the title's column ends where the key's begins, less 32
// In an item 600 wide the title runs from 32 to 492, the key starts at 508 and the length fills
// 544 to 600. A title nudged by 3 ends at 495, still clear of the key.
constexpr qreal keyFromRight = 92;
constexpr qreal lengthWidth = 56;
constexpr qreal nudgeDistance = 3;
constexpr int nudgeMilliseconds = 180;

// `tint` laid over `base`, as QML's Qt.tint does it.
QColor tinted(const QColor& base, const QColor& tint) {
    const QColor over = tint.toRgb();
    if (over.alpha() == 255) return over;
    if (over.alpha() == 0) return base;
    const QColor under = base.toRgb();
    const qreal a = over.alphaF();
    const qreal rest = 1.0 - a;
    // Over an opaque base the result stays opaque: a tint of alpha 0.25 gives 0.25 + 0.75 × 1 = 1.
    // That lets a tinted row over an opaque card keep opaque painting.
    return QColor::fromRgbF(over.redF() * a + under.redF() * rest, over.greenF() * a + under.greenF() * rest,
                            over.blueF() * a + under.blueF() * rest, a + rest * under.alphaF());
}

// One line of text as a one-line Text item lays it out: design metrics, no wrapping, the line centred
// in its box, the box centred in `height`. `width` 0 leaves the line its natural width.
struct LineSpot {
    qreal x = 0;
    qreal width = 0;
    bool alignRight = false;
    bool elide = false;
};

void drawLine(QPainter& painter, qreal height, const QString& text, const QFont& font, const TextLineBox& box,
              const LineSpot& spot, const QColor& colour, std::initializer_list<qreal> offsets) {
    // A title being renamed arrives here empty and so leaves no mark.
    if (text.isEmpty()) return;
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setUseDesignMetrics(true);
    QTextLayout layout(text, font);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    // Changing the text discards the laid-out line, so the shortened text needs a layout of its
    // own and `line` must be fetched again.
    if (spot.elide && line.naturalTextWidth() > spot.width) {
        layout.setText(QFontMetricsF(font).elidedText(text, Qt::ElideRight, spot.width));
        layout.beginLayout();
        line = layout.createLine();
        layout.endLayout();
    }
    const qreal top = (height - box.height()) / 2 + box.top;
    // A right-aligned text 40 wide in a column of 56 starts 16 into it.
    const qreal x = spot.x + (spot.alignRight ? spot.width - line.naturalTextWidth() : 0);
    const qreal y = top + (box.natural - line.height()) / 2;
    painter.setPen(colour);
    // One layout is drawn once per offset, in the order given, so the last offset ends up on top.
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
    numberCell_->setText(ViewTexts::rowNumber(0));
    keyCell_->setVisible(false);
    placeCells();
    // The connection above is already in place, so this first fill also decides whether painting
    // is opaque.
    setFillColor(Theme::shared().card);
}

ClipRowTexts::~ClipRowTexts() {
    // QObject's own destructor would drop these connections only after this class's members are
    // gone, and the handlers read those members.
    for (const auto& connection : connections_) disconnect(connection);
}

qreal ClipRowTexts::titleColumnLeft() { return titleLeft; }
qreal ClipRowTexts::titleColumnRightMargin() { return titleRightMargin; }
qreal ClipRowTexts::keyColumnFromRight() { return keyFromRight; }

namespace {

// Blends each channel in a straight line: t = 0 gives `from`, t = 1 gives `to`.
QColor mixed(const QColor& from, const QColor& to, qreal t) {
    const QColor a = from.toRgb();
    const QColor b = to.toRgb();
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

constexpr int recolourMilliseconds = 120;
constexpr int recolourStepMilliseconds = 10;
constexpr int recolourLastStep = 12;

}  // namespace

QColor ClipRowTexts::primary() const {
    // The target is read afresh on each call, so a hover or selection that changes during a
    // recolour bends the blend towards the new colour while its starting colour stays fixed.
    if (recolourProgress_ < 1) return mixed(recolourPrimary_, statePrimary(), recolourProgress_);
    return statePrimary();
}

QColor ClipRowTexts::secondary() const {
    if (recolourProgress_ < 1) return mixed(recolourSecondary_, stateSecondary(), recolourProgress_);
    return stateSecondary();
}

// The order is the precedence: a running take overrides the red texts, and those override
// selection and hover.
QColor ClipRowTexts::statePrimary() const {
    const Theme& theme = Theme::shared();
    if (recordingNow_) return theme.quiet;
    if (redText_) return theme.onRed;
    return selected_ || hovered_ ? theme.ink : theme.grey;
}

// Hover has no say here; of the two colours only the primary answers to it.
QColor ClipRowTexts::stateSecondary() const {
    const Theme& theme = Theme::shared();
    if (recordingNow_) return theme.quiet;
    if (redText_) return theme.onRedSoft;
    return selected_ ? theme.grey : theme.faint;
}

void ClipRowTexts::setRows(ClipListModel* rows) {
    if (rows_ == rows) return;
    // Connections to the former rows and model go first, or their signals would go on changing
    // this row.
    for (const auto& connection : connections_) disconnect(connection);
    connections_.clear();
    rows_ = rows;
    model_ = rows ? rows->model() : nullptr;
    if (rows) {
        connections_.push_back(connect(rows, &QAbstractItemModel::dataChanged, this,
                                       [this](const QModelIndex& top, const QModelIndex& bottom) {
                                           // The changed range includes both ends. An index of -1
                                           // lies below any valid range, so a row leaving the list
                                           // is not read again.
                                           if (index_ >= top.row() && index_ <= bottom.row()) readTexts();
                                       }));
    }
    if (model_) {
        // The loop works because these signals share one member-pointer type; the take's signal
        // belongs to another class and is connected on its own.
        for (auto signal : {&AppModel::selectedIDChanged, &AppModel::editingChanged, &AppModel::fileBeingAnalyzedChanged})
            connections_.push_back(connect(model_, signal, this, &ClipRowTexts::readState));
        connections_.push_back(connect(&model_->take(), &TakeSession::currentChanged, this, &ClipRowTexts::readState));
    }
    // With null rows this returns early, so the row keeps its last texts and state.
    readTexts();
    Q_EMIT rowsChanged();
}

void ClipRowTexts::setIndex(int index) {
    if (index_ == index) return;
    index_ = index;
    readTexts();
}

void ClipRowTexts::readTexts() {
    if (index_ < 0 || !rows_ || index_ >= rows_->rowCount()) {
        // A row on its way out keeps what it showed; only its index changed.
        Q_EMIT textsChanged();
        return;
    }
    const QModelIndex at = rows_->index(index_);
    clipID_ = at.data(ClipListModel::ClipIDRole).toString();
    id_ = QUuid::fromString(clipID_);
    accessibleText_ = at.data(ClipListModel::AccessibleTextRole).toString();
    title_ = at.data(ClipListModel::TitleRole).toString();
    keyText_ = at.data(ClipListModel::KeyTextRole).toString();
    analyzed_ = at.data(ClipListModel::AnalyzedRole).toBool();
    lengthText_ = at.data(ClipListModel::LengthTextRole).toString();
    // Indexes count from 0 and row numbers from 1: index 4 reads as row 5.
    numberCell_->setText(ViewTexts::rowNumber(index_ + 1));
    keyCell_->setText(keyText_);
    keyCell_->setVisible(analyzed_);
    lengthCell_->setText(lengthText_);
    update();
    Q_EMIT textsChanged();
    // Runs last because it compares `id_` and reads `analyzed_` and `title_`, all of which were
    // just replaced.
    readState();
}

void ClipRowTexts::readState() {
    const bool recording = model_ && model_->take().isRecording();
    // Selection is held back during a take, so the selected row loses its raised ground and gets
    // it back when the take ends.
    const bool selected = model_ && !recording && model_->selectedID() == id_;
    // The null check keeps a row that has no clip yet from counting as renamed.
    const bool renaming = model_ && model_->editing() == Editing::ofRow(id_) && !id_.isNull();
    const bool listening = model_ && !analyzed_ && model_->fileBeingAnalyzed() == id_;
    titleCell_->setText(renaming ? QString() : title_);
    const bool styleChanges = recording != recordingNow_ || selected != selected_;
    const bool wasRenaming = renaming_;
    const bool wasListening = listening_;
    const bool wasSelected = selected_;
    const bool wasRecording = recordingNow_;
    // Taken before the members below change, since primary() and secondary() depend on them. If a
    // recolour is under way these are its blended colours, so a new one carries on from what is on
    // screen.
    const QColor shownPrimary = primary();
    const QColor shownSecondary = secondary();
    recordingNow_ = recording;
    selected_ = selected;
    renaming_ = renaming;
    listening_ = listening;
    // Listening is left out because nothing in the picture depends on it.
    if (styleChanges || wasRenaming != renaming) update();
    if (wasSelected != selected) Q_EMIT selectedChanged();
    if (wasRecording != recording) {
        // Comes before the signals, so whoever reads the colours in answer to them gets the start
        // of the ease and not its end.
        recolourFrom(shownPrimary, shownSecondary);
        Q_EMIT recordingNowChanged();
        // A take starting takes the pointer's hover from every row.
        if (recording) setHovered(false);
    }
    if (wasRenaming != renaming) Q_EMIT renamingChanged();
    if (wasListening != listening) Q_EMIT listeningChanged();
    if (styleChanges) Q_EMIT styleChanged();
    nudgeTitle();
    fadeFill();
}

void ClipRowTexts::recolourFrom(const QColor& primary, const QColor& secondary) {
    if (recolour_) recolour_->stop();
    if (!animated_ || !complete_ || index_ < 0) {
        // A progress of 1 makes primary() and secondary() return the state's colours directly, so
        // the change shows at once.
        recolourProgress_ = 1;
        return;
    }
    recolourPrimary_ = primary;
    recolourSecondary_ = secondary;
    recolourProgress_ = 0;
    // Index 3 waits 30 ms and runs for 150 ms in all; index 12 and each one after it wait 120 ms
    // and run for 240 ms.
    const int delay = std::min(index_, recolourLastStep) * recolourStepMilliseconds;
    if (!recolour_) {
        recolour_ = new QVariantAnimation(this);
        recolour_->setStartValue(0);
        connect(recolour_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            // The animation runs linearly through the wait and the ease: the wait holds the old colours.
            const int waited = recolour_->duration() - recolourMilliseconds;
            // For index 3 the first 30 ms give 0; a value of 90 gives (90 − 30) / 120 = 0.5, which
            // then goes through the curve.
            const qreal eased = std::max(0, value.toInt() - waited) / qreal(recolourMilliseconds);
            const qreal progress = MotionMath::curveValue(settleCurve, std::min(eased, 1.0));
            if (progress == recolourProgress_) return;
            recolourProgress_ = progress;
            update();
            Q_EMIT styleChanged();
        });
    }
    // Set on each start, because the row may have been given another index, and with it another
    // wait, since the last one.
    recolour_->setDuration(delay + recolourMilliseconds);
    recolour_->setEndValue(delay + recolourMilliseconds);
    recolour_->start();
}

void ClipRowTexts::setHovered(bool hovered) {
    if (hovered_ == hovered) return;
    hovered_ = hovered;
    update();
    Q_EMIT hoveredChanged();
    Q_EMIT styleChanged();
    nudgeTitle();
    fadeFill();
}

void ClipRowTexts::setRedText(bool red) {
    if (redText_ == red) return;
    redText_ = red;
    update();
    Q_EMIT styleChanged();
}

void ClipRowTexts::setClear(bool clear) {
    if (clear_ == clear) return;
    clear_ = clear;
    // `fill_` is kept up to date even while the picture is clear, so leaving that state shows the
    // ground as it is now.
    setFillColor(clear ? QColor(Qt::transparent) : tinted(Theme::shared().card, fill_));
    Q_EMIT clearChanged();
}

void ClipRowTexts::componentComplete() {
    QQuickPaintedItem::componentComplete();
    // What the row first shows is shown at once; only later changes fade.
    complete_ = true;
}

void ClipRowTexts::fadeFill() {
    const Theme& theme = Theme::shared();
    const QColor wanted = selected_ ? theme.raised : hoverShown() ? theme.field : QColor(Qt::transparent);
    // readState calls this for each signal it hears; a fade already heading for the wanted colour
    // must not begin again from the start of its ease.
    if (fade_ && fade_->state() == QAbstractAnimation::Running && fade_->endValue().value<QColor>() == wanted) return;
    if (fade_) fade_->stop();
    if (wanted == fill_) return;
    if (!animated_ || !complete_) return setFill(wanted);
    if (!fade_) {
        fade_ = new QVariantAnimation(this);
        fade_->setDuration(Theme::hoverEaseValue.duration());
        fade_->setEasingCurve(MotionMath::easingCurve(Theme::hoverEaseValue.unitCurve));
        connect(fade_, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& value) { setFill(value.value<QColor>()); });
    }
    // Starts from the colour shown now, so a fade turned round halfway does not jump.
    fade_->setStartValue(fill_);
    fade_->setEndValue(wanted);
    fade_->start();
}

void ClipRowTexts::setFill(const QColor& fill) {
    if (fill_ == fill) return;
    fill_ = fill;
    // While the picture is clear only the member and its signal change; setClear applies the
    // colour later.
    if (!clear_) setFillColor(tinted(Theme::shared().card, fill));
    Q_EMIT fillChanged();
}

void ClipRowTexts::setAnimated(bool animated) {
    if (animated_ == animated) return;
    animated_ = animated;
    Q_EMIT animatedChanged();
    // Switching off drops a standing nudge at once; switching on under a hovered, unselected row
    // starts one.
    nudgeTitle();
}

void ClipRowTexts::nudgeTitle() {
    const bool nudged = hoverShown() && !selected_ && animated_;
    if (nudged_ == nudged) return;
    nudged_ = nudged;
    const qreal to = nudged ? nudgeDistance : 0;
    // A nudge requires `animated_`, so `to` is 0 here and the title goes straight back to its
    // column.
    if (!animated_) {
        if (nudge_) nudge_->stop();
        setTitleShift(to);
        return;
    }
    if (!nudge_) {
        nudge_ = new QVariantAnimation(this);
        nudge_->setDuration(nudgeMilliseconds);
        nudge_->setEasingCurve(MotionMath::easingCurve(settleCurve));
        connect(nudge_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            setTitleShift(value.toReal());
        });
    }
    nudge_->stop();
    // Leaving the row when the title has moved 1.8 points eases it from 1.8 back to 0, not from 3.
    nudge_->setStartValue(titleShift_);
    nudge_->setEndValue(to);
    nudge_->start();
}

void ClipRowTexts::setTitleShift(qreal shift) {
    if (titleShift_ == shift) return;
    titleShift_ = shift;
    // The title's cell moves along with the drawn title, so parts placed by the cell stay in line
    // with it.
    placeCells();
    update();
    Q_EMIT placesChanged();
}

void ClipRowTexts::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // The cells' heights and tops are constants, so a change of height alone moves none of them.
    if (newGeometry.width() != oldGeometry.width()) placeCells();
}

// The title's cell spans 8 to 32 and the others 10 to 30, so all share a centre at 20. paint
// centres on the item's own height, which agrees with the cells when the item is 40 high.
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

// The colours are read once, so number, key and length match within a frame even during a
// recolour. Only the title may be shortened with an ellipsis.
void ClipRowTexts::paint(QPainter* painter) {
    const RowFonts& fonts = rowFonts();
    const qreal w = width();
    const qreal h = height();
    const QColor first = primary();
    const QColor second = secondary();
    drawLine(*painter, h, numberCell_->text(), fonts.cell, fonts.cellBox, {0}, second, {0});
    // The copy goes behind the title.
    drawLine(*painter, h, title(), fonts.title, fonts.titleBox,
             {titleLeft + titleShift_, w - titleRightMargin, false, true}, first, {0.15, 0});
    if (analyzed_) drawLine(*painter, h, keyText_, fonts.cell, fonts.cellBox, {w - keyFromRight}, second, {0});
    drawLine(*painter, h, lengthText_, fonts.cell, fonts.cellBox, {w - lengthWidth, lengthWidth, true}, second, {0});
}

}  // namespace kiv
