#include "take_fixture.h"

#include "analysis/analyzer.h"
#include "audio/audio_didnt_start_error.h"
#include "library/library_folders.h"
#include "library/peaks_file.h"
#include "support/take_samples.h"
#include "support/wait_until.h"

#include <QDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace kiv::test {
namespace {

using namespace std::chrono_literals;

// The level of a tone over the middle of a take file, away from its start and end.
double middleLevel(const QString& path, double frequency) {
    double rate = 0;
    const std::vector<float> samples = readTake(path, &rate);
    return loudestWindow(samples, 0, frequency, rate);
}

class Takes : public TakeTest {};

TEST_F(Takes, AnotherProgramsToneBecomesAScannedAnalysedClip) {
    ApartTone tone("Tone Player", "org.kiv.tone", 440, 0.25);
    ASSERT_TRUE(tone.started());
    auto model = makeModel({});
    model->take().startRecording(false, UsageHow::window);
    ASSERT_TRUE(model->take().isRecording());
    EXPECT_EQ(model->take().recordingStarts(), 1);
    ASSERT_TRUE(recordFor(*model, 3));
    EXPECT_TRUE(model->take().current()->audioStarted);
    ASSERT_TRUE(stopAndWaitForClip(*model));

    const Recording clip = model->recordings().front();
    EXPECT_EQ(clip.id, model->selectedID());
    EXPECT_EQ(clip.title, "Clip 1");
    EXPECT_EQ(clip.sourceName, "Mac audio");
    EXPECT_FALSE(clip.micUsed);
    EXPECT_EQ(model->take().recordingStops(), 1);
    EXPECT_FALSE(model->take().isFinishingTake());
    // The clip's length is what the master holds, and the take lasted about as long as its levels.
    const Analyzer::Analysis scan = Analyzer::analyze(masterPath(clip));
    EXPECT_DOUBLE_EQ(clip.duration, scan.duration);
    EXPECT_GT(clip.duration, 2.5);
    EXPECT_LT(clip.duration, 8.0);
    EXPECT_GT(middleLevel(masterPath(clip), 440), -16);  // 0.25 of full scale is −12 dBFS
    ASSERT_TRUE(clip.peaksFile);
    const auto peaks = readPeaks(peaksPath(clip));
    ASSERT_TRUE(peaks);
    EXPECT_EQ(*peaks, scan.peaks);
    EXPECT_NEAR(static_cast<double>(peaks->size()), clip.duration * 200, 2);
    ASSERT_TRUE(clip.masterPeak);
    EXPECT_NEAR(*clip.masterPeak, 0.25, 0.03);
    EXPECT_EQ(model->clipPeaks(clip), peaks);

    // The analysis lands in the background.
    ASSERT_TRUE(waitUntil(
        [&] { return model->recordings().front().analysisVersion == currentAnalysisVersion; }, 120s));
    EXPECT_TRUE(model->recordings().front().analyzed);
    EXPECT_FALSE(model->analyzingID);
}

TEST_F(Takes, OneApplicationsTakeHearsOnlyThatApplication) {
    ApartTone chosen("Chosen Player", "org.kiv.chosen", 440, 0.25);
    ApartTone other("Other Player", "org.kiv.other", 1000, 0.25);
    ASSERT_TRUE(chosen.started() && other.started());
    auto model = makeModel({});
    model->inputs().setSource(SourceChoice::app("org.kiv.chosen", "Chosen Player"));
    model->take().startRecording(false, UsageHow::window);
    ASSERT_TRUE(model->take().captureTarget().isApp());
    ASSERT_TRUE(recordFor(*model, 3));
    ASSERT_TRUE(stopAndWaitForClip(*model));

    const Recording clip = model->recordings().front();
    EXPECT_EQ(clip.sourceName, "Chosen Player");
    EXPECT_EQ(clip.sourceBundleID, "org.kiv.chosen");
    EXPECT_GT(middleLevel(masterPath(clip), 440), -16);
    EXPECT_LT(middleLevel(masterPath(clip), 1000), -60);
}

TEST_F(Takes, TheMicrophoneIsMixedIn) {
    ApartTone tone("Tone Player", "org.kiv.tone", 1000, 0.25);
    ASSERT_TRUE(tone.started());
    auto model = makeModel({});
    model->inputs().setMicOn(true);
    model->take().startRecording(false, UsageHow::window);
    ASSERT_TRUE(model->take().current()->micUsed);
    ASSERT_TRUE(recordFor(*model, 3));
    ASSERT_TRUE(stopAndWaitForClip(*model));

    const Recording clip = model->recordings().front();
    EXPECT_TRUE(clip.micUsed);
    EXPECT_TRUE(clip.micName);
    EXPECT_FALSE(clip.inputOnly);
    EXPECT_GT(middleLevel(masterPath(clip), 1000), -16);
    EXPECT_GT(middleLevel(masterPath(clip), 440), -16);  // the microphone's tone
}

// The watchdog looks at the take 10 s after Record on the model's clock; the first audio reaches the
// model through the event loop, which has not run yet when the clock is moved on at once.
TEST_F(Takes, NoAudioTenSecondsAfterRecordDiscardsTheTake) {
    auto model = makeModel({});
    model->take().startRecording(false, UsageHow::window);
    const QString file = TakeSession::takeFileURL(model->take().current()->id);
    const auto start = model->take().startTask();
    advance(10s);
    EXPECT_FALSE(model->take().isRecording());
    EXPECT_EQ(model->take().recordingStops(), 1);
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].title, "Couldn't start recording");
    EXPECT_EQ(alerts.shown[0].text, AudioDidntStartError::description());
    // The recorder lets go of the take and its file once its start has settled.
    ASSERT_TRUE(waitUntil([&] { return start->result().has_value(); }, 20s));
    EXPECT_EQ(start->result(), true);
    EXPECT_TRUE(waitUntil([&] { return !exists(file); }, 20s));
    EXPECT_TRUE(model->recordings().isEmpty());
}

