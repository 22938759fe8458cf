/*
 * Keeps a queue of usage events in stats.json and uploads it in batches while sharing is on.
 * record() checks an event against the schema, queues and saves it, and makes sure a timer is
 * running; the timer calls flush(), which posts the oldest events, and finishUpload() then removes
 * them or waits longer before another try. At most one timer and one upload exist at a time,
 * tracked by timer_ and sending_. Queued events are saved, so those left over from one run can go
 * out in the next.
 */
#include "diagnostics/usage/usage_counts.h"

#include "platform/core/app_paths.h"
#include "platform/core/file_replacement.h"
#include "platform/core/log_category.h"
#include "platform/core/user_defaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace kiv {
namespace {

using namespace std::chrono_literals;

// The QPointer turns null when the object is deleted, so shared() gives null before makeShared()
// and again after the application's teardown.
QPointer<UsageCounts>& sharedInstance() {
    static QPointer<UsageCounts> instance;
    return instance;
}

bool isInstallIdentifier(const QString& text) {
    // Anchored to the whole text: "$" alone would let a trailing line feed through.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"));
    return pattern.match(text).hasMatch();
}

bool isSuccess(std::optional<int> status) { return status && *status >= 200 && *status <= 299; }

}  // namespace

UsageCounts::UsageCounts(QString folder, std::optional<QUrl> endpoint, AppInfo app, bool normalize,
                         std::shared_ptr<UsageTransport> send, Clock::Duration interval,
                         std::function<bool()> isOnline, std::shared_ptr<UsageReachability> monitor, Clock& clock,
                         QObject* parent)
    : QObject(parent),
      folder_(std::move(folder)),
      file_(folder_ + "/stats.json"),
      endpoint_(std::move(endpoint)),
      app_(std::move(app)),
      os_(usageSystemVersion()),
      interval_(interval),
      send_(std::move(send)),
      monitor_(std::move(monitor)),
      clock_(clock) {
    if (!send_) endpoint_.reset();  // nothing to carry the uploads
    state_ = load().value_or(State{});
    bool firstLaunch = false;
    // A new identifier also replaces a malformed or upper-case one, and the first event then
    // reports a first launch.
    if (!isInstallIdentifier(state_.install)) {
        state_.install = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
        firstLaunch = true;
    }
    if (state_.share)
        recheckQueue();
    else
        state_.queue.clear();
    // A negative stored count would make finishUpload() shift by a negative amount, which is
    // undefined.
    state_.tries = std::max<std::int64_t>(state_.tries, 0);
    sharing_ = state_.share;

    if (isOnline) {
        isOnline_ = std::move(isOnline);
    } else {
        isOnline_ = [this] { return satisfied_; };
        if (endpoint_) startMonitor();
    }
    record("app_opened", {{"first", firstLaunch}, {"normalize", normalize}});
    // This replaces the timer that record() left running, so the first attempt needn't wait for a
    // long interval.
    schedule(std::min<Clock::Duration>(interval_, firstAttempt));
}

// The timer callback holds a bare this, so it must not outlive the object.
UsageCounts::~UsageCounts() { cancelTimer(); }

UsageCounts* UsageCounts::shared() { return sharedInstance().data(); }

UsageCounts& UsageCounts::makeShared(std::shared_ptr<UsageTransport> send,
                                     std::shared_ptr<UsageReachability> monitor) {
    QPointer<UsageCounts>& instance = sharedInstance();
    if (!instance) {
        const bool normalize = UserDefaults::standard().boolValue("normalizeVolume").value_or(false);
        // Parented to the application, so it goes before the event loop's objects do.
        instance = new UsageCounts(AppPaths::dataFolder(), endpointFromSetting(AppInfo::usageEndpoint()),
                                   AppInfo::current(), normalize, std::move(send), 60s, {}, std::move(monitor),
                                   Clock::system(), QCoreApplication::instance());
    }
    return *instance;
}

std::optional<QUrl> UsageCounts::endpointFromSetting(const QString& setting) {
    if (setting.isEmpty()) return std::nullopt;
    const QUrl url(setting, QUrl::StrictMode);
    // The counts are anonymous, but they still only travel encrypted.
    if (!url.isValid() || url.scheme() != "https" || url.host().isEmpty()) {
        consoleLine("the usage endpoint is not an https address; usage counts stay on this computer");
        return std::nullopt;
    }
    return url;
}

