#pragma once

#include "diagnostics/app_info.h"
#include "diagnostics/usage/usage_event.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace kiv {

// One upload: the install identifier, this program and system, and a batch of events, oldest first.
struct UsageBody {
    int v = 1;
    QString install;
    QString app;       // "kiv:" + version
    QString platform;  // "linux"
    QString os;        // the system version, major.minor[.patch]
    QString arch;      // "arm64" or "x64"
    std::vector<UsageEvent> events;
    bool operator==(const UsageBody&) const = default;

    static UsageBody make(const QString& install, const AppInfo& app, const QString& os,
                          std::vector<UsageEvent> events);
    // The JSON object; key order has no meaning.
    QByteArray encode() const;
};

// The running kernel's version as "major.minor", with ".patch" only when the patch is 1 or more
// ("6.1.0-18-amd64" gives "6.1", "6.5.13" gives "6.5.13").
QString usageSystemVersion(const QString& kernelRelease);
QString usageSystemVersion();

}  // namespace kiv
