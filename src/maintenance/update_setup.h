#pragma once

#include "maintenance/updater.h"
#include "platform/core/clock.h"

#include <QProcessEnvironment>
#include <QString>

#include <memory>

namespace kiv::UpdateSetup {

// Where updates come from. Both are build settings, empty unless the build names them.
struct Configuration {
    QString feedAddress;
    QString publicKey;  // base64 of the 32-byte Ed25519 public key

    static Configuration compiledIn();
};

// The settings of this run's updater: this program's version and install, the relaunch arguments.
UpdaterSettings settingsOfThisRun(const Configuration& configuration);

// The updater for this run, started, or none: none when KIV_MOCK or KIV_UNDER_TEST is set or the feed
// address or the key is missing (silently), or when it doesn't start (a console line says why).
// The application owns the updater for the whole run, with the driver and relauncher it was given.
std::unique_ptr<Updater> makeUpdater(const Configuration& configuration, const QProcessEnvironment& environment,
                                     UpdateUserDriver& driver, Relauncher& relauncher, UpdaterSettings settings);

// The check after launch: 3 s later, a background check when the updater can check then.
void checkForUpdatesSoon(Updater& updater, Clock& clock);

}  // namespace kiv::UpdateSetup
