#pragma once

#include "audio/audio_access.h"
#include "diagnostics/usage/usage_schema.h"

#include <QFuture>
#include <QObject>

#include <functional>
#include <memory>

namespace kiv {

class Clock;
class UserDefaults;

// What the first-run model is given: the program's own when none.
struct FirstRunServices {
    // The capture probe: listens for the tone for `listenSeconds` after waiting at most `waitSeconds`
    // for the first captured frames.
    using Probe = std::function<QFuture<AudioAccess>(double listenSeconds, double waitSeconds)>;
    using RecordUsage = std::function<void(const QString& name, const UsageFields& fields)>;

    UserDefaults* defaults = nullptr;  // the program's store when none
    Clock* clock = nullptr;            // the system clock when none
    Probe probe;                       // the sound server's probe when none
    RecordUsage recordUsage;           // the shared usage counts when none
};

// The first run: a welcome step whose button tries a real capture of the program's own test tone, a
// denied step shown while nothing can be heard, and a ready step whose button ends the first run and
// hands over to the main window. Lives on the main thread; observers are told only of real changes.
class FirstRunModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(Step step READ step NOTIFY stepChanged)
    Q_PROPERTY(bool isProbing READ isProbing NOTIFY isProbingChanged)
    Q_PROPERTY(bool isFinishing READ isFinishing NOTIFY isFinishingChanged)
    Q_PROPERTY(bool isActive READ isActive NOTIFY isActiveChanged)

public:
    enum class Step { welcome, denied, ready };
    Q_ENUM(Step)

    using Probe = FirstRunServices::Probe;
    using RecordUsage = FirstRunServices::RecordUsage;
    using Services = FirstRunServices;

    static constexpr auto completedKey = "hasCompletedFirstRun";
    static constexpr auto reachedDeniedKey = "firstRunReachedDenied";

    // An active model given `welcome` starts on `denied` when the last first run ended there.
    FirstRunModel(Step step, bool isActive, Services services = {}, QObject* parent = nullptr);
    // As the application makes it: active unless the first run was completed.
    static std::unique_ptr<FirstRunModel> create(Services services = {});

    Step step() const { return step_; }
    bool isProbing() const { return isProbing_; }
    bool isFinishing() const { return isFinishing_; }
    bool isActive() const { return isActive_; }

    // Called once the first run has ended.
    void setOnFinish(std::function<void()> onFinish) { onFinish_ = std::move(onFinish); }

    Q_INVOKABLE void checkAccess();
    // Probes again while on the denied step; runs each time the application becomes active.
    Q_INVOKABLE void recheckAccess();
    Q_INVOKABLE void finish();
    Q_INVOKABLE void reset();

    static constexpr double listenSeconds = 0.6;
    static constexpr double checkWaitSeconds = 120;
    static constexpr double recheckWaitSeconds = 10;

Q_SIGNALS:
    void stepChanged();
    void isProbingChanged();
    void isFinishingChanged();
    void isActiveChanged();

private:
    void enterStep(Step step);
    void setStep(Step step);
    void setProbing(bool on);
    void setFinishing(bool on);
    void setActive(bool on);
    void endFinish();

    UserDefaults& defaults_;
    Clock& clock_;
    Probe probe_;
    RecordUsage recordUsage_;
    Step step_ = Step::welcome;
    bool isProbing_ = false;
    bool isFinishing_ = false;
    bool isActive_ = false;
    std::function<void()> onFinish_;
};

}  // namespace kiv
