#pragma once

#include <mutex>

namespace kiv {

// The share of a render done so far, 0...1, written by the export writer on its thread and read by
// whoever shows the progress. Shared through std::shared_ptr.
class ExportProgress final {
public:
    double value() const {
        const std::lock_guard guard(lock_);
        return value_;
    }
    void setValue(double value) {
        const std::lock_guard guard(lock_);
        value_ = value;
    }

private:
    mutable std::mutex lock_;
    double value_ = 0;
};

}  // namespace kiv
