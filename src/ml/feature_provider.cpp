/*
 * Looks up a prediction's values by name in a map, whose order makes featureNames() sorted, and
 * lends out pointers to values that the provider keeps owning.
 */
#include "ml/feature_provider.h"

#include "ml/model_error.h"

namespace kiv::ml {

FeatureProvider::FeatureProvider(std::map<QString, FeatureValue> values) : values_(std::move(values)) {
    // QString treats null and empty as equal, so one lookup refuses both.
    if (values_.contains(QString())) throw ModelError(QStringLiteral("a feature has no name"));
}

QStringList FeatureProvider::featureNames() const {
    QStringList names;
    for (const auto& entry : values_) names.append(entry.first);
    return names;
}

const FeatureValue* FeatureProvider::featureValue(const QString& name) const {
    const auto found = values_.find(name);
    return found == values_.end() ? nullptr : &found->second;
}

FeatureValue* FeatureProvider::featureValue(const QString& name) {
    const auto found = values_.find(name);
    return found == values_.end() ? nullptr : &found->second;
}

}  // namespace kiv::ml
