#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <utility>

namespace kiv::test {

// A folder on a file system that the test fills up: a small tmpfs of its own where the test may mount
// one, else a file size limit of 0 bytes for the process with SIGXFSZ ignored, which fails writes the
// same way (a short write, then an error) on whatever disk the folder is.
class FullDisk final {
public:
    explicit FullDisk(QString folder, const char* size = "512k") : folder_(std::move(folder)) {
        QDir().mkpath(folder_);
        const QByteArray options = QByteArray("size=") + size + ",mode=0755";
        mounted_ = ::mount("tmpfs", QFile::encodeName(folder_).constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~FullDisk() {
        empty();
        if (mounted_) ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    bool mounted() const { return mounted_; }
    const QString& folder() const { return folder_; }

    void fill() {
        if (!mounted_) {
            ::getrlimit(RLIMIT_FSIZE, &saved_);
            previous_ = std::signal(SIGXFSZ, SIG_IGN);
            const rlimit none{0, saved_.rlim_max};
            limited_ = ::setrlimit(RLIMIT_FSIZE, &none) == 0;
            return;
        }
        const QByteArray path = QFile::encodeName(filler());
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const QByteArray block(4096, 'f');
        while (::write(fd, block.constData(), static_cast<std::size_t>(block.size())) > 0) {
        }
        // The last pages go to whatever is smaller than a block.
        while (::write(fd, "f", 1) > 0) {
        }
        ::close(fd);
    }

    void empty() {
        if (limited_) {
            ::setrlimit(RLIMIT_FSIZE, &saved_);
            std::signal(SIGXFSZ, previous_);
            limited_ = false;
        }
        if (mounted_) QFile::remove(filler());
    }

    // The folder's entries other than the filler, hidden ones included.
    QStringList entries() const {
        QStringList names = QDir(folder_).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
        names.removeAll(QStringLiteral(".filler"));
        return names;
    }

private:
    QString filler() const { return folder_ + QStringLiteral("/.filler"); }

    QString folder_;
    bool mounted_ = false;
    bool limited_ = false;
    rlimit saved_{};
    void (*previous_)(int) = SIG_DFL;
};

}  // namespace kiv::test
