/*
 * Holds what a take records from, the microphone and the computer's sound, together with the
 * device lists, levels and labels the views show. Setters for settings write the defaults as well
 * as the field, and change signals go out only when a value differs. refreshInputs() weighs the
 * whole state to decide whether a level probe should run, and changes of devices, popup, take or
 * activation lead back to it. Device lists, channel counts and probes are made on the thread pool
 * and handed back to this object's thread, where a probe that is no longer wanted is stopped. A
 * separate poll keeps the application list fresh while the Source popup is open.
 */
#include "app/inputs.h"

#include "app/app_model.h"
#include "app/app_settings.h"
#include "app/input_device_watch.h"
#include "app/observed_value.h"
#include "audio/capture_access_probe.h"
#include "audio/input_devices.h"
#include "audio/source_catalog.h"
#include "diagnostics/capture_log.h"
#include "platform/core/user_defaults.h"
#include "platform/pulse/pulse_connection.h"

#include <QCollator>
#include <QGuiApplication>
#include <QPointer>
#include <QVariantMap>
#include <QtConcurrent>

#include <algorithm>
#include <chrono>

namespace kiv {
namespace {

using namespace std::chrono_literals;

constexpr auto listenWindow = 5s;
constexpr auto listenRecheck = 5100ms;  // the window's end, a little late so that it has passed
constexpr auto meterInterval = 100ms;
// Sound stays shown this long after the last loud reading, six meter ticks, so that short gaps
// don't make it flicker.
constexpr auto soundShownFor = 600ms;
constexpr auto silentAfter = 1500ms;
// The lowest level that counts as sound for the meter. Finding the pairs in use asks for the
// higher level below, measured on the steady levels rather than the momentary ones.
constexpr float soundLevel = 0.003f;
constexpr float heardPairLevel = 0.01f;
constexpr auto sourcePoll = 1s;
constexpr double reprobeListenSeconds = 0.6;
constexpr double reprobeWaitSeconds = 10;

std::vector<SourceApp> sortedApps(const std::vector<SourceCatalog::App>& apps) {
    std::vector<SourceApp> list;
    for (const auto& app : apps) list.push_back({app.bundleID, app.name, app.isPlaying});
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Applications that are playing come first, then names in the locale's order without regard to
    // case: a playing "Zeta" stands before an idle "alpha". The stable sort keeps the catalog's
    // order for names that compare equal, so rows don't swap between polls.
    std::stable_sort(list.begin(), list.end(), [&](const SourceApp& a, const SourceApp& b) {
        if (a.isPlaying != b.isPlaying) return a.isPlaying;
        return collator.compare(a.name, b.name) < 0;
    });
    return list;
}

}  // namespace

// The fields are filled straight from the settings, so construction writes nothing back and emits
// none of the change signals.
Inputs::Inputs(AppModel& model, const AppSettings& settings)
    : QObject(&model),
      model_(model),
      clock_(model.clock()),
      micOn_(settings.micOn),
      macSoundOn_(settings.macSoundOn),
      micDeviceID_(settings.micDeviceID),
      pickedPairs_(settings.pickedPairs),
      source_(SourceChoice::load(model.defaults())) {
    // The source button's label is made of these.
    for (const auto changed : {&Inputs::sourceChanged, &Inputs::micOnChanged, &Inputs::macSoundOnChanged,
                               &Inputs::micDevicesChanged})
        connect(this, changed, this, &Inputs::sourceLabelChanged);
    // The label shows the input pair of the current take, so it has to follow the take too.
    connect(&model_.take(), &TakeSession::currentChanged, this, &Inputs::sourceLabelChanged);
    connectInputs();
}

Inputs::~Inputs() = default;

// MARK: Observed state

void Inputs::assignBoolSetting(bool& field, bool value, const QString& key, void (Inputs::*changed)()) {
    // The value is written even when it is unchanged, and before the signal, so a receiver that
    // reads the defaults finds the new setting.
    const bool differs = storeChanged(field, value);
    model_.defaults().setBool(key, value);
    if (differs) Q_EMIT(this->*changed)();
}

void Inputs::setMicOn(bool on) { assignBoolSetting(micOn_, on, SettingKeys::micOn, &Inputs::micOnChanged); }

void Inputs::setMacSoundOn(bool on) {
    assignBoolSetting(macSoundOn_, on, SettingKeys::macSoundOn, &Inputs::macSoundOnChanged);
}

void Inputs::setMicDeviceID(std::optional<QString> id) {
    const bool changed = storeChanged(micDeviceID_, id);
    // No id means following the default input, which is stored as a missing key.
    if (id) model_.defaults().setString(SettingKeys::micDevice, *id);
    else model_.defaults().remove(SettingKeys::micDevice);
    if (changed) Q_EMIT micDeviceIDChanged();
}

void Inputs::setPickedPairs(std::map<QString, InputPair> pairs) {
    const bool changed = storeChanged(pickedPairs_, std::move(pairs));
    // Encoded from the field because `pairs` has been moved from by now.
    model_.defaults().setDictionary(SettingKeys::inputPairs, encodeInputPairs(pickedPairs_).toObject());
    if (changed) Q_EMIT pickedPairsChanged();
}

void Inputs::setSource(const SourceChoice& source) {
    const bool changed = storeChanged(source_, source);
    source_.save(model_.defaults());
    if (changed) Q_EMIT sourceChanged();
}

void Inputs::setMicDevices(std::vector<MicDevice> devices) {
    if (storeChanged(micDevices_, std::move(devices))) Q_EMIT micDevicesChanged();
}
void Inputs::setInputChannels(std::map<QString, int> channels) {
    if (storeChanged(inputChannels_, std::move(channels))) Q_EMIT inputChannelsChanged();
}
void Inputs::setHeardPairs(std::vector<InputPair> pairs) {
    if (storeChanged(heardPairs_, std::move(pairs))) Q_EMIT heardPairsChanged();
}
void Inputs::setInputLevel(std::optional<float> level) {
    if (storeChanged(inputLevel_, level)) Q_EMIT inputLevelChanged();
}
void Inputs::setInputSoundShown(bool shown) {
    if (storeChanged(inputSoundShown_, shown)) Q_EMIT inputSoundShownChanged();
}
void Inputs::setInputSilent(bool silent) {
    if (storeChanged(inputSilent_, silent)) Q_EMIT inputSilentChanged();
}
void Inputs::setSourceApps(std::vector<SourceApp> apps) {
    if (storeChanged(sourceApps_, std::move(apps))) Q_EMIT sourceAppsChanged();
}
void Inputs::setAudioAccessOff(bool off) {
    if (storeChanged(audioAccessOff_, off)) Q_EMIT audioAccessOffChanged();
}
void Inputs::setProbedUID(std::optional<QString> uid) {
    if (storeChanged(probedUID_, std::move(uid))) Q_EMIT probedUIDChanged();
}

std::optional<InputProbe::Levels> Inputs::probeLevels() const {
    if (!probe_) return std::nullopt;
    return probe_->levels();
}

// MARK: Microphone and inputs

std::optional<MicDevice> Inputs::activeMic() const {
    if (!micOn_) return std::nullopt;
    // A chosen device that is not in the list falls through to the default input. Its id is kept,
    // so it is used again once it is back.
    if (micDeviceID_)
        for (const MicDevice& device : micDevices_)
            if (device.id == *micDeviceID_) return device;
    for (const MicDevice& device : micDevices_)
        if (device.isDefault) return device;
    return std::nullopt;
}

std::optional<int> Inputs::multiChannelCount() const {
    const auto mic = activeMic();
    if (!mic) return std::nullopt;
    const auto known = inputChannels_.find(mic->id);
    // Yields a count only from three channels up: with 1 or 2, or while the count is still unread,
    // there is no pair to choose; with 8 the result is 8.
    if (known == inputChannels_.end() || known->second < 3) return std::nullopt;
    return known->second;
}

std::optional<InputPair> Inputs::activeInputPair() const {
    if (!multiChannelCount()) return std::nullopt;
    // Can be used unchecked: multiChannelCount() has a value only when there is an active
    // microphone.
    const auto mic = activeMic();
    // The user's pick wins over what was heard; with neither, the result is empty and the callers
    // choose their own fallback.
    if (const auto picked = pickedPairs_.find(mic->id); picked != pickedPairs_.end()) return picked->second;
    if (!heardPairs_.empty()) return heardPairs_.front();
    return std::nullopt;
}

std::optional<InputPair> Inputs::takeInputPair() {
    // Frees the input before the take opens it. The heard pairs outlive the stop, so the pair
    // below can still come from them.
    stopInputProbe();
    const auto mic = activeMic();
    if (!mic || !multiChannelCount()) return std::nullopt;
    // With nothing picked or heard, the take gets the first two channels, 0 and 1. Whichever pair
    // is used is stored as the pick for this microphone, so later takes stay on it.
    const InputPair pair = activeInputPair().value_or(InputPair{0, false});
    auto picked = pickedPairs_;
    picked[mic->id] = pair;
    setPickedPairs(std::move(picked));
    return pair;
}

void Inputs::stopInputProbe() {
    setInputLevel(std::nullopt);
    setInputSoundShown(false);
    setInputSilent(false);
    // Forgetting both times makes the next probe count sound and silence from its own start.
    lastInputSound_.reset();
    silentSince_.reset();
    // Cancelling turns away a waiting meter tick and also a probe still being opened on the pool,
    // which its continuation then stops.
    cancelTask(probeTask_);
    if (probe_) {
        probe_->stop();
        probe_.reset();
    }
    // An empty id is what tells refreshInputs() that no probe is running or on its way.
    setProbedUID(std::nullopt);
}

void Inputs::refreshMicDevices() {
    QtConcurrent::run(QThreadPool::globalInstance(), [] { return InputDevices::listMicDevices(); })
        .then(this, [this, self = QPointer<Inputs>(this)](std::vector<MicDevice> devices) {
            if (!self) return;
            setMicDevices(std::move(devices));
            // The new list can change which microphone is active, and with it the input to probe.
            refreshInputs();
        });
}

// The microphone needs no permission on this platform: turning it on always succeeds.
void Inputs::enableMic(const std::function<void()>& then) {
    setMicOn(true);
    if (then) then();
}

void Inputs::toggleMic() {
    if (model_.take().isRecording()) return;
    if (micOn_) {
        setMicOn(false);
        // Keeps at least one source on: turning off the microphone when it was the only source
        // switches to Mac audio.
        if (!macSoundOn_) setMacSoundOn(true);
    } else {
        enableMic({});
    }
    refreshInputs();
}

// Only one step applies: turning Mac audio on must not turn it straight off again.
void Inputs::toggleMacSound() {
    if (model_.take().isRecording()) return;
    if (!macSoundOn_) {
        setMacSoundOn(true);
    } else if (micOn_) {
        setMacSoundOn(false);
    } else {
        // Here Mac audio is the only source, so the click swaps it for the microphone. A chosen
        // device that is no longer listed is forgotten first.
        if (micDeviceID_ && std::none_of(micDevices_.begin(), micDevices_.end(),
                                         [&](const MicDevice& device) { return device.id == *micDeviceID_; }))
            setMicDeviceID(std::nullopt);
        // The microphone goes on before Mac audio goes off, so observers never see both off.
        enableMic([self = QPointer<Inputs>(this)] {
            if (self) self->setMacSoundOn(false);
        });
    }
    refreshInputs();
}

void Inputs::chooseMic(const QString& id) {
    if (model_.take().isRecording()) return;
    // Heard pairs belong to the device they were heard on and would otherwise be offered for the
    // new one. Picked pairs are stored by device id and need no clearing.
    if (micDeviceID_ != id) setHeardPairs({});
    setMicDeviceID(id);
    if (!micOn_) enableMic({});
    listen();
}

void Inputs::listen() {
    listenUntil_ = clock_.now() + listenWindow;
    refreshInputs();
    ModelTask recheck;
    // Checks again once the window has passed, which ends a probe that nothing else wants. If a
    // second choice comes 3 s after the first, the window moves to 8 s: the check at 5.1 s still
    // finds it open, and the one at 8.1 s closes the probe.
    recheck.sleepThen(clock_, listenRecheck, this, [this] { refreshInputs(); });
}

void Inputs::refreshInputs() {
    const auto mic = activeMic();
    // The count arrives later and calls this method again, so the decision below may be made first
    // without it.
    if (mic && !inputChannels_.contains(mic->id)) readInputChannels(mic->id);
    const bool listening = listenUntil_ && clock_.now() < *listenUntil_;
    // The microphone must be on, the application active and no take recording. Beyond that one
    // reason is enough: the Source popup is open, a microphone was just chosen, or an input with
    // three or more channels has no picked pair and has to be listened to so that one can be
    // found.
    const bool wanted = micOn_ && appActive_ && !model_.take().isRecording() && mic &&
                        (model_.popups().popup() == Popup::Source || listening ||
                         (multiChannelCount() && !pickedPairs_.contains(mic->id)));
    if (wanted) {
        // The probe for this microphone is running or being opened, so repeated calls leave it
        // alone.
        if (probedUID_ == mic->id) return;
        stopInputProbe();
        // Set before the probe exists, so that calls arriving while it opens don't start another,
        // and so that the continuation can tell whether it is still wanted.
        setProbedUID(mic->id);
        probeTask_ = ModelTask();
        runInputProbe(mic->id, *probeTask_);
    } else if (probedUID_) {
        stopInputProbe();
    }
}

// Asking the sound server waits on it, so the count is read on the pool and the probe decided again
// once it is known.
void Inputs::readInputChannels(const QString& uid) {
    // refreshInputs() asks again whenever the count is missing, so a read already under way for
    // this input is not repeated.
    if (channelsBeingRead_ == uid) return;
    channelsBeingRead_ = uid;
    QtConcurrent::run(QThreadPool::globalInstance(), [uid] { return InputDevices::inputChannelCount(uid); })
        .then(this, [this, self = QPointer<Inputs>(this), uid](int channels) {
            if (!self) return;
            // Another input may have been asked about in the meantime; its mark is left in place.
            if (channelsBeingRead_ == uid) channelsBeingRead_.reset();
            auto known = inputChannels_;
            // Whatever count comes back is kept under the id, so refreshInputs() does not ask
            // about this input again.
            known[uid] = channels;
            setInputChannels(std::move(known));
            refreshInputs();
        });
}

void Inputs::runInputProbe(const QString& uid, ModelTask task) {
    // Held apart from the continuation so that a probe nobody takes is still stopped and freed.
    auto made = std::make_shared<std::unique_ptr<InputProbe>>();
    QtConcurrent::run(QThreadPool::globalInstance(), [uid, made] { *made = InputProbe::make(uid, CaptureLog()); })
        .then(this, [this, self = QPointer<Inputs>(this), uid, task, made] {
            // The id alone is not enough: when a probe is stopped and started again for the same
            // microphone the ids match, but the older task is cancelled, and its probe has to be
            // stopped rather than replace the newer one.
            if (!self || probedUID_ != uid || task.isCancelled()) {
                if (*made) (*made)->stop();
                return;
            }
            probe_ = std::move(*made);
            // When no probe could be made, probedUID_ stays set, so the same input isn't tried
            // again until stopInputProbe() clears it.
            if (probe_) meterInputProbe(task);
        });
}

void Inputs::meterInputProbe(ModelTask task) {
    // Ends the chain of ticks: a tick schedules the next one itself, with the same task.
    if (task.isCancelled() || !probe_) return;
    const InputProbe::Levels levels = probe_->levels();
    if (multiChannelCount()) {
        auto heard = InputPair::heard(levels.steady, heardPairLevel);
        // An empty result is ignored, so a pause in the playing keeps the pairs heard last.
        if (!heard.empty() && heard != heardPairs_) setHeardPairs(std::move(heard));
    }
    const int n = static_cast<int>(levels.now.size());
    // The level follows the channels a take would use: a stereo pair starting at 2 meters channels
    // 2 and 3, a mono one just channel 2. Without a pair the first two channels are metered, or
    // the single one there is.
    std::vector<int> metered;
    if (const auto pair = activeInputPair()) {
        metered.push_back(pair->first);
        if (!pair->mono) metered.push_back(pair->first + 1);
    } else {
        for (int channel = 0; channel < std::min(n, 2); ++channel) metered.push_back(channel);
    }
    // The loudest metered channel counts. Channels beyond what the probe reports are skipped,
    // since a stored pick may name more than the input now has.
    float level = 0;
    for (const int channel : metered)
        if (channel < n) level = std::max(level, levels.now[static_cast<std::size_t>(channel)]);
    noteInputLevel(clock_.now(), level);
    task.sleepThen(clock_, meterInterval, this, [this, task] { meterInputProbe(task); });
}

void Inputs::noteInputLevel(Clock::TimePoint at, float level) {
    setInputLevel(level);
    // With a loud reading at 0 ms and quiet ones from 100 ms on, sound is shown up to the tick at
    // 500 ms and goes out at 600 ms. Silence counts from the first quiet reading, so inputSilent_
    // turns on at 1600 ms. One loud reading starts both over.
    if (level >= soundLevel) {
        lastInputSound_ = at;
        silentSince_.reset();
    } else if (!silentSince_) {
        silentSince_ = at;
    }
    setInputSoundShown(lastInputSound_ && at - *lastInputSound_ < soundShownFor);
    setInputSilent(silentSince_ && at - *silentSince_ >= silentAfter);
}

std::optional<QString> Inputs::inputPairLabel() const {
    const auto mic = activeMic();
    if (!mic) return std::nullopt;
    const auto known = inputChannels_.find(mic->id);
    if (known == inputChannels_.end() || known->second < 3) return std::nullopt;
    if (const auto pair = activeInputPair()) return pair->label();
    // An input with three or more channels on which no pair has been picked or heard so far.
    return QStringLiteral("Listening…");
}

void Inputs::cycleInputPair() {
    const auto mic = activeMic();
    const auto channels = multiChannelCount();
    if (model_.take().isRecording() || !mic || !channels) return;
    // With two or more heard pairs the button steps through those alone; otherwise it goes through
    // the pairs the channel count allows.
    const std::vector<InputPair> candidates = heardPairs_.size() >= 2 ? heardPairs_ : InputPair::pairs(*channels);
    if (candidates.empty()) return;
    const auto current = activeInputPair();
    // The front serves three cases: no current pair, a current pair that is not a candidate, and
    // wrapping round from the last. With candidates A, B and C, A leads to B and C leads back to
    // A.
    auto next = candidates.front();
    if (current) {
        const auto found = std::find(candidates.begin(), candidates.end(), *current);
        if (found != candidates.end() && found + 1 != candidates.end()) next = *(found + 1);
    }
    auto picked = pickedPairs_;
    picked[mic->id] = next;
    setPickedPairs(std::move(picked));
}

void Inputs::setAppActive(bool active) {
    appActive_ = active;
    // Leaving the application stops a running probe, and coming back starts it again if it is
    // still wanted.
    refreshInputs();
}

void Inputs::connectInputs() {
    for (const auto changed : {&Inputs::micOnChanged, &Inputs::micDeviceIDChanged, &Inputs::micDevicesChanged})
        connect(this, changed, this, &Inputs::activeMicChanged);
    for (const auto changed : {&Inputs::activeMicChanged, &Inputs::inputChannelsChanged, &Inputs::heardPairsChanged,
                               &Inputs::pickedPairsChanged})
        connect(this, changed, this, &Inputs::inputPairChanged);
    // The Source popup's opening and closing, and a take's start and end, decide whether to probe.
    connect(&model_.popups(), &Popups::popupChanged, this, &Inputs::refreshInputs);
    // currentChanged can be emitted without recording starting or ending, so the lambda remembers
    // the last state and refreshes only when it flips.
    connect(&model_.take(), &TakeSession::currentChanged, this, [this, recording = model_.take().isRecording()]() mutable {
        if (std::exchange(recording, model_.take().isRecording()) != model_.take().isRecording()) refreshInputs();
    });
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application) return;
    // Read once here because the signal reports later changes only.
    appActive_ = QGuiApplication::applicationState() == Qt::ApplicationActive;
    resignObserver_ = connect(application, &QGuiApplication::applicationStateChanged, this,
                              [this](Qt::ApplicationState state) { setAppActive(state == Qt::ApplicationActive); });
}

