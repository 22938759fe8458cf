#pragma once

#include "ml/model.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace kiv::ml {

// A model shipped among the application's resources as "<name>.mlmodelc", loaded on first use and
// kept for the life of its owner. The location is looked up once; a load that fails caches nothing,
// so a later call tries again. The prediction lock lets one prediction run at a time.
class BundledModel final {
public:
    using Locator = std::function<std::optional<QString>()>;

    // Looks for the folder in AppPaths::resourcesFolder().
    explicit BundledModel(QString name);
    BundledModel(QString name, Locator locate);

    // Throws CaptureError "<name>.mlmodelc is missing from the app bundle" when the resource is
    // missing, and the runtime's ModelError when it cannot be loaded.
    std::shared_ptr<const Model> load();

    // "<name>.mlmodelc" in AppPaths::resourcesFolder() when that folder exists.
    static std::optional<QString> defaultLocation(const QString& name);

    std::mutex& predictLock() { return predictLock_; }
    const QString& name() const { return name_; }

private:
    QString name_;
    Locator locate_;
    std::mutex loadLock_;
    std::mutex predictLock_;
    bool located_ = false;
    std::optional<QString> location_;
    std::shared_ptr<const Model> model_;
};

}  // namespace kiv::ml
