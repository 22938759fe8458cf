/*
 * Maps between clip fractions and points on the navigator strip, and answers pointer questions
 * from that mapping. The capsule's rectangle is computed afresh from the shown window on each
 * call, and hover, ghost, grab and cursor are measured against it. Marks in turn leave out what
 * the ghost covers.
 */
#include "views/geometry/navigator_layout.h"

#include <algorithm>

namespace kiv {

NavigatorLayout::NavigatorLayout(QObject* parent) : QObject(parent) {}

void NavigatorLayout::setHoverX(const QVariant& x) {
    std::optional<double> next;
    if (x.isValid() && !x.isNull()) next = x.toDouble();
    // Comparing the optionals treats leaving the strip as a change too, while a repeated position
    // emits nothing.
    if (next == hoverX_) return;
    hoverX_ = next;
    Q_EMIT changed();
}

qreal NavigatorLayout::position(qreal t) const {
    const double span = baseUpper_ - baseLower_;
    // An empty or reversed base window maps to 0 rather than dividing by zero.
    return span > 0 ? (t - baseLower_) / span : 0;
}

qreal NavigatorLayout::fractionAtPosition(qreal p) const { return baseLower_ + (baseUpper_ - baseLower_) * p; }

qreal NavigatorLayout::fractionAtX(qreal x) const {
    // Written negated so that NaN is caught along with zero, before the division.
    if (!(width_ > 0)) return baseLower_;
    return fractionAtPosition(std::clamp(x, 0.0, width_) / width_);
}

QRectF NavigatorLayout::windowRect() const {
    const double left = position(shownLower_) * width_;
    return {left, 8, (position(shownUpper_) - position(shownLower_)) * width_, 4};
}

bool NavigatorLayout::near() const {
    if (!hoverX_) return false;
    const QRectF r = windowRect();
    return r.left() - 4 <= *hoverX_ && *hoverX_ <= r.right() + 4;
}

QRectF NavigatorLayout::ghost() const {
    if (!hasGhost()) return {};
    const QRectF r = windowRect();
    // Centred on the pointer, then kept on the strip: width 200, capsule 50 and pointer 190 give
    // 165, limited to 150.
    const double x = std::min(std::max(*hoverX_ - r.width() / 2, 0.0), width_ - r.width());
    return {x, 9, r.width(), 2};
}

NavigatorLayout::Grab NavigatorLayout::grabAt(qreal x) const {
    const QRectF r = windowRect();
    // Edges come before the frame, so a very narrow capsule is resized rather than moved.
    if (std::abs(x - r.left()) <= 4) return Grab::left;
    if (std::abs(x - r.right()) <= 4) return Grab::right;
    if (r.left() <= x && x <= r.right()) return Grab::frame;
    return Grab::beside;
}

QString NavigatorLayout::grabNameAt(qreal x) const {
    switch (grabAt(x)) {
    case Grab::left: return QStringLiteral("left");
    case Grab::right: return QStringLiteral("right");
    case Grab::frame: return QStringLiteral("frame");
    case Grab::beside: break;
    }
    return QStringLiteral("beside");
}

int NavigatorLayout::cursorAt(qreal x) const {
    const QRectF r = windowRect();
    if (std::abs(x - r.left()) <= 4 || std::abs(x - r.right()) <= 4) return Qt::SizeHorCursor;
    if (r.left() <= x && x <= r.right()) return Qt::OpenHandCursor;
    return Qt::ArrowCursor;
}

std::vector<NavigatorLayout::Mark> NavigatorLayout::marks() const {
    std::vector<Mark> result;
    const QRectF g = ghost();
    for (double d = 0; d < width_; d += 10) {
        if (hasGhost() && g.left() < d + 2 && g.right() > d) continue;
        // Judged at the centre of the 2-point mark.
        const double t = fractionAtPosition((d + 1) / width_);
        result.push_back({d, inF_ <= t && t <= outF_ ? 0.18 : 0.08});
    }
    return result;
}

}  // namespace kiv
