#pragma once

#include "ml/multi_array.h"

#include <QString>
#include <QStringList>

#include <map>
#include <variant>

namespace kiv::ml {

// One named value handed to or taken from a model: a multi-array or a plain number.
class FeatureValue final {
public:
    FeatureValue(MultiArray array) : value_(std::move(array)) {}
    FeatureValue(double number) : value_(number) {}

    // The array, or null when the value is a number.
    const MultiArray* multiArrayValue() const { return std::get_if<MultiArray>(&value_); }
    MultiArray* multiArrayValue() { return std::get_if<MultiArray>(&value_); }

private:
    std::variant<MultiArray, double> value_;
};

// The named features of one prediction's input or output.
class FeatureProvider final {
public:
    FeatureProvider() = default;
    // Throws ModelError for an empty feature name.
    explicit FeatureProvider(std::map<QString, FeatureValue> values);

    QStringList featureNames() const;
    // The value of that name, or null when there is none.
    const FeatureValue* featureValue(const QString& name) const;
    FeatureValue* featureValue(const QString& name);

private:
    std::map<QString, FeatureValue> values_;
};

}  // namespace kiv::ml