void Inputs::observeInputDevices() {
    refreshMicDevices();
    // A repeated call refreshes the list but keeps the one watch, so a device change is not
    // handled twice.
    if (inputDeviceWatch_) return;
    auto* watch = new InputDeviceWatch(PulseConnection::shared(), this);
    inputDeviceWatch_ = watch;
    micObservers_.push_back(
        connect(watch, &InputDeviceWatch::changed, this, &Inputs::refreshMicDevices, Qt::QueuedConnection));
}

// MARK: Source list and source label

QString Inputs::sourceLabel() const {
    const auto mic = activeMic();
    const QString micWord = mic ? mic->name : QStringLiteral("Mic");
    const auto* app = std::get_if<SourceChoice::App>(&source_.value);
    const QString appWord = app ? app->name : QStringLiteral("Mac audio");
    // With an application "Player" and a microphone "Desk", the label is "Player" with the
    // microphone off, "Player + Desk" with both on, and "Desk" with the microphone alone.
    if (!micOn_) return appWord;
    QString label = macSoundOn_ ? appWord + QStringLiteral(" + ") + micWord : micWord;
    const auto& take = model_.take().current();
    // Uses the pair the take holds, which can differ from the one activeInputPair() would now
    // give.
    if (take && take->inputPair) label += QStringLiteral(" · ") + take->inputPair->label();
    return label;
}

