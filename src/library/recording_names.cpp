#include "library/clip_names.h"
#include "library/default_titles.h"
#include "library/recording.h"

#include "analysis/key_names.h"
#include "analysis/note_names.h"

#include <QTextBoundaryFinder>

namespace kiv {
namespace {

constexpr qsizetype maximumNameBytes = 200;

// The name shortened by whole user-perceived characters until name and suffix fit the byte limit,
// never below one character.
QString fittedName(const QString& name, const QString& suffix) {
    const qsizetype suffixBytes = suffix.toUtf8().size();
    if (name.toUtf8().size() + suffixBytes <= maximumNameBytes) return name;
    QList<qsizetype> ends;  // end offsets of each character
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) ends << at;
    qsizetype count = ends.size();
    while (count >= 2 && QStringView(name).left(ends[count - 1]).toUtf8().size() + suffixBytes > maximumNameBytes)
        --count;
    return name.left(count > 0 ? ends[count - 1] : name.size());
}

// Characters a file name here must not hold: the folder separator, the colon the Finder shows as
// a slash, control characters (NUL included) and format characters, whose bidirectional overrides,
// isolates and zero-width marks make a name read otherwise than it is ("A\u202Etxt.exe" shows as
// "Aexe.txt"). Each becomes a hyphen, so what was there stays visible.
QString withSafeCharacters(const QString& name) {
    QString safe;
    safe.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        char32_t c = name[i].unicode();
        const bool pair = QChar::isHighSurrogate(c) && i + 1 < name.size() && name[i + 1].isLowSurrogate();
        if (pair) c = QChar::surrogateToUcs4(name[i], name[i + 1]);
        const QChar::Category category = QChar::category(c);
        if (c == u'/' || c == u':' || category == QChar::Other_Control || category == QChar::Other_Format) {
            safe += u'-';
        } else {
            safe += name[i];
            if (pair) safe += name[i + 1];
        }
        if (pair) ++i;
    }
    return safe;
}

}  // namespace

QString Recording::nextDefaultTitle(const std::vector<Recording>& clips) {
    std::optional<std::int64_t> largest;
    for (const Recording& clip : clips)
        if (const auto number = defaultTitleNumber(clip.title); number && (!largest || *number > *largest))
            largest = number;
    return QStringLiteral("Clip ") + QString::number(largest ? nextAfter(*largest) : 1);
}

QString Recording::bpmLabel() const {
    if (!analyzed) return {};
    if (!bpm) return QStringLiteral("—");
    return QString::number(*bpm) + QStringLiteral(" BPM");
}

std::optional<QString> Recording::exportKeyLabel() const {
    if (!key || !key->contains(u' ')) return std::nullopt;
    QString tonic = sharpSpelling(keyTonic(*key));
    tonic.replace(flatSign, u'b').replace(sharpSign, u'#').replace(diminishedSign, QStringLiteral("dim"));
    return tonic + (isMinorKey(*key) ? QStringLiteral("min") : QStringLiteral("maj"));
}

QString Recording::exportBaseName() const {
    const QString lower = title.toLower();
    const QStringList words = titleWords(lower);
    QStringList parts;
    if (const auto label = exportKeyLabel(); label && !titleNamesKey(lower, words, *key)) parts << *label;
    if (bpm && !lower.contains(QLatin1String("bpm"))) parts << QString::number(*bpm) + QStringLiteral(" bpm");
    const QString suffix = parts.isEmpty() ? QString() : QStringLiteral(" - ") + parts.join(u' ');
    QString name = trimmedTitle(title);
    while (name.startsWith(u'.')) name = trimmedTitle(name.mid(1));
    if (name.isEmpty()) name = QStringLiteral("Clip");
    return withSafeCharacters(trimmedTitle(fittedName(name, suffix)) + suffix);
}

}  // namespace kiv
