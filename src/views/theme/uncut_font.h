#pragma once

#include "views/theme/text_style.h"

#include <QFont>
#include <QHash>
#include <QList>
#include <QString>

#include <map>
#include <mutex>
#include <utility>

namespace kiv {

// A piece of a text: plain, or one music accidental (♭ or ♯) that is drawn in its own face.
struct TextPiece {
    QString text;
    bool accidental = false;

    bool operator==(const TextPiece&) const = default;
};

// The fonts of one run of the application: the application family when it is registered, else the
// packaged fallback. Every font lists the accidentals' face second, so ♭ and ♯ (which the application
// family lacks) come from that face whatever the first one is.
class UncutFontCache final {
public:
    explicit UncutFontCache(bool available) : available_(available) {}

    bool available() const { return available_; }
    // Cached per size and digit style; sizes 0 and −0 share one entry.
    QFont font(qreal size, bool tabular);
    // The drawn width of a string in a style, measured once and then remembered: layouts ask for the
    // same few labels on every pass.
    qreal width(const QString& string, const TextStyle& style);

private:
    QFont makeFont(qreal size, bool tabular);

    struct WidthKey {
        QString string;
        TextStyle style;
        bool operator==(const WidthKey&) const = default;
    };
    friend size_t qHash(const WidthKey& key, size_t seed) {
        return qHashMulti(seed, key.string, key.style.size, key.style.tracking, key.style.tabular);
    }
    static constexpr qsizetype widthsKept = 4096;

    bool available_;
    std::mutex lock_;
    std::map<std::pair<qreal, bool>, QFont> fonts_;
    QHash<WidthKey, qreal> widths_;
};

namespace UncutFont {

inline const QString family = QStringLiteral("Uncut Sans");
// The same face with tabular digits, made at setup under a family name of its own.
inline const QString tabularFamily = QStringLiteral("Uncut Sans Tabular");
inline const QString fallbackFamily = QStringLiteral("Inter");
inline const QString accidentalFamily = QStringLiteral("DejaVu Sans");

// Registers the two faces found in `folder` with the font database; true when both were taken. The
// application calls this once at launch, before anything asks for a font.
bool registerFaces(const QString& folder);
// Whether `name` resolves to a family of that very name (the database substitutes another otherwise).
bool familyResolves(const QString& name);

// Computed on first use and constant afterwards.
bool isAvailable();
QFont font(qreal size, bool tabular);
QList<TextPiece> text(const QString& string);
// The drawn width in points with the style's letter spacing, rounded up to the next hundredth.
qreal textWidth(const QString& string, const TextStyle& style);
qreal textWidth(UncutFontCache& cache, const QString& string, const TextStyle& style);

}  // namespace UncutFont

}  // namespace kiv
