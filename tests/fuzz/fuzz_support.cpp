/*
 * Cuts a fuzz input into texts and writes input bytes to disk, aborting when the scratch file
 * can't be made or filled.
 */
#include "fuzz_support.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

namespace kiv::fuzz {

QList<QByteArray> parts(const QByteArray& input) { return input.split('\0'); }

QString scratchFile(const QString& name, const QByteArray& bytes) {
    static const QTemporaryDir folder;
    if (!folder.isValid()) std::abort();
    const QString path = folder.filePath(name);
    QFile file(path);
    // Truncating matters because names are reused: a shorter input must not keep the tail of a
    // longer one before it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) std::abort();
    return path;
}

}  // namespace kiv::fuzz
