/*
 * Shows live level marks through the Qt Quick scene graph. Each setter stores its value, signals
 * the change and calls refresh, which computes the next list of marks and requests a new frame
 * only if it differs from picture_. When Qt then calls updatePaintNode, picture_ goes into one
 * painter-driven node under the software renderer, or into one rectangle node per mark elsewhere.
 * Both paths take their colours from colourOf, so a mark looks the same in either.
 */
#include "views/live_take_wave.h"

#include "views/theme.h"

#include <QPainter>
#include <QQuickWindow>
#include <QSGRectangleNode>
#include <QSGRenderNode>
#include <QSGRendererInterface>

#include <algorithm>

namespace kiv {

LiveTakeWave::LiveTakeWave(QQuickItem* parent) : QQuickItem(parent) {
    // Without this flag Qt never calls updatePaintNode.
    setFlag(ItemHasContents, true);
    refresh();
}

void LiveTakeWave::setLevels(LiveLevels* levels) {
    if (levels_ == levels) return;
    levels_ = levels;
    Q_EMIT levelsChanged();
    refresh();
}

void LiveTakeWave::setCount(int count) {
    // Clamped before the comparison, so 0 or -3 counts as 1 and signals nothing when the count is
    // 1 already.
    count = std::max(count, 1);
    if (geometry_.count == count) return;
    geometry_.count = count;
    Q_EMIT geometryChanged();
    refresh();
}

void LiveTakeWave::setStripHeight(qreal height) {
    if (geometry_.height == height) return;
    geometry_.height = height;
    Q_EMIT geometryChanged();
    refresh();
}

void LiveTakeWave::setBars(int bars) {
    if (bars_ == bars) return;
    bars_ = bars;
    Q_EMIT scrollChanged();
    refresh();
}

void LiveTakeWave::setGlide(qreal glide) {
    if (glide_ == glide) return;
    glide_ = glide;
    Q_EMIT scrollChanged();
    refresh();
}

void LiveTakeWave::setReduceMotion(bool reduce) {
    if (reduceMotion_ == reduce) return;
    reduceMotion_ = reduce;
    Q_EMIT reduceMotionChanged();
    refresh();
}

void LiveTakeWave::refresh() {
    // Comes before the early return below, so the item's size follows the geometry even when the
    // marks come out equal.
    setImplicitSize(geometry_.width(), geometry_.height);
    // The values are copied (shared, not duplicated) once for the frame, as the capture may add more.
    const QList<double> values = levels_ ? levels_->unwatched : QList<double>();
    // The span only points into values, so that local copy has to outlive this call.
    std::vector<LiveWaveMark> next = LiveTakeWaveShape::marks(geometry_, bars_, glide_, reduceMotion_,
                                                              std::span<const double>(values.data(), values.size()));
    if (next == picture_) return;
    picture_ = std::move(next);
    update();
}

namespace {

QColor colourOf(const LiveWaveMark& mark) {
    const Theme& theme = Theme::shared();
    QColor colour = mark.paint == LiveWaveMark::Paint::red        ? theme.red
                    : mark.paint == LiveWaveMark::Paint::lineSoft ? theme.lineSoft
                                                                  : theme.ink;
    // The mark's opacity scales the theme colour's own alpha: 0.5 on an alpha of 0.8 gives 0.4.
    // Clamping keeps the result within the range setAlphaF accepts.
    colour.setAlphaF(static_cast<float>(colour.alphaF() * std::clamp(mark.opacity, 0.0, 1.0)));
    return colour;
}

// The software renderer's node: paints the marks with the window's own painter, inside its bounds.
// Bars on half points land on device pixels on a 2× screen and snap to whole pixels on a 1× screen.
class PainterMarksNode final : public QSGRenderNode {
public:
    explicit PainterMarksNode(QQuickWindow* window) : window_(window) {}

    void render(const RenderState* state) override {
        auto* painter = static_cast<QPainter*>(
            window_->rendererInterface()->getResource(window_, QSGRendererInterface::PainterResource));
        if (!painter) return;
        // Set before the transform, because QPainter reads a clip region in its current
        // coordinates and this one is already in the target's.
        if (const QRegion* clip = state->clipRegion(); clip && !clip->isEmpty())
            painter->setClipRegion(*clip, Qt::ReplaceClip);
        painter->setTransform(matrix()->toTransform());
        // The painter knows nothing of the scene graph, so the opacity of the items above has to
        // be applied by hand.
        painter->setOpacity(inheritedOpacity());
        painter->setRenderHint(QPainter::Antialiasing, false);
        LiveTakeWave::draw(*painter, marks);
    }
    StateFlags changedStates() const override { return {}; }
    // Promises the renderer that drawing stays within rect, which is why bounds is renewed with
    // the item's size on each update.
    RenderingFlags flags() const override { return BoundedRectRendering; }
    QRectF rect() const override { return bounds; }

    std::vector<LiveWaveMark> marks;
    QRectF bounds;

private:
    QQuickWindow* window_;
};

// Other renderers batch plain rectangle nodes well: one per mark, kept and only moved and recoloured.
void updateRectangles(QSGNode& root, QQuickWindow& window, const std::vector<LiveWaveMark>& marks) {
    const int wanted = static_cast<int>(marks.size());
    // Surplus nodes go from the end, so the remaining ones keep their place and mark. Going from 5
    // marks to 3 deletes the last two.
    while (root.childCount() > wanted) {
        QSGNode* last = root.lastChild();
        root.removeChildNode(last);
        delete last;
    }
    while (root.childCount() < wanted) root.appendChildNode(window.createRectangleNode());
    // Children and marks are now equal in number, so the loop can step through both without a null
    // check.
    QSGNode* child = root.firstChild();
    for (const LiveWaveMark& mark : marks) {
        auto* rectangle = static_cast<QSGRectangleNode*>(child);
        // Only differing values are written, which spares unchanged marks a needless scene graph
        // update.
        if (rectangle->rect() != mark.rect) rectangle->setRect(mark.rect);
        const QColor colour = colourOf(mark);
        if (rectangle->color() != colour) rectangle->setColor(colour);
        child = child->nextSibling();
    }
}

}  // namespace

void LiveTakeWave::draw(QPainter& painter, const std::vector<LiveWaveMark>& marks) {
    // Fully transparent marks are skipped here; the rectangle path keeps a node for them with
    // alpha 0.
    for (const LiveWaveMark& mark : marks)
        if (mark.opacity > 0) painter.fillRect(mark.rect, colourOf(mark));
}

// Nodes handed to the scene graph are owned and deleted by it.
QSGNode* LiveTakeWave::updatePaintNode(QSGNode* node, UpdatePaintNodeData*) {
    // The kind of node depends on the renderer, and the cast below relies on an earlier node
    // having come from this same branch.
    if (window()->rendererInterface()->graphicsApi() == QSGRendererInterface::Software) {
        auto* marksNode = node ? static_cast<PainterMarksNode*>(node) : new PainterMarksNode(window());
        // Copied while Qt holds the GUI thread for this call, so rendering never reads picture_ as
        // refresh replaces it.
        marksNode->marks = picture_;
        marksNode->bounds = QRectF(0, 0, width(), height());
        // Changing the node's fields tells the renderer nothing; this mark makes it draw again.
        marksNode->markDirty(QSGNode::DirtyMaterial);
        return marksNode;
    }
    QSGNode* root = node ? node : new QSGNode;
    updateRectangles(*root, *window(), picture_);
    return root;
}

}  // namespace kiv
