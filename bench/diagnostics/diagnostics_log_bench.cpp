// Lines per second through DiagnosticsLog::log with the account's redaction, from several threads.
#include "diagnostics/diagnostics_log.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// The benchmark's threads all share this one log. C++ builds function statics once even when
// several threads arrive together, and destroys them in reverse order, so the log goes before its
// directory.
kiv::DiagnosticsLog& sharedLogUnderTest() {
    static QTemporaryDir dir;
    static kiv::DiagnosticsLog log(dir.path(), 262144,
                                   kiv::Redaction({"anna", "Anna Maria Smith", "Anna", "Maria", "Smith"}, {},
                                                  "/home/anna"));
    return log;
}

void logWithRedaction(benchmark::State& state) {
    auto& log = sharedLogUnderTest();
    const QString message =
        "[tap] rebuilt capture on /home/anna/.local/share/KIV Audio Recorder/Recordings/"
        "3F2504E0-4F89-11D3-9A0C-0305E82C3301.caf for Anna’s MacBook Pro (48000 Hz, 2 ch)";
    // One timestamp serves all of a thread's lines, which keeps reading the clock out of the loop.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (auto _ : state) log.log(message, now);
    // Each thread reports its own iterations and the library adds them up, so the rate covers all
    // threads.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(logWithRedaction)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
