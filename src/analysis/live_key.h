#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace kiv {

// The key shown while a take records: shown after three agreeing readings, replaced after five.
struct LiveKey {
    struct Run {
        QString value;  // a key name such as "E♭ major"
        std::int64_t count = 0;
        bool operator==(const Run&) const = default;
    };

    std::optional<QString> key;  // the key shown
    std::optional<Run> run;      // the reading waiting to be adopted

    void update(const std::optional<QString>& reading, double soundSeconds);
    bool operator==(const LiveKey&) const = default;
};

}  // namespace kiv
