/*
 * Writes the saved usage state as compact JSON and reads it back. Decoding starts from a default
 * state and replaces each value that is present, stopping with none at the first mistyped setting.
 * The queue is read last and cannot fail the decode, so damaged events cost the queue but not the
 * install value, the sharing choice or the failure count.
 */
#include "diagnostics/usage/usage_state.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace kiv {
namespace {

std::vector<UsageEvent> decodeQueue(const QJsonValue& json) {
    if (!json.isArray()) return {};
    std::vector<UsageEvent> queue;
    for (const QJsonValue& entry : json.toArray()) {
        std::optional<UsageEvent> event = entry.isObject() ? UsageEvent::fromJson(entry.toObject()) : std::nullopt;
        // One bad entry discards the events already read as well, so a queue is never restored in
        // part.
        if (!event) return {};
        queue.push_back(std::move(*event));
    }
    return queue;
}

// A whole number that fits a signed 64-bit integer; anything else is a type error.
std::optional<std::int64_t> wholeNumber(const QJsonValue& json) {
    if (!json.isDouble()) return std::nullopt;
    const double value = json.toDouble();
    constexpr double limit = 9223372036854775808.0;  // 2^63
    // The upper bound is exclusive because 2^63 is one more than the largest signed 64-bit value,
    // while -2^63 still fits. The range must be checked before the cast, which is undefined for a
    // double out of range. So 3.0 gives 3, and 2.5 gives none.
    if (!std::isfinite(value) || std::trunc(value) != value || value < -limit || value >= limit) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

// JSON null counts as missing, as an absent key does.
bool isPresent(const QJsonValue& json) { return !json.isUndefined() && !json.isNull(); }

}  // namespace

QByteArray UsageState::encode() const {
    QJsonArray events;
    for (const UsageEvent& event : queue) events.append(event.toJson());
    // JSON numbers are doubles here, so the count is exact up to 2^53.
    const QJsonObject json{{"install", install},
                           {"queue", events},
                           {"share", share},
                           {"tries", static_cast<double>(tries)}};
    return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

std::optional<UsageState> UsageState::decode(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Empty input is a parse error too, so it gives none and not a default state.
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject json = document.object();
    UsageState state;
    if (const QJsonValue install = json.value("install"); isPresent(install)) {
        if (!install.isString()) return std::nullopt;
        state.install = install.toString();
    }
    if (const QJsonValue share = json.value("share"); isPresent(share)) {
        if (!share.isBool()) return std::nullopt;
        state.share = share.toBool();
    }
    if (const QJsonValue tries = json.value("tries"); isPresent(tries)) {
        const auto value = wholeNumber(tries);
        if (!value) return std::nullopt;
        state.tries = *value;
    }
    state.queue = decodeQueue(json.value("queue"));
    return state;
}

}  // namespace kiv
