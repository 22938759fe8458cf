#include "app/app_model.h"

#include "audio/input_devices.h"
#include "audio/input_probe.h"

#include <QPointer>
#include <QtConcurrent>

namespace kiv {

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
    if (known == inputChannels_.end() || known->second < 3) return std::nullopt;
    return known->second;
}

std::optional<InputPair> AppModel::activeInputPair() const {
    if (!multiChannelCount()) return std::nullopt;
    const auto mic = activeMic();
    if (const auto picked = pickedPairs_.find(mic->id); picked != pickedPairs_.end()) return picked->second;
    if (!heardPairs_.empty()) return heardPairs_.front();
    return std::nullopt;
}

std::optional<InputPair> AppModel::takeInputPair() {
    stopInputProbe();
    const auto mic = activeMic();
    if (!mic || !multiChannelCount()) return std::nullopt;
    const InputPair pair = activeInputPair().value_or(InputPair{0, false});
    auto picked = pickedPairs_;
    picked[mic->id] = pair;
    setPickedPairs(std::move(picked));
    return pair;
}

void AppModel::stopInputProbe() {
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
    probedUID.reset();
}

void AppModel::refreshMicDevices() {
    QtConcurrent::run(QThreadPool::globalInstance(), [] { return InputDevices::listMicDevices(); })
        .then(this, [this, model = QPointer<AppModel>(this)](std::vector<MicDevice> devices) {
            if (model) setMicDevices(std::move(devices));
        });
}

// The microphone needs no permission on this platform: turning it on always succeeds.
void AppModel::enableMic(const std::function<void()>& then) {
    setMicOn(true);
    if (then) then();
}

void AppModel::toggleMic() {
    if (take_) return;
    if (micOn_) {
        setMicOn(false);
        if (!macSoundOn_) setMacSoundOn(true);
    } else {
        enableMic({});
    }
}

// Only one step applies: turning Mac audio on must not turn it straight off again.
void AppModel::toggleMacSound() {
    if (take_) return;
    if (!macSoundOn_) {
        setMacSoundOn(true);
    } else if (micOn_) {
        setMacSoundOn(false);
    } else {
        if (micDeviceID_ && std::none_of(micDevices_.begin(), micDevices_.end(),
                                         [&](const MicDevice& device) { return device.id == *micDeviceID_; }))
            setMicDeviceID(std::nullopt);
        enableMic([model = QPointer<AppModel>(this)] {
            if (model) model->setMacSoundOn(false);
        });
    }
}

}  // namespace kiv
