#include "platform/core/app_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <pwd.h>
#include <unistd.h>

namespace kiv::AppPaths {
namespace {

QString under(QStandardPaths::StandardLocation location) {
    return QStandardPaths::writableLocation(location) + "/" + applicationName;
}

}  // namespace

QString dataFolder() { return under(QStandardPaths::GenericDataLocation); }
QString cacheFolder() { return under(QStandardPaths::GenericCacheLocation); }
QString configFolder() { return under(QStandardPaths::GenericConfigLocation); }
QString diagnosticsFolder() { return dataFolder() + "/Diagnostics"; }

QString resourcesFolder() {
    const QByteArray overridden = qgetenv("KIV_RESOURCES");
    if (!overridden.isEmpty()) return QString::fromLocal8Bit(overridden);
    // The program in its build folder, then installed under a prefix (bin/ beside share/).
    const QString programFolder = QCoreApplication::applicationDirPath();
    const QString beside = programFolder + "/resources";
    if (QDir(beside).exists()) return beside;
    const QString installed = QDir::cleanPath(programFolder + "/../share/kiv-audio-recorder/resources");
    if (QDir(installed).exists()) return installed;
#ifdef KIV_RESOURCES_DIR
    const QString built = QStringLiteral(KIV_RESOURCES_DIR);
    if (QDir(built).exists()) return built;
#endif
    return beside;
}

QString homeFolder() {
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && *entry->pw_dir)
        return QString::fromLocal8Bit(entry->pw_dir);
    return QDir::homePath();
}

}  // namespace kiv::AppPaths
