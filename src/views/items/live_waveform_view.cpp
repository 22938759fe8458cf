/*
 * Works in two stages that share picture_. A setter that receives a new value calls redraw(),
 * which recomputes the implicit size and the marks and schedules a frame if the marks differ. When
 * the scene graph next synchronises, updatePaintNode() pairs the root's children with those marks
 * by position and resolves their theme colours.
 */
#include "views/items/live_waveform_view.h"

#include "views/theme/theme.h"

#include <QQuickWindow>
#include <QSGRectangleNode>

#include <algorithm>
#include <utility>

namespace kiv {

namespace {

QColor colourOf(LiveWaveformMark::Paint paint) {
    const Theme& theme = Theme::shared();
    switch (paint) {
    case LiveWaveformMark::Paint::ink: return theme.ink;
    case LiveWaveformMark::Paint::quiet: return theme.quiet;
    case LiveWaveformMark::Paint::lineSoft: return theme.lineSoft;
    case LiveWaveformMark::Paint::red: return theme.red;
    }
    return theme.ink;
}

}  // namespace

LiveWaveformView::LiveWaveformView(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents, true);
    redraw();
}

void LiveWaveformView::setCount(int count) {
    // At least one slot keeps the pen's x, 5 · (count − 1), from going negative.
    count = std::max(count, 1);
    if (geometry_.count == count) return;
    geometry_.count = count;
    redraw();
}

void LiveWaveformView::setStripHeight(qreal height) {
    if (geometry_.height == height) return;
    geometry_.height = height;
    redraw();
}

void LiveWaveformView::setBarsDone(int bars) {
    if (barsDone_ == bars) return;
    barsDone_ = bars;
    redraw();
}

void LiveWaveformView::setGlide(qreal glide) {
    if (glide_ == glide) return;
    glide_ = glide;
    redraw();
}

void LiveWaveformView::setRecording(bool recording) {
    if (recording_ == recording) return;
    recording_ = recording;
    redraw();
}

void LiveWaveformView::setBaseline(bool baseline) {
    if (baseline_ == baseline) return;
    baseline_ = baseline;
    redraw();
}

void LiveWaveformView::setLevels(const QList<double>& levels) {
    if (levels_ == levels) return;
    levels_ = levels;
    redraw();
}

void LiveWaveformView::redraw() {
    setImplicitSize(geometry_.width(), geometry_.height);
    std::vector<LiveWaveformMark> next = LiveWaveformShape::marks(
        geometry_, barsDone_, glide_, recording_, baseline_, std::span<const double>(levels_.data(), levels_.size()));
    // Held back while QML is still assigning initial properties. It comes before the picture test
    // because an input can change without altering the marks, such as a level beyond barsDone.
    if (isComponentComplete()) Q_EMIT inputChanged();
    // Marks compare by rectangle and paint role; the theme's actual colours are not part of this
    // test.
    if (next == picture_) return;
    picture_ = std::move(next);
    update();
}

// One rectangle node per mark, kept: a node whose rectangle and colour are unchanged is not touched, so
// the software renderer's dirty area is only what moved.
QSGNode* LiveWaveformView::updatePaintNode(QSGNode* node, UpdatePaintNodeData*) {
    QSGNode* root = node ? node : new QSGNode;
    const int wanted = static_cast<int>(picture_.size());
    // Surplus nodes leave from the tail, so the remaining children keep their positions and can be
    // compared with the marks at the same index.
    while (root->childCount() > wanted) {
        QSGNode* last = root->lastChild();
        root->removeChildNode(last);
        delete last;
    }
    while (root->childCount() < wanted) root->appendChildNode(window()->createRectangleNode());
    QSGNode* child = root->firstChild();
    for (const LiveWaveformMark& mark : picture_) {
        // The cast holds because the root's children come only from createRectangleNode().
        auto* rectangle = static_cast<QSGRectangleNode*>(child);
        if (rectangle->rect() != mark.rect) rectangle->setRect(mark.rect);
        const QColor colour = colourOf(mark.paint);
        if (rectangle->color() != colour) rectangle->setColor(colour);
        child = child->nextSibling();
    }
    return root;
}

}  // namespace kiv
