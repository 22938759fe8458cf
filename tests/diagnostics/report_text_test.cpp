/*
 * The tests compare the report a user would send, mostly as whole text, from its heading through
 * summary, crash sections and logs to the raw payloads. reportText takes sessions, payloads and
 * the current log, and leans on MetricKitPayload for reasons, stack frames and times, which are
 * also tested alone. The last test closes the loop: a child process really crashes, and the
 * payload its signal handler wrote goes through the same report.
 */
#include "diagnostics/diagnostics_store.h"
#include "diagnostics/metrickit_payload.h"

#include "platform/core/fatal_signal_handler.h"
#include "support/temp_home.h"

#include <QDir>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace kiv {
namespace {

const QDateTime now = QDateTime::fromString("2026-03-15T10:00:00Z", Qt::ISODate);
const AppInfo info{"1.2", "34", "Debian GNU/Linux 12 (bookworm) (Linux 6.1.0)", "Standard PC", "x86_64"};

// Text that does not parse gives an empty object, so a mistyped case looks like one without keys.
QJsonObject object(const char* json) { return QJsonDocument::fromJson(json).object(); }

QString header() {
    return "KIV Audio Recorder report, made 2026-03-15 10:00 on KIV 1.2 (34), Debian GNU/Linux 12 (bookworm) "
           "(Linux 6.1.0), Standard PC, x86_64.\nIt holds no audio and nothing about the clips. Times are UTC. Send it to " +
           AppInfo::supportEmail() + ".\n\n";
}

TEST(ReportText, NothingPendingShowsTheCurrentLog) {
    // With no ended session the log handed in is shown under a plain heading; an ended session
    // brings its own log instead.
    EXPECT_EQ(DiagnosticsStore::reportText({}, {}, "tail\n", info, now, {}, {}),
              header() + "What happened\n\n── The log ──\ntail\n\n");
}

TEST(ReportText, EndedSessionsGetSummaryAndTheirOwnLogs) {
    const SessionMarker first{"1.0", "7", "x", 11, QDateTime::fromString("2026-03-13T08:00:30Z", Qt::ISODate)};
    const SessionMarker second{"1.1", "8", "x", 12, QDateTime::fromString("2026-03-14T09:05:12Z", Qt::ISODate)};
    // Times are cut to the minute, not rounded: 08:59:59 shows as 08:59. The second session has no
    // last log time, so its summary stops after the start.
    const QList<EndedSession> sessions{{first, QDateTime::fromString("2026-03-13T08:59:59Z", Qt::ISODate), "log one\n"},
                                       {second, std::nullopt, "log two with Loop Two by anna\n"}};
    // The text "current" must not turn up in the result. The name and the title given here are
    // replaced inside the stored logs.
    const QString text = DiagnosticsStore::reportText(sessions, {}, "current", info, now, {"anna"}, {"Loop Two"});
    EXPECT_EQ(text, header() +
                        "What happened\n"
                        "  · KIV 1.0 (7) didn’t close normally: started 2026-03-13 08:00, last logged 2026-03-13 08:59.\n"
                        "  · KIV 1.1 (8) didn’t close normally: started 2026-03-14 09:05.\n"
                        "\n── The log when KIV 1.0 (7) ended, started 2026-03-13 08:00 ──\nlog one\n"
                        // Each stored log keeps its own final line feed.
                        "\n\n── The log when KIV 1.1 (8) ended, started 2026-03-14 09:05 ──\nlog two with ‹clip› by ‹name›\n\n");
}

TEST(ReportText, CrashAndHangPayloads) {
    // One crash with three threads and one hang. The end time carries an offset of one hour, so
    // 09:05 becomes 08:05 UTC in the report.
    const QByteArray payload = R"({
      "timeStampEnd": "2026-03-14 09:05:12 +0100",
      "crashDiagnostics": [{
        "diagnosticMetaData": {"appVersion": "1.2", "appBuildVersion": "34", "osVersion": "Linux", "deviceType": "PC",
                               "platformArchitecture": "x86_64", "exceptionType": 1, "signal": 11, "exceptionCode": 0},
        "callStackTree": {"callStacks": [
          {"threadAttributed": false, "callStackRootFrames": [{"binaryName": "libc.so.6", "binaryUUID": "ab",
                                                               "offsetIntoBinaryTextSegment": 255}]},
          {"threadAttributed": true, "callStackRootFrames": [{"binaryName": "kiv", "binaryUUID": "cd",
             "offsetIntoBinaryTextSegment": 4096, "sampleCount": 3,
             "subFrames": [{"offsetIntoBinaryTextSegment": 16}]}]},
          {"threadAttributed": false, "callStackRootFrames": []}
        ]}
      }],
      "hangDiagnostics": [{"diagnosticMetaData": {"hangDuration": "2 sec"},
        "callStackTree": {"callStacks": [{"threadAttributed": true, "callStackRootFrames": [{"binaryName": "kiv"}]}]}}]
    })";
    const QString text = DiagnosticsStore::reportText({}, {payload, "not json"}, "tail", info, now, {}, {});
    // The crashed thread comes first but keeps its number from the payload, here 1, and the thread
    // without frames is left out. Nested subFrames become the next numbered frame. Offsets are
    // printed in hexadecimal, so 4096 is 0x1000, and missing names show as a question mark.
    const QString expectedBody =
        "What happened\n"
        "  · KIV quit unexpectedly: EXC_BAD_ACCESS (SIGSEGV) (MetricKit, 2026-03-14 08:05).\n"
        "  · KIV stopped responding for 2 sec (MetricKit, 2026-03-14 08:05).\n"
        "\n── Crash 1 ──\n"
        "KIV 1.2 (34) · Linux · PC · x86_64\n"
        "Exception: EXC_BAD_ACCESS (SIGSEGV), code 0\n"
        "Thread 1 (crashed)\n"
        "  0   kiv  [cd +0x1000]  × 3\n"
        "  1   ?  [? +0x10]\n"
        "Thread 0\n"
        "  0   libc.so.6  [ab +0xff]\n"
        "\n── Hang 1 ──\n"
        "Hang: 2 sec\n"
        "Thread 0 (hung)\n"
        "  0   kiv  [? +0x0]\n"
        "\n── The log ──\ntail\n"
        "\n── MetricKit payload 1, as macOS gave it ──\n";
    // Only the start is compared, since the raw payload text follows. The second payload is not
    // JSON: it adds no crash section but still appears at the end as it was given.
    ASSERT_TRUE(text.startsWith(header() + expectedBody)) << text.toStdString();
    EXPECT_TRUE(text.endsWith("\n── MetricKit payload 2, as macOS gave it ──\nnot json\n"));
}

