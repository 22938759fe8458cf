/*
 * Passes QML's questions about fonts on to the shared font functions, so QML and C++ get the same
 * fonts and widths.
 */
#include "views/theme/uncut_font_qml.h"

#include "views/theme/uncut_font.h"

namespace kiv {

bool UncutFontQml::isAvailable() const { return UncutFont::isAvailable(); }

QFont UncutFontQml::font(qreal size, bool tabular) const { return UncutFont::font(size, tabular); }

QFont UncutFontQml::styleFont(const TextStyle& style) const {
    QFont font = UncutFont::font(style.size, style.tabular);
    // Set on a copy, so the cached font stays unspaced. The cache applies the same spacing when it
    // measures, which keeps textWidth in step with the drawn text.
    if (style.tracking != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing());
    return font;
}

qreal UncutFontQml::textWidth(const QString& string, const TextStyle& style) const {
    return UncutFont::textWidth(string, style);
}

TextLineBox UncutFontQml::lineBox(const TextStyle& style) const { return TextLineBox::of(style); }

}  // namespace kiv
