#pragma once

#include "diagnostics/usage/usage_event.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kiv {

// What the usage counts keep between launches, as stats.json: a JSON object with sorted keys and no
// indentation ("install", "queue", "share", "tries").
struct UsageState {
    QString install;
    bool share = true;
    std::vector<UsageEvent> queue;  // oldest first
    std::int64_t tries = 0;         // consecutive failed uploads of the current batch
    bool operator==(const UsageState&) const = default;

    QByteArray encode() const;
    // Lenient about what is missing, strict about types: a missing key takes its default and an
    // unreadable queue (any event in it unreadable) reads as empty, but a mistyped "install", "share"
    // or "tries", or text that is not a JSON object, makes the whole file unreadable (none).
    static std::optional<UsageState> decode(const QByteArray& bytes);
};

}  // namespace kiv
