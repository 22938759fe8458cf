/*
 * Drives the crash reporter through whole runs: a marker or crash payload is left on disk, the
 * reporter starts, time is moved by hand, and the questions, log and files are checked. Pending
 * holds what may be offered and Outbox the written reports; Pending is emptied once the user
 * declines or the report is written. The hooks stand in for the app and read the fixture's fields
 * at each call, so a test can change the app's state after start. Child processes supply real
 * process identifiers, a real crash and real signals.
 */
#include "maintenance/crash_reporter.h"

#include "diagnostics/app_info.h"
#include "diagnostics/diagnostics_log.h"
#include "maintenance/report_outbox.h"
#include "platform/core/fatal_signal_handler.h"
#include "platform/core/user_defaults.h"
#include "support/temp_home.h"
#include "support/wait_until.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <deque>
#include <sys/wait.h>
#include <unistd.h>

namespace kiv {
namespace {

using namespace std::chrono_literals;

const QString supportAddress = "help@kiv.example";
// The titles hold no-break spaces and are compared exactly, so an ordinary space in either place
// fails the tests.
const QString crashedTitle = QStringLiteral("KIV quit unexpectedly last\u00A0time");
const QString endedTitle = QStringLiteral("KIV didn\u2019t close normally last\u00A0time");
const QString mailFailedTitle = QStringLiteral("Mail can\u2019t send the\u00A0report");

// A file that cannot be opened reads as empty, the same as an empty file.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // ASSERT returns from this helper only; the calling test runs on, though it is marked as
    // failed.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The identifier of a process that has ended, as a run that was killed leaves it in its marker.
std::int32_t deadProcessID() {
    // The parent reaps the child below, so no zombie is left that would still count as an existing
    // process.
    const pid_t child = ::fork();
    // _exit skips the exit handlers and destructors the child copied from the test program.
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// Points PATH at one folder of the test's own for the rest of the scope.
class PathOverride final {
public:
    // saved_ is filled before the body replaces PATH. An empty folder here makes a program looked
    // up by name, such as xdg-email, impossible to find.
    explicit PathOverride(const QString& folder) : saved_(qgetenv("PATH")) { qputenv("PATH", QFile::encodeName(folder)); }
    ~PathOverride() { qputenv("PATH", saved_); }

private:
    QByteArray saved_;
};

// Fixture with one reporter on a scratch folder and a clock that moves only when told. Tests that
// loop over cases build their own store and reporter but share the clock, defaults, log and hooks,
// so they clear the questions for each case.
class CrashReporterTest : public ::testing::Test {
public:
    // The reporter holds its offer back until the first run is completed, so most tests need this
    // set.
    CrashReporterTest() { defaults.setBool("hasCompletedFirstRun", true); }

    CrashReporter::Hooks hooks() {
        return {[this] { return hasModel; },
                [this] { return recording; },
                [] { return QStringList{"Night Loop"}; },
                [this] { return active; },
                [this] { return modal; },
                [this](const ReportQuestion& question) {
                    questions.append(question);
                    // 1000 is the first button of a question and 1001 the second, so a test that
                    // queues no answer says "Not now".
                    if (answers.empty()) return 1001;
                    const int answer = answers.front();
                    answers.pop_front();
                    return answer;
                },
                [this](const QString& fileName) {
                    proposedNames.append(fileName);
                    return saveTarget;
                },
                [this] { ++quits; }};
    }
    // The empty environment hides KIV_UNDER_TEST, which would otherwise keep the reporter from
    // starting.
    void start() { reporter.start(hooks(), QProcessEnvironment()); }
    // Call this before start(), which turns the marker of a run that is gone into a pending file.
    void leaveMarkerOfADeadRun() {
        store.writeSessionMarker({"1.0", "7", "Linux", deadProcessID(), clock.wallNow().addSecs(-3600)});
    }
    QStringList pendingFiles() const { return QDir(store.pendingFolder()).entryList(QDir::Files); }
    QStringList reports() const { return QDir(store.outboxFolder()).entryList(QDir::Files); }
    QString logText() const { return log.tail(1 << 20); }
    QString makeFolder(const QString& name) const {
        QDir().mkpath(dir.file(name));
        return dir.file(name);
    }

    // Members are built in this order and destroyed in reverse: the folder must exist before the
    // files in it, and the reporter comes after everything it is given.
    test::ScratchDir dir;
    ManualClock clock;
    UserDefaults defaults{dir.file("defaults.json")};
    DiagnosticsLog log{dir.file("Diagnostics"), 1 << 20, Redaction()};
    DiagnosticsStore store{dir.file("Diagnostics")};
    CrashReporter reporter{store, {&clock, &defaults, &log, supportAddress}};

    bool hasModel = true;
    bool recording = false;
    bool active = true;
    bool modal = false;
    QList<ReportQuestion> questions;
    // Used up from the front, one for each question.
    std::deque<int> answers;
    std::optional<QString> saveTarget;
    QStringList proposedNames;
    int quits = 0;
};

TEST_F(CrashReporterTest, StartWritesThisRunsMarkerAndDoesNothingUnderTest) {
    // A refused start must leave no trace: no marker is written, and the same reporter can still
    // be started below.
    reporter.start(hooks(), QProcessEnvironment::systemEnvironment());  // the test main sets KIV_UNDER_TEST
    EXPECT_FALSE(reporter.started());
    EXPECT_FALSE(QFileInfo::exists(store.folder() + QString("/session-%1.json").arg(::getpid())));

    start();
    ASSERT_TRUE(reporter.started());
    EXPECT_TRUE(QFileInfo::exists(store.folder() + QString("/session-%1.json").arg(::getpid())));
    const AppInfo info = AppInfo::current();
    EXPECT_TRUE(logText().contains("[kiv] started: KIV " + info.version + " (" + info.build + "), " + info.system))
        << logText().toStdString();

    reporter.endSession();
    EXPECT_FALSE(QFileInfo::exists(store.folder() + QString("/session-%1.json").arg(::getpid())));
    // The quit line has to be the last one, so nothing may be logged after it.
    EXPECT_TRUE(logText().endsWith("[kiv] quit\n"));
}

// What is left in Pending decides whether anything is offered; without anything to offer no check stays pending.
TEST_F(CrashReporterTest, NothingToReportLeavesNoCheckPending) {
    struct Case {
        const char* name;
        QByteArray payload;  // empty: none
    };
    const Case cases[] = {
        {"nothing pending", {}},
        {"hang diagnostics only", R"({"hangDiagnostics":[{"callStackTree":{"callStacks":[]}}]})"},
        {"a payload that is not JSON", "not json"},
        {"JSON that is not an object", "[1, 2]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case keeps one payload from being counted in the next.
        test::ScratchDir scratch;
        DiagnosticsStore caseStore(scratch.path());
        CrashReporter caseReporter(caseStore, {&clock, &defaults, &log, supportAddress});
        if (!c.payload.isEmpty()) caseStore.savePayload(c.payload, "metrickit-A.json");
        questions.clear();
        caseReporter.start(hooks(), QProcessEnvironment());
        // Work posted to the Qt event loop does not run when the manual clock moves, so it gets
        // its turn here.
        QCoreApplication::processEvents();
        // Six seconds is long enough for an offer: the tests that expect one get it within this
        // time.
        clock.advance(6s);
        EXPECT_TRUE(questions.isEmpty());
        EXPECT_FALSE(caseReporter.checkPending());
        // The payload waits for an offer made for another reason, or for pruning.
        EXPECT_EQ(QDir(caseStore.pendingFolder()).entryList(QDir::Files).size(), c.payload.isEmpty() ? 0 : 1);
    }
}

// A marker left by a run that died becomes an ended session, offered at the first good moment only.
TEST_F(CrashReporterTest, AnEndedSessionIsOfferedAtTheFirstGoodMoment) {
    struct Case {
        const char* name;
        std::function<void(CrashReporterTest&, bool bad)> set;
    };
    const Case cases[] = {
        {"inactive", [](CrashReporterTest& t, bool bad) { t.active = !bad; }},
        {"a modal alert up", [](CrashReporterTest& t, bool bad) { t.modal = bad; }},
        {"no model yet", [](CrashReporterTest& t, bool bad) { t.hasModel = !bad; }},
        {"recording", [](CrashReporterTest& t, bool bad) { t.recording = bad; }},
        {"first run not completed", [](CrashReporterTest& t, bool bad) { t.defaults.setBool("hasCompletedFirstRun", !bad); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDir scratch;
        DiagnosticsStore caseStore(scratch.path());
        caseStore.writeSessionMarker({"1.0", "7", "Linux", deadProcessID(), clock.wallNow().addSecs(-3600)});
        CrashReporter caseReporter(caseStore, {&clock, &defaults, &log, supportAddress});
        questions.clear();
        // The bad state has to be in place before start, or the first look would already find a
        // good moment.
        c.set(*this, true);
        caseReporter.start(hooks(), QProcessEnvironment());
        // The marker is converted during start itself, before any time passes.
        ASSERT_EQ(QDir(caseStore.pendingFolder()).entryList({"exit-*"}, QDir::Files).size(), 1);
        clock.advance(6s);
        // By now 26 s have passed and the offer has been put off, not dropped: the check stays
        // pending.
        clock.advance(20s);
        EXPECT_TRUE(questions.isEmpty());
        EXPECT_TRUE(caseReporter.checkPending());
        // This also restores the shared state, so the next case begins with only its own condition
        // bad.
        c.set(*this, false);
        // The state is looked at every ten seconds, not watched: after 26 s the next look is at 36
        // s, so there is still no question at 35 s and there is one a second later.
        clock.advance(9s);
        EXPECT_TRUE(questions.isEmpty());
        clock.advance(1s);
        ASSERT_EQ(questions.size(), 1);
        EXPECT_EQ(questions[0].title, endedTitle);
        EXPECT_FALSE(caseReporter.checkPending());
        clock.advance(60s);
        EXPECT_EQ(questions.size(), 1);  // once per run
    }
}

TEST_F(CrashReporterTest, NotNowLogsAndRemovesThePendingFiles) {
    leaveMarkerOfADeadRun();
    start();
    ASSERT_EQ(pendingFiles().size(), 1);
    clock.advance(6s);
    ASSERT_EQ(questions.size(), 1);
    // No answer was queued, so the hook declined. The whole question is compared, including its
    // no-break spaces.
    EXPECT_EQ(questions[0], (ReportQuestion{endedTitle,
                                            QStringLiteral("Send a report to Tarsel so it can be fixed? It says what KIV "
                                                           "was doing when it stopped, and nothing about your clips: no "
                                                           "audio, no\u00A0names."),
                                            QStringLiteral("Send report\u2026"), "Not now"}));
    EXPECT_TRUE(logText().contains("[kiv] crash report: not now\n"));
    EXPECT_TRUE(pendingFiles().isEmpty());
    EXPECT_TRUE(reports().isEmpty());
}

TEST_F(CrashReporterTest, AReportThatCannotBeWrittenKeepsThePendingFiles) {
    leaveMarkerOfADeadRun();
    // A plain file in the folder's place makes the write fail whatever the user's permissions are,
    // even for root.
    writeFile(store.outboxFolder(), "a file where the Outbox folder belongs");
    answers = {1000};
    start();
    clock.advance(6s);
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(logText().contains("[kiv] crash report: send\n"));
    // The pending files are the only source of the report, so they may go only once it has been
    // written.
    EXPECT_EQ(pendingFiles().size(), 1);
    EXPECT_EQ(questions.size(), 1);  // nothing mailed or saved

    // The next run offers them again.
    QFile::remove(store.outboxFolder());
    CrashReporter next(store, {&clock, &defaults, &log, supportAddress});
    // Send the report, then cancel the offer to save it. Cancelling still leaves the report in the
    // Outbox, so the pending files can go.
    answers = {1000, 1001};
    const PathOverride path(makeFolder("no-mail"));
    next.start(hooks(), QProcessEnvironment());
    clock.advance(6s);
    // One question from the first run and two from this one. The first reporter shares the clock
    // but has already asked, so it adds none.
    ASSERT_EQ(questions.size(), 3);
    EXPECT_EQ(questions[1].title, endedTitle);
    EXPECT_EQ(questions[2].title, mailFailedTitle);
    EXPECT_EQ(reports().size(), 1);
    EXPECT_TRUE(pendingFiles().isEmpty());
}

// A crash of a real process, caught by the fatal-signal handler, is offered as a crash and reported
// with its frames; without a mail program the report is saved where the user says.
TEST_F(CrashReporterTest, ARealCrashIsReportedAndSavedWithoutMail) {
    // The crash needs a process of its own, because it has to die of the signal.
    const pid_t child = ::fork();
    if (child == 0) {
        FatalSignalHandler::install(store.pendingFolder(), {"1.2", "34", "Linux", "PC", "x86_64"});
        // No memory is mapped at address 16, so the write raises SIGSEGV. The volatile qualifiers
        // keep the compiler from dropping it, and the _exit after it is reached only if nothing
        // crashed.
        volatile std::uintptr_t address = 16;
        *reinterpret_cast<volatile int*>(address) = 1;
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The handler must record the crash and still let the signal end the process, so that the
    // parent sees SIGSEGV and not an exit status.
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(WTERMSIG(status), SIGSEGV);
    // The child never started a reporter, so its marker is written here. The crash and the ended
    // session now concern one process, and both must end up in a single offer and a single report.
    store.writeSessionMarker({"1.2", "34", "Linux", child, clock.wallNow().addSecs(-60)});

    const PathOverride path(makeFolder("no-mail"));
    // Send the report, then save it when mail turns out to be missing.
    answers = {1000, 1000};
    const QString target = dir.file("chosen.txt");
    // Saving has to replace a file that already exists.
    writeFile(target, "an older file the user chose to replace");
    saveTarget = target;
    start();
    // The payload is taken in on the event loop; the log line checked next appears only after
    // this.
    QCoreApplication::processEvents();
    EXPECT_TRUE(logText().contains("[kiv] MetricKit sent diagnostics\n"));
    EXPECT_TRUE(reporter.checkPending());
    clock.advance(6s);

    ASSERT_EQ(questions.size(), 2);
    EXPECT_EQ(questions[0].title, crashedTitle);
    EXPECT_EQ(questions[1], (ReportQuestion{mailFailedTitle,
                                            "Save it, then send it to " + supportAddress + " from your\u00A0email.",
                                            QStringLiteral("Save report\u2026"), "Cancel"}));
    ASSERT_EQ(reports().size(), 1);
    // The name carries the minute of the manual clock, which has not moved since the report was
    // written.
    EXPECT_EQ(reports()[0], "KIV report " + clock.wallNow().toString("yyyy-MM-dd HHmm") + ".txt");
    EXPECT_EQ(proposedNames, QStringList{reports()[0]});
    const QString text = QString::fromUtf8(readAll(store.outboxFolder() + "/" + reports()[0]));
    EXPECT_TRUE(text.contains("KIV quit unexpectedly: EXC_BAD_ACCESS (SIGSEGV)")) << text.toStdString();
    EXPECT_TRUE(text.contains("Thread 0 (crashed)\n  0   ")) << text.toStdString();
    EXPECT_TRUE(text.contains("didn’t close normally")) << text.toStdString();
    // The saved file is a copy, byte for byte; the report in the Outbox stays.
    EXPECT_EQ(readAll(target), text.toUtf8());
    EXPECT_TRUE(pendingFiles().isEmpty());
}

// Mail goes through xdg-email with the report attached; when xdg-email fails the report is offered for saving.
TEST_F(CrashReporterTest, MailThroughXdgEmail) {
    struct Case {
        const char* name;
        int exitStatus;
    };
    for (const Case& c : {Case{"mail taken", 0}, Case{"mail program failed", 3}}) {
        SCOPED_TRACE(c.name);
        test::ScratchDir scratch;
        const QString bin = scratch.file("bin");
        QDir().mkpath(bin);
        const QString argumentsFile = scratch.file("arguments");
        // The script writes each argument followed by a line of two dashes. It fills a .partial
        // file and then renames it, so once the awaited file exists it is complete. It calls mv by
        // its full path because PATH holds only this folder.
        writeFile(bin + "/xdg-email", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n--\\n' \"$a\"; done > '" +
                                          argumentsFile.toUtf8() + ".partial'\n/bin/mv '" + argumentsFile.toUtf8() +
                                          ".partial' '" + argumentsFile.toUtf8() + "'\nexit " +
                                          QByteArray::number(c.exitStatus) + "\n");
        // Without the execute permission the script could not be started, and both cases would
        // look like a missing mail program.
        QFile::setPermissions(bin + "/xdg-email", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const PathOverride path(bin);

        DiagnosticsStore caseStore(scratch.file("Diagnostics"));
        caseStore.writeSessionMarker({"1.0", "7", "Linux", deadProcessID(), clock.wallNow().addSecs(-3600)});
        CrashReporter caseReporter(caseStore, {&clock, &defaults, &log, supportAddress});
        questions.clear();
        // The second answer is used only when mail fails; assigning the list anew drops what the
        // first case left over.
        answers = {1000, 1001};
        caseReporter.start(hooks(), QProcessEnvironment());
        clock.advance(6s);
        // The script is a real process, so this waits in real time; the manual clock has no effect
        // on it.
        ASSERT_TRUE(test::waitUntil([&] { return QFileInfo::exists(argumentsFile); }));
        const QStringList report = QDir(caseStore.outboxFolder()).entryList(QDir::Files);
        ASSERT_EQ(report.size(), 1);
        // An argument such as --subject comes out as "--subject", a line break, "--" and another
        // line break, hence the separator and the closing one. The body's own two line breaks are
        // kept.
        const QString expected = QStringList{"--utf8", "--subject", "KIV Audio Recorder report (" + AppInfo::current().version + ")",
                                             "--body",
                                             "The report from KIV is attached. If you remember what you were doing when "
                                             "it stopped, write it here:\n\n",
                                             "--attach", caseStore.outboxFolder() + "/" + report[0], supportAddress}
                                     .join("\n--\n") +
                                 "\n--\n";
        EXPECT_EQ(QString::fromUtf8(readAll(argumentsFile)), expected);
        if (c.exitStatus == 0) {
            // Waiting until the program has ended gives a late failure the chance to ask its
            // question before they are counted. If the process objects are already deleted, the
            // list is empty and the condition holds.
            ASSERT_TRUE(test::waitUntil([&] {
                const auto processes = caseReporter.findChildren<QProcess*>();
                return std::all_of(processes.begin(), processes.end(),
                                   [](const QProcess* p) { return p->state() == QProcess::NotRunning; });
            }));
            EXPECT_EQ(questions.size(), 1);
        } else {
            ASSERT_TRUE(test::waitUntil([&] { return questions.size() == 2; }));
            EXPECT_EQ(questions[1].title, mailFailedTitle);
        }
        EXPECT_TRUE(QDir(caseStore.pendingFolder()).entryList(QDir::Files).isEmpty());
    }
}

TEST(ReportOutbox, TwoReportsInOneMinuteKeepBoth) {
    test::ScratchDir dir;
    const QDateTime now = QDateTime::fromString("2026-03-15T10:00:05Z", Qt::ISODate);
    const QStringList texts{"first", "second", "third"};
    QStringList names;
    for (int i = 0; i < texts.size(); ++i) {
        // The times are 10:00:05, 10:00:25 and 10:00:45, so all three want the same name; the
        // later ones get 2 and 3 added.
        const ReportOutbox::Written written = ReportOutbox::write(dir.file("Outbox"), now.addSecs(i * 20), texts[i]);
        ASSERT_FALSE(written.path.isEmpty()) << written.error.toStdString();
        names.append(QFileInfo(written.path).fileName());
        EXPECT_EQ(readAll(written.path), texts[i].toUtf8());
    }
    EXPECT_EQ(names, (QStringList{"KIV report 2026-03-15 1000.txt", "KIV report 2026-03-15 1000 2.txt",
                                  "KIV report 2026-03-15 1000 3.txt"}));
    // Read again after the later writes, to show that they left the first report alone.
    EXPECT_EQ(readAll(dir.file("Outbox/KIV report 2026-03-15 1000.txt")), "first");
}

// SIGTERM, sent for real to this process, asks for the normal quit; a second one during it ends at once.
TEST_F(CrashReporterTest, SigtermAsksForTheNormalQuit) {
    // The handler must be in place first: the default action of SIGTERM would end the whole test
    // program.
    start();
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    // The hook only counts the request and the process lives on, which is why the marker can still
    // be there below.
    ASSERT_TRUE(test::waitUntil([&] { return quits == 1; }));
    EXPECT_TRUE(logText().endsWith("[kiv] ended by SIGTERM\n")) << logText().toStdString();
    // The quit removes the marker on its way out, as a normal quit does.
    EXPECT_TRUE(QFileInfo::exists(store.folder() + QString("/session-%1.json").arg(::getpid())));
}

TEST_F(CrashReporterTest, ASecondSigtermDuringTheQuitEndsAtOnce) {
    // The second signal ends its process, so this runs in a child. The fixture's reporter is
    // copied before it starts, so the marker carries the child's identifier.
    const pid_t child = ::fork();
    if (child == 0) {
        // An unblocked signal that a single-threaded process sends itself is delivered before kill
        // returns, so the two sent next arrive as two and do not merge into one.
        start();
        ::kill(::getpid(), SIGTERM);
        ::kill(::getpid(), SIGTERM);
        // The condition never holds: this only gives the signal up to five seconds to end the
        // child. Reaching the _exit after it makes the WIFSIGNALED check fail.
        test::waitUntil([] { return false; }, 5000ms);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    // Even this abrupt end has to remove the marker, or the next run would offer a report for a
    // quit that was asked for.
    EXPECT_FALSE(QFileInfo::exists(store.folder() + QString("/session-%1.json").arg(child)));
    // The parent's log reads the same file, so it sees what the child wrote.
    EXPECT_TRUE(logText().endsWith("[kiv] ended by SIGTERM\n")) << logText().toStdString();
}

}  // namespace
}  // namespace kiv
