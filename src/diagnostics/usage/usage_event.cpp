/*
 * Turns a usage event into one flat JSON object and back, with the event's fields as siblings of
 * its two fixed keys.
 */
#include "diagnostics/usage/usage_event.h"

namespace kiv {
namespace {

constexpr auto nameKey = "e";
constexpr auto timeKey = "t";

}  // namespace

QJsonObject UsageEvent::toJson() const {
    QJsonObject json;
    // Fields go in first, so one that shares a fixed key is overwritten by the event's own name or
    // time.
    for (const auto& [name, value] : fields) json.insert(name, value.toJson());
    json.insert(nameKey, e);
    json.insert(timeKey, t);
    return json;
}

std::optional<UsageEvent> UsageEvent::fromJson(const QJsonObject& json) {
    const QJsonValue name = json.value(nameKey);
    if (!name.isString()) return std::nullopt;
    const QJsonValue time = json.value(timeKey);
    // An absent or null time passes and is read as an empty string.
    if (!time.isUndefined() && !time.isNull() && !time.isString()) return std::nullopt;
    UsageEvent event{name.toString(), time.toString(), {}};
    for (auto it = json.begin(); it != json.end(); ++it) {
        if (it.key() == nameKey || it.key() == timeKey) continue;
        if (auto value = UsageValue::fromJson(it.value())) event.fields.insert_or_assign(it.key(), *value);
    }
    return event;
}

}  // namespace kiv