TEST(MetricKitPayload, Reasons) {
    struct Case {
        const char* meta;
        QString reason;
    };
    // Known numbers get their names, unknown ones are shown as numbers, and each part appears only
    // if its key is there. A number written as a string counts as absent.
    const Case cases[] = {
        {R"({"exceptionType": 1, "signal": 11})", "EXC_BAD_ACCESS (SIGSEGV)"},
        {R"({"exceptionType": 7})", "exception type 7"},
        {R"({"signal": 99})", "(signal 99)"},
        {R"({"exceptionType": 10, "signal": 6, "objectiveCexceptionReason": {"exceptionName": "NSInvalidArgumentException"}})",
         "EXC_CRASH (SIGABRT) from NSInvalidArgumentException"},
        {R"({"exceptionType": "1"})", "no reason given"},
        {R"({})", "no reason given"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meta);
        EXPECT_EQ(MetricKitPayload::Diagnostic::reason(object(c.meta)), c.reason);
    }
}

TEST(MetricKitPayload, FrameDepthColumn) {
    const QJsonArray frames{QJsonObject{{"binaryName", "a"}, {"binaryUUID", "u"}}};
    EXPECT_EQ(MetricKitPayload::Diagnostic::frameLines(frames, 12), QStringList{"  12  a  [u +0x0]"});
    // The number is padded to a fixed column and cut to three digits, so 1234 shows as 123 and the
    // names stay aligned.
    EXPECT_EQ(MetricKitPayload::Diagnostic::frameLines(frames, 1234), QStringList{"  123 a  [u +0x0]"});
}

