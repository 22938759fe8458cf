#pragma once

#include <QString>
#include <QtGlobal>

namespace kiv::bench {

// What a timed run of the whole application starts from: the XDG folders in `home`, the software
// renderer, offscreen unless QT_QPA_PLATFORM names another platform (xcb under Xvfb shows what a real
// window does), and the mock services.
inline void prepareAppRun(const QString& home) {
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        qputenv(name, (home + "/" + name).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    qputenv("KIV_MOCK", "1");
}

}  // namespace kiv::bench
