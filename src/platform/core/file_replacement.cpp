#include "platform/core/file_replacement.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv {
namespace {

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// 0 when the folder was synced, else the error number.
int syncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int code = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return code;
}

}  // namespace

FileReplacementError::FileReplacementError(int code, const QString& step, const QString& path)
    : std::runtime_error(QStringLiteral("couldn't %1 %2: %3")
                             .arg(step, path, QString::fromLocal8Bit(std::strerror(code)))
                             .toStdString()),
      code_(code),
      path_(path),
      reason_(QString::fromLocal8Bit(std::strerror(code))),
      message_(QString::fromStdString(what())) {}

QString FileReplacement::sparePath(const QString& path) {
    const QFileInfo info(path);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".spare");
}

FileReplacement::FileReplacement(QString path, Spare spare)
    : path_(std::move(path)), target_(QFile::encodeName(path_)), spare_(QFile::encodeName(sparePath(path_))) {
    if (spare == Spare::keep) openSpare();
    if (fd_ < 0) openTemporary();
}

FileReplacement::~FileReplacement() {
    if (fd_ < 0) return;
    ::close(fd_);
    // What was written is no one's file: a half-written spare is no use to the next replacement either.
    if (!committed_) ::unlink(spare_.constData());
}

void FileReplacement::fail(const QString& step) { throw FileReplacementError(errno, step, path_); }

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
    // A hidden name of our own, made with the usual mode (the umask applies), so a new file reads as
    // one the user made; a replaced file keeps its own mode below.
    const QFileInfo info(path_);
    const QByteArray stem = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName());
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        QByteArray name = stem + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) fail(QStringLiteral("create a file beside"));
        fd_ = fd;
        spare_ = std::move(name);
    }
    if (fd_ < 0) fail(QStringLiteral("create a file beside"));
    temporary_ = true;
    struct stat existing {};
    if (::stat(target_.constData(), &existing) == 0 && S_ISREG(existing.st_mode))
        ::fchmod(fd_, existing.st_mode & 07777);
}

void FileReplacement::write(QByteArrayView bytes) {
    const char* at = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::pwrite(fd_, at, static_cast<std::size_t>(left), size_);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            if (written == 0) errno = ENOSPC;
            fail(QStringLiteral("write"));
        }
        at += written;
        left -= written;
        size_ += written;
    }
}

void FileReplacement::commit() {
    // The spare may hold a longer old text.
    if (!temporary_ && ::ftruncate(fd_, size_) != 0) fail(QStringLiteral("write"));
    if (::fsync(fd_) != 0) fail(QStringLiteral("sync"));
    // The file must hold every byte given, whatever the calls above said.
    struct stat written {};
    if (::fstat(fd_, &written) != 0) fail(QStringLiteral("check"));
    if (written.st_size != size_) {
        errno = EIO;
        fail(QStringLiteral("write all of"));
    }
    // Swapping keeps the old file as the next spare; a target that is missing, or a file system
    // that cannot swap, takes a plain rename.
    const bool swapped = !temporary_ &&
                   ::renameat2(AT_FDCWD, spare_.constData(), AT_FDCWD, target_.constData(), RENAME_EXCHANGE) == 0;
    if (!swapped && ::rename(spare_.constData(), target_.constData()) != 0) fail(QStringLiteral("put in place"));
    committed_ = true;
    if (const int code = syncFolder(QFileInfo(path_).absolutePath()); code != 0) {
        errno = code;
        fail(QStringLiteral("sync the folder of"));
    }
}

void replaceFile(const QString& path, QByteArrayView bytes) {
    FileReplacement file(path);
    file.write(bytes);
    file.commit();
}

}  // namespace kiv
