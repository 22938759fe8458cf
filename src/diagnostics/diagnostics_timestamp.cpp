#include "diagnostics/diagnostics_timestamp.h"

#include <QLocale>
#include <QTimeZone>

namespace kiv {

QString diagnosticsTimestampFormatter(const QDateTime& date, const QString& pattern) {
    // Qt spells fractional seconds "zzz" where the pattern language of the files says "SSS".
    QString qtPattern = pattern;
    qtPattern.replace("SSS", "zzz");
    return QLocale::c().toString(date.toUTC(), qtPattern);
}

}  // namespace kiv
