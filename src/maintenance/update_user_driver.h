#pragma once

#include "maintenance/appcast.h"
#include "maintenance/update_choice.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>

namespace kiv {

// An update the updater offers: the feed's item, and whether it can only be read about here (the
// item has no archive, or this install cannot be replaced), with the page to read then.
struct UpdateOffer {
    AppcastItem item;
    bool informationOnly = false;
    QUrl informationURL;
};

struct UpdateCheckState {
    bool userInitiated = false;
};

// What the updater tells the application at each step of an update, in the order the steps come.
// The functions handed over carry the application's answers back; each is called at most once.
// Everything is called on the main thread.
class UpdateUserDriver {
public:
    virtual ~UpdateUserDriver() = default;

    virtual void permissionRequested(std::function<void(bool automaticChecks, bool sendProfile)> reply) = 0;
    virtual void userCheckBegan(std::function<void()> cancel) = 0;
    virtual void updateFound(const UpdateOffer& offer, UpdateCheckState state,
                             std::function<void(UpdateChoice)> reply) = 0;
    virtual void releaseNotesLoaded(const QByteArray& data, const QString& encodingName) = 0;
    virtual void releaseNotesFailed(const QString& error) = 0;
    virtual void noUpdateFound(const QString& error, std::function<void()> acknowledge) = 0;
    virtual void updateFailed(const QString& error, std::function<void()> acknowledge) = 0;
    virtual void downloadBegan(std::function<void()> cancel) = 0;
    virtual void downloadLengthKnown(quint64 bytes) = 0;
    virtual void downloadReceived(quint64 bytes) = 0;
    virtual void extractionBegan() = 0;
    virtual void extractionProgressed(double fraction) = 0;
    virtual void readyToInstall(std::function<void(UpdateChoice)> reply) = 0;
    virtual void installing(std::function<void()> retryTermination) = 0;
    virtual void installedAndRelaunched(std::function<void()> acknowledge) = 0;
    virtual void bringToFront() = 0;
    virtual void dismiss() = 0;
};

}  // namespace kiv
