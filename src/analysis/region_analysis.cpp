#include "analysis/region_analysis.h"

#include "analysis/mono_region_reader.h"
#include "diagnostics/capture_error.h"

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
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

// The tempo reading on its own thread from construction; take() waits for the reading. Without a thread
// to be had, take() reads it itself. Once its reading is done the thread takes note windows of the chord
// analysis when it is lent them (lend()), rather than leave its core idle while the notes run.
class BackgroundTempo final {
public:
    explicit BackgroundTempo(const Request& request) : request_(request) {
        try {
            thread_ = std::jthread([this] {
                run();
                helpWithNotes();
            });
        } catch (const std::system_error&) {
        }
    }

    ~BackgroundTempo() {
        const std::lock_guard lock(state_);
        over_ = true;
        changed_.notify_all();
    }

    const TempoOutcome& take() {
        if (!thread_.joinable()) {
            if (!done_) run();
            return outcome_;
        }
        std::unique_lock lock(state_);
        changed_.wait(lock, [this] { return done_; });
        return outcome_;
    }

    void lend(std::function<void()> help) {
        const std::lock_guard lock(state_);
        help_ = std::move(help);
        changed_.notify_all();
    }

private:
    void run() {
        TempoOutcome outcome;
        try {
            outcome.tempo = readTempo(request_);
        } catch (const std::exception& error) {
            outcome.failure = describe(error);
        }
        const std::lock_guard lock(state_);
        outcome_ = std::move(outcome);
        done_ = true;
        changed_.notify_all();
    }

    void helpWithNotes() {
        std::function<void()> help;
        {
            std::unique_lock lock(state_);
            changed_.wait(lock, [this] { return help_ || over_; });
            help = std::move(help_);
        }
        if (help) help();
    }

    const Request& request_;
    TempoOutcome outcome_;
    std::mutex state_;
    std::condition_variable changed_;
    bool done_ = false;
    bool over_ = false;  // the analysis is over: nothing more will be lent
    std::function<void()> help_;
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
        ChordAnalysis::AnalyzeOptions options = request.chordOptions;
        options.notesStarted = [&tempo, &request](std::function<void()> help) {
            if (request.chordOptions.notesStarted) request.chordOptions.notesStarted(help);
            tempo.lend(std::move(help));
        };
        outcome.chords = ChordAnalysis::analyze(request.path, reading, request.keyLabel, request.from, request.to, chordModel, options);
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
