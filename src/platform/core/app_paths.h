#pragma once

#include <QString>

namespace kiv::AppPaths {

// The application's folders. They follow XDG_DATA_HOME, XDG_CACHE_HOME and XDG_CONFIG_HOME, so a test
// that points those at a temporary folder touches nothing of the user's.
QString dataFolder();         // ".../KIV Audio Recorder" under the generic data location
QString cacheFolder();        // ".../KIV Audio Recorder" under the generic cache location
QString configFolder();       // ".../KIV Audio Recorder" under the generic config location
QString diagnosticsFolder();  // dataFolder() + "/Diagnostics"
QString resourcesFolder();    // where the models and the demo song live
QString homeFolder();         // the user's home folder, $HOME

inline constexpr auto applicationName = "KIV Audio Recorder";
inline constexpr auto applicationIdentifier = "org.kiv.AudioRecorder";

}  // namespace kiv::AppPaths
