#pragma once

#include <cstdint>
#include <optional>

namespace kiv {

// The tempo shown while a take records: a reading is shown only after several agreeing once-a-second
// readings, and a shown tempo changes only after more of them.
struct LiveTempo {
    struct Run {
        std::int64_t value = 0;  // BPM of the latest agreeing reading
        std::int64_t count = 0;
        bool operator==(const Run&) const = default;
    };

    struct Reading {
        double soundSeconds = 0;          // seconds of sound collected when the reading was taken
        std::optional<std::int64_t> bpm;  // none when the tempo analysis found nothing
        bool operator==(const Reading&) const = default;
    };

    std::optional<std::int64_t> bpm;  // the tempo shown
    std::optional<Run> run;           // the reading waiting to be adopted

    void update(const Reading& reading);
    bool operator==(const LiveTempo&) const = default;
};

}  // namespace kiv
