/*
 * Runs the note model over each window of three signals and compares its output with stored
 * reference values, then checks what NoteActivity::compute makes of those windows. windowInput
 * cuts a window out of a signal and predict sends it through the model, so the first test sees the
 * model without any stitching. The other tests go through compute, and one of them rebuilds the
 * stitched activity from the reference alone. A reference holds its windows back to back,
 * windowValues floats each, frame by frame and key by key within a window.
 */
#include "analysis/note_activity.h"
#include "fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace kiv {
namespace {

constexpr int outputFrames = 172;
constexpr int windowValues = outputFrames * NoteActivity::keyCount;

// start may be negative or the window may run past the signal; those positions keep their zero.
// With start -3840, sample 0 lands at input[3840].
std::vector<float> windowInput(const std::vector<float>& samples, std::int64_t start) {
    std::vector<float> input(NoteActivity::windowLength, 0.0f);
    for (std::int64_t i = 0; i < NoteActivity::windowLength; ++i)
        if (start + i >= 0 && start + i < std::int64_t(samples.size())) input[i] = samples[std::size_t(start + i)];
    return input;
}

ml::MultiArray predict(const ml::Model& model, const std::vector<float>& input) {
    ml::MultiArray array({1, NoteActivity::windowLength, 1}, ml::MultiArrayDataType::float32);
    std::copy(input.begin(), input.end(), array.float32Data());
    ml::FeatureProvider output = model.prediction(ml::FeatureProvider({{"input_2", ml::FeatureValue(array)}}));
    const ml::FeatureValue* value = output.featureValue("Identity_1");
    // A throw, because the ASSERT macros return without a value and so need a void function.
    if (!value || !value->multiArrayValue()) throw std::runtime_error("no Identity_1");
    return *value->multiArrayValue();
}

struct Signal {
    const char* name;
    std::vector<float> samples;
};

// Each name is also the key of the signal's reference fixture, so the two must match.
std::vector<Signal> signals() {
    return {{"triad", test::signalFixture("triad")},
            {"bass_melody", test::signalFixture("bass_melody")},
            {"silence", std::vector<float>(22050, 0.0f)}};
}

TEST(NoteModel, EveryWindowEqualsTheReference) {
    const auto model = NoteActivity::loadModel();
    for (const Signal& signal : signals()) {
        SCOPED_TRACE(signal.name);
        const std::vector<float> reference = test::referenceFixture(signal.name);
        ASSERT_FALSE(reference.empty());
        ASSERT_FALSE(signal.samples.empty());
        int window = 0;
        for (std::int64_t start = NoteActivity::firstWindowStart; start < std::int64_t(signal.samples.size());
             start += NoteActivity::windowStep, ++window) {
            SCOPED_TRACE(window);
            // Checked before the comparison below, which reads the reference up to this bound.
            ASSERT_LE(std::size_t(window + 1) * windowValues, reference.size());
            const ml::MultiArray output = predict(*model, windowInput(signal.samples, start));
            ASSERT_EQ(output.shape(), (std::vector<std::int64_t>{1, outputFrames, NoteActivity::keyCount}));
            float worst = 0.0f;
            for (int i = 0; i < windowValues; ++i)
                worst = std::max(worst, std::abs(output.float32Data()[i] - reference[std::size_t(window * windowValues + i)]));
            EXPECT_LE(worst, 1e-4f);
        }
        // window now counts the windows run, so a reference with windows left over fails too. The
        // 22050 zeros need one window, as the next start, 32324, is past their end.
        EXPECT_EQ(std::size_t(window) * windowValues, reference.size());
    }
}

TEST(NoteModel, TriadIsLoudestAtItsThreeNotes) {
    const auto activity = NoteActivity::compute(test::signalFixture("triad"));
    ASSERT_TRUE(activity);
    const auto means = NoteActivity::meanOver(activity->values, activity->frames, 0.1, 0.9);
    std::vector<int> keys(NoteActivity::keyCount);
    for (int k = 0; k < NoteActivity::keyCount; ++k) keys[k] = k;
    // Key k is MIDI note k + 21. Only the first three places are ordered by loudness; the sort by
    // pitch afterwards makes the order among the three irrelevant.
    std::partial_sort(keys.begin(), keys.begin() + 3, keys.end(), [&](int a, int b) { return means[a] > means[b]; });
    std::vector<int> top{keys[0] + 21, keys[1] + 21, keys[2] + 21};
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (std::vector<int>{60, 64, 67}));
}

// The stitched activity holds each window's kept frames, as the reference windows give them.
TEST(NoteModel, ActivityStitchesTheReferenceWindows) {
    const std::vector<float> samples = test::signalFixture("bass_melody");
    const std::vector<float> reference = test::referenceFixture("bass_melody");
    const auto activity = NoteActivity::compute(samples);
    ASSERT_TRUE(activity);
    // One frame for each 256 samples begun: 256 samples give 1 frame, 257 give 2.
    ASSERT_EQ(activity->frames, int((samples.size() + 255) / 256));
    std::vector<float> expected(std::size_t(activity->frames) * NoteActivity::keyCount, 0.0f);
    for (int w = 0; std::size_t(w + 1) * windowValues <= reference.size(); ++w) {
        const double start = double(NoteActivity::firstWindowStart + w * NoteActivity::windowStep) / 256.0;
        for (int i = NoteActivity::firstKeptFrame; i <= NoteActivity::lastKeptFrame; ++i) {
            // The first window starts at frame -15, so its frame 15 lands on 0. Its frame 156 and
            // frame 15 of the second window both land on 141, where ascending w leaves the second
            // one's values.
            const int c = int(std::round(i + start));
            if (c < 0 || c >= activity->frames) continue;
            for (int k = 0; k < NoteActivity::keyCount; ++k)
                expected[std::size_t(c) * NoteActivity::keyCount + k] = reference[std::size_t(w * windowValues + i * NoteActivity::keyCount + k)];
        }
    }
    float worst = 0.0f;
    for (std::size_t i = 0; i < expected.size(); ++i) worst = std::max(worst, std::abs(activity->values[i] - expected[i]));
    EXPECT_LE(worst, 1e-4f);
}

// Compared exactly, without a tolerance: neighbouring windows can share a frame, and which one
// stays there must not depend on the thread that finishes first.
TEST(NoteModel, SeveralThreadsGiveTheSameActivityAsOne) {
    std::vector<float> samples = test::signalFixture("bass_melody");
    const std::vector<float> triad = test::signalFixture("triad");
    samples.insert(samples.end(), triad.begin(), triad.end());  // three windows
    const auto one = NoteActivity::compute(samples, {1});
    const auto three = NoteActivity::compute(samples, {3});
    ASSERT_TRUE(one);
    ASSERT_TRUE(three);
    EXPECT_EQ(*one, *three);
}

}  // namespace
}  // namespace kiv
