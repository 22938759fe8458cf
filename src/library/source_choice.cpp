/*
 * Stores the chosen recording source as two strings in the user defaults and reads it back.
 */
#include "library/source_choice.h"

#include "platform/core/user_defaults.h"

namespace kiv {
namespace {

const QString bundleIDKey = QStringLiteral("sourceBundleID");
const QString nameKey = QStringLiteral("sourceName");

}  // namespace

void SourceChoice::save(UserDefaults& defaults) const {
    if (const auto* app = std::get_if<App>(&value)) {
        defaults.setString(bundleIDKey, app->bundleID);
        defaults.setString(nameKey, app->name);
        return;
    }
    // Both keys go, since an application saved earlier would otherwise come back at the next load.
    defaults.remove(bundleIDKey);
    defaults.remove(nameKey);
}

SourceChoice SourceChoice::load(const UserDefaults& defaults) {
    const std::optional<QString> bundleID = defaults.string(bundleIDKey);
    const std::optional<QString> name = defaults.string(nameKey);
    if (bundleID && name) return app(*bundleID, *name);
    return allMacAudio();
}

}  // namespace kiv
