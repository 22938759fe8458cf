/*
 * Cuts the newest events off a batch until its encoded body fits, re-encoding after each cut.
 */
#include "diagnostics/usage/usage_batch.h"

#include <algorithm>

namespace kiv {

UsageBatch UsageBatch::make(const std::vector<UsageEvent>& queue,
                            const std::function<QByteArray(std::vector<UsageEvent>)>& bodyOf) {
    std::size_t count = std::min(queue.size(), maxEvents);
    const auto head = [&](std::size_t n) { return std::vector<UsageEvent>(queue.begin(), queue.begin() + n); };
    QByteArray body = bodyOf(head(count));
    // Stopping at one event leaves a body that may still exceed the limit, which tooLong() then
    // reports.
    while (body.size() > maxBodyBytes && count > 1) {
        --count;
        body = bodyOf(head(count));
    }
    return UsageBatch{head(count), body};
}

}  // namespace kiv
