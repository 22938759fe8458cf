/*
 * Joins the compiled-in version and build with what SystemInfo tells of the machine.
 */
#include "diagnostics/app_info.h"

#include "platform/core/system_info.h"

namespace kiv {

AppInfo AppInfo::current() {
    const QString version = QStringLiteral(KIV_VERSION);
    const QString build = QStringLiteral(KIV_BUILD);
    // An empty build setting becomes "?", so a report header made from this reads "KIV ? (?)" and
    // has no gaps.
    return AppInfo{version.isEmpty() ? "?" : version, build.isEmpty() ? "?" : build, SystemInfo::systemDescription(),
                   SystemInfo::hardwareModel(), SystemInfo::architecture()};
}

QString AppInfo::supportEmail() { return QStringLiteral(KIV_SUPPORT_EMAIL); }

QString AppInfo::usageEndpoint() { return QStringLiteral(KIV_USAGE_ENDPOINT); }

}  // namespace kiv