bool UsageCounts::record(const QString& name, const UsageFields& fields) {
    if (!state_.share) return false;
    std::optional<Event> event = UsageSchema::makeEvent(name, fields, std::nullopt, clock_.wallNow());
    if (!event) {
        consoleLine("usage event \"" + name + "\" is not in the schema; dropped");
        return false;
    }
    state_.queue.push_back(std::move(*event));
    trimQueue();
    save();
    // A running timer is left alone, otherwise steady events would keep postponing the upload;
    // during an upload finishUpload() sets the next timer.
    if (!timer_ && !sending_) schedule(interval_);
    return true;
}

// A status of -50 is recorded as 4294967246.
void UsageCounts::recordRecordingFailed(const QString& step, std::optional<std::int32_t> status,
                                        const QString& output) {
    UsageFields fields{{"why", "other"}, {"step", step}, {"output", output}};
    // Status codes are often four-character codes or negative errors; the bit pattern keeps both apart.
    if (status) fields.insert_or_assign("status", static_cast<std::uint32_t>(*status));
    record("recording_failed", fields);
}

void UsageCounts::recordClipDragged(const QString& format) { record("clip_dragged", {{"format", format}}); }

void UsageCounts::recordFileDropped(const QString& format, double seconds) {
    double secs = std::round(seconds);
    if (std::isnan(secs) || secs < 0) secs = 0;
    record("file_dropped", {{"format", format}, {"secs", secs}});
}

void UsageCounts::setSharing(bool on) {
    if (on == state_.share) return;
    state_.share = on;
    sharing_ = on;
    Q_EMIT sharingChanged(on);
    // Opting out discards what was waiting, and save() below then overwrites the stored queue as
    // well. Turning sharing on sets no timer; the next record() does.
    if (!on) {
        state_.queue.clear();
        state_.tries = 0;
        cancelTimer();
    }
    save();
}

std::optional<UsageCounts::State> UsageCounts::load() {
    QFile file(file_);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    file.close();
    std::optional<State> state = State::decode(bytes);
    // An unreadable file is moved aside, since the next save() would overwrite it; a file that
    // can't be opened has returned earlier and is not renamed.
    if (!state) {
        const qint64 seconds = clock_.wallNow().toSecsSinceEpoch();
        QFile::rename(file_, folder_ + "/stats.unreadable-" + QString::number(seconds) + ".json");
        consoleLine("couldn't read the usage counts; starting afresh");
    }
    return state;
}

void UsageCounts::save() const {
    QDir().mkpath(folder_);
    try {
        replaceFile(file_, state_.encode());
    } catch (const FileReplacementError& error) {
        consoleLine("couldn't save the usage counts: " + error.reason());
    }
}

// Stored events pass the schema again: a program that knows fewer names or words must not send them.
void UsageCounts::recheckQueue() {
    const QDateTime now = clock_.wallNow();
    std::vector<Event> kept;
    kept.reserve(state_.queue.size());
    for (const Event& stored : state_.queue) {
        if (auto event = UsageSchema::makeEvent(stored.e, stored.fields, stored.t, now))
            kept.push_back(std::move(*event));
        else
            consoleLine("stored usage event \"" + stored.e + "\" is not in the schema; dropped");
    }
    state_.queue = std::move(kept);
    trimQueue();
}

void UsageCounts::trimQueue() {
    if (state_.queue.size() <= maxQueue) return;
    // The oldest events go, and these may belong to a batch in flight, which is why removeBatch()
    // compares the head.
    state_.queue.erase(state_.queue.begin(), state_.queue.end() - static_cast<std::ptrdiff_t>(maxQueue));
}

void UsageCounts::schedule(Clock::Duration delay) {
    cancelTimer();
    // Callers needn't check whether there is anything to send: without an endpoint, sharing or
    // events the old timer is just cancelled.
    if (!endpoint_ || !state_.share || state_.queue.empty()) return;
    timer_ = clock_.schedule(delay, this, [this] {
        // Cleared before flush(), so that schedule() and record() don't take the fired timer for a
        // pending one.
        timer_.reset();
        flush();
    });
}

