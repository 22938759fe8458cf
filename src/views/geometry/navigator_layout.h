#pragma once

#include <QObject>
#include <QRectF>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace kiv {

// The zoom navigator's strip in its own points: the whole base window (what the unzoomed waveform
// shows) spread over `width`, the window now shown as a capsule, the ghost of where a click would put
// it, and which part of it a press grabs.
class NavigatorLayout : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal baseLower MEMBER baseLower_ NOTIFY changed)
    Q_PROPERTY(qreal baseUpper MEMBER baseUpper_ NOTIFY changed)
    Q_PROPERTY(qreal shownLower MEMBER shownLower_ NOTIFY changed)
    Q_PROPERTY(qreal shownUpper MEMBER shownUpper_ NOTIFY changed)
    Q_PROPERTY(qreal inF MEMBER inF_ NOTIFY changed)
    Q_PROPERTY(qreal outF MEMBER outF_ NOTIFY changed)
    Q_PROPERTY(qreal width MEMBER width_ NOTIFY changed)
    // The pointer's x while it is over the strip, else nothing.
    Q_PROPERTY(QVariant hoverX READ hoverX WRITE setHoverX NOTIFY changed)
    Q_PROPERTY(bool grabbing MEMBER grabbing_ NOTIFY changed)
    Q_PROPERTY(QRectF windowRect READ windowRect NOTIFY changed)
    Q_PROPERTY(bool near READ near NOTIFY changed)
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(QRectF ghost READ ghost NOTIFY changed)
    Q_PROPERTY(bool hasGhost READ hasGhost NOTIFY changed)

public:
    enum class Grab { frame, left, right, beside };
    Q_ENUM(Grab)

    struct Mark {
        double x = 0;
        double opacity = 0;
        bool operator==(const Mark&) const = default;
    };

    explicit NavigatorLayout(QObject* parent = nullptr);

    QVariant hoverX() const { return hoverX_ ? QVariant(*hoverX_) : QVariant(); }
    void setHoverX(const QVariant& x);

    Q_INVOKABLE qreal position(qreal t) const;
    Q_INVOKABLE qreal fractionAtPosition(qreal p) const;
    // The fraction under a point of the strip, clamped to the strip.
    Q_INVOKABLE qreal fractionAtX(qreal x) const;
    QRectF windowRect() const;
    bool near() const;
    bool active() const { return grabbing_ || near(); }
    bool hasGhost() const { return hoverX_ && !near(); }
    QRectF ghost() const;
    // What a press at x takes hold of: an edge within 4 points (left first), the capsule, or nothing.
    Grab grabAt(qreal x) const;
    // The same as a word for QML: "left", "right", "frame" or "beside".
    Q_INVOKABLE QString grabNameAt(qreal x) const;
    // The pointer's shape over x: resize at an edge, an open hand over the capsule, else the arrow.
    Q_INVOKABLE int cursorAt(qreal x) const;
    // One round mark every 10 points, brighter inside the kept range, none under the ghost.
    std::vector<Mark> marks() const;

Q_SIGNALS:
    void changed();

private:
    double baseLower_ = 0;
    double baseUpper_ = 1;
    double shownLower_ = 0;
    double shownUpper_ = 1;
    double inF_ = 0;
    double outF_ = 1;
    double width_ = 0;
    std::optional<double> hoverX_;
    bool grabbing_ = false;
};

}  // namespace kiv
