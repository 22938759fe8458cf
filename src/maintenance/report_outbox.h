#pragma once

#include <QDateTime>
#include <QString>

namespace kiv::ReportOutbox {

struct Written {
    QString path;   // empty when the report couldn't be written
    QString error;  // why, when it couldn't
};

// Writes the report text as UTF-8, atomically, into `folder` (made when missing) as
// "KIV report yyyy-MM-dd HHmm.txt" (UTC). A report of the same minute already there is kept: the new
// one takes the first free name of "... HHmm 2.txt", "... HHmm 3.txt" and so on.
Written write(const QString& folder, const QDateTime& now, const QString& text);

// Copies the report to `target`, replacing a file there; returns why it failed, or empty.
QString copy(const QString& report, const QString& target);

}  // namespace kiv::ReportOutbox
