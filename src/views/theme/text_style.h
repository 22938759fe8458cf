#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kiv {

// One text style of the type scale: the size in points, letter spacing as a fraction of the size,
// tabular digits, and the height of the line box the text occupies.
struct TextStyle {
    Q_GADGET
    QML_VALUE_TYPE(textStyle)
    Q_PROPERTY(qreal size MEMBER size)
    Q_PROPERTY(qreal tracking MEMBER tracking)
    Q_PROPERTY(bool tabular MEMBER tabular)
    Q_PROPERTY(qreal lineHeight MEMBER lineHeight)

public:
    qreal size = 16;
    qreal tracking = 0;
    bool tabular = false;
    qreal lineHeight = 20;

    qreal letterSpacing() const { return size * tracking; }
    bool operator==(const TextStyle&) const = default;
};

}  // namespace kiv
