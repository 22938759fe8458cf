/*
 * Moves the first run between its steps on the results of audio access probes, and keeps two flags
 * in the defaults from which a relaunch picks its starting point. Both kinds of probe share
 * isProbing_, so a second one is ignored while the first is out. enterStep() changes the step and
 * the stored denied flag together; finish() waits out a pause and leaves the rest to endFinish(),
 * which stores completion and calls onFinish_.
 */
#include "app/first_run_model.h"

#include "audio/capture_access_probe.h"
#include "diagnostics/usage/usage_counts.h"
#include "platform/core/clock.h"
#include "platform/core/user_defaults.h"

#include <QGuiApplication>

#include <chrono>

namespace kiv {

namespace {

using namespace std::chrono_literals;

// The short pause that lets the ready step's press be seen before the window closes.
constexpr auto finishPause = 450ms;

// With no shared counts the event is dropped.
void recordWithSharedCounts(const QString& name, const UsageFields& fields) {
    if (UsageCounts* counts = UsageCounts::shared()) counts->record(name, fields);
}

}  // namespace

FirstRunModel::FirstRunModel(Step step, bool isActive, Services services, QObject* parent)
    : QObject(parent),
      defaults_(services.defaults ? *services.defaults : UserDefaults::standard()),
      clock_(services.clock ? *services.clock : Clock::system()),
      probe_(services.probe ? std::move(services.probe) : Probe(probeAudioAccessAsync)),
      recordUsage_(services.recordUsage ? std::move(services.recordUsage) : RecordUsage(recordWithSharedCounts)),
      isActive_(isActive) {
    // A relaunch during the first run goes on where the last probe left the user.
    const bool reachedDenied = defaults_.boolValue(reachedDeniedKey).value_or(false);
    step_ = step == Step::welcome && isActive && reachedDenied ? Step::denied : step;
    // Coming back from the sound settings moves the denied step on by itself.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // Without a GUI application nothing is connected, and recheckAccess() runs only when
        // called.
        connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) recheckAccess();
        });
    }
}

std::unique_ptr<FirstRunModel> FirstRunModel::create(Services services) {
    // Read before the services are moved into the model, which resolves the same store again.
    UserDefaults& defaults = services.defaults ? *services.defaults : UserDefaults::standard();
    const bool completed = defaults.boolValue(completedKey).value_or(false);
    return std::make_unique<FirstRunModel>(Step::welcome, !completed, std::move(services));
}

void FirstRunModel::checkAccess() {
    if (isProbing_) return;
    setProbing(true);
    // With this object as context the continuation runs on its thread, and is dropped if the
    // object is destroyed first, so the captured pointer stays valid.
    probe_(listenSeconds, checkWaitSeconds).then(this, [this](AudioAccess access) {
        setProbing(false);
        // A probe that could not tell lets the person go on, and counts as granted.
        recordUsage_("permission_result", {{"granted", access != AudioAccess::denied}});
        enterStep(access == AudioAccess::denied ? Step::denied : Step::ready);
    });
}

void FirstRunModel::recheckAccess() {
    if (step_ != Step::denied || isProbing_) return;
    setProbing(true);
    probe_(listenSeconds, recheckWaitSeconds).then(this, [this](AudioAccess access) {
        setProbing(false);
        // The step may have changed while the probe ran, for example through reset(), so it is
        // tested again. A denied answer leaves everything as it is, and no usage is recorded here.
        if (access != AudioAccess::denied && step_ == Step::denied) enterStep(Step::ready);
    });
}

void FirstRunModel::finish() {
    // isFinishing_ keeps a second press during the pause from scheduling a second end.
    if (step_ != Step::ready || isFinishing_) return;
    setFinishing(true);
    clock_.schedule(finishPause, this, [this] { endFinish(); });
}

void FirstRunModel::endFinish() {
    // The flags are stored before any signal or onFinish_ goes out, so whoever reacts finds the
    // first run recorded as completed.
    defaults_.setBool(completedKey, true);
    defaults_.remove(reachedDeniedKey);
    setActive(false);
    setFinishing(false);
    if (onFinish_) onFinish_();
}

void FirstRunModel::reset() {
    defaults_.setBool(completedKey, false);
    // Also clears the stored denied flag, so the next launch starts on welcome.
    enterStep(Step::welcome);
    setFinishing(false);
    setActive(true);
}

void FirstRunModel::enterStep(Step step) {
    setStep(step);
    // Written even when the step stays the same; entering welcome or ready stores false.
    defaults_.setBool(reachedDeniedKey, step == Step::denied);
}

void FirstRunModel::setStep(Step step) {
    if (step_ == step) return;
    step_ = step;
    Q_EMIT stepChanged();
}

void FirstRunModel::setProbing(bool on) {
    if (isProbing_ == on) return;
    isProbing_ = on;
    Q_EMIT isProbingChanged();
}

void FirstRunModel::setFinishing(bool on) {
    if (isFinishing_ == on) return;
    isFinishing_ = on;
    Q_EMIT isFinishingChanged();
}

void FirstRunModel::setActive(bool on) {
    if (isActive_ == on) return;
    isActive_ = on;
    Q_EMIT isActiveChanged();
}

}  // namespace kiv
