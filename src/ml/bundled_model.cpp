/*
 * Finds a model's folder through a replaceable locator, loads it for the CPU only and gives
 * callers shared ownership of one instance.
 */
#include "ml/bundled_model.h"

#include "diagnostics/capture_error.h"
#include "platform/core/app_paths.h"

#include <QDir>
#include <QFileInfo>

namespace kiv::ml {

std::optional<QString> BundledModel::defaultLocation(const QString& name) {
    const QString folder = AppPaths::resourcesFolder() + "/" + name + ".mlmodelc";
    if (QFileInfo(folder).isDir()) return folder;
    return std::nullopt;
}

BundledModel::BundledModel(QString name) : BundledModel(name, [name] { return defaultLocation(name); }) {}

BundledModel::BundledModel(QString name, Locator locate) : name_(std::move(name)), locate_(std::move(locate)) {}

std::shared_ptr<const Model> BundledModel::load() {
    // Held through the load, so simultaneous first callers wait and share one model.
    const std::lock_guard lock(loadLock_);
    if (model_) return model_;
    // A separate flag, since an empty location is also an answer: after a miss, later calls throw
    // without looking again.
    if (!located_) {
        location_ = locate_();
        located_ = true;
    }
    if (!location_) throw CaptureError(name_ + ".mlmodelc is missing from the app bundle");
    model_ = Model::load(*location_, ModelConfiguration{ComputeUnits::cpuOnly});
    return model_;
}

}  // namespace kiv::ml
