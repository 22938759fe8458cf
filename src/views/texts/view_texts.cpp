/*
 * Makes the main window's short messages from loosely typed model values. Notes arrive as maps
 * whose "kind" selects the wording, and noteTitle and noteDetail must branch on it alike so that
 * the two lines of one note agree. Missing entries read as zero or an empty list, and the texts
 * fall back to simpler wording.
 */
#include "views/texts/view_texts.h"

#include <QVariantMap>

namespace kiv {
namespace {

const QChar noBreak(0x00A0);
// Shared by the note and the drop overlay, so both quote the same number.
constexpr int dropLimit = 50;

QString trimmedOfBlanks(const QString& text) {
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    qsizetype start = 0, end = text.size();
    while (start < end && blank(text[start])) ++start;
    while (end > start && blank(text[end - 1])) --end;
    // In a text of blanks alone the first loop runs start up to end, and the result is empty.
    return text.mid(start, end - start);
}

}  // namespace

QString ViewTexts::noteTitle(const QVariant& note) {
    const QVariantMap map = note.toMap();
    if (map.value("kind").toString() == QLatin1String("firstFifty"))
        return QStringLiteral("Added %1 of %2").arg(dropLimit).arg(map.value("of").toInt()) + noBreak +
               QStringLiteral("files");
    const QStringList names = map.value("names").toStringList();
    // No names at all also gives the singular title, while noteDetail then stays empty.
    if (names.size() < 2) return QStringLiteral("Couldn’t read this file");
    return QStringLiteral("Couldn’t read %1").arg(names.size()) + noBreak + QStringLiteral("files");
}

QString ViewTexts::noteDetail(const QVariant& note) {
    const QVariantMap map = note.toMap();
    if (map.value("kind").toString() == QLatin1String("firstFifty"))
        return QStringLiteral("You can drop %1 at a").arg(dropLimit) + noBreak + QStringLiteral("time");
    const QStringList names = map.value("names").toStringList();
    if (names.isEmpty()) return {};
    if (names.size() == 1) return names.first();
    // The first name isn't counted again: three names give the first "and 2 more".
    return names.first() + QStringLiteral(" and %1").arg(names.size() - 1) + noBreak + QStringLiteral("more");
}

QString ViewTexts::dropHoldText(const QVariant& count) {
    const QString bare = QStringLiteral("Drop to") + noBreak + QStringLiteral("analyze");
    // One file, zero, or a value that doesn't convert to a number gets the line without a count.
    if (!count.isValid() || count.isNull() || count.toInt() < 2) return bare;
    const int n = count.toInt();
    // 50 reads "50 files", 51 reads "50 of 51 files".
    if (n <= dropLimit) return bare + QStringLiteral(" %1").arg(n) + noBreak + QStringLiteral("files");
    return bare + QStringLiteral(" %1 of %2").arg(dropLimit).arg(n) + noBreak + QStringLiteral("files");
}

QString ViewTexts::noMatchText(const QString& query) {
    return QStringLiteral("Nothing matches “") + trimmedOfBlanks(query) + QStringLiteral("”.");
}

// Padding never cuts: 7 becomes "07" and 123 stays "123".
QString ViewTexts::rowNumber(int number) { return QString::number(number).rightJustified(2, u'0'); }

}  // namespace kiv
