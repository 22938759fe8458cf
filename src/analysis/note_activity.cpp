/*
 * Runs a note model over successive windows of samples, stitches the outputs into one table with a
 * row of keyCount values per frame, and reads averages and chord details from it. Both compute
 * paths fill a window, predict, and store the kept frames, holding the model's predictLock while
 * they predict. BackgroundActivity does the same work ahead of time on its own thread, and take()
 * joins in before collecting the result. A nullopt means failed or stopped, while an empty
 * Activity means there were no samples. meanOver condenses rows of the table into one value per
 * key, the form bassAndVoicing works on.
 */
#include "analysis/note_activity.h"

#include "analysis/work_on_threads.h"
#include "diagnostics/capture_error.h"
#include "ml/model_error.h"
#include "platform/core/log_category.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cmath>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace kiv::NoteActivity {
namespace {

// Frames of a window's output stand for window start + i frames, rounded half away from zero.
int frameOf(int outputFrame, double startFrame) { return int(std::round(outputFrame + startFrame)); }

// Kept fractional: rounding happens once, in frameOf, after the output index is added.
double windowStartFrame(std::int64_t start) { return double(start) / frameLength; }

std::int64_t windowStart(std::int64_t w) { return firstWindowStart + std::int64_t(windowStep) * w; }

// The two project error types carry a QString of their own; other exceptions only have what(),
// read here as local 8-bit text.
QString descriptionOf(const std::exception& error) {
    if (const auto* model = dynamic_cast<const ml::ModelError*>(&error)) return model->description();
    if (const auto* capture = dynamic_cast<const CaptureError*>(&error)) return capture->description();
    return QString::fromLocal8Bit(error.what());
}

QString numbers(const std::vector<std::int64_t>& values) {
    QStringList texts;
    for (const std::int64_t v : values) texts.append(QString::number(v));
    return "[" + texts.join(", ") + "]";
}

// Copies the part of the samples that the window covers and leaves zeros elsewhere. With start
// −100, data[0...99] stays zero and samples[0] lands at data[100]. The zero fill comes first
// because callers reuse one input array, which would otherwise keep the previous window's samples.
void fillWindow(ml::MultiArray& input, std::span<const float> samples, std::int64_t start) {
    float* data = input.float32Data();
    std::fill_n(data, windowLength, 0.0f);
    const std::int64_t n = std::int64_t(samples.size());
    const std::int64_t from = std::max<std::int64_t>(start, 0);
    const std::int64_t to = std::min<std::int64_t>(start + windowLength, n);
    if (to > from) std::memcpy(data + (from - start), samples.data() + from, std::size_t(to - from) * sizeof(float));
}

// One window: its prediction and the output feature, or why there is none.
struct WindowResult {
    // Set only when the prediction succeeded; at most one of the two members is set.
    std::optional<ml::MultiArray> output;
    std::optional<QString> failure;  // logged; empty failure with no output: a missing feature
};

// Turns exceptions into a WindowResult, so a failing window ends the pass through the normal
// return path and its reason reaches the console line.
WindowResult predictWindow(const ml::Model& model, const ml::MultiArray& input) {
    try {
        ml::FeatureProvider provider({{QString(inputName), ml::FeatureValue(input)}});
        ml::FeatureProvider prediction = model.prediction(provider, {QStringList{outputName}});
        ml::FeatureValue* value = prediction.featureValue(outputName);
        if (!value || !value->multiArrayValue()) return {};
        return {std::move(*value->multiArrayValue()), std::nullopt};
    } catch (const std::exception& error) {
        return {std::nullopt, descriptionOf(error)};
    }
}

// Gives nullopt in every case, so callers can return it directly; the console line appears only
// when there is a reason.
std::optional<Activity> failed(const std::optional<QString>& failure) {
    if (failure) consoleLine("note activity failed: " + *failure);
    return std::nullopt;
}

// Later windows overwrite the frames they share with earlier ones, so the order of the loop
// decides the values. The activity is taken by value and simply dropped on failure or stop, so no
// partly filled table gets out.
std::optional<Activity> computeInOrder(std::span<const float> samples, const ml::Model& model, ml::BundledModel& bundled,
                                       Activity activity, const std::stop_token& stop) {
    ml::MultiArray input({1, windowLength, 1}, ml::MultiArrayDataType::float32);
    for (std::int64_t w = 0; windowStart(w) < std::int64_t(samples.size()); ++w) {
        if (stop.stop_requested()) return std::nullopt;
        fillWindow(input, samples, windowStart(w));
        // Taken anew for each window, so another user of the model can get its turn between two
        // windows.
        const std::lock_guard lock(bundled.predictLock());
        const WindowResult result = predictWindow(model, input);
        if (!result.output) return failed(result.failure);
        // The table was sized as frames × keyCount, so false can only mean that outputProblem
        // found something, which is what makes dereferencing its result valid.
        if (!storeWindow(*result.output, activity.values, activity.frames, windowStartFrame(windowStart(w))))
            return failed("note model output " + *outputProblem(*result.output));
    }
    return activity;
}

// Each window writes only the frames the next window does not, so the windows can be written from
// several threads in any order and give what the windows in order give.
class ParallelWindows final {
public:
    // Keeps references to the model and the activity and a view of the samples, so all three must
    // outlive this object. The windows are counted here, before any worker starts, and the count
    // stays fixed.
    ParallelWindows(std::span<const float> samples, const ml::Model& model, Activity& activity, std::stop_token stop)
        : samples_(samples), model_(model), activity_(activity), stopRequest_(std::move(stop)) {
        while (windowStart(windows_) < std::int64_t(samples.size())) ++windows_;
    }

