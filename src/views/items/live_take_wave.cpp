#include "views/items/live_take_wave.h"

#include "views/theme/theme.h"

#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QQuickWindow>
#include <QSGRectangleNode>
#include <QSGRenderNode>
#include <QSGRendererInterface>

#include <algorithm>
#include <cmath>
#include <utility>

namespace kiv {

LiveTakeWave::LiveTakeWave(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents, true);
    inputChanged();
}

void LiveTakeWave::setLevels(LiveLevels* levels) {
    if (levels_ == levels) return;
    levels_ = levels;
    Q_EMIT levelsChanged();
    inputChanged();
}

void LiveTakeWave::setCount(int count) {
    count = std::max(count, 1);
    if (geometry_.count == count) return;
    geometry_.count = count;
    Q_EMIT geometryChanged();
    inputChanged();
}

void LiveTakeWave::setStripHeight(qreal height) {
    if (geometry_.height == height) return;
    geometry_.height = height;
    Q_EMIT geometryChanged();
    inputChanged();
}

void LiveTakeWave::setBars(int bars) {
    if (bars_ == bars) return;
    bars_ = bars;
    Q_EMIT scrollChanged();
    inputChanged();
}

void LiveTakeWave::setGlide(qreal glide) {
    if (glide_ == glide) return;
    glide_ = glide;
    Q_EMIT scrollChanged();
    inputChanged();
}

void LiveTakeWave::setReduceMotion(bool reduce) {
    if (reduceMotion_ == reduce) return;
    reduceMotion_ = reduce;
    Q_EMIT reduceMotionChanged();
    inputChanged();
}

void LiveTakeWave::setGround(const QColor& ground) {
    if (ground_ == ground) return;
    ground_ = ground;
    Q_EMIT groundChanged();
    update();
}

// A frame's caller sets the scroll's two parts one after the other: the picture is worked out once,
// when the window takes the strip's nodes for the frame. (Asking for a polish instead would have the
// window draw a second frame for every display frame.)
void LiveTakeWave::inputChanged() {
    setImplicitSize(geometry_.width(), geometry_.height);
    pictureStale_ = true;
    update();
}

const std::vector<LiveWaveMark>& LiveTakeWave::picture() const {
    if (!pictureStale_) return picture_;
    pictureStale_ = false;
    // The values are copied (shared, not duplicated) once for the frame, as the capture may add more.
    const QList<double> values = levels_ ? levels_->unwatched : QList<double>();
    std::vector<LiveWaveMark> next = LiveTakeWaveShape::marks(geometry_, bars_, glide_, reduceMotion_,
                                                              std::span<const double>(values.data(), values.size()));
    if (next == picture_) return picture_;
    picture_ = std::move(next);
    pictureMoved_ = true;
    return picture_;
}

namespace {

QColor colourOf(const LiveWaveMark& mark) {
    const Theme& theme = Theme::shared();
    QColor colour = mark.paint == LiveWaveMark::Paint::red        ? theme.red
                    : mark.paint == LiveWaveMark::Paint::lineSoft ? theme.lineSoft
                                                                  : theme.ink;
    colour.setAlphaF(static_cast<float>(colour.alphaF() * std::clamp(mark.opacity, 0.0, 1.0)));
    return colour;
}

// Where a fill of `rect` lands in device pixels under a whole-pixel translation: each edge rounded as
// the raster engine rounds it for an unsmoothed fill.
QRect deviceRect(const QRectF& rect, QPoint offset) {
    const QRectF moved = rect.translated(offset);
    const int x1 = qRound(moved.left());
    const int y1 = qRound(moved.top());
    const int x2 = qRound(moved.right());
    const int y2 = qRound(moved.bottom());
    return QRect(QPoint(std::min(x1, x2), std::min(y1, y2)), QPoint(std::max(x1, x2) - 1, std::max(y1, y2) - 1));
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
        const QRegion* clip = state->clipRegion();
        if (clip && !clip->isEmpty()) painter->setClipRegion(*clip, Qt::ReplaceClip);
        painter->setOpacity(inheritedOpacity());
        painter->setRenderHint(QPainter::Antialiasing, false);
        const QTransform transform = matrix()->toTransform();
        if (QImage* image = writableTarget(*painter, transform, clip)) {
            painter->setTransform(QTransform());
            paintByRows(*painter, *image, QPoint(qRound(transform.dx()), qRound(transform.dy())), clip->boundingRect());
            return;
        }
        painter->setTransform(transform);
        if (ground.alpha() == 255) painter->fillRect(bounds, ground);
        LiveTakeWave::draw(*painter, marks);
    }
    StateFlags changedStates() const override { return {}; }
    RenderingFlags flags() const override {
        // Not while the screen fades in: what lies beneath still shows through.
        const bool opaque = ground.alpha() == 255 && inheritedOpacity() >= 1;
        return opaque ? RenderingFlags(BoundedRectRendering | OpaqueRendering) : BoundedRectRendering;
    }
    QRectF rect() const override { return bounds; }

    std::vector<LiveWaveMark> marks;
    QRectF bounds;
    QColor ground;

private:
    // Filled mark by mark, the one-pixel bars cost the raster engine a call and a cache line a row:
    // thousands a frame. On a 1× 32-bit window at full opacity under one clip rectangle the ground and
    // the opaque marks are written instead row by row straight into the window's image, the few
    // translucent marks blended on top as before. The pixels are the same.
    QImage* writableTarget(const QPainter& painter, const QTransform& transform, const QRegion* clip) const {
        if (!ground.rgba64().isOpaque() || inheritedOpacity() < 1 || transform.type() > QTransform::TxTranslate)
            return nullptr;
        if (!clip || clip->rectCount() != 1) return nullptr;
        if (transform.dx() != std::round(transform.dx()) || transform.dy() != std::round(transform.dy())) return nullptr;
        QPaintDevice* device = painter.device();
        if (!device || device->devType() != QInternal::Image || device->devicePixelRatio() != 1) return nullptr;
        auto* image = static_cast<QImage*>(device);
        const QImage::Format format = image->format();
        return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied ? image : nullptr;
    }

