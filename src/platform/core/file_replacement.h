#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <stdexcept>

namespace kiv {

// A replacement that did not happen: the system's error number and what was being done.
class FileReplacementError final : public std::runtime_error {
public:
    FileReplacementError(int code, const QString& step, const QString& path);

    int code() const { return code_; }
    // The file that was to be replaced.
    const QString& path() const { return path_; }
    // The system's words for the error: "No space left on device".
    const QString& reason() const { return reason_; }
    // "couldn't write /a/b.json: No space left on device"
    const QString& message() const { return message_; }

private:
    int code_;
    QString path_;
    QString reason_;
    QString message_;
};

// The one way the program replaces a file whole. The new text goes to a hidden file beside the target,
// is written with every step checked (a short write, a full disk, a file size limit), synced to disk,
// measured against the bytes given, and only then renamed over the target, after which the folder is
// synced too. A crash at any instant leaves the old or the new file, each whole. Any failure throws
// FileReplacementError, leaves the target as it was and removes the file written beside it.
//
// With Spare::keep (large files replaced often, the library) the old file becomes the spare of the
// next replacement, which overwrites it in place: that spares the kernel freeing and allocating the
// whole file each time. The spare is only reused while it has no other name and no other writer holds
// it; otherwise a fresh file is made. A failed replacement removes the spare.
class FileReplacement final {
public:
    enum class Spare { none, keep };

    explicit FileReplacement(QString path, Spare spare = Spare::none);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    void write(QByteArrayView bytes);
    // Ends the text, syncs it and puts it in place of the target.
    void commit();

    // The spare file of `path`.
    static QString sparePath(const QString& path);

private:
    void openSpare();
    void openTemporary();
    [[noreturn]] void fail(const QString& step);

    QString path_;
    QByteArray target_;  // path_ and the file to write, encoded for the system calls
    QByteArray spare_;
    int fd_ = -1;
    bool temporary_ = false;  // a one-off file instead of the spare
    bool committed_ = false;
    qint64 size_ = 0;
};

// Replaces `path` with `bytes` as above; throws FileReplacementError.
void replaceFile(const QString& path, QByteArrayView bytes);

}  // namespace kiv
