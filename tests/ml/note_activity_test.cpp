#include "analysis/note_activity.h"
#include "support/graph_model_writer.h"
#include "support/temp_home.h"

#include <QtGlobal>

#include <gtest/gtest.h>

#include <mutex>

namespace kiv {
namespace {

using test::GraphModelWriter;

// A stand-in note model of the right features whose output frame i, key j is input sample 88 i + j,
// so that the activity shows which samples each window saw. outputFrames below 172 makes an output
// too short to read.
void writeEchoModel(const QString& folder, int outputFrames = 172) {
    GraphModelWriter w;
    w.placeholder("input_2", {-1, 43844, 1});
    w.ints("flat", {1}, {-1});
    w.ints("begin", {1}, {0});
    w.ints("end", {1}, {outputFrames * 88});
    w.ints("step", {1}, {1});
    w.ints("shape", {3}, {1, outputFrames, 88});
    w.op("flattened", "Reshape", {"input_2", "flat"});
    w.op("first", "StridedSlice", {"flattened", "begin", "end", "step"});
    w.op("frames", "Reshape", {"first", "shape"});
    w.op("Identity_1", "Identity", {"frames"});
    w.output("Identity_1");
    w.write(folder);
}

struct EchoModel {
    test::ScratchDir dir;
    ml::BundledModel model;
    explicit EchoModel(int outputFrames = 172)
        : model("BasicPitch", [this] { return std::optional<QString>(dir.file("BasicPitch.mlmodelc")); }) {
        writeEchoModel(dir.file("BasicPitch.mlmodelc"), outputFrames);
    }
};

// Sample s holds s + 1, so an activity value names the sample it came from.
std::vector<float> ramp(int n) {
    std::vector<float> samples(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) samples[std::size_t(i)] = float(i + 1);
    return samples;
}

TEST(NoteActivity, FrameCounts) {
    EchoModel echo;
    for (const auto& [samples, frames] : {std::pair{1, 1}, {256, 1}, {257, 2}, {22050, 87}, {100000, 391}}) {
        SCOPED_TRACE(samples);
        const auto activity = NoteActivity::compute(ramp(samples), echo.model);
        ASSERT_TRUE(activity);
        EXPECT_EQ(activity->frames, frames);
        EXPECT_EQ(activity->values.size(), std::size_t(frames) * 88);
    }
    const auto empty = NoteActivity::compute({}, echo.model);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->frames, 0);
}

// Frame c of the activity comes from the window whose kept frames hold it: window w starts at sample
// g = -3840 + 36164 w, and its output frame i lands on frame round(i + g / 256).
TEST(NoteActivity, WindowsFillEveryFrameAndTheLaterWindowWins) {
    EchoModel echo;
    const int n = 100000;
    const auto activity = NoteActivity::compute(ramp(n), echo.model);
    ASSERT_TRUE(activity);
    std::vector<float> expected(std::size_t(activity->frames) * 88, 0.0f);
    std::vector<bool> kept(std::size_t(activity->frames), false);
    for (int w = 0; w < 3; ++w) {
        const int g = -3840 + 36164 * w;
        for (int i = 15; i <= 156; ++i) {
            const int c = int(std::round(i + g / 256.0));
            if (c < 0 || c >= activity->frames) continue;
            kept[std::size_t(c)] = true;
            for (int j = 0; j < 88; ++j) {
                const int sample = g + 88 * i + j;
                expected[std::size_t(c) * 88 + j] = sample >= 0 && sample < n ? float(sample + 1) : 0.0f;
            }
        }
    }
    EXPECT_EQ(activity->values, expected);
    // Frame 141 is kept by the first two windows; the second one's value stays.
    EXPECT_EQ(activity->values[141 * 88], float(-3840 + 36164 + 88 * 15 + 1));
    EXPECT_EQ(std::count(kept.begin(), kept.end(), false), 0);

    const auto threaded = NoteActivity::compute(ramp(n), echo.model, {4});
    ASSERT_TRUE(threaded);
    EXPECT_EQ(*threaded, *activity);
}

std::mutex messagesLock;
QStringList* messages = nullptr;

void keepMessage(QtMsgType, const QMessageLogContext&, const QString& text) {
    const std::lock_guard lock(messagesLock);
    if (messages) messages->append(text);
}

struct CapturedMessages {
    QStringList lines;
    QtMessageHandler previous;
    CapturedMessages() {
        messages = &lines;
        previous = qInstallMessageHandler(keepMessage);
    }
    ~CapturedMessages() {
        qInstallMessageHandler(previous);
        messages = nullptr;
    }
};

// An output of fewer frames than the kept ones is never read past its end: the activity is none and
// the failure is logged.
TEST(NoteActivity, ShortOutputGivesNoneWithTheLogLine) {
    EchoModel echo(100);
    for (const int threads : {1, 3}) {
        CapturedMessages captured;
        EXPECT_FALSE(NoteActivity::compute(ramp(100000), echo.model, {threads}));
        ASSERT_EQ(captured.lines.size(), 1) << threads;
        EXPECT_TRUE(captured.lines[0].startsWith("KIV: note activity failed: note model output of shape [1, 100, 88]"))
            << captured.lines[0].toStdString();
    }
}

TEST(NoteActivity, MissingModelGivesNoneSilently) {
    ml::BundledModel missing("BasicPitch", [] { return std::optional<QString>(); });
    CapturedMessages captured;
    EXPECT_FALSE(NoteActivity::compute(ramp(1000), missing));
    EXPECT_TRUE(captured.lines.isEmpty());
}

TEST(NoteActivity, OutputsThatCannotBeRead) {
    struct Case {
        std::vector<std::int64_t> shape;
        bool readable;
    };
    const Case cases[] = {
        {{1, 172, 88}, true}, {{1, 157, 88}, true}, {{2, 172, 88}, true}, {{1, 156, 88}, false},
        {{1, 172, 87}, false}, {{1, 172, 89}, false}, {{172, 88}, false},  {{1, 1, 172, 88}, false},
        {{0, 172, 88}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape.size());
        const ml::MultiArray output(c.shape, ml::MultiArrayDataType::float32);
        std::vector<float> activity(10 * 88, -1.0f);
        EXPECT_EQ(!NoteActivity::outputProblem(output), c.readable);
        EXPECT_EQ(NoteActivity::storeWindow(output, activity, 10, -15.0), c.readable);
        if (!c.readable) {
            EXPECT_EQ(activity, std::vector<float>(10 * 88, -1.0f));
        }
    }
}

// The output is read through its strides, and through its values when it is not float32.
TEST(NoteActivity, StoreWindowReadsThroughStridesAndTypes) {
    ml::MultiArray columns({1, 172, 88}, ml::MultiArrayDataType::float32, {0, 1, 172});
    ml::MultiArray doubles({1, 172, 88}, ml::MultiArrayDataType::float64);
    for (std::int64_t i = 0; i < 172; ++i)
        for (std::int64_t j = 0; j < 88; ++j) {
            const std::int64_t index[] = {0, i, j};
            columns.setValue(index, double(i * 100 + j));
            doubles.setValue(index, double(i * 100 + j));
        }
    for (const ml::MultiArray* output : {&columns, &doubles}) {
        std::vector<float> activity(5 * 88, 0.0f);
        // Start -14.5 frames: output frame 15 lands on round(0.5) = frame 1, frame 16 on frame 2.
        ASSERT_TRUE(NoteActivity::storeWindow(*output, activity, 5, -14.5));
        EXPECT_EQ(activity[0], 0.0f);
        EXPECT_EQ(activity[1 * 88 + 3], 1503.0f);
        EXPECT_EQ(activity[4 * 88 + 87], 1887.0f);
    }
}

TEST(NoteActivity, MeanOver) {
    const int frames = 100;
    std::vector<float> activity(frames * 88);
    for (int f = 0; f < frames; ++f)
        for (int k = 0; k < 88; ++k) activity[std::size_t(f * 88 + k)] = float(f) + float(k) / 100.0f;
    struct Case {
        double start, end;
        float key0;
    };
    const Case cases[] = {
        {1.0, 1.0, 86.0f},                  // the single frame 86
        {1.0, 5.0, (86.0f + 99.0f) / 2},    // stops at the last frame
        {3.0, 4.0, 99.0f},                  // a start past the end: the last frame alone
        {0.0, 0.024, 0.5f},                 // frames 0 and 1
        {-1.0, 0.0, 0.0f},                  // clamped to frame 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        const auto means = NoteActivity::meanOver(activity, frames, c.start, c.end);
        EXPECT_FLOAT_EQ(means[0], c.key0);
        EXPECT_FLOAT_EQ(means[87], c.key0 + 0.87f);
    }
    const auto none = NoteActivity::meanOver({}, 0, 0.0, 1.0);
    EXPECT_EQ(none[0], 0.0f);
}

TEST(NoteActivity, BassAndVoicing) {
    struct Case {
        const char* story;
        std::vector<std::pair<int, float>> notes;  // MIDI note, mean activity
        int root;
        std::vector<int> intervals;
        NoteActivity::BassAndVoicing expected;
    };
    const std::vector<int> major{0, 4, 7};
    const Case cases[] = {
        {"root position", {{48, 0.8f}, {52, 0.6f}, {55, 0.5f}}, 0, major, {0, std::vector<int>{48, 52, 55}}},
        {"first inversion", {{48, 0.8f}, {52, 0.6f}, {55, 0.5f}, {40, 0.5f}, {36, 0.2f}}, 0, major, {4, std::vector<int>{40, 48, 52, 55}}},
        {"a lower root half as loud keeps the root", {{48, 0.8f}, {52, 0.6f}, {55, 0.5f}, {40, 0.5f}, {36, 0.26f}}, 0, major,
         {0, std::vector<int>{36, 40, 48, 52, 55}}},
        {"weak lowest note keeps the root", {{48, 0.8f}, {52, 0.6f}, {55, 0.5f}, {40, 0.35f}}, 0, major,
         {0, std::vector<int>{36, 40, 48, 52, 55}}},
        {"seven voiced notes", {{48, 0.8f}, {52, 0.6f}, {55, 0.5f}, {60, 0.5f}, {64, 0.5f}, {67, 0.5f}, {72, 0.5f}}, 0, major,
         {0, std::nullopt}},
        {"a chord tone unheard", {{48, 0.8f}, {52, 0.6f}}, 0, major, {0, std::nullopt}},
        {"notes below C2 are not voiced", {{33, 0.9f}, {45, 0.6f}, {49, 0.6f}, {52, 0.6f}}, 9, major, {9, std::vector<int>{45, 49, 52}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        std::array<float, 88> means{};
        for (const auto& [note, activity] : c.notes) means[std::size_t(note - 21)] = activity;
        EXPECT_EQ(NoteActivity::bassAndVoicing(means, c.root, c.intervals), c.expected);
    }
}

}  // namespace
}  // namespace kiv