void Inputs::refreshSourceApps() {
    // Ends the earlier poll first, so opening the popup repeatedly doesn't leave several running.
    cancelTask(sourceRefresh_);
    readSourceApps();
    sourceRefresh_ = ModelTask();
    pollSourceApps(*sourceRefresh_);
}

void Inputs::stopSourceRefresh() { cancelTask(sourceRefresh_); }

void Inputs::pollSourceApps(ModelTask task) {
    task.sleepThen(clock_, sourcePoll, this, [this, task] {
        // The poll ends by itself once the popup is closed or replaced by another;
        // refreshSourceApps() has to start it again.
        if (model_.popups().popup() != Popup::Source) return;
        readSourceApps();
        pollSourceApps(task);
    });
}

void Inputs::readSourceApps() {
    applySourceApps(sortedApps(SourceCatalog::apps()));
    // While the popup is open the poll reads the microphones too, so its input rows stay current.
    if (model_.popups().popup() == Popup::Source) refreshMicDevices();
}

void Inputs::applySourceApps(std::vector<SourceApp> apps) {
    // The popup's rows: the computer's sound, all audio, then the applications from row 2, then the inputs.
    constexpr int firstApp = 2;
    // Keeps the highlight on the same item when applications come, go or change order. This must
    // happen before setSourceApps(), because it looks the row up in the old list.
    if (model_.popups().popup() == Popup::Source && model_.popups().popupHighlight()) {
        const int h = *model_.popups().popupHighlight();
        const int oldCount = static_cast<int>(sourceApps_.size());
        const int newCount = static_cast<int>(apps.size());
        if (h >= firstApp && h < firstApp + oldCount) {
            // With row 3 highlighted, the old list's index 1 is looked up by bundle id; found at
            // index 0 in the new list, it moves the highlight to row 2. An application that is
            // gone clears the highlight.
            const QString& bundleID = sourceApps_[static_cast<std::size_t>(h - firstApp)].bundleID;
            const auto found = std::find_if(apps.begin(), apps.end(),
                                            [&](const SourceApp& app) { return app.bundleID == bundleID; });
            model_.popups().setPopupHighlight(found == apps.end()
                                         ? std::nullopt
                                         : std::optional(static_cast<int>(found - apps.begin()) + firstApp));
        } else if (h >= firstApp + oldCount) {
            // Input rows shift by the change in the number of applications: row 6 with 3 old and 5
            // new ones becomes row 8. Rows 0 and 1 don't move.
            model_.popups().setPopupHighlight(h - oldCount + newCount);
        }
    }
    setSourceApps(std::move(apps));
}

