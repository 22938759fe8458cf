#pragma once

#include "diagnostics/usage/usage_reachability.h"

namespace kiv {

// Reachability from the system's network information (NetworkManager or GLib's monitor). Without a
// backend the network counts as reachable: better an upload that fails than counts never sent.
class NetworkReachability final : public UsageReachability {
    Q_OBJECT
public:
    using UsageReachability::UsageReachability;
    void start() override;
    bool isReachable() const override;

    bool hasBackend() const { return hasBackend_; }

private:
    bool started_ = false;
    bool hasBackend_ = false;
};

}  // namespace kiv
