#pragma once

#include <exception>

namespace kiv {

// The error of an export whose task was cancelled: it stops before the next read, nothing is placed.
class ExportCancelled final : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

}  // namespace kiv
