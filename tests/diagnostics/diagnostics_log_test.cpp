/*
 * A DiagnosticsLog is driven against real files in a scratch folder, and the tests then read the
 * bytes or sizes it left. They cover the whole path of a message: redaction, time stamp, append,
 * rotation of kiv.log into kiv.1.log, and reading the tail back across both. Every message is
 * logged with one fixed time, so line lengths are exact and the size limits can be tested to the
 * byte.
 */
#include "diagnostics/diagnostics_log.h"

#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>
#include <vector>

namespace kiv {
namespace {

const QDateTime when = QDateTime::fromString("2026-03-14T09:05:12.345Z", Qt::ISODateWithMs);

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file closes when this returns, so the bytes are on disk before a log looks at its size. A
// failed ASSERT leaves only this helper; the calling test runs on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The log's line for a message is 24 bytes of time stamp, the message and a line feed.
QString messageOfLineLength(qsizetype bytes) { return QString(bytes - 25, 'x'); }

TEST(DiagnosticsLog, LineFormat) {
    EXPECT_EQ(DiagnosticsLog::line("[kiv] quit", when, Redaction()), "2026-03-14 09:05:12.345 [kiv] quit\n");
    EXPECT_EQ(DiagnosticsLog::line("a\nb", when, Redaction()), "2026-03-14 09:05:12.345 a\nb\n");
}

TEST(DiagnosticsLog, CreatesFolderAndAppends) {
    test::ScratchDir dir;
    const QString folder = dir.path() + "/deep/Diagnostics";
    {
        // The inner block ends the first log before the second one opens the same file, which
        // shows that a new log appends instead of truncating. Neither level of the folder exists
        // beforehand.
        DiagnosticsLog log(folder, 262144, Redaction({}, {}, "/home/anna"));
        log.log("[tap] /home/anna/x", when);
    }
    DiagnosticsLog again(folder, 262144, Redaction());
    again.log("second", when);
    EXPECT_EQ(readAll(folder + "/kiv.log"), "2026-03-14 09:05:12.345 [tap] ~/x\n2026-03-14 09:05:12.345 second\n");
    EXPECT_EQ(QFileInfo(folder + "/kiv.log").permissions() & QFile::WriteOther, 0);
}

TEST(DiagnosticsLog, RotatesOnlyWhenPastTheLimit) {
    const std::int64_t limit = 262144;
    struct Case {
        qsizetype lineBytes;
        bool rotates;
    };
    // The file starts 44 bytes short of the limit. A 44-byte line fills it to exactly 262144 and
    // stays; a 45-byte line would pass it by one, so the old content moves to kiv.1.log, replacing
    // the 6 bytes there.
    for (const Case c : {Case{44, false}, Case{45, true}}) {
        SCOPED_TRACE(c.lineBytes);
        test::ScratchDir dir;
        writeFile(dir.file("kiv.log"), QByteArray(limit - 44, 'a'));
        writeFile(dir.file("kiv.1.log"), "older\n");
        DiagnosticsLog log(dir.path(), limit, Redaction());
        log.log(messageOfLineLength(c.lineBytes), when);
        EXPECT_EQ(QFileInfo(dir.file("kiv.log")).size(), c.rotates ? c.lineBytes : limit);
        EXPECT_EQ(QFileInfo(dir.file("kiv.1.log")).size(), c.rotates ? limit - 44 : 6);
    }
}

TEST(DiagnosticsLog, OverlongLineGoesWholeIntoAnEmptyFile) {
    test::ScratchDir dir;
    DiagnosticsLog log(dir.path(), 100, Redaction());
    // Rotating an empty file would gain nothing, so a line of 500 bytes goes in whole despite the
    // limit of 100. The next line then finds the file past its limit and rotates it.
    log.log(messageOfLineLength(500), when);
    EXPECT_EQ(QFileInfo(dir.file("kiv.log")).size(), 500);
    log.log("next", when);
    EXPECT_EQ(QFileInfo(dir.file("kiv.1.log")).size(), 500);
    EXPECT_EQ(readAll(dir.file("kiv.log")), "2026-03-14 09:05:12.345 next\n");
}

TEST(DiagnosticsLog, FailedRotationKeepsWritingTheCurrentFile) {
    test::ScratchDir dir;
    DiagnosticsLog log(dir.path(), 100, Redaction());
    log.log(messageOfLineLength(90), when);
    ASSERT_TRUE(QDir().mkpath(dir.file("kiv.1.log/blocker")));  // a folder cannot be replaced by a file
    // 90 and 30 bytes pass the limit of 100, so a rotation is tried. When it fails the line is
    // still appended, and the file grows to 120.
    log.log(messageOfLineLength(30), when);
    EXPECT_EQ(QFileInfo(dir.file("kiv.log")).size(), 120);
}

TEST(DiagnosticsLog, UnwritableFolderDropsLinesQuietly) {
    test::ScratchDir dir;
    // A plain file in place of the parent folder makes creating the folder fail whatever rights
    // the user running the test has.
    writeFile(dir.file("plainfile"), "x");
    DiagnosticsLog log(dir.file("plainfile") + "/Diagnostics", 100, Redaction());
    log.log("lost", when);
    EXPECT_EQ(log.tail(65536), "");
    EXPECT_FALSE(log.lastWriteDate().has_value());
}

TEST(DiagnosticsLog, TailJoinsBothFilesAndDropsTheCutLine) {
    test::ScratchDir dir;
    QByteArray previous;
    while (previous.size() < 200000) previous += "previous line of the log\n";
    previous.truncate(200000);
    const QByteArray current = QByteArray(99, 'c') + "\n";
    writeFile(dir.file("kiv.1.log"), previous);
    writeFile(dir.file("kiv.log"), current);
    DiagnosticsLog log(dir.path(), 262144, Redaction());
    const QByteArray joined = previous + current;
    // The current file supplies 100 bytes, leaving 65436 for the previous one. Its lines are 25
    // bytes long, so the cut leaves the last 11 bytes of a line at the front; these go, and 65525
    // bytes remain.
    QByteArray expected = joined.right(65536);
    expected.remove(0, expected.indexOf('\n') + 1);
    EXPECT_EQ(log.tail(65536).toUtf8(), expected);
}

TEST(DiagnosticsLog, TailOfShortLogKeepsFirstLine) {
    test::ScratchDir dir;
    const QByteArray current = QByteArray(29999, 'a') + "\n";
    writeFile(dir.file("kiv.log"), current);
    DiagnosticsLog log(dir.path(), 262144, Redaction());
    EXPECT_EQ(log.tail(65536).toUtf8(), current);
    writeFile(dir.file("kiv.log"), QByteArray(70000, 'z'));
    EXPECT_EQ(log.tail(65536).size(), 65536);  // no line feed: all kept bytes stay
}

TEST(DiagnosticsLog, LinesFromManyThreadsNeverInterleave) {
    test::ScratchDir dir;
    // The high limit rules out a rotation: 4000 lines of 225 bytes come to 900000, so all of them
    // can be counted in one file.
    DiagnosticsLog log(dir.path(), 1 << 30, Redaction());
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&log, t] {
            for (int i = 0; i < 500; ++i) log.log(QString(200, QChar('a' + t)), when);
        });
    for (auto& thread : threads) thread.join();
    const QList<QByteArray> lines = readAll(dir.file("kiv.log")).split('\n');
    // The last line feed leaves an empty piece after the split, hence the extra one here and the
    // loop that stops before it.
    ASSERT_EQ(lines.size(), 8 * 500 + 1);
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QByteArray body = lines[i].mid(24);
        ASSERT_EQ(body.size(), 200);
        ASSERT_EQ(body.count(body[0]), 200) << "line " << i;
    }
}

}  // namespace
}  // namespace kiv
