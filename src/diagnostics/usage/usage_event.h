#pragma once

#include "diagnostics/usage/usage_value.h"

#include <QJsonObject>
#include <QString>

#include <map>
#include <optional>

namespace kiv {

// One anonymous usage event: its name, when it was recorded (UTC, yyyy-MM-ddTHH:mm:ssZ) and its
// typed fields. Its JSON form is one flat object: "e", "t" and one key per field.
struct UsageEvent {
    QString e;
    QString t;
    std::map<QString, UsageValue> fields;
    bool operator==(const UsageEvent&) const = default;

    QJsonObject toJson() const;
    // None when "e" is missing or not a string, or "t" is there but not a string. A field whose value is not a
    // boolean, number or string is left out.
    static std::optional<UsageEvent> fromJson(const QJsonObject& json);
};

}  // namespace kiv
