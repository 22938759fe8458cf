/*
 * Splits a line's height into the font's natural height and the spaces around it; of() measures
 * the font and passes through both make() overloads.
 */
#include "views/geometry/text_line_box.h"

#include "views/theme/uncut_font.h"

namespace kiv {

TextLineBox TextLineBox::make(const QFontMetricsF& metrics, qreal size, qreal lineHeightMultiple) {
    return make(metrics.ascent() + metrics.descent() + metrics.leading(), size, lineHeightMultiple);
}

TextLineBox TextLineBox::make(qreal natural, qreal size, qreal lineHeightMultiple) {
    const qreal half = (lineHeightMultiple * size - natural) / 2;
    // Size 20, multiple 1.5, natural 24: 2.7 above, 3.3 below, 30 in all.
    const qreal nudge = 0.015 * size;
    return {natural, half - nudge, half + nudge};
}

TextLineBox TextLineBox::of(const TextStyle& style) {
    // Avoids dividing by a zero size below.
    if (style.size <= 0) return {0, style.lineHeight / 2, style.lineHeight / 2};
    const QFontMetricsF metrics(UncutFont::font(style.size, style.tabular));
    return make(metrics, style.size, style.lineHeight / style.size);
}

}  // namespace kiv
