#pragma once

#include "diagnostics/diagnostics_store.h"

#include <functional>

namespace kiv {

// Where crash payloads come from. The program's own fatal-signal handler writes each one straight into
// Pending as "metrickit-<UUID>.json", so what a crashed run left is already stored when the next run
// starts; subscribing reports it. `arrived` may be called from any thread.
class MetricKitInbox final {
public:
    MetricKitInbox(DiagnosticsStore store, std::function<void()> arrived);

    // Calls `arrived` when payloads wait in Pending.
    void subscribe();

private:
    DiagnosticsStore store_;
    std::function<void()> arrived_;
};

}  // namespace kiv
