/*
 * Looks up facts about processes by their number, from /proc and with signal 0, and keeps nothing
 * between calls.
 */
#include "platform/core/process_info.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace kiv::ProcessInfo {

pid_t currentPid() { return ::getpid(); }

QString executableOf(pid_t pid) {
    if (pid <= 0) return {};
    return QFileInfo(QString("/proc/%1/exe").arg(pid)).symLinkTarget();
}

std::optional<pid_t> parentOf(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return std::nullopt;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith("PPid:")) continue;
        bool ok = false;
        const int parent = line.mid(5).trimmed().toInt(&ok);
        return ok ? std::optional<pid_t>(parent) : std::nullopt;
    }
    return std::nullopt;
}

// Signal 0 delivers nothing and only checks the target; EPERM means that it exists but may not be
// signalled by us. The guard comes first because kill reads 0 and negative numbers as process
// groups.
bool isAlive(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

}  // namespace kiv::ProcessInfo
