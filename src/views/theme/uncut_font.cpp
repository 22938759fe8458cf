/*
 * Makes the interface's fonts, measures strings in them and remembers both. The free functions
 * share one cache, which decides on its first use between the application family and the fallback,
 * so the faces must be registered before that. One mutex guards the fonts and the widths: the
 * public methods that touch them take it, and the private maker relies on it being held.
 */
#include "views/theme/uncut_font.h"

#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace kiv {

namespace {

bool isAccidental(QChar c) { return c == QChar(0x266D) || c == QChar(0x266F); }

UncutFontCache& sharedCache() {
    // Both families must resolve, because a single flag switches plain and tabular text to the
    // fallback together.
    static UncutFontCache cache(UncutFont::familyResolves(UncutFont::family)
                                && UncutFont::familyResolves(UncutFont::tabularFamily));
    return cache;
}

}  // namespace

QFont UncutFontCache::font(qreal size, bool tabular) {
    const std::lock_guard guard(lock_);
    return makeFont(size, tabular);
}

qreal UncutFontCache::width(const QString& string, const TextStyle& style) {
    // Held while measuring as well, which is why makeFont is used below: font() would lock the
    // same non-recursive mutex again.
    const std::lock_guard guard(lock_);
    // The line height does not change a width.
    const WidthKey key{string, {style.size, style.tracking, style.tabular, 0}};
    if (const auto found = widths_.constFind(key); found != widths_.cend()) return *found;
    // A copy, so the letter spacing set on it does not reach the cached font.
    QFont spaced = makeFont(style.size, style.tabular);
    if (style.tracking != 0) spaced.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing());
    const qreal width = QFontMetricsF(spaced).horizontalAdvance(string);
    // A full cache is emptied whole instead of trimmed, which bounds its memory at the cost of
    // measuring some strings again.
    if (widths_.size() >= widthsKept) widths_.clear();
    widths_.insert(key, width);
    return width;
}

// Called with the lock held.
QFont UncutFontCache::makeFont(qreal size, bool tabular) {
    // -0.0 compares equal to 0.0, so both find one entry.
    const auto key = std::make_pair(size, tabular);
    if (const auto found = fonts_.find(key); found != fonts_.end()) return found->second;

    const QString first = !available_ ? UncutFont::fallbackFamily
                          : tabular   ? UncutFont::tabularFamily
                                      : UncutFont::family;
    QFont made;
    made.setFamilies({first, UncutFont::accidentalFamily});
    made.setStyleName(QStringLiteral("Regular"));
    // One point is one device-independent pixel; Qt takes whole pixel sizes only.
    made.setPixelSize(std::max(1, qRound(size)));
    made.setHintingPreference(QFont::PreferNoHinting);
    fonts_.emplace(key, made);
    return made;
}

namespace UncutFont {

bool registerFaces(const QString& folder) {
    const QDir dir(folder);
    bool all = true;
    // `&& all` stands last so that the second face is still registered when the first one fails.
    for (const char* file : {"UncutSans-Regular.otf", "UncutSans-Tabular.otf"})
        all = QFontDatabase::addApplicationFont(dir.filePath(QLatin1String(file))) >= 0 && all;
    return all;
}

bool familyResolves(const QString& name) {
    QFont probe(name);
    probe.setStyleName(QStringLiteral("Regular"));
    return QFontInfo(probe).family() == name;
}

bool isAvailable() { return sharedCache().available(); }

QFont font(qreal size, bool tabular) { return sharedCache().font(size, tabular); }

// "B♭m" gives "B", "♭" and "m". Plain pieces are kept even when empty, so "♭" alone gives three
// pieces and an empty string gives one.
QList<TextPiece> text(const QString& string) {
    QList<TextPiece> pieces;
    qsizetype position = 0;
    for (qsizetype i = 0; i < string.size(); ++i) {
        if (!isAccidental(string.at(i))) continue;
        pieces.append({string.mid(position, i - position), false});
        pieces.append({string.mid(i, 1), true});
        position = i + 1;
    }
    pieces.append({string.mid(position), false});
    return pieces;
}

qreal textWidth(UncutFontCache& cache, const QString& string, const TextStyle& style) {
    if (string.isEmpty()) return 0;
    // The tiny amount taken off stops rounding noise from adding a hundredth: a product a hair
    // above 1234 still gives 12.34, while a width of 12.341 gives 12.35.
    return std::ceil(cache.width(string, style) * 100 - 1e-9) / 100;
}

qreal textWidth(const QString& string, const TextStyle& style) { return textWidth(sharedCache(), string, style); }

}  // namespace UncutFont

}  // namespace kiv