// Numbers past the 64-bit range show as if absent; whole numbers keep every digit, fractions are dropped.
TEST(MetricKitPayload, FrameNumbersOutOfRange) {
    struct Case {
        const char* frame;
        QString line;
    };
    // Going through a double would spoil the large values: 9007199254740993 is 2^53 + 1 and would
    // come back one lower. 1e300 fits no 64-bit integer, so the offset falls back to 0 and the
    // sample count disappears.
    const Case cases[] = {
        {R"({"offsetIntoBinaryTextSegment": 1e300, "sampleCount": 1e300})", "  0   ?  [? +0x0]"},
        {R"({"offsetIntoBinaryTextSegment": -1e300, "sampleCount": -1e300})", "  0   ?  [? +0x0]"},
        {R"({"offsetIntoBinaryTextSegment": 4096.9, "sampleCount": 3.5})", "  0   ?  [? +0x1000]  × 3"},
        {R"({"offsetIntoBinaryTextSegment": 9223372036854775807, "sampleCount": 9223372036854775807})",
         "  0   ?  [? +0x7fffffffffffffff]  × 9223372036854775807"},
        {R"({"offsetIntoBinaryTextSegment": 9007199254740993})", "  0   ?  [? +0x20000000000001]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        const QJsonArray frames{object(c.frame)};
        EXPECT_EQ(MetricKitPayload::Diagnostic::frameLines(frames, 0), QStringList{c.line});
    }
    // The same out-of-range offset again, this time through the parsing of a whole payload.
    const QByteArray payload = R"({"crashDiagnostics":[{"callStackTree":{"callStacks":[{"callStackRootFrames":)"
                               R"([{"offsetIntoBinaryTextSegment":1e300}]}]}}]})";
    EXPECT_TRUE(DiagnosticsStore::reportText({}, {payload}, "", info, now, {}, {}).contains("Thread 0\n  0   ?  [? +0x0]\n"));
}

TEST(MetricKitPayload, EndTimeText) {
    EXPECT_EQ(MetricKitPayload::endTimeText(std::nullopt), std::nullopt);
    EXPECT_EQ(MetricKitPayload::endTimeText(QString("2026-03-14 09:05:12 +0100")), "2026-03-14 08:05");
    // A time in another format is passed on as it stands rather than dropped.
    EXPECT_EQ(MetricKitPayload::endTimeText(QString("14.03.2026")), "14.03.2026");
}

TEST(MetricKitPayload, PayloadTextSortsKeys) {
    EXPECT_EQ(MetricKitPayload::payloadText(R"({"b": 1, "a": {"d": 2, "c": 3}})"), R"({"a":{"c":3,"d":2},"b":1})");
    // The byte 0xff is not valid UTF-8, so it turns into the replacement character while the rest
    // of the text survives.
    EXPECT_EQ(MetricKitPayload::payloadText("\xff raw"), "\uFFFD raw");
}

// A real crash in a child process leaves a payload that the report reads back.
TEST(FatalSignalHandler, CrashLeavesAPayloadTheReportReads) {
    for (const int signal : {SIGSEGV, SIGABRT}) {
        SCOPED_TRACE(signal);
        test::ScratchDir dir;
        // The crash happens in a child, as a fatal signal would end the test program itself.
        const pid_t child = ::fork();
        if (child == 0) {
            FatalSignalHandler::install(dir.path(), {"1.2", "34", "Linux", "PC", "x86_64"});
            ::raise(signal);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // If raise returned, the child would exit with 0 and fail here. The handler therefore has
        // to write its payload and still let the process die of the same signal.
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), signal);
        const QStringList files = QDir(dir.path()).entryList({"metrickit-*.json"}, QDir::Files);
        ASSERT_EQ(files.size(), 1);
        QFile file(dir.file(files[0]));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray payload = file.readAll();
        ASSERT_TRUE(QJsonDocument::fromJson(payload).isObject()) << payload.toStdString();
        const QString text = DiagnosticsStore::reportText({}, {payload}, "", info, now, {}, {});
        EXPECT_TRUE(text.contains(signal == SIGSEGV ? "KIV quit unexpectedly: EXC_BAD_ACCESS (SIGSEGV) (MetricKit, "
                                                    : "KIV quit unexpectedly: EXC_CRASH (SIGABRT) (MetricKit, "))
            << text.toStdString();
        // At least one frame must follow the heading; its content depends on the machine.
        EXPECT_TRUE(text.contains("Thread 0 (crashed)\n  0   "));
        EXPECT_TRUE(text.contains("KIV 1.2 (34) · Linux · PC · x86_64"));
    }
}

}  // namespace
}  // namespace kiv
