#pragma once

#include "app/app_services.h"
#include "library/library_folders.h"
#include "platform/core/clock.h"
#include "platform/core/user_defaults.h"
#include "support/quiet_services.h"

#include <QTemporaryDir>

namespace kiv::bench {

// What a model benchmark starts from: a home of its own (the XDG folders point into a temporary
// folder) with the library's folders made, and quiet services on the given clock.
struct ModelHome {
    explicit ModelHome(Clock& clock) : clock(clock) {
        for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
            qputenv(name, home.filePath(QString::fromLatin1(name)).toUtf8());
        createLibraryFolders();
    }
    AppServices services() {
        AppServices given;
        given.clock = &clock;
        given.defaults = &defaults;
        given.alerts = &alerts;
        given.pasteboard = &pasteboard;
        return given;
    }

    QTemporaryDir home;
    Clock& clock;
    UserDefaults defaults{home.filePath("defaults.json")};
    SilentAlerts alerts;
    StillPasteboard pasteboard;
};

}  // namespace kiv::bench
