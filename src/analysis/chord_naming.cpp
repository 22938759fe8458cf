/*
 * Spells chord names to suit a key and takes finished names apart again. chordName gets the root
 * from diminishedRootName or, when that declines, from chordRootName, and then names the bass by
 * counting letters up from the root, so that the two agree in spelling. In the other direction
 * chordNameParts splits a name, triadName and romanNumeral rebuild a simpler label from the parts,
 * and spokenDegree puts such a numeral into words.
 */
#include "analysis/chord_naming.h"

#include "analysis/key_names.h"
#include "analysis/note_names.h"

namespace kiv {
namespace {

// Indexed by semitones above the tonic. Interval 6 is the one written with a sharp; the other
// chromatic degrees are flats.
const std::array<QString, 12>& romanNumerals() {
    static const std::array<QString, 12> numerals = [] {
        const std::array<const char16_t*, 12> texts{u"I",  u"♭II", u"II", u"♭III", u"III", u"IV",
                                                    u"♯IV", u"V",  u"♭VI", u"VI",  u"♭VII", u"VII"};
        std::array<QString, 12> result;
        for (std::size_t i = 0; i < texts.size(); ++i) result[i] = QString::fromUtf16(texts[i]);
        return result;
    }();
    return numerals;
}

// Matches whole upper-case numerals only, so the caller strips the signs and raises the case
// first. Other text comes back unchanged.
QString numberWord(const QString& numeral) {
    static const std::array<std::pair<const char*, const char*>, 7> words{{
        {"I", "one"}, {"II", "two"}, {"III", "three"}, {"IV", "four"}, {"V", "five"}, {"VI", "six"}, {"VII", "seven"},
    }};
    for (const auto& [roman, word] : words)
        if (numeral == QLatin1String(roman)) return QLatin1String(word);
    return numeral;
}

bool isMinorQuality(QStringView quality) {
    // "maj7" also begins with m and has to be excluded. "m7♭5" does count as minor here, so
    // callers test for diminished first.
    return quality.startsWith(u'm') && !quality.startsWith(QLatin1String("maj"));
}

QString lowerCasedNumeral(QString numeral) { return numeral.replace(u'I', u'i').replace(u'V', u'v'); }

bool isScaleStep(int interval) {
    for (const int step : letterPitchClasses)
        if (step == interval) return true;
    return false;
}

// Letter steps of the bass above the root, or none when the bass is named by the key instead.
std::optional<int> bassLetterSteps(int interval, bool diminished) {
    switch (interval) {
    case 0: return 0;
    // Both thirds lie two letters above the root and both sevenths six; the semitones only decide
    // the accidental.
    case 3: case 4: return 2;
    case 10: case 11: return 6;
    // The fifth is four letters up, at 7 semitones in an ordinary chord and 6 in a diminished one:
    // D♯° over A counts D, E, F, G, A. The fifth of the other kind is left to the key's spelling.
    case 7: return diminished ? std::nullopt : std::optional<int>(4);
    case 6: return diminished ? std::optional<int>(4) : std::nullopt;
    default: return std::nullopt;
    }
}

}  // namespace

const ChordQualities& chordQualities() {
    // The order must match chordIntervals, since both are indexed by chord class / 12.
    static const ChordQualities qualities{QString(), QStringLiteral("m"), QStringLiteral("7"), QStringLiteral("maj7"),
                                          QStringLiteral("m7"), QString::fromUtf16(u"°"),
                                          QString::fromUtf16(u"m7♭5")};
    return qualities;
}

bool isDiminishedQuality(QStringView quality) {
    return quality.startsWith(diminishedSign) || quality.startsWith(QLatin1String("dim")) ||
           quality.startsWith(QStringView(u"m7♭5"));
}

RootName chordRootName(int pitchClass, const std::optional<QString>& key) {
    const int p = pitchClassOf(pitchClass);
    const std::optional<MajorTonic> tonic = key ? relativeMajorTonic(*key) : std::nullopt;
    if (!tonic) {
        // Without a usable key the letter is read off the default name, and fallback stays false,
        // so chordName can still count the bass from it.
        const QString& name = defaultNoteNames()[p];
        return {name, letterIndex(name.front()).value_or(0), false};
    }
    const int interval = pitchClassOf(p - tonic->pitchClass);
    int steps = degreeSteps[interval];
    // In a major key written with flats, the semitone above the tonic takes the next letter: in F
    // major pitch class 6 is interval 1, and one letter above F gives G♭.
    if (interval == 1 && !isMinorKey(*key) && keyUsesFlats(key) == true) steps = 1;
    const int letter = (tonic->letterIndex + steps) % 7;
    if (const auto name = spelledNote(p, letter)) return {*name, letter, false};
    // The fallback flag tells chordName not to count bass letters from this placeholder index 0.
    return {noteNameInKey(p, key), 0, true};
}

std::optional<RootName> diminishedRootName(int pitchClass, const std::optional<QString>& key) {
    const int p = pitchClassOf(pitchClass);
    const std::optional<MajorTonic> tonic = key ? relativeMajorTonic(*key) : std::nullopt;
    if (!tonic) return std::nullopt;
    const int interval = pitchClassOf(p - tonic->pitchClass);
    // Interval 10 is left out along with the scale steps, so a chord there keeps the spelling of
    // chordRootName.
    if (isScaleStep(interval) || interval == 10) return std::nullopt;
    // Adding 6 modulo 7 goes one letter back without turning negative. In C major pitch class 1
    // lies below D, and one letter back gives C, hence C♯.
    const int letter = (tonic->letterIndex + degreeSteps[interval + 1] + 6) % 7;
    if (const auto name = spelledNote(p, letter)) return RootName{*name, letter, false};
    return RootName{noteNameInKey(p, key), 0, true};
}

QString chordName(int root, QStringView quality, std::optional<int> bass, const std::optional<QString>& key) {
    const int r = pitchClassOf(root);
    const bool diminished = isDiminishedQuality(quality);
    std::optional<RootName> rootName = diminished ? diminishedRootName(r, key) : std::nullopt;
    if (!rootName) rootName = chordRootName(r, key);
    QString name = rootName->name + quality.toString();
    if (!bass) return name;
    const int b = pitchClassOf(*bass);
    const std::optional<int> steps = rootName->fallback ? std::nullopt : bassLetterSteps(pitchClassOf(b - r), diminished);
    // Counting from the root keeps thirds as thirds: F♯ with pitch class 10 in the bass goes two
    // letters up to A and becomes F♯/A♯, whatever the key calls that note.
    std::optional<QString> bassName = steps ? spelledNote(b, (rootName->letterIndex + *steps) % 7) : std::nullopt;
    if (!bassName) bassName = chordRootName(b, key).name;
    return name + u'/' + *bassName;
}

ChordNameParts chordNameParts(const QString& name) {
    ChordNameParts parts;
    const qsizetype slash = name.indexOf(u'/');
    const QString main = slash < 0 ? name : name.left(slash);
    if (slash >= 0) parts.bass = name.mid(slash + 1);
    if (main.isEmpty()) return parts;
    // Only signs directly after the first character belong to the root, so the ♭ of "Bm7♭5" stays
    // in the quality.
    qsizetype rootLength = 1;
    while (rootLength < main.size() && (main[rootLength] == flatSign || main[rootLength] == sharpSign)) ++rootLength;
    parts.root = main.left(rootLength);
    parts.quality = main.mid(rootLength);
    return parts;
}

QString triadName(const QString& name) {
    const ChordNameParts parts = chordNameParts(name);
    const QString root = sharpSpelling(parts.root);
    // Must come before the minor test, which "m7♭5" would also pass, giving Bm instead of B°.
    if (isDiminishedQuality(parts.quality)) return root + diminishedSign;
    if (isMinorQuality(parts.quality)) return root + u'm';
    return root;
}

std::optional<QString> romanNumeral(const QString& name, const std::optional<QString>& key) {
    if (!key || !key->contains(u' ')) return std::nullopt;
    const std::optional<int> tonic = pitchClass(keyTonic(*key));
    const ChordNameParts parts = chordNameParts(name);
    const std::optional<int> root = pitchClass(parts.root);
    if (!tonic || !root) return std::nullopt;
    // The difference may be negative: G in A minor is 7 - 9 = -2, which wraps to 10, ♭VII.
    const QString& numeral = romanNumerals()[pitchClassOf(*root - *tonic)];
    if (isDiminishedQuality(parts.quality)) return lowerCasedNumeral(numeral) + diminishedSign;
    if (isMinorQuality(parts.quality)) return lowerCasedNumeral(numeral);
    return numeral;
}

QString spokenDegree(const QString& numeral) {
    if (numeral.isEmpty()) return {};
    QString rest = numeral;
    QString accidental;
    if (rest.startsWith(flatSign)) {
        rest.remove(0, 1);
        accidental = QStringLiteral("flat ");
    }
    if (rest.startsWith(sharpSign)) {
        rest.remove(0, 1);
        accidental = QStringLiteral("sharp ");
    }
    const bool diminished = rest.endsWith(diminishedSign);
    if (diminished) rest.chop(1);
    // The case can be read only now that a leading sign is gone, as the signs are not letters.
    const bool minor = !rest.isEmpty() && rest.front().isLower();
    // Diminished numerals are lower case too, so that test takes precedence over minor.
    const QString quality = diminished ? QStringLiteral("diminished ") : minor ? QStringLiteral("minor ") : QString();
    return quality + accidental + numberWord(rest.toUpper());
}

}  // namespace kiv
