#pragma once

#include "app/app_model_types.h"
#include "app/model_task.h"
#include "audio/input_pair.h"
#include "audio/input_probe.h"
#include "audio/mic_device.h"
#include "library/source_choice.h"
#include "platform/core/clock.h"

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kiv {

class AppModel;
struct AppSettings;

// What a take records from (AppModel.inputs): the computer's sound and the microphone switches, the
// chosen application and input, the input's probe and meter while the Source popup is open or the
// input was just chosen, a multi-channel input's pairs, the list of playing applications and whether
// capture access is known to be off. The switches, the input and its picked pairs are settings.
class Inputs final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool micOn READ micOn WRITE setMicOn NOTIFY micOnChanged)
    Q_PROPERTY(bool macSoundOn READ macSoundOn WRITE setMacSoundOn NOTIFY macSoundOnChanged)
    Q_PROPERTY(QString sourceLabel READ sourceLabel NOTIFY sourceLabelChanged)
    Q_PROPERTY(QVariant inputLevel READ inputLevelForViews NOTIFY inputLevelChanged)
    Q_PROPERTY(bool inputSoundShown READ inputSoundShown NOTIFY inputSoundShownChanged)
    Q_PROPERTY(bool inputSilent READ inputSilent NOTIFY inputSilentChanged)
    Q_PROPERTY(QVariantList micDevices READ micDevicesForViews NOTIFY micDevicesChanged)
    Q_PROPERTY(QVariant activeMic READ activeMicForViews NOTIFY activeMicChanged)
    Q_PROPERTY(QString inputPairLabel READ inputPairLabelText NOTIFY inputPairChanged)
    Q_PROPERTY(QVariant activeInputPair READ activeInputPairForViews NOTIFY inputPairChanged)
    Q_PROPERTY(bool audioAccessOff READ audioAccessOff NOTIFY audioAccessOffChanged)

public:
    // Takes the stored settings as they are, without writing anything back.
    Inputs(AppModel& model, const AppSettings& settings);
    ~Inputs() override;
    Inputs(const Inputs&) = delete;
    Inputs& operator=(const Inputs&) = delete;

    // MARK: Observed state

    bool micOn() const { return micOn_; }
    void setMicOn(bool on);
    bool macSoundOn() const { return macSoundOn_; }
    void setMacSoundOn(bool on);
    const std::optional<QString>& micDeviceID() const { return micDeviceID_; }
    void setMicDeviceID(std::optional<QString> id);
    const std::vector<MicDevice>& micDevices() const { return micDevices_; }
    void setMicDevices(std::vector<MicDevice> devices);
    const std::map<QString, int>& inputChannels() const { return inputChannels_; }
    void setInputChannels(std::map<QString, int> channels);
    const std::vector<InputPair>& heardPairs() const { return heardPairs_; }
    void setHeardPairs(std::vector<InputPair> pairs);
    const std::map<QString, InputPair>& pickedPairs() const { return pickedPairs_; }
    void setPickedPairs(std::map<QString, InputPair> pairs);
    std::optional<float> inputLevel() const { return inputLevel_; }
    void setInputLevel(std::optional<float> level);
    bool inputSoundShown() const { return inputSoundShown_; }
    void setInputSoundShown(bool shown);
    bool inputSilent() const { return inputSilent_; }
    void setInputSilent(bool silent);
    const SourceChoice& source() const { return source_; }
    void setSource(const SourceChoice& source);
    const std::vector<SourceApp>& sourceApps() const { return sourceApps_; }
    void setSourceApps(std::vector<SourceApp> apps);
    bool audioAccessOff() const { return audioAccessOff_; }
    void setAudioAccessOff(bool off);
    // The input the input probe is for, from the moment it is asked for until it stops.
    const std::optional<QString>& probedUID() const { return probedUID_; }
    // The levels of the input probe while one listens.
    std::optional<InputProbe::Levels> probeLevels() const;

    // MARK: Microphone and inputs

    std::optional<MicDevice> activeMic() const;
    std::optional<int> multiChannelCount() const;
    std::optional<InputPair> activeInputPair() const;
    // "Listening…" or the pair's label for an active input of three or more channels; none otherwise.
    std::optional<QString> inputPairLabel() const;
    // Stops the input probe and gives the channel pair a take records, storing it as picked.
    std::optional<InputPair> takeInputPair();
    void stopInputProbe();
    void refreshMicDevices();
    Q_INVOKABLE void toggleMic();
    Q_INVOKABLE void toggleMacSound();
    // Chooses an input (not while recording), turns the microphone on and listens to it for 5 s.
    Q_INVOKABLE void chooseMic(const QString& id);
    // Starts the input probe on the active input when one is wanted, else stops it.
    Q_INVOKABLE void refreshInputs();
    Q_INVOKABLE void cycleInputPair();
    void noteInputLevel(Clock::TimePoint at, float level);
    // The probe listens only while the application is active.
    void setAppActive(bool active);
    // At launch: the first list of inputs, and its refresh whenever an input comes or goes.
    void observeInputDevices();

    // MARK: Source list and source label

    QString sourceLabel() const;
    Q_INVOKABLE void refreshSourceApps();
    // Ends the polling of the application list that refreshSourceApps started.
    void stopSourceRefresh();
    // Publishes a new list, keeping the Source popup's highlight on the same row.
    void applySourceApps(std::vector<SourceApp> apps);

    // MARK: Capture access re-probe and the silent-take note

    // Why a clip whose audio is all silence is silent; none while recording or for a clip with sound.
    std::optional<SilentTakeNote> silentTakeNote(const Recording& clip);
    // Tests the capture again when it is known to be off; one probe at a time.
    void reprobeAccessIfOff();
    void appDidBecomeActive();
    // Calls appDidBecomeActive whenever the application becomes active (a GUI application only).
    void observeActivation();

    // MARK: QML forms

    QVariant inputLevelForViews() const;
    QVariantList micDevicesForViews() const;
    QVariant activeMicForViews() const;
    QString inputPairLabelText() const { return inputPairLabel().value_or(QString()); }
    QVariant activeInputPairForViews() const;

