#pragma once

#include "app/alert_content.h"
#include "app/alert_presenter.h"
#include "app/pasteboard.h"

#include <cstdint>
#include <cstdio>

namespace kiv::bench {

// Alerts answered at once with the primary button; their texts go to stderr so a run shows them.
class SilentAlerts final : public AlertPresenter {
public:
    int runModal(const AlertContent& content) override {
        std::fprintf(stderr, "alert: %s: %s\n", qPrintable(content.title), qPrintable(content.text));
        return alertPrimaryResponse;
    }
};

// A clipboard nobody else writes to.
class StillPasteboard final : public Pasteboard {
public:
    std::int64_t changeCount() const override { return 0; }
    void writeFile(const QString&) override {}
};

}  // namespace kiv::bench
