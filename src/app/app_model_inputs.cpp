/*
 * Works out which microphone and which of its channels are in use, and runs a probe that meters
 * them outside a take. refreshInputs makes the decision: popups, takes, device changes and the
 * application's activity all lead to it, and it starts or stops the probe to match. A probe is
 * made on a pool thread and then metered every 100 ms on the main thread, which updates the level,
 * the sound and silence signs and, for inputs with three or more channels, the pairs heard.
 * probedUID_ names the microphone being probed, also while its probe is still being made.
 */
#include "app/app_model.h"

#include "app/input_device_watch.h"
#include "audio/input_devices.h"
#include "audio/input_probe.h"
#include "diagnostics/capture_log.h"
#include "platform/pulse/pulse_connection.h"

#include <QGuiApplication>
#include <QPointer>
#include <QtConcurrent>

#include <algorithm>
#include <chrono>

namespace kiv {
namespace {

using namespace std::chrono_literals;

constexpr auto listenWindow = 5s;
constexpr auto listenRecheck = 5100ms;  // the window's end, a little late so that it has passed
constexpr auto meterInterval = 100ms;
constexpr auto soundShownFor = 600ms;
constexpr auto silentAfter = 1500ms;
// Compared with the level of the moment, whereas heardPairLevel is the stricter limit for the
// steady levels that pick out pairs.
constexpr float soundLevel = 0.003f;
constexpr float heardPairLevel = 0.01f;

}  // namespace

// The chosen device wins while it is listed, then the system's default. The choice is not cleared
// when its device disappears, so it applies again once the device is back in the list.
std::optional<MicDevice> AppModel::activeMic() const {
    if (!micOn_) return std::nullopt;
    if (micDeviceID_)
        for (const MicDevice& device : micDevices_)
            if (device.id == *micDeviceID_) return device;
    for (const MicDevice& device : micDevices_)
        if (device.isDefault) return device;
    return std::nullopt;
}

std::optional<int> AppModel::multiChannelCount() const {
    const auto mic = activeMic();
    if (!mic) return std::nullopt;
    const auto known = inputChannels_.find(mic->id);
    // A count that has not been read yet is treated like a mono or stereo input. readInputChannels
    // fills it in and has the inputs looked at again.
    if (known == inputChannels_.end() || known->second < 3) return std::nullopt;
    return known->second;
}

std::optional<InputPair> AppModel::activeInputPair() const {
    if (!multiChannelCount()) return std::nullopt;
    // A multi-channel count implies an active microphone, so mic can be read without a test. A
    // pair picked for it goes before the first pair heard.
    const auto mic = activeMic();
    if (const auto picked = pickedPairs_.find(mic->id); picked != pickedPairs_.end()) return picked->second;
    if (!heardPairs_.empty()) return heardPairs_.front();
    return std::nullopt;
}

// Settles the pair for a take. The probe is stopped first, and the pair is then stored as this
// microphone's pick, so that it no longer follows what is heard. Inputs with fewer than three
// channels need no pair and give nullopt.
std::optional<InputPair> AppModel::takeInputPair() {
    stopInputProbe();
    const auto mic = activeMic();
    if (!mic || !multiChannelCount()) return std::nullopt;
    // With nothing picked or heard, channels 0 and 1 are taken as a stereo pair.
    const InputPair pair = activeInputPair().value_or(InputPair{0, false});
    auto picked = pickedPairs_;
    picked[mic->id] = pair;
    setPickedPairs(std::move(picked));
    return pair;
}

void AppModel::stopInputProbe() {
    // Takes back all that the probe showed, but keeps heardPairs_, so the pair in use survives the
    // stop.
    setInputLevel(std::nullopt);
    setInputSoundShown(false);
    setInputSilent(false);
    lastInputSound.reset();
    silentSince.reset();
    cancelTask(probeTask);
    if (probe) {
        probe->stop();
        probe.reset();
    }
    setProbedUID(std::nullopt);
}

void AppModel::refreshMicDevices() {
    QtConcurrent::run(QThreadPool::globalInstance(), [] { return InputDevices::listMicDevices(); })
        .then(this, [this, model = QPointer<AppModel>(this)](std::vector<MicDevice> devices) {
            if (!model) return;
            setMicDevices(std::move(devices));
            refreshInputs();
        });
}

// The microphone needs no permission on this platform: turning it on always succeeds.
void AppModel::enableMic(const std::function<void()>& then) {
    setMicOn(true);
    if (then) then();
}

void AppModel::toggleMic() {
    if (take_->isRecording()) return;
    if (micOn_) {
        setMicOn(false);
        // At least one source stays on: turning off the microphone brings Mac audio back.
        if (!macSoundOn_) setMacSoundOn(true);
    } else {
        enableMic({});
    }
    refreshInputs();
}

// Only one step applies: turning Mac audio on must not turn it straight off again.
void AppModel::toggleMacSound() {
    if (take_->isRecording()) return;
    if (!macSoundOn_) {
        setMacSoundOn(true);
    } else if (micOn_) {
        setMacSoundOn(false);
    } else {
        // A chosen microphone that is no longer listed is forgotten, so that the default takes its
        // place before the microphone becomes the only source.
        if (micDeviceID_ && std::none_of(micDevices_.begin(), micDevices_.end(),
                                         [&](const MicDevice& device) { return device.id == *micDeviceID_; }))
            setMicDeviceID(std::nullopt);
        // Mac audio goes off only after the microphone is on, so there is no moment without a
        // source.
        enableMic([model = QPointer<AppModel>(this)] {
            if (model) model->setMacSoundOn(false);
        });
    }
    refreshInputs();
}

void AppModel::chooseMic(const QString& id) {
    if (take_->isRecording()) return;
    // The heard pairs belong to the former microphone and would be wrong for the new one.
    if (micDeviceID_ != id) setHeardPairs({});
    setMicDeviceID(id);
    if (!micOn_) enableMic({});
    listen();
}

void AppModel::listen() {
    listenUntil = clock_->now() + listenWindow;
    refreshInputs();
    // Nothing else is sure to happen when the window ends, so this call stops the probe then. If
    // listen was called again meanwhile, listenUntil has moved on and the probe stays.
    after(listenRecheck, [this] { refreshInputs(); });
}

// Can be called at any time and as often as needed. The probe needs the microphone on, the
// application active and no take running, and besides that a reason: the Source popup is open, the
// listening window is running, or a multi-channel input has no picked pair yet.
void AppModel::refreshInputs() {
    const auto mic = activeMic();
    if (mic && !inputChannels_.contains(mic->id)) readInputChannels(mic->id);
    const bool listening = listenUntil && clock_->now() < *listenUntil;
    const bool wanted = micOn_ && appActive && !take_->isRecording() && mic &&
                        (popups_->popup() == Popup::Source || listening || (multiChannelCount() && !pickedPairs_.contains(mic->id)));
    if (wanted) {
        // The probe for this microphone is already running or being made, and restarting it would
        // clear its levels.
        if (probedUID_ == mic->id) return;
        stopInputProbe();
        setProbedUID(mic->id);
        probeTask = ModelTask();
        runInputProbe(mic->id, *probeTask);
    } else if (probedUID_) {
        stopInputProbe();
    }
}

// Asking the sound server waits on it, so the count is read on the pool and the probe decided again
// once it is known.
void AppModel::readInputChannels(const QString& uid) {
    // refreshInputs comes here on each call until the count is known, so a read already under way
    // for this device is not started twice.
    if (channelsBeingRead == uid) return;
    channelsBeingRead = uid;
    QtConcurrent::run(QThreadPool::globalInstance(), [uid] { return InputDevices::inputChannelCount(uid); })
        .then(this, [this, model = QPointer<AppModel>(this), uid](int channels) {
            if (!model) return;
            // Reading another device may have begun meanwhile, and its mark must stay.
            if (channelsBeingRead == uid) channelsBeingRead.reset();
            auto known = inputChannels_;
            known[uid] = channels;
            setInputChannels(std::move(known));
            // The count may show a multi-channel input without a picked pair, which is by itself a
            // reason to probe.
            refreshInputs();
        });
}

void AppModel::runInputProbe(const QString& uid, ModelTask task) {
    // Held apart from the continuation so that a probe nobody takes is still stopped and freed.
    auto made = std::make_shared<std::unique_ptr<InputProbe>>();
    QtConcurrent::run(QThreadPool::globalInstance(), [uid, made] { *made = InputProbe::make(uid, CaptureLog()); })
        .then(this, [this, model = QPointer<AppModel>(this), uid, task, made] {
            // While the probe was being made, the model may have gone, another microphone may have
            // been chosen, or the probe may have been stopped and started again for the same one.
            // Only the task tells that last case apart.
            if (!model || probedUID_ != uid || task.isCancelled()) {
                if (*made) (*made)->stop();
                return;
            }
            probe = std::move(*made);
            if (probe) meterInputProbe(task);
        });
}

void AppModel::meterInputProbe(ModelTask task) {
    if (task.isCancelled() || !probe) return;
    const InputProbe::Levels levels = probe->levels();
    if (multiChannelCount()) {
        auto heard = InputPair::heard(levels.steady, heardPairLevel);
        // An empty result leaves the earlier pairs in place, so a pause in the sound does not lose
        // the pair.
        if (!heard.empty() && heard != heardPairs_) setHeardPairs(std::move(heard));
    }
    const int n = static_cast<int>(levels.now.size());
    std::vector<int> metered;
    // A stereo pair that starts at 2 meters channels 2 and 3, a mono one only channel 2. Without a
    // pair, the first two channels are metered, or the only one.
    if (const auto pair = activeInputPair()) {
        metered.push_back(pair->first);
        if (!pair->mono) metered.push_back(pair->first + 1);
    } else {
        for (int channel = 0; channel < std::min(n, 2); ++channel) metered.push_back(channel);
    }
    float level = 0;
    for (const int channel : metered)
        if (channel < n) level = std::max(level, levels.now[static_cast<std::size_t>(channel)]);
    noteInputLevel(clock_->now(), level);
    task.sleepThen(*clock_, meterInterval, this, [this, task] { meterInputProbe(task); });
}

// Turns levels into two signs with different delays. After a last sound at 0 ms and quiet readings
// from 100 ms on, the sound sign goes off at 600 ms and the silent sign comes on at 1600 ms, so in
// between neither is shown.
void AppModel::noteInputLevel(Clock::TimePoint at, float level) {
    setInputLevel(level);
    if (level >= soundLevel) {
        lastInputSound = at;
        silentSince.reset();
    } else if (!silentSince) {
        silentSince = at;
    }
    setInputSoundShown(lastInputSound && at - *lastInputSound < soundShownFor);
    setInputSilent(silentSince && at - *silentSince >= silentAfter);
}

std::optional<QString> AppModel::inputPairLabel() const {
    const auto mic = activeMic();
    if (!mic) return std::nullopt;
    const auto known = inputChannels_.find(mic->id);
    // The same limit as in multiChannelCount; change both together. Inputs below it get no label,
    // and one above it reads "Listening…" until a pair is picked or heard.
    if (known == inputChannels_.end() || known->second < 3) return std::nullopt;
    if (const auto pair = activeInputPair()) return pair->label();
    return QStringLiteral("Listening…");
}

void AppModel::cycleInputPair() {
    const auto mic = activeMic();
    const auto channels = multiChannelCount();
    if (take_->isRecording() || !mic || !channels) return;
    // With two or more pairs heard, only those take turns; otherwise every pair that the channel
    // count allows does.
    const std::vector<InputPair> candidates = heardPairs_.size() >= 2 ? heardPairs_ : InputPair::pairs(*channels);
    if (candidates.empty()) return;
    const auto current = activeInputPair();
    // The first pair is the answer when none is active, when the active one is not among the
    // candidates, and after the last: from A, B and C, C leads back to A.
    auto next = candidates.front();
    if (current) {
        const auto found = std::find(candidates.begin(), candidates.end(), *current);
        if (found != candidates.end() && found + 1 != candidates.end()) next = *(found + 1);
    }
    auto picked = pickedPairs_;
    picked[mic->id] = next;
    setPickedPairs(std::move(picked));
}

// appActive must already be false here, as that is what makes refreshInputs stop the probe.
void AppModel::appDidResignActive() { refreshInputs(); }

void AppModel::connectInputs() {
    // activeMic and the input pair are worked out on demand, so their change signals are passed on
    // from the values they depend on. activeMicChanged in turn sets off inputPairChanged.
    for (const auto changed : {&AppModel::micOnChanged, &AppModel::micDeviceIDChanged, &AppModel::micDevicesChanged})
        connect(this, changed, this, &AppModel::activeMicChanged);
    for (const auto changed : {&AppModel::activeMicChanged, &AppModel::inputChannelsChanged,
                               &AppModel::heardPairsChanged, &AppModel::pickedPairsChanged})
        connect(this, changed, this, &AppModel::inputPairChanged);
    // The Source popup's opening and closing, and a take's start and end, decide whether to probe.
    connect(popups_, &Popups::popupChanged, this, &AppModel::refreshInputs);
    // currentChanged can come without a start or end, so the last recording state is kept in the
    // lambda and the inputs are looked at only when it differs.
    connect(take_.get(), &TakeSession::currentChanged, this, [this, recording = take_->isRecording()]() mutable {
        if (std::exchange(recording, take_->isRecording()) != take_->isRecording()) refreshInputs();
    });
    // The probe listens only while the application is active.
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application) return;
    // Read once here because the signal reports only later changes.
    appActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
    resignObserver = connect(application, &QGuiApplication::applicationStateChanged, this,
                             [this](Qt::ApplicationState state) {
                                 appActive = state == Qt::ApplicationActive;
                                 if (appActive) refreshInputs();
                                 else appDidResignActive();
                             });
}