void UsageCounts::cancelTimer() {
    if (!timer_) return;
    clock_.cancel(*timer_);
    timer_.reset();
}

QByteArray UsageCounts::bodyOf(std::vector<Event> events) const {
    return Body::make(state_.install, app_, os_, std::move(events)).encode();
}

void UsageCounts::flush() {
    if (sending_ || !endpoint_ || !state_.share || state_.queue.empty()) return;
    // Being offline costs no try: only finishUpload() counts failures.
    if (!isOnline_()) {
        schedule(interval_);
        return;
    }
    UsageBatch batch = UsageBatch::make(state_.queue, [this](std::vector<Event> events) { return bodyOf(std::move(events)); });
    // True only when the oldest event alone is over the limit; kept at the head, it would block
    // the queue for good.
    if (batch.tooLong()) {
        consoleLine("a usage event is too long to send; dropped");
        state_.queue.erase(state_.queue.begin());
        save();
        schedule(0s);
        return;
    }
    // Set before post(), because a callback that ran inside it would otherwise have its reset of
    // sending_ overwritten.
    sending_ = true;
    const std::optional<Event> first = batch.events.empty() ? std::nullopt : std::optional(batch.events.front());
    const std::size_t count = batch.events.size();
    // The answer may arrive after this object is gone; the queue may also have changed, hence the
    // first event and count taken above.
    QPointer<UsageCounts> self(this);
    send_->post(UsageTransport::Request{*endpoint_, batch.body, requestTimeout},
                [self, first, count](std::optional<int> status) {
                    if (self) self->finishUpload(status, first, count);
                });
}

void UsageCounts::finishUpload(std::optional<int> status, const std::optional<Event>& first, std::size_t count) {
    sending_ = false;
    // Sharing was turned off during the upload: setSharing() has already emptied the queue and
    // reset the tries.
    if (!state_.share) return;
    if (isSuccess(status)) {
        removeBatch(first, count);
        state_.tries = 0;
        save();
        schedule(state_.queue.empty() ? interval_ : Clock::Duration(nextBatch));
        return;
    }
    state_.tries += 1;
    if (state_.tries < maxTries) {
        save();
        // The wait doubles: with the 60 s from makeShared(), failures 1, 2 and 3 are followed by
        // 60, 120 and 240 seconds.
        schedule(interval_ * (std::int64_t{1} << (state_.tries - 1)));
        return;
    }
    consoleLine("usage counts failed to upload six times; the batch is given up");
    removeBatch(first, count);
    state_.tries = 0;
    save();
    schedule(interval_);
}

// Only while the batch is still at the head of the queue: when the head changed meanwhile (the
// queue's limit dropped the oldest events), nothing is removed and those events go again.
void UsageCounts::removeBatch(const std::optional<Event>& first, std::size_t count) {
    const std::optional<Event> head = state_.queue.empty() ? std::nullopt : std::optional(state_.queue.front());
    if (head != first) return;
    // The clamp keeps the end iterator inside a queue that has become shorter than the batch.
    const auto n = static_cast<std::ptrdiff_t>(std::min(count, state_.queue.size()));
    state_.queue.erase(state_.queue.begin(), state_.queue.begin() + n);
}

void UsageCounts::startMonitor() {
    if (!monitor_) return;
    connect(monitor_.get(), &UsageReachability::reachabilityChanged, this, &UsageCounts::pathChanged);
    monitor_->start();
    // Asked after connecting, so satisfied_ doesn't have to wait for the first signal.
    pathChanged(monitor_->isReachable());
}

void UsageCounts::pathChanged(bool satisfied) {
    if (!satisfied) {
        satisfied_ = false;
        return;
    }
    // Only a change from offline to online counts; a repeated online signal would otherwise
    // restart the timer each time.
    const bool wasSatisfied = std::exchange(satisfied_, true);
    if (!wasSatisfied) networkReturned();
}

// Cuts short a retry wait that may have grown long, without resetting the tries.
void UsageCounts::networkReturned() {
    if (!state_.queue.empty() && !sending_) schedule(nextBatch);
}

}  // namespace kiv
