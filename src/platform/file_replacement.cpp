#include "platform/file_replacement.h"

#include "diagnostics/platform_error.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv {
namespace {

[[noreturn]] void throwErrno(const QString& what) {
    const int code = errno;
    throw PlatformError(PlatformError::errnoDomain, code,
                        what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(code)));
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

void syncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throwErrno(QStringLiteral("couldn't open the folder to sync it"));
    const int result = ::fsync(fd);
    const int code = errno;
    ::close(fd);
    errno = code;
    if (result != 0) throwErrno(QStringLiteral("couldn't sync the folder"));
}

}  // namespace

QString FileReplacement::sparePath(const QString& path) {
    const QFileInfo info(path);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".spare");
}

FileReplacement::FileReplacement(QString path)
    : path_(std::move(path)), target_(QFile::encodeName(path_)), spare_(QFile::encodeName(sparePath(path_))) {
    openSpare();
    if (fd_ < 0) openTemporary();
}

FileReplacement::~FileReplacement() {
    if (fd_ >= 0) ::close(fd_);
    if (temporary_ && !committed_) ::unlink(spare_.constData());
}

void FileReplacement::openSpare() {
    // Two tries: a spare found unfit is removed and made afresh once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::open(spare_.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) return;
        // The lock keeps a second writer off the spare; the checks make sure the spare is no other
        // name of the target (a spare with two names is never written in place) and still the file
        // the name points at now that the lock is held.
        struct stat opened {};
        struct stat named {};
        const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        const bool fit = locked && ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_nlink == 1 &&
                         ::lstat(spare_.constData(), &named) == 0 && sameFile(opened, named);
        if (fit) {
            fd_ = fd;
            return;
        }
        ::close(fd);
        if (!locked) return;
        ::unlink(spare_.constData());
    }
}

void FileReplacement::openTemporary() {
    QByteArray pattern = target_ + QByteArrayLiteral(".XXXXXX");
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) throwErrno(QStringLiteral("couldn't create a file beside ") + path_);
    spare_ = pattern;
    fd_ = fd;
    temporary_ = true;
}

void FileReplacement::write(QByteArrayView bytes) {
    const char* at = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::pwrite(fd_, at, static_cast<std::size_t>(left), size_);
        if (written < 0) {
            if (errno == EINTR) continue;
            throwErrno(QStringLiteral("couldn't write ") + path_);
        }
        at += written;
        left -= written;
        size_ += written;
    }
}

void FileReplacement::commit() {
    // The spare may hold a longer old text.
    if (::ftruncate(fd_, size_) != 0) throwErrno(QStringLiteral("couldn't write ") + path_);
    if (::fdatasync(fd_) != 0) throwErrno(QStringLiteral("couldn't sync ") + path_);
    // Swapping keeps the old file as the next spare; a target that is missing, or a file system
    // that cannot swap, takes a plain rename.
    const bool swapped = !temporary_ &&
                   ::renameat2(AT_FDCWD, spare_.constData(), AT_FDCWD, target_.constData(), RENAME_EXCHANGE) == 0;
    if (!swapped && ::rename(spare_.constData(), target_.constData()) != 0)
        throwErrno(QStringLiteral("couldn't put ") + path_ + QStringLiteral(" in place"));
    committed_ = true;
    syncFolder(QFileInfo(path_).absolutePath());
}

}  // namespace kiv
