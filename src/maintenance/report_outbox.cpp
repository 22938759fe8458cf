/*
 * Stores report texts under free names and copies them elsewhere, both through replaceFile(),
 * whose exception is turned into returned error text.
 */
#include "maintenance/report_outbox.h"

#include "diagnostics/diagnostics_timestamp.h"
#include "platform/core/file_replacement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kiv::ReportOutbox {

namespace {

// With "R.txt" and "R 2.txt" present the loop steps past both and ends with "R 3.txt"; the first
// report bears no number.
QString freeName(const QDir& folder, const QString& base) {
    QString name = base + ".txt";
    for (int number = 2; QFileInfo::exists(folder.filePath(name)); ++number)
        name = base + " " + QString::number(number) + ".txt";
    return folder.filePath(name);
}

}  // namespace

Written write(const QString& folder, const QDateTime& now, const QString& text) {
    if (!QDir().mkpath(folder)) return {{}, "The folder \u201C" + folder + "\u201D couldn\u2019t be created."};
    const QString path = freeName(QDir(folder), "KIV report " + diagnosticsTimestampFormatter(now, "yyyy-MM-dd HHmm"));
    try {
        replaceFile(path, text.toUtf8());
    } catch (const FileReplacementError& error) {
        return {{}, error.reason()};
    }
    return {path, {}};
}

QString copy(const QString& report, const QString& target) {
    QFile source(report);
    if (!source.open(QIODevice::ReadOnly)) return source.errorString();
    const QByteArray bytes = source.readAll();
    // readAll() gives back what it got even when reading breaks off, so the error is checked
    // before a short copy could replace the target.
    if (source.error() != QFileDevice::NoError) return source.errorString();
    try {
        replaceFile(target, bytes);
    } catch (const FileReplacementError& error) {
        return error.reason();
    }
    return {};
}

}  // namespace kiv::ReportOutbox
