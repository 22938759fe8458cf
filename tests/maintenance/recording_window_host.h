#pragma once

#include "maintenance/update_window_host.h"

#include <string>
#include <vector>

namespace kiv::test {

// Stands in for the update window: records what the driver asks of it.
class RecordingWindowHost final : public UpdateWindowHost {
public:
    void show(bool activate) override { calls.push_back(activate ? "show active" : "show"); }
    void bringToFront() override { calls.push_back("front"); }
    void orderOut() override { calls.push_back("out"); }

    std::vector<std::string> calls;
};

}  // namespace kiv::test
