/*
 * Builds the report's plain text from pieces the caller has already loaded. The payloads are
 * parsed into crashes and hangs, the body is gathered as a list of lines in a fixed order, and the
 * joined body is redacted before the header is put in front.
 */
#include "diagnostics/diagnostics_store.h"
#include "diagnostics/diagnostics_timestamp.h"
#include "diagnostics/metrickit_payload.h"
#include "diagnostics/redaction.h"

#include <QJsonDocument>

namespace kiv {
namespace {

QString minuteText(const QDateTime& date) { return diagnosticsTimestampFormatter(date, "yyyy-MM-dd HH:mm"); }

QString metricKitSuffix(const std::optional<QString>& end) {
    // Without an end time the suffix is empty and the sentence closes right after the reason.
    const auto text = MetricKitPayload::endTimeText(end);
    return text ? " (MetricKit, " + *text + ")" : QString();
}

}  // namespace

QString DiagnosticsStore::reportText(const QList<EndedSession>& sessions, const QList<QByteArray>& payloads,
                                     const QString& currentLogTail, const AppInfo& info, const QDateTime& now,
                                     const QStringList& names, const QStringList& titles) {
    QList<MetricKitPayload::Diagnostic> crashes;
    QList<MetricKitPayload::Diagnostic> hangs;
    for (const QByteArray& bytes : payloads) {
        const QJsonDocument document = QJsonDocument::fromJson(bytes);
        // Such a payload adds no crash or hang, yet its text still appears in the last section,
        // which goes over the payloads themselves.
        if (!document.isObject()) continue;
        const QJsonObject payload = document.object();
        const QJsonValue endValue = payload.value("timeStampEnd");
        const std::optional<QString> end = endValue.isString() ? std::optional(endValue.toString()) : std::nullopt;
        crashes << MetricKitPayload::parseDiagnostics("crashDiagnostics", payload, end);
        hangs << MetricKitPayload::parseDiagnostics("hangDiagnostics", payload, end);
    }

    QStringList body{"What happened"};
    for (const auto& crash : crashes)
        body << "  · KIV quit unexpectedly: " + MetricKitPayload::Diagnostic::reason(crash.meta) +
                    metricKitSuffix(crash.end) + ".";
    for (const auto& session : sessions) {
        QString line = "  · KIV " + session.marker.version + " (" + session.marker.build +
                       ") didn’t close normally: started " + minuteText(session.marker.startedAt);
        // A session without a log date simply ends after its start time.
        if (session.lastLogAt) line += ", last logged " + minuteText(*session.lastLogAt);
        body << line + ".";
    }
    for (const auto& hang : hangs) {
        QString line = "  · KIV stopped responding";
        if (hang.meta.contains("hangDuration")) line += " for " + MetricKitPayload::text(hang.meta.value("hangDuration"));
        body << line + metricKitSuffix(hang.end) + ".";
    }
    // Numbers start at 1 for each kind and follow the order of the sentences above, so the second
    // crash sentence belongs to "Crash 2".
    for (qsizetype i = 0; i < crashes.size(); ++i)
        body << "" << QString("── Crash %1 ──").arg(i + 1) << crashes[i].lines();
    for (qsizetype i = 0; i < hangs.size(); ++i)
        body << "" << QString("── Hang %1 ──").arg(i + 1) << hangs[i].lines();
    // Each ended session brings the log tail saved with it; the current tail is used only when
    // there is no session.
    if (sessions.isEmpty()) {
        body << "" << "── The log ──" << currentLogTail;
    } else {
        for (const auto& session : sessions)
            body << "" << "── The log when KIV " + session.marker.version + " (" + session.marker.build + ") ended, started " +
                              minuteText(session.marker.startedAt) + " ──"
                 << session.log;
    }
    for (qsizetype i = 0; i < payloads.size(); ++i)
        body << "" << QString("── MetricKit payload %1, as macOS gave it ──").arg(i + 1)
             << MetricKitPayload::payloadText(payloads[i]);

    // Works on the joined body, so that logs, thread lists and raw payloads all pass through the
    // same redaction. A section added to the body is covered too, while one added to the header is
    // not.
    const QString redacted = Redaction(names, titles, Redaction::shared().homeFolder()).apply(body.join('\n'));
    const QStringList header{
        "KIV Audio Recorder report, made " + minuteText(now) + " on KIV " + info.version + " (" + info.build + "), " +
            info.system + ", " + info.model + ", " + info.arch + ".",
        "It holds no audio and nothing about the clips. Times are UTC. Send it to " + AppInfo::supportEmail() + ".",
        ""};
    // The header's empty last element, together with this line feed, makes the blank line before
    // the body.
    return header.join('\n') + "\n" + redacted + "\n";
}

}  // namespace kiv
