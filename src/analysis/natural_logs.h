#pragma once

#include <span>

namespace kiv {

// values[i] = std::log(values[i]) for every value, eight at a time where the CPU allows, with the
// very bits the C library's logf gives on this machine: analysis results computed with this stay
// bit for bit those computed value by value.
void naturalLogs(std::span<float> values);

// values[i] = std::log1p(values[i]) for every value, eight at a time where the CPU allows: the log
// above of 1 + x rounded, corrected by the rounding error of the sum, so within one unit in the last
// place of log1pf (not bit for bit); anything but zero and positive finite values goes to log1pf.
void naturalLogsOfOnePlus(std::span<float> values);

}  // namespace kiv
