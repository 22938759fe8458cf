#pragma once

#include <QString>

#include <sys/types.h>

#include <optional>

namespace kiv::ProcessInfo {

// This process's own identifier.
pid_t currentPid();
// The executable a running process was started from ("" when the process is gone or unreadable).
QString executableOf(pid_t pid);
bool isAlive(pid_t pid);
// The parent's process identifier from /proc, or none when the process is gone or unreadable.
std::optional<pid_t> parentOf(pid_t pid);

}  // namespace kiv::ProcessInfo
