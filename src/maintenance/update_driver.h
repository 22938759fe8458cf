#pragma once

#include "maintenance/update_user_driver.h"
#include "maintenance/update_window_host.h"
#include "maintenance/update_window_model.h"

#include <QObject>

namespace kiv {

// Turns every step the updater reports into a stage of the update window's model, and shows the
// window for the steps the user should see. Main thread only.
class UpdateDriver final : public QObject, public UpdateUserDriver {
    Q_OBJECT
public:
    explicit UpdateDriver(QObject* parent = nullptr);

    UpdateWindowModel& model() { return model_; }
    const UpdateWindowModel& model() const { return model_; }
    // The view layer's window; none until it is set, and then nothing is shown.
    void setWindowHost(UpdateWindowHost* host) { host_ = host; }

    quint64 expectedBytes() const { return expectedBytes_; }
    quint64 receivedBytes() const { return receivedBytes_; }

    void permissionRequested(std::function<void(bool, bool)> reply) override;
    void userCheckBegan(std::function<void()> cancel) override;
    void updateFound(const UpdateOffer& offer, UpdateCheckState state,
                     std::function<void(UpdateChoice)> reply) override;
    void releaseNotesLoaded(const QByteArray& data, const QString& encodingName) override;
    void releaseNotesFailed(const QString& error) override;
    void noUpdateFound(const QString& error, std::function<void()> acknowledge) override;
    void updateFailed(const QString& error, std::function<void()> acknowledge) override;
    void downloadBegan(std::function<void()> cancel) override;
    void downloadLengthKnown(quint64 bytes) override;
    void downloadReceived(quint64 bytes) override;
    void extractionBegan() override;
    void extractionProgressed(double fraction) override;
    void readyToInstall(std::function<void(UpdateChoice)> reply) override;
    void installing(std::function<void()> retryTermination) override;
    void installedAndRelaunched(std::function<void()> acknowledge) override;
    void bringToFront() override;
    void dismiss() override;

    // The notes document's text in its declared encoding (an IANA name), UTF-8 when it names none or
    // one this system does not know; none when the bytes do not decode.
    static std::optional<QString> decodeNotes(const QByteArray& data, const QString& encodingName);

private:
    void showWindow(bool activate);

    UpdateWindowModel model_;
    UpdateWindowHost* host_ = nullptr;
    quint64 expectedBytes_ = 0;
    quint64 receivedBytes_ = 0;
};

}  // namespace kiv
