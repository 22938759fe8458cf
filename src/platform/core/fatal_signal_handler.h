#pragma once

#include <QString>

namespace kiv::FatalSignalHandler {

// What the crash payload says about this run; fixed when the handler is installed.
struct RunDescription {
    QString appVersion;
    QString appBuild;
    QString system;
    QString model;
    QString arch;
};

// Installs handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT that write one crash payload,
// "metrickit-<UUID>.json" in `pendingFolder`, with the signal, the faulting thread's frames and
// `run`, then let the signal end the process. Only async-signal-safe calls run inside the handler;
// everything it needs is prepared here.
void install(const QString& pendingFolder, const RunDescription& run);

// Re-reads the list of loaded libraries, so frames in libraries opened since install get names.
void refreshLoadedLibraries();

}  // namespace kiv::FatalSignalHandler