    void paintByRows(QPainter& painter, QImage& image, QPoint offset, const QRect& clip) const {
        const QRect area = deviceRect(bounds, offset).intersected(clip).intersected(image.rect());
        if (area.isEmpty()) return;
        struct Solid { QRect rect; QRgb value; };
        std::vector<Solid> solids;
        std::vector<std::pair<std::size_t, QRect>> blended;
        for (std::size_t i = 0; i < marks.size(); ++i) {
            if (marks[i].opacity <= 0) continue;
            const QRect r = deviceRect(marks[i].rect, offset).intersected(area);
            if (r.isEmpty()) continue;
            const QColor colour = colourOf(marks[i]);
            if (colour.rgba64().isOpaque())
                solids.push_back({r, colour.rgba()});
            else
                blended.emplace_back(i, r);
        }
        // Written through the painter's own buffer: asking the image for writable bits could copy it.
        auto* first = reinterpret_cast<QRgb*>(const_cast<uchar*>(image.constBits()));
        const qsizetype stride = image.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb));
        const QRgb groundValue = ground.rgba();
        for (int y = area.top(); y <= area.bottom(); ++y) {
            QRgb* line = first + y * stride;
            std::fill(line + area.left(), line + area.right() + 1, groundValue);
            for (const Solid& solid : solids)
                if (y >= solid.rect.top() && y <= solid.rect.bottom())
                    std::fill(line + solid.rect.left(), line + solid.rect.right() + 1, solid.value);
        }
        // A translucent mark blends over what stands before it; an opaque mark after it covers it.
        for (const auto& [index, r] : blended) {
            QRegion shown(r);
            for (std::size_t later = index + 1; later < marks.size(); ++later) {
                const QRect covered = deviceRect(marks[later].rect, offset);
                if (covered.intersects(r) && marks[later].opacity > 0 && colourOf(marks[later]).rgba64().isOpaque())
                    shown -= covered;
            }
            for (const QRect& part : shown) painter.fillRect(part, colourOf(marks[index]));
        }
    }

    QQuickWindow* window_;
};

// Other renderers batch plain rectangle nodes well: one per mark, kept and only moved and recoloured.
void updateRectangles(QSGNode& root, QQuickWindow& window, const std::vector<LiveWaveMark>& marks) {
    const int wanted = static_cast<int>(marks.size());
    while (root.childCount() > wanted) {
        QSGNode* last = root.lastChild();
        root.removeChildNode(last);
        delete last;
    }
    while (root.childCount() < wanted) root.appendChildNode(window.createRectangleNode());
    QSGNode* child = root.firstChild();
    for (const LiveWaveMark& mark : marks) {
        auto* rectangle = static_cast<QSGRectangleNode*>(child);
        if (rectangle->rect() != mark.rect) rectangle->setRect(mark.rect);
        const QColor colour = colourOf(mark);
        if (rectangle->color() != colour) rectangle->setColor(colour);
        child = child->nextSibling();
    }
}

}  // namespace

void LiveTakeWave::draw(QPainter& painter, const std::vector<LiveWaveMark>& marks) {
    for (const LiveWaveMark& mark : marks)
        if (mark.opacity > 0) painter.fillRect(mark.rect, colourOf(mark));
}

// Nodes handed to the scene graph are owned and deleted by it. For the software renderer the baseline,
// which never moves, is a node of its own above the marks: the marks' node then spans only the bars
// and the pen, and the window paints no more than that box again at each frame.
QSGNode* LiveTakeWave::updatePaintNode(QSGNode* node, UpdatePaintNodeData*) {
    if (window()->rendererInterface()->graphicsApi() != QSGRendererInterface::Software) {
        QSGNode* root = node ? node : new QSGNode;
        pictureMoved_ = false;
        updateRectangles(*root, *window(), picture());
        return root;
    }
    QSGNode* root = node;
    if (!root) {
        root = new QSGNode;
        root->appendChildNode(new PainterMarksNode(window()));
        root->appendChildNode(window()->createRectangleNode());
    }
    auto* marksNode = static_cast<PainterMarksNode*>(root->firstChild());
    auto* baseline = static_cast<QSGRectangleNode*>(root->lastChild());
    picture();
    // An unchanged picture on the same ground is not painted again.
    if (node && !pictureMoved_ && marksNode->ground == ground_) return root;
    pictureMoved_ = false;
    marksNode->marks.clear();
    QRectF box;
    for (const LiveWaveMark& mark : picture_) {
        if (mark.paint == LiveWaveMark::Paint::lineSoft) {
            if (baseline->rect() != mark.rect) baseline->setRect(mark.rect);
            if (const QColor colour = colourOf(mark); baseline->color() != colour) baseline->setColor(colour);
            continue;
        }
        marksNode->marks.push_back(mark);
        box = box.united(mark.rect);
    }
    // Whole points, so that the box's edges are whole pixels at whole-number scales.
    marksNode->bounds = QRectF(QPointF(std::floor(box.left()), std::floor(box.top())),
                               QPointF(std::ceil(box.right()), std::ceil(box.bottom())));
    marksNode->ground = ground_;
    marksNode->markDirty(QSGNode::DirtyMaterial);
    return root;
}

}  // namespace kiv
