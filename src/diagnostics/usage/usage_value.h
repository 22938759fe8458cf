#pragma once

#include <QJsonValue>
#include <QString>

#include <concepts>
#include <optional>
#include <variant>

namespace kiv {

// The value of one usage-event field: a boolean, a number or a word. Literals convert the obvious way;
// every integer becomes a number (a 64-bit float).
class UsageValue final {
public:
    UsageValue(bool value) : payload_(value) {}
    UsageValue(double value) : payload_(value) {}
    template <std::integral I>
        requires(!std::same_as<I, bool>)
    UsageValue(I value) : payload_(static_cast<double>(value)) {}
    UsageValue(QString value) : payload_(std::move(value)) {}
    UsageValue(const char* value) : payload_(QString::fromUtf8(value)) {}

    bool operator==(const UsageValue&) const = default;

    const bool* boolean() const { return std::get_if<bool>(&payload_); }
    const double* number() const { return std::get_if<double>(&payload_); }
    const QString* word() const { return std::get_if<QString>(&payload_); }

    QJsonValue toJson() const;
    // A boolean is tried first, then a number, then a string; anything else is none.
    static std::optional<UsageValue> fromJson(const QJsonValue& json);

private:
    std::variant<bool, double, QString> payload_;
};

}  // namespace kiv
