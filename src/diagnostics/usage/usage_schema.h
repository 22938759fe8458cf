#pragma once

#include "diagnostics/usage/usage_event.h"
#include "diagnostics/usage/usage_value.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <variant>

namespace kiv {

// What one field of a usage event accepts.
namespace UsageRules {
struct OneOf {  // a word equal (case-sensitive) to one of these
    QStringList words;
    bool operator==(const OneOf&) const = default;
};
struct Bool {  // any boolean
    bool operator==(const Bool&) const = default;
};
struct Int {  // a finite, whole number of at least 0
    bool operator==(const Int&) const = default;
};
struct Number {  // a finite number of at least 0
    bool operator==(const Number&) const = default;
};
}  // namespace UsageRules

using UsageRule = std::variant<UsageRules::OneOf, UsageRules::Bool, UsageRules::Int, UsageRules::Number>;
using UsageFields = std::map<QString, UsageValue>;
using UsageFieldRules = std::map<QString, UsageRule>;

// The fixed vocabulary of usage events. Nothing but these names, fields and words can reach the
// state file or the upload: events are checked when recorded and again when a stored queue is loaded.
namespace UsageSchema {

// Event name to its fields' rules; built once.
const std::map<QString, UsageFieldRules>& schema();

bool accepts(const UsageRule& rule, const UsageValue& value);
// The fields whose name the rules list and whose value passes that name's rule.
UsageFields checkFields(const UsageFields& fields, const UsageFieldRules& rules);
// The time stamp unchanged when it reads as an internet date-time (date "T" time zone), else none.
std::optional<QString> validTimestamp(const QString& timestamp);
// yyyy-MM-ddTHH:mm:ssZ in UTC.
QString timestampText(const QDateTime& date);
// None when the name is not in the schema. A time stamp that is absent or not valid becomes `now`.
std::optional<UsageEvent> makeEvent(const QString& name, const UsageFields& fields,
                                    const std::optional<QString>& timestamp, const QDateTime& now);

}  // namespace UsageSchema
}  // namespace kiv
