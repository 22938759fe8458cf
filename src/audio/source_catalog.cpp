/*
 * Turns the sound server's playback streams into a list of programs, each with the streams that
 * belong to it. `audioProcesses` makes one record per stream, `runningApps` picks the processes
 * that stand for a program, and `owner` assigns each stream to one of them by process id, parent
 * or id prefix. `group` then merges by bundle id and leaves out this application. The parent
 * lookup is passed in, so the grouping steps don't depend on the live process table.
 */
#include "audio/source_catalog.h"

#include "diagnostics/capture_error.h"
#include "platform/core/process_info.h"
#include "platform/pulse/pulse_connection.h"
#include "platform/pulse/pulse_queries.h"


#include <algorithm>
#include <set>

namespace kiv::SourceCatalog {

namespace {

constexpr char ownBundleIDText[] = "org.kiv.AudioRecorder";

// The pointer leads into `apps` and is valid only until that vector changes.
const RunningApp* withPid(const std::vector<RunningApp>& apps, pid_t pid) {
    const auto found = std::find_if(apps.begin(), apps.end(), [pid](const RunningApp& app) { return app.pid == pid; });
    return found == apps.end() ? nullptr : &*found;
}

// A helper whose id is another playing program's id, a full stop and a suffix.
bool extendsAnother(const AudioProcess& process, const std::vector<AudioProcess>& processes) {
    if (!process.bundleID) return false;
    return std::any_of(processes.begin(), processes.end(), [&](const AudioProcess& other) {
        // The full stop keeps unrelated ids apart: "org.a.helper" extends "org.a", but "org.ab"
        // doesn't. It also stops a process from matching itself.
        return other.bundleID && process.bundleID->startsWith(*other.bundleID + ".");
    });
}

}  // namespace

std::vector<AudioProcess> audioProcesses(PulseConnection& connection) {
    std::vector<AudioProcess> processes;
    std::vector<PulseSinkInputInfo> inputs;
    try {
        inputs = PulseQueries::sinkInputs(connection);
    } catch (const CaptureError&) {
        // A failed query looks to callers the same as nothing playing.
        return {};
    }
    for (const auto& input : inputs) {
        // Ownership is worked out from process ids, so a stream without one can't be placed.
        if (!input.processId) continue;
        const std::string& id = input.applicationId.empty() ? input.processBinary : input.applicationId;
        AudioProcess process;
        process.object = input.index;
        process.pid = *input.processId;
        if (!id.empty()) process.bundleID = QString::fromStdString(id);
        // A corked stream is paused; it stays in the list and only counts as not playing.
        process.isRunningOutput = !input.corked;
        process.name = QString::fromStdString(input.applicationName);
        processes.push_back(process);
    }
    return processes;
}

std::optional<pid_t> parentPID(pid_t pid) { return ProcessInfo::parentOf(pid); }

std::vector<RunningApp> runningApps(const std::vector<AudioProcess>& processes,
                                    const std::function<std::optional<pid_t>(pid_t)>& parentOf) {
    std::set<pid_t> playing;
    for (const auto& process : processes) playing.insert(process.pid);
    std::vector<RunningApp> apps;
    for (const auto& process : processes) {
        // A process with several streams has several records but becomes one candidate.
        if (withPid(apps, process.pid)) continue;
        const auto parent = parentOf(process.pid);
        // A child gives way to a parent that has a stream of its own. Process 1 is ruled out, as
        // it adopts orphans and says nothing about which program they belong to.
        if (parent && *parent > 1 && *parent != process.pid && playing.count(*parent)) continue;
        if (extendsAnother(process, processes)) continue;
        apps.push_back({process.pid, process.bundleID, process.name});
    }
    return apps;
}

std::optional<RunningApp> owner(pid_t pid, const std::optional<QString>& bundleID, const std::vector<RunningApp>& apps,
                                const std::function<std::optional<pid_t>(pid_t)>& parentOf) {
    // The surest match comes first: the process itself, then its direct parent, then the id
    // prefix. Grandparents aren't searched.
    if (const auto* app = withPid(apps, pid)) return *app;
    const auto parent = parentOf(pid);
    if (parent && *parent > 1) {
        if (const auto* app = withPid(apps, *parent)) return *app;
    }
    if (!bundleID) return std::nullopt;
    const RunningApp* best = nullptr;
    for (const auto& app : apps) {
        if (!app.bundleID || !bundleID->startsWith(*app.bundleID + ".")) continue;
        // The longest prefix wins, so "org.a.b.helper" goes to "org.a.b" rather than "org.a".
        if (!best || app.bundleID->size() > best->bundleID->size()) best = &app;
    }
    return best ? std::optional<RunningApp>(*best) : std::nullopt;
}

std::vector<App> group(const std::vector<AudioProcess>& processes, pid_t ownPid, const QString& ownBundleID,
                       const std::function<std::optional<pid_t>(pid_t)>& parentOf) {
    const auto candidates = runningApps(processes, parentOf);
    std::vector<App> entries;
    for (const auto& process : processes) {
        if (process.pid == ownPid) continue;
        const auto found = owner(process.pid, process.bundleID, candidates, parentOf);
        // The id test also drops streams of other processes that resolve to this application,
        // which the process id test above lets through.
        if (!found || !found->bundleID || *found->bundleID == ownBundleID) continue;
        // Entries are keyed by bundle id, so two separate processes of the same program share one
        // entry.
        auto entry = std::find_if(entries.begin(), entries.end(),
                                  [&](const App& app) { return app.bundleID == *found->bundleID; });
        if (entry == entries.end()) {
            const QString name = found->name.isEmpty() ? *found->bundleID : found->name;
            entries.push_back({*found->bundleID, name, {}, false});
            entry = entries.end() - 1;
        }
        entry->processes.push_back(process.object);
        // One running stream is enough to mark the program as playing, whatever the order of its
        // paused ones.
        entry->isPlaying = entry->isPlaying || process.isRunningOutput;
    }
    return entries;
}

std::vector<App> apps(PulseConnection& connection) {
    return group(audioProcesses(connection), ProcessInfo::currentPid(), ownBundleIDText, &parentPID);
}

std::vector<App> apps() { return apps(PulseConnection::shared()); }

std::optional<App> app(PulseConnection& connection, const QString& bundleID) {
    // Each lookup queries the server again, so the stream indexes returned are those of this
    // moment.
    for (auto& entry : apps(connection)) {
        if (entry.bundleID == bundleID) return entry;
    }
    return std::nullopt;
}

std::optional<App> app(const QString& bundleID) { return app(PulseConnection::shared(), bundleID); }

}  // namespace kiv::SourceCatalog
