#include "platform/core/app_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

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

// $HOME, not the account's entry: where HOME points elsewhere (a sandbox, a test) the account's
// folder may not exist or be someone else's to write in.
QString homeFolder() { return QDir::homePath(); }

}  // namespace kiv::AppPaths
