/*
 * Splits titles into words, checks whether a title already names a key, and trims titles. The key
 * check takes the lower-cased title and its words from the caller and compares case-sensitively,
 * so both must be lower case.
 */
#include "library/clip_names.h"

#include "analysis/key_names.h"
#include "analysis/note_names.h"

namespace kiv {
namespace {

bool isWordCharacter(char32_t c) {
    if (c == u'#') return true;
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase: case QChar::Letter_Lowercase: case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier: case QChar::Letter_Other:
    case QChar::Mark_NonSpacing: case QChar::Mark_SpacingCombining: case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit: case QChar::Number_Letter: case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

QString asciiSigns(QString tonic) {
    return tonic.replace(flatSign, u'b').replace(sharpSign, u'#').toLower();
}

}  // namespace

QStringList titleWords(const QString& text) {
    QStringList words;
    QString word;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        qsizetype length = 1;
        // A surrogate pair is classified as one code point and copied as two units; a lone
        // surrogate is classified by itself.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            length = 2;
        }
        if (isWordCharacter(c)) {
            word += text.mid(i, length);
        } else if (!word.isEmpty()) {
            words << word;
            word.clear();
        }
        i += length - 1;
    }
    if (!word.isEmpty()) words << word;
    return words;
}

// Short names must be whole words, so "am" is not found inside "jam", while the "min" and "maj"
// forms match anywhere. For B♭ minor, with A♯ as its sharp spelling, the words "bbm" and "a#m"
// count, as do the texts "bbmin" and "a#min". A major key also counts when its bare tonic is a
// word.
bool titleNamesKey(const QString& lowerTitle, const QStringList& words, const QString& key) {
    if (!key.contains(u' ')) return false;
    const bool minor = isMinorKey(key);
    const QString tonic = keyTonic(key);
    QStringList candidates{asciiSigns(tonic), asciiSigns(sharpSpelling(tonic))};
    candidates.removeDuplicates();
    for (const QString& c : candidates) {
        if (words.contains(minor ? c + u'm' : c)) return true;
        if (lowerTitle.contains(c + (minor ? QStringLiteral("min") : QStringLiteral("maj")))) return true;
    }
    return false;
}

bool isTitleWhitespace(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

// Text made up of such whitespace alone gives an empty string.
QString trimmedTitle(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isTitleWhitespace(text[start])) ++start;
    while (end > start && isTitleWhitespace(text[end - 1])) --end;
    return text.mid(start, end - start);
}

}  // namespace kiv