TEST_F(Takes, FirstAudioBeforeTenSecondsKeepsTheTake) {
    auto model = makeModel({});
    model->take().startRecording(false, UsageHow::window);
    ASSERT_TRUE(waitUntil([&] { return model->take().current()->audioStarted; }, 20s));
    advance(10s);
    EXPECT_TRUE(model->take().isRecording());
    EXPECT_TRUE(alerts.shown.empty());
    model->take().discardTake(true);
}

TEST_F(Takes, DiscardEndsTheTakeAtOnceAndDeletesItsFile) {
    auto model = makeModel({});
    model->take().startRecording(false, UsageHow::window);
    const QString file = TakeSession::takeFileURL(model->take().current()->id);
    ASSERT_TRUE(recordFor(*model, 1));
    EXPECT_TRUE(exists(file));
    model->take().discardTake(true);
    EXPECT_FALSE(model->take().isRecording());
    EXPECT_EQ(model->take().recordingStops(), 1);
    EXPECT_TRUE(waitUntil([&] { return !exists(file); }, 20s));
    // A new take right after the discard starts once the old one has let go.
    model->take().startRecording(false, UsageHow::window);
    ASSERT_TRUE(recordFor(*model, 1));
    ASSERT_TRUE(stopAndWaitForClip(*model));
    EXPECT_EQ(model->recordings().size(), 1);
}

TEST_F(Takes, QuitDuringATakeKeepsItBeforeGoingOn) {
    auto model = makeModel({});
    model->take().startRecording(false, UsageHow::window);
    ASSERT_TRUE(recordFor(*model, 1.5));
    bool done = false;
    model->take().finishBeforeQuit([&] { done = true; });
    EXPECT_TRUE(model->take().isFinishingTake());
    ASSERT_TRUE(waitUntil([&] { return done; }, 30s));
    EXPECT_FALSE(model->take().isRecording());
    EXPECT_EQ(model->recordings().size(), 1);
    bool second = false;
    model->take().finishBeforeQuit([&] { second = true; });
    EXPECT_TRUE(second);  // no take: at once
}

}  // namespace
}  // namespace kiv::test
