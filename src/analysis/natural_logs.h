#pragma once

#include <span>

namespace kiv {

// values[i] = std::log(values[i]) for every value, eight at a time where the CPU allows, with the
// very bits the C library's logf gives on this machine: analysis results computed with this stay
// bit for bit those computed value by value.
void naturalLogs(std::span<float> values);

}  // namespace kiv
