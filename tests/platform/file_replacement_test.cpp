#include "platform/core/file_replacement.h"

#include "support/temp_home.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace kiv {
namespace {

QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

mode_t modeOf(const QString& path) {
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// A replaced file keeps its mode; a new one gets the usual mode, not a temporary file's 0600.
TEST(FileReplacement, AReplacedFileKeepsItsModeAndANewOneIsReadableByOthers) {
    const test::ScratchDir dir;
    const QString path = dir.file("song.mid");
    replaceFile(path, "first");
    EXPECT_EQ(modeOf(path) & 0004, 0004u);
    ::chmod(QFile::encodeName(path).constData(), 0640);
    replaceFile(path, "second");
    EXPECT_EQ(bytesOf(path), "second");
    EXPECT_EQ(modeOf(path), 0640u);
    EXPECT_EQ(entries(dir.path()), QStringList{"song.mid"});
}

// A write cut short (here by a file size limit, as a full disk cuts it) throws, keeps the old file and
// removes what was written beside it, with and without a spare.
TEST(FileReplacement, AShortWriteKeepsTheOldFileAndRemovesTheNewOne) {
    for (const auto spare : {FileReplacement::Spare::none, FileReplacement::Spare::keep}) {
        SCOPED_TRACE(spare == FileReplacement::Spare::keep ? "spare" : "fresh file");
        const test::ScratchDir dir;
        const QString path = dir.file("library.json");
        replaceFile(path, "old");
        rlimit saved{};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit small{1000, saved.rlim_max};
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        std::optional<FileReplacementError> failure;
        try {
            FileReplacement file(path, spare);
            file.write(QByteArray(600, 'a'));
            file.write(QByteArray(600, 'b'));  // straddles the limit: a short write, then the error
            file.commit();
        } catch (const FileReplacementError& error) {
            failure = error;
        }
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->code(), EFBIG);
        EXPECT_EQ(failure->path(), path);
        EXPECT_TRUE(failure->message().startsWith("couldn't write " + path + ": ")) << failure->message().toStdString();
        EXPECT_EQ(bytesOf(path), "old");
        EXPECT_EQ(entries(dir.path()), QStringList{"library.json"});
    }
}

}  // namespace
}  // namespace kiv
