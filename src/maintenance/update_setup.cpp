/*
 * Turns the build's feed address and key into a started updater, or into none. settingsOfThisRun
 * gathers what the updater needs, makeUpdater takes those settings and starts it, and
 * checkForUpdatesSoon puts a check on the clock. The feed address is trimmed both where it is used
 * and where it is tested, so an address of spaces and tabs alone counts as missing.
 */
#include "maintenance/update_setup.h"

#include "diagnostics/app_info.h"
#include "platform/core/log_category.h"

#include <QCoreApplication>

namespace kiv::UpdateSetup {

namespace {

constexpr auto delayAfterLaunch = std::chrono::seconds(3);

QString trimmedSpacesAndTabs(QString text) {
    while (!text.isEmpty() && (text.front() == u' ' || text.front() == u'\t')) text.remove(0, 1);
    while (!text.isEmpty() && (text.back() == u' ' || text.back() == u'\t')) text.chop(1);
    return text;
}

}  // namespace

Configuration Configuration::compiledIn() {
    return {QStringLiteral(KIV_UPDATE_FEED_URL), QStringLiteral(KIV_UPDATE_PUBLIC_KEY)};
}

UpdaterSettings settingsOfThisRun(const Configuration& configuration) {
    UpdaterSettings settings;
    settings.feedURL = QUrl(trimmedSpacesAndTabs(configuration.feedAddress));
    // By default fromBase64 skips characters outside its alphabet, so a malformed key raises no
    // error here; Updater::start refuses one whose decoded length is wrong.
    settings.publicKey = QByteArray::fromBase64(configuration.publicKey.toLatin1());
    // Feeds order releases by the build number; the version string is what people read.
    settings.currentVersion = AppInfo::current().build;
    settings.install = TarballInstall::of(QCoreApplication::applicationFilePath());
    settings.relaunchArguments = QCoreApplication::arguments().mid(1);
    return settings;
}

std::unique_ptr<Updater> makeUpdater(const Configuration& configuration, const QProcessEnvironment& environment,
                                     UpdateUserDriver& driver, Relauncher& relauncher, UpdaterSettings settings) {
    if (environment.contains("KIV_MOCK") || environment.contains("KIV_UNDER_TEST")) return nullptr;
    if (trimmedSpacesAndTabs(configuration.feedAddress).isEmpty() || configuration.publicKey.isEmpty()) return nullptr;
    auto updater = std::make_unique<Updater>(std::move(settings), driver, relauncher);
    if (const std::optional<QString> failure = updater->start()) {
        consoleLine("the updater didn't start: " + *failure);
        return nullptr;
    }
    return updater;
}

void checkForUpdatesSoon(Updater& updater, Clock& clock) {
    clock.schedule(delayAfterLaunch, &updater, [&updater] {
        // Asked when the delay is over, not before: the user may have begun a check meanwhile.
        if (updater.canCheckForUpdates()) updater.checkForUpdatesInBackground();
    });
}

}  // namespace kiv::UpdateSetup
