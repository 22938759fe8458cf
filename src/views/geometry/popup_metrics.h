#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace kiv {

// The popup cards' fixed numbers and the arithmetic of their meters, so the cards, the main window
// that places them and the tests share one source. QML reads it as the singleton `PopupMetrics`.
class PopupMetrics final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(qreal cardWidth MEMBER cardWidth CONSTANT)
    Q_PROPERTY(qreal exportWidth MEMBER exportWidth CONSTANT)
    Q_PROPERTY(qreal rowHeight MEMBER rowHeight CONSTANT)
    Q_PROPERTY(qreal separatorHeight MEMBER separatorHeight CONSTANT)
    Q_PROPERTY(qreal cardPadding MEMBER cardPadding CONSTANT)
    Q_PROPERTY(qreal rowMenuHeight READ rowMenuHeight CONSTANT)

public:
    static constexpr qreal cardWidth = 296;    // source, share, clip menu, row menu
    static constexpr qreal exportWidth = 308;
    static constexpr qreal rowHeight = 40;
    static constexpr qreal separatorHeight = 17;  // a 1-point line with 8 above and below
    static constexpr qreal cardPadding = 8;
    static constexpr qreal meterHeight = 14;

    static PopupMetrics* create(QQmlEngine*, QJSEngine*) { return new PopupMetrics; }

    // The drawn height of the clip menu with that many rows: a separator after the first row.
    Q_INVOKABLE static qreal clipMenuHeight(int rows);
    static qreal rowMenuHeight();
    // The input meter's fill for a linear level: -30 dBFS and below read 0.4, 0 dBFS reads 1.
    Q_INVOKABLE static qreal inputMeterScale(double level);
    // The height of the input meter's bar 0, 1 or 2 at that level.
    Q_INVOKABLE static qreal inputMeterBarHeight(double level, int bar);
    // The vertical scale of the playing meter's bar 0, 1 or 2, `seconds` after the meter appeared.
    Q_INVOKABLE static qreal levelMeterScale(double seconds, int bar, bool reduceMotion);

private:
    PopupMetrics() = default;
};

}  // namespace kiv
