#pragma once

#include <functional>
#include <optional>
#include <vector>

namespace kiv {

// Whether a take's capture started, once the recorder has answered. Those who wait for it (the
// finishing, a discard) are called on the main thread when it settles, or at once when it has.
// Main thread only.
class TakeStart final {
public:
    void settle(bool started) {
        if (result_) return;
        result_ = started;
        auto waiting = std::move(waiting_);
        for (auto& fn : waiting) fn(started);
    }
    void whenSettled(std::function<void(bool started)> fn) {
        if (result_) {
            fn(*result_);
            return;
        }
        waiting_.push_back(std::move(fn));
    }
    std::optional<bool> result() const { return result_; }

private:
    std::optional<bool> result_;
    std::vector<std::function<void(bool)>> waiting_;
};

}  // namespace kiv
