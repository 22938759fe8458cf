/*
 * Appends redacted lines to a file through a raw descriptor and counts the bytes itself, so that
 * deciding on a rotation needs no file-system call. log() builds its line before it takes the
 * mutex; the methods ending in Locked expect the caller to hold it. The reading methods take the
 * same mutex but open the files by path, so they work even before a first write has opened the
 * log.
 */
#include "diagnostics/diagnostics_log.h"

#include "diagnostics/diagnostics_timestamp.h"
#include "platform/core/app_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kiv {
namespace {

QByteArray readWhole(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

bool writeAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // A write may take fewer bytes than asked, so the loop goes on from where the last one
        // ended.
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

}  // namespace

DiagnosticsLog::DiagnosticsLog(QString folder, std::int64_t limit, Redaction redaction)
    : folder_(std::move(folder)),
      url_(folder_ + "/kiv.log"),
      previousURL_(folder_ + "/kiv.1.log"),
      limit_(limit),
      redaction_(std::move(redaction)) {}

DiagnosticsLog::~DiagnosticsLog() {
    std::lock_guard lock(queue_);
    closeLocked();
}

DiagnosticsLog& DiagnosticsLog::shared() {
    static DiagnosticsLog log(AppPaths::diagnosticsFolder(), 262144, Redaction::shared());
    return log;
}

QByteArray DiagnosticsLog::line(const QString& message, const QDateTime& date, const Redaction& redaction) {
    return (diagnosticsTimestampFormatter(date, "yyyy-MM-dd HH:mm:ss.SSS") + " " + redaction.apply(message) + "\n")
        .toUtf8();
}

void DiagnosticsLog::log(const QString& message, const QDateTime& date) {
    const QByteArray bytes = line(message, date, redaction_);
    std::lock_guard lock(queue_);
    writeLocked(bytes);
}

void DiagnosticsLog::writeLocked(const QByteArray& bytes) {
    const auto n = static_cast<std::int64_t>(bytes.size());
    if (handle_ < 0) openLocked();
    // With a limit of 100 and 90 bytes in the file, a line of 10 still fits and one of 11 rotates.
    // An empty file takes even a line longer than the limit, as rotating would gain no room.
    if (size_ > 0 && size_ + n > limit_) rotateLocked();
    if (handle_ < 0) return;
    if (writeAll(handle_, bytes)) {
        size_ += n;
    } else {
        // The next line then opens the file anew, and openLocked() measures its real size,
        // including any part of this line that got written.
        closeLocked();
    }
}

void DiagnosticsLog::openLocked() {
    QDir().mkpath(folder_);
    const QByteArray path = QFile::encodeName(url_);
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    handle_ = fd;
    const off_t end = ::lseek(fd, 0, SEEK_END);
    size_ = end < 0 ? 0 : static_cast<std::int64_t>(end);
}

void DiagnosticsLog::rotateLocked() {
    // Closed first, because an open descriptor would follow the file to its new name. The old
    // kiv.1.log goes next, since QFile::rename does not overwrite.
    closeLocked();
    QFile::remove(previousURL_);
    QFile::rename(url_, previousURL_);
    size_ = 0;
    openLocked();
}

void DiagnosticsLog::closeLocked() {
    if (handle_ >= 0) ::close(handle_);
    handle_ = -1;
}

QString DiagnosticsLog::tail(std::int64_t maxBytes) const {
    std::lock_guard lock(queue_);
    maxBytes = std::max<std::int64_t>(1, maxBytes);
    const QByteArray current = readWhole(url_);
    QByteArray joined = current.size() < maxBytes ? readWhole(previousURL_) + current : current;
    if (joined.size() >= maxBytes) {
        // The cut can fall inside a line or a UTF-8 character, so all up to the first line feed
        // goes too: for 8 bytes of "aaaa\nbbbb\n", only "bbbb\n" is left.
        joined = joined.right(maxBytes);
        if (const qsizetype feed = joined.indexOf('\n'); feed >= 0) joined.remove(0, feed + 1);
    }
    return QString::fromUtf8(joined);
}

std::optional<QDateTime> DiagnosticsLog::lastWriteDate() const {
    std::lock_guard lock(queue_);
    const QFileInfo info(url_);
    if (!info.exists()) return std::nullopt;
    const QDateTime modified = info.lastModified();
    if (!modified.isValid()) return std::nullopt;
    return modified.toUTC();
}

}  // namespace kiv
