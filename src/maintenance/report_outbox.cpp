#include "maintenance/report_outbox.h"

#include "diagnostics/diagnostics_timestamp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace kiv::ReportOutbox {

namespace {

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
    QSaveFile file(path);
    const QByteArray bytes = text.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return {{}, file.errorString()};
    return {path, {}};
}

QString copy(const QString& report, const QString& target) {
    QFile existing(target);
    if (existing.exists() && !existing.remove()) return existing.errorString();
    QFile source(report);
    if (!source.copy(target)) return source.errorString();
    return {};
}

}  // namespace kiv::ReportOutbox
