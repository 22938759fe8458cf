#pragma once

#include <QDateTime>
#include <QString>

namespace kiv {

// The one date formatting of diagnostics file names, log lines and report times: en_US_POSIX, UTC.
// Patterns in use: "yyyy-MM-dd HHmm", "yyyy-MM-dd HH:mm", "yyyy-MM-dd HH:mm:ss.SSS".
QString diagnosticsTimestampFormatter(const QDateTime& date, const QString& pattern);

}  // namespace kiv
