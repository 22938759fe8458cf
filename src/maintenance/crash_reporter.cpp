/*
 * Offers to send a report after a run that ended badly, and keeps the marker by which the next run
 * notices such an end. start() must come first: it stores the hooks and schedules check(), which
 * loads the pending diagnostics, waits for a good moment, asks, writes the report and hands it to
 * mail or to a save panel. retry_ holds the one waiting timer, asked_ limits the offer to one per
 * run, and terminating_ tells an open offer that the run is ending. endSession() removes the
 * marker on a normal quit; handleTermination() leads SIGTERM into that quit or removes the marker
 * itself.
 */
#include "maintenance/crash_reporter.h"

#include "diagnostics/app_info.h"
#include "diagnostics/diagnostics_log.h"
#include "diagnostics/metrickit_payload.h"
#include "maintenance/metrickit_inbox.h"
#include "maintenance/report_outbox.h"
#include "platform/core/log_category.h"
#include "platform/core/process_info.h"
#include "platform/core/termination_signal.h"
#include "platform/core/user_defaults.h"
#include "platform/desktop/xdg_email.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace kiv {

namespace {

constexpr int sendResponse = 1000;
// The first-run window sets it once the user has been through it.
constexpr auto completedFirstRunKey = "hasCompletedFirstRun";
constexpr std::int64_t logTailBytes = 65536;

std::int32_t currentProcessID() { return static_cast<std::int32_t>(ProcessInfo::currentPid()); }

// A hook that was not set counts as false. In isGoodMoment() a missing hasModel therefore blocks
// the offer, while a missing hasModalWindow does not.
bool holds(const std::function<bool()>& condition) { return condition && condition(); }

}  // namespace

CrashReporter::CrashReporter(DiagnosticsStore store, Services services, QObject* parent)
    : QObject(parent),
      store_(std::move(store)),
      clock_(services.clock ? *services.clock : Clock::system()),
      defaults_(services.defaults ? *services.defaults : UserDefaults::standard()),
      log_(services.log ? *services.log : DiagnosticsLog::shared()),
      supportAddress_(services.supportAddress.isEmpty() ? AppInfo::supportEmail() : services.supportAddress),
      inbox_(std::make_unique<MetricKitInbox>(DiagnosticsStore(store_.folder()), [this] { diagnosticsArrived(); })) {}

// Defined here because the header only forward-declares MetricKitInbox and TerminationSignal, and
// unique_ptr needs their full types to delete them.
CrashReporter::~CrashReporter() = default;

void CrashReporter::start(Hooks hooks, const QProcessEnvironment& environment) {
    if (environment.contains("KIV_UNDER_TEST") || started_) return;
    started_ = true;
    hooks_ = std::move(hooks);
    const QDateTime now = clock_.wallNow();
    // The ended session is saved before this run writes its own marker and first log line; after
    // that line the last write date would be this run's.
    store_.saveEndedSession(currentProcessID(), log_.lastWriteDate(), log_);
    store_.prune(now);
    const AppInfo info = AppInfo::current();
    store_.writeSessionMarker({info.version, info.build, info.system, currentProcessID(), now});
    terminationSignal_.reset();
    terminationSignal_ = std::make_unique<TerminationSignal>();
    connect(terminationSignal_.get(), &TerminationSignal::received, this, &CrashReporter::handleTermination);
    log("[kiv] started: KIV " + info.version + " (" + info.build + "), " + info.system + ", " + info.model + ", " +
        info.arch);
    // Waiting payloads only queue a call, so by the time it runs the timer below is set and the
    // check still waits out the first six seconds.
    inbox_->subscribe();
    scheduleCheck(firstCheckDelay);
}

void CrashReporter::endSession() {
    if (!started_) return;
    log("[kiv] quit");
    store_.removeSessionMarker(currentProcessID());
}

// Text that is not a JSON object counts as no crash. The end time is passed on only when it is a
// string; otherwise the parser gets none.
bool CrashReporter::isCrashPayload(const QByteArray& payload) {
    const QJsonDocument document = QJsonDocument::fromJson(payload);
    if (!document.isObject()) return false;
    const QJsonObject object = document.object();
    std::optional<QString> end;
    if (object.value("timeStampEnd").isString()) end = object.value("timeStampEnd").toString();
    return !MetricKitPayload::parseDiagnostics("crashDiagnostics", object, end).isEmpty();
}

// May run on another thread, so the work is queued to this object's own. A check already waiting
// covers the new payloads too, since check() loads Pending afresh.
void CrashReporter::diagnosticsArrived() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            log("[kiv] MetricKit sent diagnostics");
            if (!retry_) check();
        },
        Qt::QueuedConnection);
}

void CrashReporter::scheduleCheck(Clock::Duration delay) {
    // Cancelling the earlier timer first keeps at most one check waiting.
    if (retry_) clock_.cancel(*retry_);
    retry_ = clock_.schedule(delay, this, [this] { check(); });
}