Q_SIGNALS:
    void micOnChanged();
    void macSoundOnChanged();
    void micDeviceIDChanged();
    void micDevicesChanged();
    void inputChannelsChanged();
    void heardPairsChanged();
    void pickedPairsChanged();
    void inputLevelChanged();
    void inputSoundShownChanged();
    void inputSilentChanged();
    void sourceChanged();
    void sourceAppsChanged();
    void sourceLabelChanged();
    void audioAccessOffChanged();
    void probedUIDChanged();
    void activeMicChanged();  // with micOn, micDeviceID or micDevices
    void inputPairChanged();  // with the active input, its channel count, heardPairs or pickedPairs

private:
    void assignBoolSetting(bool& field, bool value, const QString& key, void (Inputs::*changed)());
    void setProbedUID(std::optional<QString> uid);
    void enableMic(const std::function<void()>& then);
    // Opens the 5 s listening window, during which the chosen input is probed.
    void listen();
    // Makes the probe for the input off the main thread, then meters it every 0.1 s until `task` ends.
    void runInputProbe(const QString& uid, ModelTask task);
    void meterInputProbe(ModelTask task);
    // Reads the input's channel count off the main thread, once per input and run.
    void readInputChannels(const QString& uid);
    // Ties the derived properties and the input probe to what they follow; once, at creation.
    void connectInputs();
    void readSourceApps();
    void pollSourceApps(ModelTask task);

    AppModel& model_;
    Clock& clock_;
    bool micOn_ = false;
    bool macSoundOn_ = true;
    std::optional<QString> micDeviceID_;
    std::vector<MicDevice> micDevices_;
    std::map<QString, int> inputChannels_;
    std::vector<InputPair> heardPairs_;
    std::map<QString, InputPair> pickedPairs_;
    std::optional<float> inputLevel_;
    bool inputSoundShown_ = false;
    bool inputSilent_ = false;
    SourceChoice source_;
    std::vector<SourceApp> sourceApps_;
    bool audioAccessOff_ = false;
    std::optional<QString> probedUID_;

    bool appActive_ = true;                   // whether the application is the active one
    std::optional<QString> channelsBeingRead_;  // the input whose channel count is being read
    QObject* inputDeviceWatch_ = nullptr;     // a child, told of inputs coming and going
    std::optional<Clock::TimePoint> lastInputSound_;
    std::optional<Clock::TimePoint> silentSince_;
    std::optional<Clock::TimePoint> listenUntil_;
    std::unique_ptr<InputProbe> probe_;
    std::optional<ModelTask> probeTask_;
    std::vector<QMetaObject::Connection> micObservers_;
    std::optional<ModelTask> sourceRefresh_;
    bool isReprobingAccess_ = false;
    std::optional<QMetaObject::Connection> activationObserver_;
    std::optional<QMetaObject::Connection> resignObserver_;
};

}  // namespace kiv
