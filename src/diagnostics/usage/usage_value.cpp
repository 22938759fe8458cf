/*
 * Converts a field value to and from JSON, keeping its type as boolean, number or string.
 */
#include "diagnostics/usage/usage_value.h"

namespace kiv {

QJsonValue UsageValue::toJson() const {
    // The visitor must compile for each payload type, so a new one needs a matching QJsonValue
    // constructor.
    return std::visit([](const auto& value) { return QJsonValue(value); }, payload_);
}

std::optional<UsageValue> UsageValue::fromJson(const QJsonValue& json) {
    if (json.isBool()) return UsageValue(json.toBool());
    if (json.isDouble()) return UsageValue(json.toDouble());
    if (json.isString()) return UsageValue(json.toString());
    return std::nullopt;
}

}  // namespace kiv
