/*
 * Creates temporary folders for tests and, on the first tempHome() call, points the XDG variables
 * into one, so that call must precede any code reading them.
 */
#include "support/temp_home.h"

#include <QDir>

namespace kiv::test {

const QString& tempHome() {
    // Static, so the folder lasts until the program exits.
    static QTemporaryDir dir(QDir::tempPath() + "/kiv-test-home-XXXXXX");
    static const QString path = [] {
        const QString root = dir.path();
        for (const char* name : {"data", "cache", "config"}) QDir().mkpath(root + "/" + name);
        qputenv("XDG_DATA_HOME", QFile::encodeName(root + "/data"));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(root + "/cache"));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + "/config"));
        return root;
    }();
    return path;
}

ScratchDir::ScratchDir() : dir_(QDir::tempPath() + "/kiv-test-XXXXXX") {}

}  // namespace kiv::test