    std::int64_t windows() const { return windows_; }
    // The first failing window's reason (none inside: no output feature); none when all went well.
    const std::optional<std::optional<QString>>& failure() const { return failure_; }

    // May run on several threads at once. Each call has its own input array and claims windows
    // through next_, so no window is run twice. Once a failure or a stop is seen, no further
    // window is started, but those under way finish.
    void work() {
        try {
            ml::MultiArray input({1, windowLength, 1}, ml::MultiArrayDataType::float32);
            for (std::int64_t w = next_++; w < windows_ && !stop_ && !stopRequest_.stop_requested(); w = next_++)
                runWindow(input, w);
        } catch (const std::exception& error) {
            fail(descriptionOf(error));
        }
    }

private:
    void runWindow(ml::MultiArray& input, std::int64_t w) {
        fillWindow(input, samples_, windowStart(w));
        const WindowResult result = predictWindow(model_, input);
        if (!result.output) return fail(result.failure);
        // The limit is the first frame the next window keeps, so no two threads write the same
        // row. The last window has no successor and may write up to the end of the table.
        const int limit = w + 1 < windows_ ? frameOf(firstKeptFrame, windowStartFrame(windowStart(w + 1))) : activity_.frames;
        if (!storeWindow(*result.output, activity_.values, activity_.frames, windowStartFrame(windowStart(w)), limit))
            fail("note model output " + *outputProblem(*result.output));
    }

    // Keeps the reason that gets the lock first, which need not be that of the lowest window
    // number, and tells the other workers to stop.
    void fail(std::optional<QString> problem) {
        const std::lock_guard lock(failureLock_);
        if (!failure_) failure_ = std::move(problem);
        stop_ = true;
    }

    std::span<const float> samples_;
    const ml::Model& model_;
    Activity& activity_;
    std::int64_t windows_ = 0;
    std::atomic<std::int64_t> next_{0};
    std::atomic<bool> stop_{false};
    std::stop_token stopRequest_;
    std::mutex failureLock_;
    // The outer optional says whether a window failed, the inner one whether there is a reason to
    // log. It is written under failureLock_ but read through failure() without it, so read it only
    // after the workers are done.
    std::optional<std::optional<QString>> failure_;
};

std::optional<Activity> computeInParallel(std::span<const float> samples, const ml::Model& model, ml::BundledModel& bundled,
                                          Activity activity, int threads, const std::stop_token& stop) {
    ParallelWindows windows(samples, model, activity, stop);
    {
        // Held for the whole pass, since the workers predict without taking the lock themselves.
        const std::lock_guard lock(bundled.predictLock());
        workOnThreads(threads, windows.windows(), [&windows] { windows.work(); });
    }
    if (windows.failure()) return failed(*windows.failure());
    if (stop.stop_requested()) return std::nullopt;  // windows may be missing
    return activity;
}

}  // namespace

