/*
 * Drives takes and background analysis through their fallbacks and failures: a source application
 * that isn't running, a Recordings folder that can't hold files, a clip whose analysis fails and a
 * silent one whose analysis succeeds. Two helpers prepare the disk, one making file creation fail
 * and one writing a master through TakeFileWriter. The tests then build a model on that state, act
 * through its take and inputs objects, and use waitUntil where a start or an analysis settles in
 * the background.
 */
#include "take_fixture.h"

#include "library/library_folders.h"
#include "platform/files/take_file_writer.h"
#include "support/wait_until.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>

namespace kiv::test {
namespace {

using namespace std::chrono_literals;

// A Recordings "folder" that is a file: no take file can be made in it.
void blockRecordings() {
    // The folder has to go first: a file can't be opened for writing at a path that is still a
    // directory.
    QDir(recordingsFolder()).removeRecursively();
    QFile blocker(recordingsFolder());
    // Opening for writing creates the file, and an empty one is enough to occupy the path.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
}

// A master of `seconds` of one value on both channels, written as the recorder writes takes.
Recording clipOfSamples(const QString& title, double seconds, float value) {
    Recording clip;
    clip.id = QUuid::createUuid();
    clip.title = title;
    clip.duration = seconds;
    // Set before masterPath is called on the clip below, so that the path and the library record
    // name the same file.
    clip.masterFile = clip.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".caf");
    auto writer = TakeFileWriter::create(masterPath(clip), 48000);
    // Two values per frame: 3 seconds make 144,000 frames and 288,000 floats. The writer takes a
    // count of frames, so the size is halved again.
    std::vector<float> frames(static_cast<std::size_t>(seconds * 48000) * 2, value);
    writer->write(frames.data(), static_cast<std::int64_t>(frames.size() / 2));
    writer->close();
    return clip;
}

class KnownFaults : public TakeTest {};

// The fallback belongs to the take, not to the setting. The capture target and the take's source
// become all audio, while the inputs and the stored defaults keep the chosen application, both
// during the take and after its clip is saved.
TEST_F(KnownFaults, AnAbsentApplicationFallsBackForThisTakeOnly) {
    auto model = makeModel({});
    const SourceChoice chosen = SourceChoice::app("org.kiv.absent", "Absent Player");
    model->inputs().setSource(chosen);
    model->take().startRecording(false, UsageHow::window);
    ASSERT_TRUE(model->take().isRecording());
    EXPECT_TRUE(model->take().captureTarget().isAllMacAudio());
    EXPECT_EQ(model->take().current()->source, SourceChoice::allMacAudio());
    EXPECT_EQ(model->inputs().source(), chosen);
    EXPECT_EQ(SourceChoice::load(*defaults), chosen);
    ASSERT_TRUE(recordFor(*model, 1));
    ASSERT_TRUE(stopAndWaitForClip(*model));
    EXPECT_EQ(model->recordings().front().sourceName, "Mac audio");
    EXPECT_FALSE(model->recordings().front().sourceBundleID);
    EXPECT_EQ(model->inputs().source(), chosen);
}

TEST_F(KnownFaults, AFailedStartIsReported) {
    blockRecordings();
    auto model = makeModel({});
    model->take().startRecording(false, UsageHow::window);
    // The result stays empty until the start has settled, so the test waits for a value first and
    // only then looks at whether it is true or false.
    const auto start = model->take().startTask();
    ASSERT_TRUE(waitUntil([&] { return start->result().has_value(); }, 20s));
    EXPECT_EQ(start->result(), false);
    EXPECT_FALSE(model->take().isRecording());
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].title, "Couldn't start recording");
}

// The start still settles as failed, but the take it belonged to is already gone, so no alert
// appears and the discard alone counts as the one stop.
TEST_F(KnownFaults, ATakeDiscardedWhileStartingAlertsNobodyWhenItsStartFails) {
    blockRecordings();
    auto model = makeModel({});
    model->take().startRecording(false, UsageHow::window);
    const auto start = model->take().startTask();
    model->take().discardTake(true);
    ASSERT_TRUE(waitUntil([&] { return start->result().has_value(); }, 20s));
    EXPECT_EQ(start->result(), false);
    EXPECT_TRUE(alerts.shown.empty());
    EXPECT_EQ(model->take().recordingStops(), 1);
}

// At least one input stays on. As (microphone, Mac audio) the steps go from (on, off) to (on, on),
// back to (on, off), then to (off, on) when the microphone goes off, and to (on, off) when Mac
// audio does.
TEST_F(KnownFaults, TurningMacAudioOnWithTheMicrophoneOnLeavesItOn) {
    auto model = makeModel({});
    model->inputs().setMicOn(true);
    model->inputs().setMacSoundOn(false);
    model->inputs().toggleMacSound();
    EXPECT_TRUE(model->inputs().macSoundOn());
    EXPECT_TRUE(model->inputs().micOn());
    model->inputs().toggleMacSound();  // off again: the microphone stays
    EXPECT_FALSE(model->inputs().macSoundOn());
    model->inputs().toggleMic();  // the microphone off turns Mac audio back on
    EXPECT_FALSE(model->inputs().micOn());
    EXPECT_TRUE(model->inputs().macSoundOn());
    model->inputs().toggleMacSound();  // Mac audio off asks for the microphone first
    EXPECT_TRUE(model->inputs().micOn());
    EXPECT_FALSE(model->inputs().macSoundOn());
}

TEST_F(KnownFaults, AFailedAnalysisIsNotStoredAndComesBackAtTheNextLaunch) {
    Recording unreadable = clipWithFiles("Unreadable");  // its master holds no audio
    // Version 0 marks the clip as stale. A failed analysis must leave it there, because that is
    // what lets queueStaleAnalysis pick the clip up again.
    unreadable.analysisVersion = 0;
    auto model = makeModel({unreadable});
    model->enqueueAnalysis({unreadable.id});
    ASSERT_TRUE(waitUntil([&] { return !model->analyzingID && model->analysisQueue.empty(); }, 60s));
    // Let the runner take it and finish it.
    ASSERT_TRUE(waitUntil([&] { return !model->analyzingID; }, 60s));
    EXPECT_EQ(model->recordings().front().analysisVersion, 0);
    EXPECT_FALSE(model->recordings().front().analyzed);
    // The first model is destroyed before the second is built, as when the application quits and
    // is launched again.
    model.reset();

    auto again = makeModel({unreadable});
    again->queueStaleAnalysis();
    EXPECT_EQ(again->analysisQueue, std::vector<QUuid>{unreadable.id});
}

// In contrast to a failed analysis, silence stores the current version and sets analyzed, with
// key, tempo and chords left empty.
TEST_F(KnownFaults, SilenceIsAnAnalysisResult) {
    const Recording silent = clipOfSamples("Silence", 3, 0);
    auto model = makeModel({silent});
    model->enqueueAnalysis({silent.id});
    ASSERT_TRUE(waitUntil([&] { return model->recordings().front().analysisVersion == currentAnalysisVersion; }, 120s));
    const Recording analysed = model->recordings().front();
    EXPECT_TRUE(analysed.analyzed);
    EXPECT_FALSE(analysed.key);
    EXPECT_FALSE(analysed.bpm);
    EXPECT_TRUE(analysed.chords.empty());
}

}  // namespace
}  // namespace kiv::test