void CrashReporter::check() {
    retry_.reset();
    if (asked_) return;
    const DiagnosticsStore::Pending pending = store_.loadPending();
    const bool crashed = std::any_of(pending.payloads.begin(), pending.payloads.end(), isCrashPayload);
    // Payloads with hang diagnostics alone bring no offer and their files stay; with an ended
    // session beside them they go into the same report.
    if (!crashed && pending.sessions.isEmpty()) return;
    if (!isGoodMoment()) {
        scheduleCheck(recheckDelay);
        return;
    }
    // Set before the question, because events handled while the alert is up may reach check()
    // again.
    asked_ = true;
    const bool send = askToSend(pending.payloads);
    // A quit that began while the offer was up ended the offer, not the user: ask again next time.
    if (terminating_) return;
    if (!send) {
        DiagnosticsStore::removeFiles(pending.files);
        return;
    }
    const std::optional<QString> report = writeReport(pending.sessions, pending.payloads);
    // Without a written report the diagnostics are all there is: they wait for the next offer.
    if (!report) return;
    // The written report now carries the diagnostics, so their files can go before mailing; a
    // refused mail or save still leaves the report in Outbox.
    DiagnosticsStore::removeFiles(pending.files);
    mailReport(*report);
}

bool CrashReporter::isGoodMoment() const {
    return holds(hooks_.isApplicationActive) && holds(hooks_.hasModel) && !holds(hooks_.hasModalWindow) &&
           defaults_.boolValue(completedFirstRunKey).value_or(false) && !holds(hooks_.isRecording);
}

bool CrashReporter::askToSend(const QList<QByteArray>& payloads) {
    // One ended session with no crash payload gives the milder title; a crash payload gives the
    // first one, whatever the sessions say.
    const bool crashed = std::any_of(payloads.begin(), payloads.end(), isCrashPayload);
    const ReportQuestion question{
        crashed ? QStringLiteral("KIV quit unexpectedly last\u00A0time")
                : QStringLiteral("KIV didn\u2019t close normally last\u00A0time"),
        QStringLiteral("Send a report to Tarsel so it can be fixed? It says what KIV was doing when it stopped, and "
                       "nothing about your clips: no audio, no\u00A0names."),
        QStringLiteral("Send report\u2026"), QStringLiteral("Not now")};
    const bool send = hooks_.ask && hooks_.ask(question) == sendResponse;
    log(QString("[kiv] crash report: ") + (send ? "send" : "not now"));
    return send;
}

std::optional<QString> CrashReporter::writeReport(const QList<EndedSession>& sessions,
                                                  const QList<QByteArray>& payloads) {
    // The model is checked again because it may have gone since the good moment was found; without
    // it the report is made with no titles to redact.
    const QStringList titles = holds(hooks_.hasModel) && hooks_.clipTitles ? hooks_.clipTitles() : QStringList();
    const QDateTime now = clock_.wallNow();
    const QString text = DiagnosticsStore::reportText(sessions, payloads, log_.tail(logTailBytes), AppInfo::current(),
                                                      now, Redaction::shared().names(), titles);
    const ReportOutbox::Written written = ReportOutbox::write(store_.outboxFolder(), now, text);
    if (written.path.isEmpty()) {
        consoleLine("couldn't write the crash report: " + written.error);
        return std::nullopt;
    }
    return written.path;
}

void CrashReporter::mailReport(const QString& report) {
    if (!XdgEmail::isAvailable()) {
        saveReportWithPanel(report);
        return;
    }
    const XdgEmail::Message message{
        supportAddress_, "KIV Audio Recorder report (" + AppInfo::current().version + ")",
        "The report from KIV is attached. If you remember what you were doing when it stopped, write it here:\n\n",
        report};
    XdgEmail::compose(message, this, [this, report](bool taken) {
        if (!taken) saveReportWithPanel(report);
    });
}

void CrashReporter::saveReportWithPanel(const QString& report) {
    const ReportQuestion question{QStringLiteral("Mail can\u2019t send the\u00A0report"),
                                  "Save it, then send it to " + supportAddress_ + " from your\u00A0email.",
                                  QStringLiteral("Save report\u2026"), QStringLiteral("Cancel")};
    if (!hooks_.ask || hooks_.ask(question) != sendResponse) return;
    const std::optional<QString> target =
        hooks_.chooseSaveFile ? hooks_.chooseSaveFile(QFileInfo(report).fileName()) : std::nullopt;
    if (!target || target->isEmpty()) return;
    if (const QString error = ReportOutbox::copy(report, *target); !error.isEmpty())
        consoleLine("couldn't save the crash report: " + error);
}

void CrashReporter::handleTermination() {
    if (terminating_) {
        // A second SIGTERM while the quit is under way: end at once, still as an end, not a crash.
        store_.removeSessionMarker(currentProcessID());
        TerminationSignal::endNow();
    }
    // Set before quitting so that check(), when its alert returns, keeps the pending files for the
    // next run.
    terminating_ = true;
    log("[kiv] ended by SIGTERM");
    if (hooks_.quit) {
        hooks_.quit();
        return;
    }
    // With no quit hook nothing else would remove the marker, and the next run would take this one
    // for a crash.
    store_.removeSessionMarker(currentProcessID());
    TerminationSignal::endNow();
}

void CrashReporter::log(const QString& line) const { log_.log(line, clock_.wallNow()); }

}  // namespace kiv
