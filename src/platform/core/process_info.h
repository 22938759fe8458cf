#pragma once

#include <QString>

#include <sys/types.h>

namespace kiv::ProcessInfo {

// The executable a running process was started from ("" when the process is gone or unreadable).
QString executableOf(pid_t pid);
bool isAlive(pid_t pid);

}  // namespace kiv::ProcessInfo