// MARK: Capture access re-probe and the silent-take note

std::optional<SilentTakeNote> Inputs::silentTakeNote(const Recording& clip) {
    if (model_.take().isRecording()) return std::nullopt;
    const auto peaks = model_.clipPeaks(clip);
    // Missing peaks say nothing about the sound, so they give no note.
    if (!peaks || peaks->empty()) return std::nullopt;
    // Only a take whose peaks are all exactly 0 counts as silent; a single faint peak is enough to
    // drop the note.
    if (*std::max_element(peaks->begin(), peaks->end()) != 0) return std::nullopt;
    // Missing capture access can explain only a take of the computer's sound, so files and
    // input-only takes are answered before audioAccessOff_ is consulted.
    if (clip.fromFile) return SilentTakeNote{SilentTakeNote::Kind::silentFile, {}};
    if (clip.inputOnly) return SilentTakeNote{SilentTakeNote::Kind::silentInput, clip.sourceName};
    return SilentTakeNote{audioAccessOff_ ? SilentTakeNote::Kind::noAccess : SilentTakeNote::Kind::silent, {}};
}

void Inputs::reprobeAccessIfOff() {
    // The application can become active again while a probe is out; the flag keeps a second one
    // from starting.
    if (!audioAccessOff_ || isReprobingAccess_) return;
    isReprobingAccess_ = true;
    probeAudioAccessAsync(reprobeListenSeconds, reprobeWaitSeconds)
        .then(this, [this, self = QPointer<Inputs>(this)](AudioAccess access) {
            if (!self) return;
            isReprobingAccess_ = false;
            // Only a clear grant lifts the flag; a denied or undecided probe leaves it for the
            // next activation.
            if (access == AudioAccess::granted) setAudioAccessOff(false);
        });
}

