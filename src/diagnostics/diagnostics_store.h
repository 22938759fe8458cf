#pragma once

#include "diagnostics/app_info.h"
#include "diagnostics/session_marker.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

namespace kiv {

class DiagnosticsLog;

// The folder of small files through which the next launch notices an abnormal end: session markers,
// ended sessions and crash payloads in "Pending", reports in "Outbox". Every file-system failure is
// swallowed: diagnostics never get in the user's way.
class DiagnosticsStore final {
public:
    // Tells whether a marker's process is another running instance of this program.
    using InstanceCheck = std::function<bool(std::int32_t pid)>;

    struct Pending {
        QList<EndedSession> sessions;
        QList<QByteArray> payloads;
        QStringList files;
    };

    explicit DiagnosticsStore(QString folder, InstanceCheck isRunningInstance = runningInstanceOfThisProgram());
    static DiagnosticsStore makeDefault();

    const QString& folder() const { return folder_; }
    QString pendingFolder() const { return folder_ + "/Pending"; }
    QString outboxFolder() const { return folder_ + "/Outbox"; }

    void writeSessionMarker(const SessionMarker& marker) const;
    void removeSessionMarker(std::int32_t pid) const;
    void saveEndedSession(std::int32_t currentPid, const std::optional<QDateTime>& lastLogAt,
                          const DiagnosticsLog& log) const;
    void savePayload(const QByteArray& bytes, const QString& name) const;
    Pending loadPending() const;
    void prune(const QDateTime& now) const;
    static void removeFiles(const QStringList& files);

    // The report the user may send: a header, what happened, a section per crash and hang, the log
    // as each unfinished run left it (or the current log), and every payload as stored.
    static QString reportText(const QList<EndedSession>& sessions, const QList<QByteArray>& payloads,
                              const QString& currentLogTail, const AppInfo& info, const QDateTime& now,
                              const QStringList& names, const QStringList& titles);

    // A process is an instance of this program when it is alive and runs this program's executable.
    static InstanceCheck runningInstanceOfThisProgram();

private:
    QString folder_;
    InstanceCheck isRunningInstance_;
};

}  // namespace kiv
