/*
 * Turns search text into typed terms. The text is lower-cased and split at white space, then parse
 * walks the words from left to right, tries them as a key, then as a tempo, and keeps the rest as
 * plain text. A key may span two words, so parse looks one word ahead before it reads a word
 * alone.
 */
#include "library/search_query.h"

#include "analysis/note_names.h"

#include <QStringList>

#include <array>
#include <optional>

namespace kiv {
namespace {

struct KeyReading {
    int tonic;
    bool minor;
};

std::optional<KeyReading> readKey(QStringView word) {
    static constexpr std::array<std::pair<char16_t, int>, 7> letters{
        {{u'c', 0}, {u'd', 2}, {u'e', 4}, {u'f', 5}, {u'g', 7}, {u'a', 9}, {u'b', 11}}};
    if (word.isEmpty()) return std::nullopt;
    std::optional<int> value;
    for (const auto& [letter, pitch] : letters)
        if (word.front() == QChar(letter)) value = pitch;
    if (!value) return std::nullopt;
    QStringView rest = word.mid(1);
    if (!rest.isEmpty()) {
        // One accidental at most is taken, so "bbm" is b, a flat and m: 11 - 1 = 10, minor. A
        // second one stays in rest and the word is refused.
        if (rest.front() == u'#' || rest.front() == sharpSign) ++*value, rest = rest.mid(1);
        else if (rest.front() == u'b' || rest.front() == flatSign) --*value, rest = rest.mid(1);
    }
    // The accidental can leave the octave: c with a flat gives -1 and b with a sharp gives 12.
    const int tonic = pitchClassOf(*value);
    // A bare letter counts as major, so the word "a" is a key and not text.
    if (rest.isEmpty() || rest == u"maj" || rest == u"major") return KeyReading{tonic, false};
    if (rest == u"m" || rest == u"min" || rest == u"minor") return KeyReading{tonic, true};
    return std::nullopt;
}

std::optional<int> readTempo(QStringView word) {
    if (word.endsWith(u"bpm")) word.chop(3);
    // "96bpm" gives 96, while "5", "1200" and a lone "bpm" are no tempo. The limit of three digits
    // also keeps value from overflowing.
    if (word.size() < 2 || word.size() > 3) return std::nullopt;
    int value = 0;
    for (const QChar c : word) {
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

bool isModeWord(const QString& word) {
    return word == u"minor" || word == u"min" || word == u"major" || word == u"maj";
}

QStringList wordsOf(const QString& text) {
    QStringList words;
    QString word;
    for (const QChar c : text) {
        if (c.isSpace()) {
            if (!word.isEmpty()) words << word;
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.isEmpty()) words << word;
    return words;
}

}  // namespace

SearchQuery SearchQuery::parse(const QString& text) {
    const QStringList words = wordsOf(text.toLower());
    SearchQuery query;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& word = words[i];
        if (i + 1 < words.size() && isModeWord(words[i + 1])) {
            // "f#" and "minor" are read as "f#minor". With "am minor" the joined word is no key,
            // so "am" is read alone and "minor" becomes text.
            if (const auto key = readKey(word + words[i + 1])) {
                query.terms.push_back(Key{key->tonic, key->minor, word + u' ' + words[i + 1]});
                ++i;
                continue;
            }
        }
        if (const auto key = readKey(word)) query.terms.push_back(Key{key->tonic, key->minor, word});
        else if (const auto bpm = readTempo(word)) query.terms.push_back(Tempo{*bpm, word});
        else query.terms.push_back(Text{word});
    }
    return query;
}

}  // namespace kiv
