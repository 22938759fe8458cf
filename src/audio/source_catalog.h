#pragma once

#include <QString>

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kiv {

class PulseConnection;

// The applications that can be recorded now, from the sound server's playback streams (sink-inputs)
// and the properties their clients give: process id, application id, binary and name. A process
// launched by another playing process (a browser's audio helper) and a process whose application id
// extends another's by "." and a suffix are grouped under that application. Nothing is kept between
// calls. Not on the sound server's thread.
namespace SourceCatalog {

// One playback stream.
struct AudioProcess {
    std::uint32_t object = 0;  // the sink-input index
    pid_t pid = 0;
    std::optional<QString> bundleID;  // "application.id", else the process binary; none when both are empty
    bool isRunningOutput = false;     // not corked
    QString name;                     // "application.name"
    bool operator==(const AudioProcess&) const = default;
};

// One application that can be recorded.
struct App {
    QString bundleID;
    QString name;
    std::vector<std::uint32_t> processes;
    bool isPlaying = false;
    bool operator==(const App&) const = default;
};

// A process that plays and is no helper of another playing process: what stands for a running
// application here.
struct RunningApp {
    pid_t pid = 0;
    std::optional<QString> bundleID;
    QString name;
    bool operator==(const RunningApp&) const = default;
};

std::vector<App> apps();
std::vector<App> apps(PulseConnection& connection);
std::optional<App> app(const QString& bundleID);
std::optional<App> app(PulseConnection& connection, const QString& bundleID);
std::vector<AudioProcess> audioProcesses(PulseConnection& connection);
std::optional<pid_t> parentPID(pid_t pid);

// The grouping rules, separate from the server so that they can be checked on their own.
std::vector<RunningApp> runningApps(const std::vector<AudioProcess>& processes,
                                    const std::function<std::optional<pid_t>(pid_t)>& parentOf);
std::optional<RunningApp> owner(pid_t pid, const std::optional<QString>& bundleID, const std::vector<RunningApp>& apps,
                                const std::function<std::optional<pid_t>(pid_t)>& parentOf);
std::vector<App> group(const std::vector<AudioProcess>& processes, pid_t ownPid, const QString& ownBundleID,
                       const std::function<std::optional<pid_t>(pid_t)>& parentOf);

}  // namespace SourceCatalog

}  // namespace kiv
