/*
 * Explains why a take came out silent, and notices when audio access that was off has come back.
 * When the application becomes active, a short probe runs in the background, and a granted answer
 * clears the off flag. silentTakeNote reads that same flag to choose its wording for clips that
 * are neither files nor input-only. Other answers leave the flag set, so the next activation
 * probes again.
 */
#include "app/app_model.h"

#include "audio/capture_access_probe.h"

#include <QGuiApplication>
#include <QPointer>

#include <algorithm>

namespace kiv {
namespace {

constexpr double reprobeListenSeconds = 0.6;
constexpr double reprobeWaitSeconds = 10;

}  // namespace

std::optional<SilentTakeNote> AppModel::silentTakeNote(const Recording& clip) {
    if (take_->isRecording()) return std::nullopt;
    const auto peaks = clipPeaks(clip);
    if (!peaks || peaks->empty()) return std::nullopt;
    // One peak above zero, even 0.0001, is enough to give no note.
    if (*std::max_element(peaks->begin(), peaks->end()) != 0) return std::nullopt;
    if (clip.fromFile) return SilentTakeNote{SilentTakeNote::Kind::silentFile, {}};
    if (clip.inputOnly) return SilentTakeNote{SilentTakeNote::Kind::silentInput, clip.sourceName};
    return SilentTakeNote{audioAccessOff_ ? SilentTakeNote::Kind::noAccess : SilentTakeNote::Kind::silent, {}};
}

void AppModel::reprobeAccessIfOff() {
    // isReprobingAccess keeps probes from overlapping when the application is activated again
    // while one is running.
    if (!audioAccessOff_ || isReprobingAccess) return;
    isReprobingAccess = true;
    probeAudioAccessAsync(reprobeListenSeconds, reprobeWaitSeconds)
        .then(this, [this, model = QPointer<AppModel>(this)](AudioAccess access) {
            // The probe may outlast the model, so this test comes before the first use of a
            // member.
            if (!model) return;
            isReprobingAccess = false;
            if (access == AudioAccess::granted) setAudioAccessOff(false);
        });
}

void AppModel::appDidBecomeActive() {
    reprobeAccessIfOff();
    refreshMicDevices();
}

void AppModel::observeActivation() {
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application) return;
    activationObserver = connect(application, &QGuiApplication::applicationStateChanged, this,
                                 [this](Qt::ApplicationState state) {
                                     if (state == Qt::ApplicationActive) appDidBecomeActive();
                                 });
}

}  // namespace kiv