ml::BundledModel& noteModel() {
    // Built on the first call and shared from then on, so everyone using this model also shares
    // its predictLock.
    static ml::BundledModel model(QStringLiteral("BasicPitch"));
    return model;
}

std::shared_ptr<const ml::Model> loadModel() { return noteModel().load(); }

std::optional<Activity> compute(std::span<const float> samples, const ComputeOptions& options) {
    return compute(samples, noteModel(), options);
}

std::optional<Activity> compute(std::span<const float> samples, ml::BundledModel& bundled, const ComputeOptions& options) {
    std::shared_ptr<const ml::Model> model;
    try {
        model = bundled.load();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const std::int64_t n = std::int64_t(samples.size());
    const std::int64_t frames = (n + frameLength - 1) / frameLength;  // ceil(n * 86.1328125 / 22050)
    // No samples is a success with no frames, not a failure.
    if (frames < 1) return Activity{};
    Activity activity{std::vector<float>(std::size_t(frames) * keyCount, 0.0f), int(frames)};
    try {
        if (options.threads > 1)
            return computeInParallel(samples, *model, bundled, std::move(activity), options.threads, options.stop);
        return computeInOrder(samples, *model, bundled, std::move(activity), options.stop);
    } catch (const std::exception& error) {  // the input array itself could not be made
        return failed(descriptionOf(error));
    }
}

// The state shared by the background thread, the owner and any helpers. It refers to the samples
// and the model without owning them, so both must outlive the work.
struct BackgroundActivity::Pass {
    Pass(std::span<const float> samples, ml::BundledModel& model, ComputeOptions options)
        : samples(samples), bundled(model), options(std::move(options)) {}

    // Ends in close() whether the windows succeeded or not, since helpers that found no pass wait
    // for finished.
    void run(const std::stop_token& stop) {
        try {
            result = runWindows(stop);
        } catch (const std::exception& error) {  // no room for the activity
            result = failed(descriptionOf(error));
        }
        close();
    }

    // No pass will start (any more): helpers waiting for one go.
    void close() {
        const std::lock_guard lock(state);
        finished = true;
        changed.notify_all();
    }

    // Runs windows of the pass under way on the calling thread until none is left; waits for the pass to
    // start first.
    void help() {
        ParallelWindows* running = nullptr;
        {
            std::unique_lock lock(state);
            changed.wait(lock, [this] { return windows || finished; });
            if (!windows) return;
            running = windows;
            // Counted under the same lock that read windows: runWindows either sees this helper
            // and waits for it, or has already cleared the pointer so that the helper never gets
            // it.
            ++helpers;
        }
        running->work();
        const std::lock_guard lock(state);
        --helpers;
        changed.notify_all();
    }

    std::optional<Activity> runWindows(const std::stop_token& stop) {
        std::shared_ptr<const ml::Model> model;
        try {
            model = bundled.load();
        } catch (const std::exception&) {
            return std::nullopt;
        }
        const std::int64_t frames = (std::int64_t(samples.size()) + frameLength - 1) / frameLength;
        if (frames < 1) return Activity{};
        Activity activity{std::vector<float>(std::size_t(frames) * keyCount, 0.0f), int(frames)};
        // Either request stops the windows: the owner's (dropping it) and the caller's.
        std::stop_source stopping;
        // A stop_callback runs at once if its stop was already requested, so a request made before
        // this point is not lost.
        const std::stop_callback owner(stop, [&stopping] { stopping.request_stop(); });
        const std::stop_callback caller(options.stop, [&stopping] { stopping.request_stop(); });
        ParallelWindows pass(samples, *model, activity, stopping.get_token());
        {
            const std::lock_guard predicting(bundled.predictLock());
            {
                const std::lock_guard lock(state);
                // Published only once the prediction lock is held, because helpers start
                // predicting as soon as they see the pointer.
                windows = &pass;
                changed.notify_all();
            }
            workOnThreads(options.threads, pass.windows(), [&pass] { pass.work(); });
            // The pass lives on this stack frame. Clearing the pointer keeps new helpers out, and
            // the wait lets those inside leave before the pass is destroyed and the prediction
            // lock released.
            std::unique_lock lock(state);
            windows = nullptr;
            changed.wait(lock, [this] { return helpers == 0; });
        }
        if (pass.failure()) return failed(*pass.failure());
        if (stopping.stop_requested()) return std::nullopt;  // windows may be missing
        return activity;
    }

    std::span<const float> samples;
    ml::BundledModel& bundled;
    ComputeOptions options;
    std::optional<Activity> result;
    std::mutex state;
    std::condition_variable changed;
    ParallelWindows* windows = nullptr;  // while the pass runs, under the prediction lock
    int helpers = 0;
    bool finished = false;
};

BackgroundActivity::BackgroundActivity(std::span<const float> samples, ml::BundledModel& model, ComputeOptions options)
    : pass_(std::make_shared<Pass>(samples, model, std::move(options))) {
    try {
        // A raw pointer is enough here, as the destructor joins the thread before pass_ is
        // released.
        thread_ = std::jthread([pass = pass_.get()](std::stop_token stop) { pass->run(stop); });
    } catch (const std::system_error&) {  // no thread to be had: take() works it out itself
    }
}

BackgroundActivity::~BackgroundActivity() {
    if (thread_.joinable()) {
        // Windows not yet started are skipped, so the join waits only for those under way.
        thread_.request_stop();
        thread_.join();
    }
    // Needed when no thread ever ran: helpers would otherwise wait for a pass that never starts. A
    // later help() returns at once.
    pass_->close();
}

std::function<void()> BackgroundActivity::helping() const {
    // The callable shares ownership of the pass, so its mutex and condition stay valid even if it
    // is called after this object is gone.
    return [pass = pass_] { pass->help(); };
}

std::optional<Activity> BackgroundActivity::take() {
    if (thread_.joinable()) {
        // Lends the calling thread to the windows instead of idling in join(). If the pass is
        // already over, help() returns and the join only makes the result readable.
        pass_->help();
        thread_.join();
    } else {
        pass_->run({});
    }
    return std::move(pass_->result);
}

std::optional<QString> outputProblem(const ml::MultiArray& output) {
    const auto& shape = output.shape();
    const auto& strides = output.strides();
    const QString form = QStringLiteral("of shape %1 and strides %2").arg(numbers(shape), numbers(strides));
    if (shape.size() != 3 || strides.size() != 3 || shape[0] < 1 || shape[1] <= lastKeptFrame || shape[2] != keyCount)
        return form + QStringLiteral(" is not [1, at least %1, %2]").arg(lastKeptFrame + 1).arg(keyCount);
    std::int64_t last = 0;
    // Sums the index of the last element. A 1×3×4 array with strides 12, 4, 1 gives 0 + 8 + 3 = 11
    // and so needs 12 stored values. Negative strides are refused because the last element would
    // then not have the highest index.
    for (std::size_t d = 0; d < 3; ++d) {
        if (strides[d] < 0) return form + " has a negative stride";
        last += (shape[d] - 1) * strides[d];
    }
    if (last >= std::int64_t(output.storageCount())) return form + " reaches past its storage";
    return std::nullopt;
}

bool storeWindow(const ml::MultiArray& output, std::span<float> activity, int frames, double startFrame) {
    return storeWindow(output, activity, frames, startFrame, frames);
}

// Writes the kept output frames that fall on table rows from 0 up to the smaller of frames and
// frameLimit, and skips the others without failing. False means nothing was written.
bool storeWindow(const ml::MultiArray& output, std::span<float> activity, int frames, double startFrame, int frameLimit) {
    if (outputProblem(output) || activity.size() < std::size_t(std::max(frames, 0)) * keyCount) return false;
    const auto& strides = output.strides();
    const float* data = output.float32Data();
    const int limit = std::min(frames, frameLimit);
    for (int i = firstKeptFrame; i <= lastKeptFrame; ++i) {
        // Output frame 3 of a window starting at frame 10.5 gives 13.5 and goes to row 14.
        const int c = frameOf(i, startFrame);
        if (c < 0 || c >= limit) continue;
        float* row = activity.data() + std::size_t(c) * keyCount;
        for (int j = 0; j < keyCount; ++j) {
            // Without a direct float pointer, each value is fetched by index and converted.
            if (data) {
                row[j] = data[strides[1] * i + strides[2] * j];
            } else {
                const std::int64_t index[3] = {0, i, j};
                row[j] = float(output.value(index));
            }
        }
    }
    return true;
}

// Averages the rows from start up to but not including end, both in seconds.
std::array<float, keyCount> meanOver(std::span<const float> activity, int frames, double start, double end) {
    std::array<float, keyCount> means{};
    frames = std::min<int>(frames, int(activity.size() / keyCount));
    if (frames < 1) return means;  // nothing to average
    const auto frameAt = [](double t) {
        const double f = std::trunc(t * framesPerSecond);
        return std::isnan(f) ? 0.0 : f;
    };
    // Clamped as doubles, before the conversion to int, so huge times cannot overflow it. At least
    // one row is averaged: with 10 frames and both times past the end, a is 9 and b is 10, which
    // gives the last row.
    const int a = int(std::max(std::min(frameAt(start), double(frames - 1)), 0.0));
    const int b = int(std::max(std::min(frameAt(end), double(frames)), double(a + 1)));
    for (int f = a; f < b; ++f)
        for (int k = 0; k < keyCount; ++k) means[k] += activity[std::size_t(f) * keyCount + k];
    for (float& m : means) m /= float(b - a);
    return means;
}

// Works in note numbers, key 0 being note 21, and compares them modulo 12. The bass stays the root
// unless another chord note clearly dominates the low end; a voicing is given only when the
// sounding notes cover the whole chord.
BassAndVoicing bassAndVoicing(std::span<const float, keyCount> means, int root, std::span<const int> intervals) {
    // The double modulo brings negative values into 0...11 too: −1 becomes 11.
    root = ((root % 12) + 12) % 12;
    std::array<bool, 12> inChord{};
    for (const int interval : intervals) inChord[std::size_t((((root + interval) % 12) + 12) % 12)] = true;
    struct Candidate { int note; float activity; };
    std::vector<Candidate> candidates;
    for (int k = 0; k < keyCount; ++k)
        if (inChord[std::size_t((21 + k) % 12)]) candidates.push_back({21 + k, means[std::size_t(k)]});

    BassAndVoicing result{root, std::nullopt};
    // Candidates were added in ascending order, so the first match is the lowest note.
    const auto lowest = std::find_if(candidates.begin(), candidates.end(), [](const Candidate& c) { return c.activity >= 0.3f; });
    if (lowest != candidates.end() && lowest->note % 12 != root && lowest->activity >= 0.4f) {
        float rootBelow = -1.0f;
        for (auto it = candidates.begin(); it != lowest; ++it)
            if (it->note % 12 == root) rootBelow = std::max(rootBelow, it->activity);
        // A weak root underneath can still keep the bass. With root 0 and note 40 at 0.5, note 36
        // at 0.2 lets the bass become 4, but at 0.28 it does not, since 0.5 is below 0.56.
        if (rootBelow < 0.0f || lowest->activity >= 2.0f * rootBelow) result.bass = lowest->note % 12;
    }

    std::vector<int> voiced;
    std::array<bool, 12> covered{};
    for (const Candidate& c : candidates)
        if (c.activity >= 0.25f && c.note >= 36) voiced.push_back(c.note), covered[std::size_t(c.note % 12)] = true;
    // Candidates are chord notes only, so covered can differ from inChord only by a chord note
    // that is not sounding.
    if (voiced.empty() || voiced.size() > 6 || covered != inChord) return result;
    // Steps down from the lowest sounding note to the nearest bass note, at most 11 steps: from 40
    // with bass 0 it reaches 36, which is added even though it was not among the sounding notes.
    // If the lowest note already is the bass, the loop below skips it to avoid a duplicate.
    int bassNote = voiced.front();
    while (bassNote % 12 != result.bass) --bassNote;
    std::vector<int> voicing{bassNote};
    for (const int note : voiced)
        if (note != bassNote) voicing.push_back(note);
    result.voicing = std::move(voicing);
    return result;
}

}  // namespace kiv::NoteActivity