void Inputs::appDidBecomeActive() {
    reprobeAccessIfOff();
    refreshMicDevices();
}

void Inputs::observeActivation() {
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application) return;
    activationObserver_ = connect(application, &QGuiApplication::applicationStateChanged, this,
                                  [this](Qt::ApplicationState state) {
                                      // Acts on becoming active alone, whereas the connection made
                                      // in connectInputs() also follows the application losing
                                      // focus.
                                      if (state == Qt::ApplicationActive) appDidBecomeActive();
                                  });
}

// MARK: QML forms

QVariant Inputs::inputLevelForViews() const { return inputLevel_ ? QVariant(*inputLevel_) : QVariant(); }

QVariantList Inputs::micDevicesForViews() const {
    QVariantList list;
    for (const MicDevice& device : micDevices_)
        list.append(QVariantMap{{QStringLiteral("id"), device.id},
                                {QStringLiteral("name"), device.name},
                                {QStringLiteral("isDefault"), device.isDefault},
                                {QStringLiteral("isVirtual"), device.isVirtual}});
    return list;
}

QVariant Inputs::activeMicForViews() const {
    const auto mic = activeMic();
    // An empty QVariant tells the views that there is no active microphone.
    if (!mic) return {};
    return QVariantMap{{QStringLiteral("id"), mic->id}, {QStringLiteral("name"), mic->name}};
}

QVariant Inputs::activeInputPairForViews() const {
    const auto pair = activeInputPair();
    if (!pair) return {};
    // The channel index counts from 0, as in the probe's levels; the label is the text meant for
    // display.
    return QVariantMap{{QStringLiteral("first"), pair->first},
                       {QStringLiteral("mono"), pair->mono},
                       {QStringLiteral("label"), pair->label()}};
}

}  // namespace kiv
