#pragma once

#include "diagnostics/diagnostics_store.h"
#include "platform/core/clock.h"

#include <QObject>
#include <QProcessEnvironment>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace kiv {

class DiagnosticsLog;
class MetricKitInbox;
class TerminationSignal;
class UserDefaults;

// A question of the reporter in the application's modal alert.
struct ReportQuestion {
    QString title;
    QString text;
    QString primary;
    QString secondary;
    bool operator==(const ReportQuestion&) const = default;
};

// What the reporter asks of the application around it.
struct CrashReporterHooks {
    std::function<bool()> hasModel;            // the model has been handed over by a window
    std::function<bool()> isRecording;
    std::function<QStringList()> clipTitles;   // in list order, for the report's redaction
    std::function<bool()> isApplicationActive;
    std::function<bool()> hasModalWindow;      // a modal window or a sheet is up
    std::function<int(const ReportQuestion&)> ask;  // 1000: the primary button
    // The save panel: a path for a file proposed as `fileName`, or none when cancelled.
    std::function<std::optional<QString>(const QString& fileName)> chooseSaveFile;
    // The application's normal quit: a take stopped and kept, the library saved, then the end.
    std::function<void()> quit;
};

struct CrashReporterServices {
    Clock* clock = nullptr;             // the system clock when none
    UserDefaults* defaults = nullptr;   // the program's store when none
    DiagnosticsLog* log = nullptr;      // the program's log when none
    QString supportAddress;             // the build's support address when empty
};

// Notices at launch that an earlier run ended without a normal quit (its session marker is still
// there, or the fatal-signal handler left a crash payload) and, at a quiet moment of this run, offers
// once to send a report: written into Outbox, mailed with xdg-email or else saved where the user says.
// Also writes this run's session marker and turns SIGTERM into a normal quit. Main thread only.
class CrashReporter final : public QObject {
    Q_OBJECT

public:
    using Hooks = CrashReporterHooks;
    using Services = CrashReporterServices;

    static constexpr std::chrono::seconds firstCheckDelay{6};
    static constexpr std::chrono::seconds recheckDelay{10};

    explicit CrashReporter(DiagnosticsStore store, Services services = {}, QObject* parent = nullptr);
    ~CrashReporter() override;

    // Called once launching has finished. Does nothing under KIV_UNDER_TEST or when already started.
    void start(Hooks hooks, const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

    bool started() const { return started_; }
    bool asked() const { return asked_; }
    bool checkPending() const { return retry_.has_value(); }
    const DiagnosticsStore& store() const { return store_; }

    // Logs the quit and removes this run's session marker; called on the way out of a normal quit.
    void endSession();

    // Crash payloads hold at least one crash diagnostic; hang diagnostics alone don't count.
    static bool isCrashPayload(const QByteArray& payload);

    // Called when new crash payloads were stored in Pending.
    void diagnosticsArrived();

Q_SIGNALS:
    // The report was handed to the mail program or saved (or its saving was declined).
    void reportDelivered();

private:
    void scheduleCheck(Clock::Duration delay);
    void check();
    bool isGoodMoment() const;
    bool askToSend(const QList<QByteArray>& payloads);
    std::optional<QString> writeReport(const QList<EndedSession>& sessions, const QList<QByteArray>& payloads);
    void mailReport(const QString& report);
    void saveReportWithPanel(const QString& report);
    void handleTermination();
    void log(const QString& line) const;

    DiagnosticsStore store_;
    Clock& clock_;
    UserDefaults& defaults_;
    DiagnosticsLog& log_;
    QString supportAddress_;
    Hooks hooks_;
    std::unique_ptr<MetricKitInbox> inbox_;
    bool started_ = false;
    bool asked_ = false;
    bool terminating_ = false;
    std::optional<Clock::TimerId> retry_;
    std::unique_ptr<TerminationSignal> terminationSignal_;
};

}  // namespace kiv
