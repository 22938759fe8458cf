#pragma once

#include "diagnostics/app_info.h"
#include "diagnostics/usage/usage_batch.h"
#include "diagnostics/usage/usage_body.h"
#include "diagnostics/usage/usage_event.h"
#include "diagnostics/usage/usage_how.h"
#include "diagnostics/usage/usage_reachability.h"
#include "diagnostics/usage/usage_schema.h"
#include "diagnostics/usage/usage_state.h"
#include "diagnostics/usage/usage_transport.h"
#include "diagnostics/usage/usage_value.h"
#include "platform/core/clock.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace kiv {

// The anonymous usage counts: a queue of schema-checked events kept in stats.json and uploaded in
// small batches to the usage endpoint, with a back-off after failures. Everything here runs on the
// main thread; timers run on the injected clock.
//
// Upload cycle: idle (no timer) -> waiting (timer) -> sending -> idle, and at once waiting again
// through the schedule the result makes. Recording an event starts a timer only from idle; every
// other scheduling call replaces a waiting timer.
class UsageCounts final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool sharing READ sharing WRITE setSharing NOTIFY sharingChanged)

public:
    using Value = UsageValue;
    using Event = UsageEvent;
    using Rule = UsageRule;
    using How = UsageHow;
    using State = UsageState;
    using Body = UsageBody;

    static constexpr std::size_t maxQueue = 500;
    static constexpr std::chrono::seconds requestTimeout{15};
    static constexpr std::chrono::seconds firstAttempt{2};
    static constexpr std::chrono::seconds nextBatch{1};
    static constexpr std::int64_t maxTries = 6;  // the sixth failure in a row gives the batch up

    // `send` carries the uploads. Reachability: `isOnline` when given; otherwise `monitor` is watched
    // once there is an endpoint (without either, the network counts as reachable).
    UsageCounts(QString folder, std::optional<QUrl> endpoint, AppInfo app, bool normalize,
                std::shared_ptr<UsageTransport> send, Clock::Duration interval,
                std::function<bool()> isOnline = {}, std::shared_ptr<UsageReachability> monitor = {},
                Clock& clock = Clock::system(), QObject* parent = nullptr);
    ~UsageCounts() override;

    // The program's instance: made once, on the main thread, by the application when launching has
    // finished, with the platform's network; null before that.
    static UsageCounts* shared();
    static UsageCounts& makeShared(std::shared_ptr<UsageTransport> send, std::shared_ptr<UsageReachability> monitor);
    // The build's endpoint setting; only an https address counts, anything else sends nothing.
    static std::optional<QUrl> endpointFromSetting(const QString& setting);

    // Queues an event checked against the schema. False when sharing is off or the name is unknown.
    bool record(const QString& name, const UsageFields& fields = {});
    // step: a failure-step word or "no_audio"; status: sent as its unsigned 32-bit bit pattern.
    void recordRecordingFailed(const QString& step, std::optional<std::int32_t> status, const QString& output);
    // format: the export format's word ("wav", "mp3", "aiff" or "m4a").
    void recordClipDragged(const QString& format);
    void recordFileDropped(const QString& format, double seconds);

    bool sharing() const { return sharing_; }
    void setSharing(bool on);

    const State& state() const { return state_; }
    const QString& file() const { return file_; }
    const std::optional<QUrl>& endpoint() const { return endpoint_; }
    bool isSending() const { return sending_; }
    bool hasPendingUpload() const { return timer_.has_value(); }

Q_SIGNALS:
    void sharingChanged(bool sharing);

private:
    std::optional<State> load();
    void save() const;
    void recheckQueue();
    void trimQueue();
    void schedule(Clock::Duration delay);
    void cancelTimer();
    void flush();
    void finishUpload(std::optional<int> status, const std::optional<Event>& first, std::size_t count);
    void removeBatch(const std::optional<Event>& first, std::size_t count);
    QByteArray bodyOf(std::vector<Event> events) const;
    void startMonitor();
    void pathChanged(bool satisfied);
    void networkReturned();

    State state_;
    QString folder_;
    QString file_;
    std::optional<QUrl> endpoint_;
    AppInfo app_;
    QString os_;
    Clock::Duration interval_;
    std::shared_ptr<UsageTransport> send_;
    std::function<bool()> isOnline_;
    std::optional<Clock::TimerId> timer_;
    bool sending_ = false;
    std::shared_ptr<UsageReachability> monitor_;
    bool satisfied_ = true;  // the monitor's last word; signals arrive on this thread
    bool sharing_ = true;
    Clock& clock_;
};

}  // namespace kiv
