/*
 * Recognises automatically given clip titles by matching the whole title against fixed patterns,
 * each compiled once on first use.
 */
#include "library/default_titles.h"

#include <QRegularExpression>

namespace kiv {

std::optional<std::int64_t> defaultTitleNumber(const QString& title) {
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("Clip ([0-9]+)")));
    const QRegularExpressionMatch match = pattern.match(title);
    if (!match.hasMatch()) return std::nullopt;
    bool ok = false;
    const qlonglong number = match.capturedView(1).toLongLong(&ok);
    // The digits can exceed 64 bits: "Clip 9223372036854775808" gives none, while "Clip 007" gives
    // 7.
    if (!ok) return std::nullopt;
    return number;
}

bool isOldDefaultTitle(const QString& title) {
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("(Recording [0-9]{1,2}:[0-9]{2}[ \\x{202F}](AM|PM))|(Clip [0-9]{1,2}:[0-9]{2}(am|pm))")));
    return pattern.match(title).hasMatch();
}

}  // namespace kiv
