/*
 * Builds short texts that describe the distribution, kernel, machine and processor architecture,
 * each with a fallback for when its source gives nothing.
 */
#include "platform/core/system_info.h"

#include <QFile>
#include <QRegularExpression>

#include <sys/utsname.h>

namespace kiv::SystemInfo {
namespace {

QString osReleaseName() {
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        // The back-reference asks for the same quote at the end as at the start:
        // PRETTY_NAME="Debian 12" gives Debian 12, and an unquoted value is taken as it stands.
        static const QRegularExpression line(R"(^PRETTY_NAME=(["']?)(.*)\1\s*$)",
                                             QRegularExpression::MultilineOption);
        const auto match = line.match(QString::fromUtf8(file.read(64 * 1024)));
        // A file without a usable name doesn't end the search; the next path is tried.
        if (match.hasMatch() && !match.captured(2).isEmpty()) return match.captured(2);
    }
    return "Linux";
}

}  // namespace

QString systemDescription() {
    utsname names{};
    if (::uname(&names) != 0) return osReleaseName();
    return osReleaseName() + " (" + QString::fromUtf8(names.sysname) + " " + QString::fromUtf8(names.release) + ")";
}

QString hardwareModel() {
    QFile file("/sys/class/dmi/id/product_name");
    if (!file.open(QIODevice::ReadOnly)) return "?";
    const QString name = QString::fromUtf8(file.read(256)).trimmed();
    return name.isEmpty() ? "?" : name;
}

QString architecture() {
#if defined(__aarch64__)
    return "arm64";
#elif defined(__x86_64__)
    return "x86_64";
#else
    return "unknown";
#endif
}

}  // namespace kiv::SystemInfo
