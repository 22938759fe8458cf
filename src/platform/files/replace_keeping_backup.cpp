/*
 * Swaps a new file into place while the old one lives on under the backup name. The order matters:
 * the backup must exist before the rename, which drops the old directory entry.
 */
#include "platform/files/replace_keeping_backup.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace kiv {

std::optional<QString> replaceKeepingBackup(const QString& file, const QString& replacement, const QString& backup) {
    const QByteArray fileName = QFile::encodeName(file);
    const QByteArray backupName = QFile::encodeName(backup);
    ::unlink(backupName.constData());
    if (::link(fileName.constData(), backupName.constData()) != 0 && !QFile::copy(file, backup))
        return QString("couldn't keep the full take: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    // rename() works only within one filesystem; on failure the original stays in place, beside
    // its backup.
    if (::rename(QFile::encodeName(replacement).constData(), fileName.constData()) != 0)
        return QString("couldn't replace the master: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    return std::nullopt;
}

}  // namespace kiv
