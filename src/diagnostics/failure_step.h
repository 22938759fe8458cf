#pragma once

#include <QString>

#include <cstdint>
#include <exception>
#include <optional>

namespace kiv {

struct FailureStep {
    QString category;  // "tap", "aggregate", "format", "ioproc", "start", "file" or "other"
    std::optional<std::int32_t> status;
    bool operator==(const FailureStep&) const = default;
};

// Sorts the error that stopped a take from starting into the short word the usage counts send.
FailureStep failureStep(const std::exception_ptr& error);

}  // namespace kiv
