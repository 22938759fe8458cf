#include "analysis/region_analysis.h"

#include "analysis/mono_region_reader.h"
#include "diagnostics/capture_error.h"

#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace kiv::RegionAnalysis {

namespace {

QString describe(const std::exception& error) {
    if (const auto* capture = dynamic_cast<const CaptureError*>(&error)) return capture->description();
    return QString::fromUtf8(error.what());
}

struct TempoOutcome {
    std::optional<TempoAnalysis::Result> tempo;
    std::optional<QString> failure;
};

// Thrown into the chord analysis when the reading it waits for failed: it ends there, and the outcome
// takes the reading's own failure.
struct TempoFailed final : std::exception {
    const char* what() const noexcept override { return "tempo reading failed"; }
};

TempoAnalysis::Result readTempo(const Request& request) {
    MonoRegionReader reader(request.path, tempoChunkFrames, request.from, request.to, tempoMaxSeconds);
    const std::vector<float> samples = readAllMono(reader);
    const auto beat = TempoAnalysis::analyze(samples, reader.rate(), request.hint, request.fileDuration);
    TempoAnalysis::Result result = TempoAnalysis::resultOf(beat, reader.offset());
    return request.placeTempo ? request.placeTempo(result) : result;
}

// The tempo reading on its own thread from construction; take() waits for it. Without a thread to be
// had, take() reads it itself.
class BackgroundTempo final {
public:
    explicit BackgroundTempo(const Request& request) : request_(request) {
        try {
            thread_ = std::jthread([this] { run(); });
        } catch (const std::system_error&) {
        }
    }

    const TempoOutcome& take() {
        if (thread_.joinable()) thread_.join();
        else if (!done_) run();
        return outcome_;
    }

private:
    void run() {
        try {
            outcome_.tempo = readTempo(request_);
        } catch (const std::exception& error) {
            outcome_.failure = describe(error);
        }
        done_ = true;
    }

    const Request& request_;
    TempoOutcome outcome_;
    bool done_ = false;
    std::jthread thread_;  // declared last: joins before the rest goes
};

}  // namespace

Outcome analyze(const Request& request) { return analyze(request, ChordAnalysis::chordModel()); }

Outcome analyze(const Request& request, ml::BundledModel& chordModel) {
    BackgroundTempo tempo(request);
    Outcome outcome;
    std::optional<QString> chordFailure;
    try {
        const ChordAnalysis::TempoReading reading = [&tempo]() -> std::optional<TempoAnalysis::Result> {
            const TempoOutcome& read = tempo.take();
            if (read.failure) throw TempoFailed();
            return read.tempo;
        };
        outcome.chords = ChordAnalysis::analyze(request.path, reading, request.keyLabel, request.from, request.to, chordModel,
                                                request.chordOptions);
    } catch (const std::exception& error) {
        chordFailure = describe(error);
    }
    const TempoOutcome& read = tempo.take();
    if (read.failure) {
        outcome.chords = {};
        outcome.failure = read.failure;
        return outcome;
    }
    outcome.tempo = read.tempo;
    if (chordFailure) {
        outcome.failure = chordFailure;
        outcome.chordsFailed = true;
        return outcome;
    }
    if (!(outcome.tempo && outcome.tempo->tempo) && outcome.chords.tempo) outcome.tempo = outcome.chords.tempo;
    return outcome;
}

}  // namespace kiv::RegionAnalysis
