/*
 * Holds the table of known events and decides what survives of an event before it is queued.
 * makeEvent looks the name up, keeps the given time or takes the current one, and passes the
 * fields through checkFields, which asks accepts about each. An unknown name rejects the event,
 * while a bad field is only dropped. The table is shared and is not changed after it is built.
 */
#include "diagnostics/usage/usage_schema.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

namespace kiv::UsageSchema {
namespace {

using namespace UsageRules;

// These must match the words of usageHowWord; a word known only there would fail the rule and its
// field would be dropped.
const QStringList howWords{"window", "menubar", "shortcut"};
const QStringList exportFormatWords{"wav", "mp3", "aiff", "m4a"};

// An event with an empty rule list, such as "midi_exported", is still valid but loses any field
// given with it.
std::map<QString, UsageFieldRules> makeSchema() {
    return {
        {"app_opened", {{"first", Bool{}}, {"normalize", Bool{}}}},
        {"permission_result", {{"granted", Bool{}}}},
        {"recording_started", {{"how", OneOf{howWords}}}},
        {"recording_done",
         {{"secs", Number{}},
          {"source", OneOf{{"all", "app", "input"}}},
          {"mic", Bool{}},
          {"song", Bool{}},
          {"how", OneOf{howWords}}}},
        {"recording_failed",
         {{"why", OneOf{{"permission", "silent", "other"}}},
          {"step", OneOf{{"tap", "aggregate", "format", "ioproc", "start", "file", "no_audio", "other"}}},
          {"status", Int{}},
          {"output", OneOf{{"builtin", "bluetooth", "usb", "hdmi", "displayport", "airplay", "thunderbolt",
                            "virtual", "aggregate", "other", "none"}}}}},
        {"recording_discarded", {{"secs", Number{}}}},
        {"analysis_shown", {{"music", Bool{}}}},
        {"midi_exported", {}},
        {"clip_dragged", {{"format", OneOf{exportFormatWords}}}},
        {"clip_exported", {{"format", OneOf{exportFormatWords}}, {"how", OneOf{{"save", "copy", "share", "finder"}}}}},
        {"file_dropped", {{"format", OneOf{{"wav", "aiff", "mp3", "m4a", "other"}}}, {"secs", Number{}}}},
        {"file_failed", {{"why", OneOf{{"unreadable", "space"}}}}},
    };
}

// Zero passes; negative numbers, infinities and NaN do not.
bool isCount(double value) { return std::isfinite(value) && value >= 0; }

}  // namespace

const std::map<QString, UsageFieldRules>& schema() {
    static const std::map<QString, UsageFieldRules> built = makeSchema();
    return built;
}

// The typed getters give null for another type, so nothing is converted: the word "true" fails
// Bool. Numbers are stored as doubles, so Int has to test for a fraction: 3.0 passes and 2.5 does
// not.
bool accepts(const UsageRule& rule, const UsageValue& value) {
    if (const auto* oneOf = std::get_if<OneOf>(&rule)) return value.word() && oneOf->words.contains(*value.word());
    if (std::holds_alternative<Bool>(rule)) return value.boolean() != nullptr;
    const double* number = value.number();
    if (!number || !isCount(*number)) return false;
    if (std::holds_alternative<Int>(rule)) return std::round(*number) == *number;
    return true;
}

// A listed field that is absent goes unnoticed, so events may be incomplete.
UsageFields checkFields(const UsageFields& fields, const UsageFieldRules& rules) {
    UsageFields kept;
    for (const auto& [name, value] : fields) {
        const auto rule = rules.find(name);
        if (rule != rules.end() && accepts(rule->second, value)) kept.insert_or_assign(name, value);
    }
    return kept;
}

// The pattern checks only the shape; QDate and QTime then check the ranges. "2023-02-30T10:00:00Z"
// matches the pattern but is refused because that day does not exist.
std::optional<QString> validTimestamp(const QString& timestamp) {
    static const QRegularExpression form(
        QRegularExpression::anchoredPattern(R"((\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:Z|[+-](\d{2}):?(\d{2})))"));
    const auto match = form.match(timestamp);
    if (!match.hasMatch()) return std::nullopt;
    const auto part = [&](int index) { return match.captured(index).toInt(); };
    const QDate date(part(1), part(2), part(3));
    const QTime time(part(4), part(5), part(6));
    // Group 7 is captured only for a numeric offset, so "Z" skips this test; "+05:30" passes and
    // "+24:00" fails.
    const bool offsetValid = !match.hasCaptured(7) || (part(7) <= 23 && part(8) <= 59);
    if (!date.isValid() || !time.isValid() || !offsetValid) return std::nullopt;
    return timestamp;
}

QString timestampText(const QDateTime& date) {
    // The conversion to UTC must come before formatting, because the Z is literal text and would
    // otherwise label a local time as UTC.
    return date.toTimeZone(QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

std::optional<UsageEvent> makeEvent(const QString& name, const UsageFields& fields,
                                    const std::optional<QString>& timestamp, const QDateTime& now) {
    const auto rules = schema().find(name);
    if (rules == schema().end()) return std::nullopt;
    const std::optional<QString> kept = timestamp ? validTimestamp(*timestamp) : std::nullopt;
    return UsageEvent{name, kept.value_or(timestampText(now)), checkFields(fields, rules->second)};
}

}  // namespace kiv::UsageSchema
