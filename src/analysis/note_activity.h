#pragma once

#include "ml/bundled_model.h"
#include "ml/multi_array.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <thread>
#include <vector>

namespace kiv::NoteActivity {

// How strongly each of the 88 piano keys sounds, frame by frame (256 samples at 22050 Hz), from the
// note model run over the audio in overlapping windows.
inline constexpr int keyCount = 88;        // key k is MIDI note 21 + k
inline constexpr int frameLength = 256;
inline constexpr double framesPerSecond = 86.1328125;
inline constexpr int windowLength = 43844;
inline constexpr int firstWindowStart = -3840;
inline constexpr int windowStep = 36164;
inline constexpr int firstKeptFrame = 15;
inline constexpr int lastKeptFrame = 156;
inline constexpr auto inputName = "input_2";
inline constexpr auto outputName = "Identity_1";

// frames x 88 values, frame-major (frame f, key k at 88 * f + k).
struct Activity {
    std::vector<float> values;
    int frames = 0;
    bool operator==(const Activity&) const = default;
};

struct ComputeOptions {
    // Windows predicted at once. More than one runs whole windows on that many threads (holding the
    // prediction lock for the whole pass); the activity is the same as with one.
    int threads = 1;
    // A stop request ends the computation after the windows under way, with none and no log line.
    std::stop_token stop{};
};

// The note model of the application's resources ("BasicPitch"), shared by the whole process.
ml::BundledModel& noteModel();

// The cached note model; throws CaptureError "BasicPitch.mlmodelc is missing from the app bundle" or
// the runtime's error.
std::shared_ptr<const ml::Model> loadModel();

// The activity of mono samples at 22050 Hz, or none when the model is missing or fails. Never throws.
std::optional<Activity> compute(std::span<const float> samples, const ComputeOptions& options = {});
std::optional<Activity> compute(std::span<const float> samples, ml::BundledModel& model, const ComputeOptions& options = {});

// The activity of samples worked out on a thread of its own from construction, options.threads windows
// at once. take() waits for it, and the thread that waits takes windows too meanwhile, so that a caller
// done with its own work lends its core rather than idling. Dropping it unused (or a stop request on
// options.stop) stops it after the windows under way. The samples must outlive it; the activity is the
// one compute() gives.
class BackgroundActivity final {
public:
    BackgroundActivity(std::span<const float> samples, ml::BundledModel& model, ComputeOptions options);
    ~BackgroundActivity();
    BackgroundActivity(const BackgroundActivity&) = delete;
    BackgroundActivity& operator=(const BackgroundActivity&) = delete;

    // At most once.
    std::optional<Activity> take();

    // Runs windows of this activity on the calling thread until none is left to start (waiting for the
    // pass to start first): for another thread with nothing left to do. Callable from any thread, also
    // after the activity is gone (it then returns at once).
    std::function<void()> helping() const;

private:
    struct Pass;
    std::shared_ptr<Pass> pass_;
    std::jthread thread_;  // declared last: stops and joins before the pass goes
};

// Whether a window's output can be read: rank 3, at least one batch, at least 157 frames of 88 keys,
// and strides that stay inside its storage. Gives the reason when it cannot.
std::optional<QString> outputProblem(const ml::MultiArray& output);

// Writes a window's kept frames (15 ... 156) into the activity at window start startFrame (start
// sample / 256); frames outside [0, frameLimit) are skipped. Returns false, writing nothing, when the
// output cannot be read (outputProblem).
bool storeWindow(const ml::MultiArray& output, std::span<float> activity, int frames, double startFrame);
bool storeWindow(const ml::MultiArray& output, std::span<float> activity, int frames, double startFrame, int frameLimit);

// The mean of each key's activity over [start, end) seconds of the samples' time.
std::array<float, keyCount> meanOver(std::span<const float> activity, int frames, double start, double end);

struct BassAndVoicing {
    int bass = 0;                            // pitch class
    std::optional<std::vector<int>> voicing; // MIDI notes, lowest first
    bool operator==(const BassAndVoicing&) const = default;
};

// The bass and the voicing of a chord (root pitch class, intervals above the root with 0 included)
// from the mean activities over its span.
BassAndVoicing bassAndVoicing(std::span<const float, keyCount> means, int root, std::span<const int> intervals);

}  // namespace kiv::NoteActivity
