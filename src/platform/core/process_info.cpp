#include "platform/core/process_info.h"

#include <QFileInfo>

#include <cerrno>
#include <csignal>

namespace kiv::ProcessInfo {

QString executableOf(pid_t pid) {
    if (pid <= 0) return {};
    return QFileInfo(QString("/proc/%1/exe").arg(pid)).symLinkTarget();
}

bool isAlive(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

}  // namespace kiv::ProcessInfo
