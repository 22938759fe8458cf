#pragma once

#include "diagnostics/usage/usage_event.h"

#include <QByteArray>

#include <cstddef>
#include <functional>
#include <vector>

namespace kiv {

// The next upload: as many of the oldest queued events as fit in one body.
struct UsageBatch {
    std::vector<UsageEvent> events;
    QByteArray body;

    static constexpr std::size_t maxEvents = 50;
    static constexpr qsizetype maxBodyBytes = 16384;

    // At most 50 events, one fewer at a time while the body is too long and more than one is left.
    // `bodyOf` encodes the body for a list of events. An empty queue gives an empty batch.
    static UsageBatch make(const std::vector<UsageEvent>& queue,
                           const std::function<QByteArray(std::vector<UsageEvent>)>& bodyOf);
    // Even a single event makes too long a body: it can never be sent.
    bool tooLong() const { return body.size() > maxBodyBytes; }
};

}  // namespace kiv