void AppModel::observeInputDevices() {
    // The list is read again on each call, while the watch is made only once.
    refreshMicDevices();
    if (inputDeviceWatch) return;
    auto* watch = new InputDeviceWatch(PulseConnection::shared(), this);
    inputDeviceWatch = watch;
    micObservers.push_back(
        connect(watch, &InputDeviceWatch::changed, this, &AppModel::refreshMicDevices, Qt::QueuedConnection));
}

QVariantList AppModel::micDevicesForViews() const {
    QVariantList list;
    for (const MicDevice& device : micDevices_)
        list.append(QVariantMap{{QStringLiteral("id"), device.id},
                                {QStringLiteral("name"), device.name},
                                {QStringLiteral("isDefault"), device.isDefault},
                                {QStringLiteral("isVirtual"), device.isVirtual}});
    return list;
}

QVariant AppModel::activeMicForViews() const {
    const auto mic = activeMic();
    // An invalid QVariant stands for no active microphone; activeInputPairForViews does the same
    // for no pair.
    if (!mic) return {};
    return QVariantMap{{QStringLiteral("id"), mic->id}, {QStringLiteral("name"), mic->name}};
}

QVariant AppModel::activeInputPairForViews() const {
    const auto pair = activeInputPair();
    if (!pair) return {};
    // first counts channels from 0, as meterInputProbe does.
    return QVariantMap{{QStringLiteral("first"), pair->first},
                       {QStringLiteral("mono"), pair->mono},
                       {QStringLiteral("label"), pair->label()}};
}

}  // namespace kiv
