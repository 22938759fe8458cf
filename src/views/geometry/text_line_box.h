#pragma once

#include "views/theme/text_style.h"

#include <QFontMetricsF>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kiv {

// The box a line of text occupies: exactly the style's line height tall whatever the font's own
// metrics, with the glyphs 0.015 × size above its middle. The glyph frame is the font's natural height
// (ascent + descent + leading); `top` and `bottom` are the spaces above and below it and may be
// negative, when the glyphs are taller than the line: then they reach out of the box, unclipped.
struct TextLineBox {
    Q_GADGET
    QML_VALUE_TYPE(textLineBox)
    Q_PROPERTY(qreal natural MEMBER natural)
    Q_PROPERTY(qreal top MEMBER top)
    Q_PROPERTY(qreal bottom MEMBER bottom)

public:
    qreal natural = 0;
    qreal top = 0;
    qreal bottom = 0;

    qreal height() const { return top + natural + bottom; }
    bool operator==(const TextLineBox&) const = default;

    // `lineHeightMultiple` is the line height divided by the size; `natural` the font's ascent +
    // descent + leading.
    static TextLineBox make(qreal natural, qreal size, qreal lineHeightMultiple);
    static TextLineBox make(const QFontMetricsF& metrics, qreal size, qreal lineHeightMultiple);
    // The box of a style in the application font.
    static TextLineBox of(const TextStyle& style);
};

}  // namespace kiv
