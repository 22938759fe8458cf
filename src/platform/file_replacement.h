#pragma once

#include <QByteArrayView>
#include <QString>

namespace kiv {

// Replaces a file whole: the new text is written to a spare file beside it, synced to disk, and swapped
// in by one rename, after which the folder is synced too. A crash at any instant leaves the old or the
// new file, each whole. The old file becomes the spare of the next replacement, which overwrites it in
// place: that spares the kernel freeing and allocating the whole file each time. The spare is only
// reused while it has no other name and no other writer holds it; otherwise a fresh one is made.
// Every failure throws PlatformError and leaves the target as it was.
class FileReplacement final {
public:
    explicit FileReplacement(QString path);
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

    QString path_;
    QByteArray target_;  // path_ and the file to write, encoded for the system calls
    QByteArray spare_;
    int fd_ = -1;
    bool temporary_ = false;  // a one-off file instead of the spare, removed when not committed
    bool committed_ = false;
    qint64 size_ = 0;
};

}  // namespace kiv
