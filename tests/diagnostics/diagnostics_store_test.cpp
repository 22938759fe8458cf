/*
 * The tests follow a session from its marker file to a pending report: a running program writes
 * session-<pid>.json, and a later start turns the marker of a process that is gone into an exit
 * file under Pending. loadPending then sorts what lies there into sessions, payloads and plain
 * file names, and prune limits how much is kept. Real processes are forked or started, because the
 * store decides by process id whether a session has ended.
 */
#include "diagnostics/diagnostics_log.h"
#include "diagnostics/diagnostics_store.h"

#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace kiv {
namespace {

const QDateTime started = QDateTime::fromString("2026-03-14T09:05:12Z", Qt::ISODate);

SessionMarker markerFor(std::int32_t pid) { return {"1.0", "7", "Debian 12", pid, started}; }

void writeFile(const QString& path, const QByteArray& bytes) {
    // Pending and Outbox may not exist yet when a test puts a file straight into them.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

void setModified(const QString& path, const QDateTime& date) {
    QFile file(path);
    // ReadWrite keeps the content, and the file has to be open for its time to be set.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(date, QFileDevice::FileModificationTime));
}

// Gives the id of a process that has ended. The wait matters: until it is reaped, an exited child
// still holds its id as a zombie and could pass for running. The child leaves by _exit, so it runs
// none of the exit handlers and flushes none of the buffers it got from the test.
pid_t deadPid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// The order of the members counts: the log and the store are built from the path of dir, which
// must come first and is destroyed last.
struct Fixture {
    test::ScratchDir dir;
    DiagnosticsLog log{dir.path(), 262144, Redaction()};
    DiagnosticsStore store{dir.path()};
};

TEST(DiagnosticsStore, EmptyFolderRecordsNothing) {
    test::ScratchDir dir;
    // The folder is never created, so each call has to take a missing folder for an empty one.
    const DiagnosticsStore store(dir.path() + "/missing");
    DiagnosticsLog log(dir.path() + "/missing", 262144, Redaction());
    store.saveEndedSession(1, std::nullopt, log);
    store.prune(QDateTime::currentDateTimeUtc());
    const auto pending = store.loadPending();
    EXPECT_TRUE(pending.sessions.isEmpty() && pending.payloads.isEmpty() && pending.files.isEmpty());
}

TEST(DiagnosticsStore, MarkerOfADeadProcessBecomesAnEndedSession) {
    Fixture f;
    f.log.log("[kiv] last words", started);
    const pid_t dead = deadPid();
    f.store.writeSessionMarker(markerFor(dead));
    // The time of the last log line is handed in by the caller. It differs from the stamp in the
    // log text, so the test can tell which of the two is stored.
    const QDateTime lastLog = started.addSecs(90);
    f.store.saveEndedSession(::getpid(), lastLog, f.log);

    EXPECT_FALSE(QFile::exists(f.dir.file(QString("session-%1.json").arg(dead))));
    // The name carries the start time to the minute and the process id, which keeps apart two
    // sessions begun in the same minute.
    const QString exitName = QString("exit-2026-03-14 0905-%1.json").arg(dead);
    ASSERT_TRUE(QFile::exists(f.dir.file("Pending/" + exitName)));
    const auto pending = f.store.loadPending();
    ASSERT_EQ(pending.sessions.size(), 1);
    EXPECT_EQ(pending.sessions[0].marker, markerFor(dead));
    EXPECT_EQ(pending.sessions[0].lastLogAt, lastLog);
    EXPECT_EQ(pending.sessions[0].log, "2026-03-14 09:05:12.000 [kiv] last words\n");
    EXPECT_EQ(pending.files, QStringList{f.dir.file("Pending/" + exitName)});
}

TEST(DiagnosticsStore, MarkersOfRunningInstancesStay) {
    Fixture f;
    // A forked child runs this very executable: another instance of the program.
    const pid_t sibling = ::fork();
    if (sibling == 0) {
        ::pause();
        ::_exit(0);
    }
    // A live process id is not enough to keep a marker. Ids are reused, so one that now belongs to
    // another executable means that the session it was written for has ended.
    QProcess other;  // a different program
    other.start("sleep", {"30"});
    ASSERT_TRUE(other.waitForStarted());
    const auto otherPid = static_cast<std::int32_t>(other.processId());

    for (const std::int32_t pid : {static_cast<std::int32_t>(::getpid()), static_cast<std::int32_t>(sibling), otherPid})
        f.store.writeSessionMarker(markerFor(pid));
    // Of the three markers, the test's own and the sibling's stay, and only the one for the sleep
    // process becomes an ended session. No last log time is given, so that session has none.
    f.store.saveEndedSession(::getpid(), std::nullopt, f.log);

    EXPECT_TRUE(QFile::exists(f.dir.file(QString("session-%1.json").arg(::getpid()))));
    EXPECT_TRUE(QFile::exists(f.dir.file(QString("session-%1.json").arg(sibling))));
    EXPECT_FALSE(QFile::exists(f.dir.file(QString("session-%1.json").arg(otherPid))));
    const auto pending = f.store.loadPending();
    ASSERT_EQ(pending.sessions.size(), 1);
    EXPECT_EQ(pending.sessions[0].marker.pid, otherPid);
    EXPECT_FALSE(pending.sessions[0].lastLogAt.has_value());

    ::kill(sibling, SIGKILL);
    ::waitpid(sibling, nullptr, 0);
    other.kill();
    other.waitForFinished();
}

TEST(DiagnosticsStore, BadMarkersAreDeletedOrIgnored) {
    Fixture f;
    // The name is matched exactly, including the case of the extension, and files that do not
    // match are left alone. A matching name with unreadable content is deleted without leaving a
    // pending file; in session-14 the pid is a string, which counts as unreadable.
    writeFile(f.dir.file("session-12.txt"), markerFor(12).toJson());
    writeFile(f.dir.file("session-12.JSON"), markerFor(12).toJson());
    writeFile(f.dir.file("session-13.json"), "{not json");
    writeFile(f.dir.file("session-14.json"), R"({"version":"1","build":"2","system":"x","pid":"14","startedAt":"2026-03-14T09:05:12Z"})");
    f.store.saveEndedSession(::getpid(), std::nullopt, f.log);
    EXPECT_TRUE(QFile::exists(f.dir.file("session-12.txt")));
    EXPECT_TRUE(QFile::exists(f.dir.file("session-12.JSON")));
    EXPECT_FALSE(QFile::exists(f.dir.file("session-13.json")));
    EXPECT_FALSE(QFile::exists(f.dir.file("session-14.json")));
    EXPECT_TRUE(f.store.loadPending().files.isEmpty());
}

TEST(DiagnosticsStore, LoadPendingSortsAndKeepsUnknownFiles) {
    Fixture f;
    const EndedSession later{markerFor(2), std::nullopt, "b"};
    const EndedSession earlier{{"1.0", "7", "x", 1, started.addDays(-1)}, started, "a"};
    // The later session is saved first, so the order checked below does not come from the order of
    // saving.
    f.store.savePayload(later.toJson(), "exit-2026-03-14 0905-2.json");
    f.store.savePayload(earlier.toJson(), "exit-2026-03-13 0905-1.json");
    f.store.savePayload("{\"crashDiagnostics\":[]}", "metrickit-A.json");
    f.store.savePayload("garbage", "exit-2026-03-15 0000-3.json");
    f.store.savePayload("x", "notes.txt");
    // A name that leads out of Pending writes nothing there or outside, so five files are expected
    // from six calls.
    f.store.savePayload("escape", "../outside.json");
    const auto pending = f.store.loadPending();
    ASSERT_EQ(pending.sessions.size(), 2);
    EXPECT_EQ(pending.sessions[0], earlier);
    EXPECT_EQ(pending.sessions[1], later);
    EXPECT_EQ(pending.payloads, QList<QByteArray>{"{\"crashDiagnostics\":[]}"});
    // The broken exit file and notes.txt are neither sessions nor payloads but are still listed,
    // so removeFiles can empty the folder completely.
    EXPECT_EQ(pending.files.size(), 5);
    EXPECT_TRUE(pending.files.last().endsWith("notes.txt"));
    EXPECT_FALSE(QFile::exists(f.dir.file("outside.json")));
    DiagnosticsStore::removeFiles(pending.files);
    EXPECT_TRUE(QDir(f.dir.file("Pending")).isEmpty());
}

TEST(DiagnosticsStore, PruneKeepsTheTwentyNewestAndNothingTooOld) {
    Fixture f;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < 25; ++i) {
        f.store.savePayload("x", QString("metrickit-%1.json").arg(i, 2, 10, QChar('0')));
        // Age is read from the modification time, which would be nearly the same for files written
        // in one loop. Number 00 is set 25 hours back and number 24 one hour back, so keeping
        // twenty drops 00 to 04.
        setModified(f.dir.file(QString("Pending/metrickit-%1.json").arg(i, 2, 10, QChar('0'))), now.addSecs(-3600 * (25 - i)));
    }
    writeFile(f.dir.file("Outbox/old.txt"), "r");
    // Outbox goes by age: 8 days is too old, 6 days is not.
    setModified(f.dir.file("Outbox/old.txt"), now.addDays(-8));
    writeFile(f.dir.file("Outbox/recent.txt"), "r");
    setModified(f.dir.file("Outbox/recent.txt"), now.addDays(-6));
    f.store.prune(now);
    const QStringList left = QDir(f.dir.file("Pending")).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(left.size(), 20);
    EXPECT_EQ(left.first(), "metrickit-05.json");
    EXPECT_EQ(QDir(f.dir.file("Outbox")).entryList(QDir::Files), QStringList{"recent.txt"});

    // Only twenty files are left, so the count alone would spare this one; at 31 days its age
    // removes it.
    setModified(f.dir.file("Pending/metrickit-10.json"), now.addDays(-31));
    f.store.prune(now);
    EXPECT_FALSE(QFile::exists(f.dir.file("Pending/metrickit-10.json")));
    EXPECT_EQ(QDir(f.dir.file("Pending")).entryList(QDir::Files).size(), 19);
}

TEST(SessionMarker, JsonRoundTripAndStrictReading) {
    const SessionMarker marker = markerFor(4711);
    EXPECT_EQ(marker.toJson(),
              R"({"build":"7","pid":4711,"startedAt":"2026-03-14T09:05:12Z","system":"Debian 12","version":"1.0"})");
    EXPECT_EQ(SessionMarker::fromJson(marker.toJson()), marker);
    const EndedSession session{marker, std::nullopt, "log"};
    // An absent time leaves the key out of the JSON altogether, and reading it back gives an
    // absent time again.
    EXPECT_FALSE(session.toJson().contains("lastLogAt"));
    EXPECT_EQ(EndedSession::fromJson(session.toJson()), session);
    // Reading is all or nothing. In turn these have no start time, a fractional pid, a number for
    // the build, a date that does not parse, an array at the top, and no bytes at all.
    for (const QByteArray& bad : {QByteArray(R"({"build":"7","pid":4711,"system":"x","version":"1"})"),
                                 QByteArray(R"({"build":"7","pid":1.5,"startedAt":"2026-03-14T09:05:12Z","system":"x","version":"1"})"),
                                 QByteArray(R"({"build":7,"pid":1,"startedAt":"2026-03-14T09:05:12Z","system":"x","version":"1"})"),
                                 QByteArray(R"({"build":"7","pid":1,"startedAt":"yesterday","system":"x","version":"1"})"),
                                 QByteArray(R"([1,2])"), QByteArray()}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_FALSE(SessionMarker::fromJson(bad).has_value());
    }
}

}  // namespace
}  // namespace kiv
