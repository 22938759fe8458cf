#pragma once

#include <QString>

namespace kiv {

// This run of the program, as reports, session markers and usage counts describe it.
struct AppInfo {
    QString version;
    QString build;
    QString system;
    QString model;
    QString arch;
    bool operator==(const AppInfo&) const = default;

    static AppInfo current();
    // Build settings compiled into the program.
    static QString supportEmail();
    static QString usageEndpoint();
};

}  // namespace kiv
