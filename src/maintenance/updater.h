#pragma once

#include "maintenance/relauncher.h"
#include "maintenance/tarball_install.h"
#include "maintenance/update_user_driver.h"
#include "platform/network/update_http_client.h"

#include <QByteArray>
#include <QFutureWatcher>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>
#include <optional>

namespace kiv {

struct UpdaterSettings {
    QUrl feedURL;                           // https, or http to this machine
    QByteArray publicKey;                   // the Ed25519 key the archives are signed with, 32 bytes
    QString currentVersion;                 // this program's version, as the feed writes versions
    std::optional<TarballInstall> install;  // none: updates can only be read about
    QStringList relaunchArguments;
    // No download is larger: the largest archive the project could ship. It holds when the feed gives
    // no length, so a server that never stops cannot fill the disk.
    quint64 largestDownload = quint64(512) << 20;
};

// Our own small updater. A session runs one check: it reads the feed, offers the newest newer item
// through the user driver, and when the user chooses to install, downloads the archive, checks its
// Ed25519 signature before anything is unpacked, unpacks it beside the install folder, swaps it in
// and relaunches the program. One session at a time; the user driver's answers move it on.
//
// Main thread only; the unpacking runs on the shared thread pool.
class Updater final : public QObject {
    Q_OBJECT
public:
    Updater(UpdaterSettings settings, UpdateUserDriver& driver, Relauncher& relauncher, QObject* parent = nullptr);
    ~Updater() override;

    // Checks the settings and asks the driver whether it may check by itself. Returns what is wrong
    // with the settings, or none when the updater runs.
    std::optional<QString> start();
    // Started, allowed to check by itself... and no session running.
    bool canCheckForUpdates() const;
    // A check nobody asked for: only an update found is shown; failures are the driver's to log.
    void checkForUpdatesInBackground();
    // A check the user asked for; while a session runs, it brings that session to the front.
    void checkForUpdates();

private:
    struct Session;

    void begin(bool userInitiated);
    bool isCurrent(quint64 generation) const;
    template <typename Fn> auto guarded(quint64 generation, Fn fn);

    void feedArrived(const std::optional<UpdateHttpClient::Page>& page, const QString& error);
    void offer(UpdateOffer offer);
    void loadReleaseNotes(const QUrl& url);
    void chose(UpdateChoice choice);
    void download();
    void received(quint64 bytes);
    void downloaded(const QString& error);
    std::optional<QString> checkArchive() const;
    void extract();
    void extracted(const std::optional<QString>& error);
    void install();

    void fail(const QString& error);
    void cancel();
    void end();
    void discardFiles();

    UpdaterSettings settings_;
    UpdateUserDriver& driver_;
    Relauncher& relauncher_;
    UpdateHttpClient* http_;
    bool started_ = false;
    bool automaticChecks_ = false;
    quint64 generation_ = 0;
    std::unique_ptr<Session> session_;
    QFutureWatcher<std::optional<QString>> extraction_;
};

}  // namespace kiv
