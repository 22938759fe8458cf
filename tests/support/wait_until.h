#pragma once

#include <chrono>
#include <functional>

namespace kiv::test {

// Runs the event loop until the condition holds or the real-time deadline passes. For waiting on real
// sockets and the thread pool only; timers of the code under test run on a ManualClock.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds deadline = std::chrono::milliseconds(10000));

}  // namespace kiv::test
