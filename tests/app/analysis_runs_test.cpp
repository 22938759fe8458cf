// What an analysis run keeps when a part of it fails: a missing master, a chord model that cannot load.
#include "support/model_fixture.h"

#include "analysis/chord_analysis.h"
#include "ml/bundled_model.h"
#include "platform/files/take_file_writer.h"
#include "support/wait_until.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <numbers>

namespace kiv::test {
namespace {

using namespace std::chrono_literals;

std::mutex linesLock;
QStringList* lines = nullptr;

void keepLine(QtMsgType, const QMessageLogContext&, const QString& text) {
    const std::lock_guard lock(linesLock);
    if (lines) lines->append(text);
}

// The console lines written while it lives, from any thread.
class ConsoleLines final {
public:
    ConsoleLines() {
        const std::lock_guard lock(linesLock);
        lines = &kept_;
        previous_ = qInstallMessageHandler(keepLine);
    }
    ~ConsoleLines() {
        qInstallMessageHandler(previous_);
        const std::lock_guard lock(linesLock);
        lines = nullptr;
    }
    QStringList starting(const QString& prefix) const {
        const std::lock_guard lock(linesLock);
        return kept_.filter(QRegularExpression("^" + QRegularExpression::escape(prefix)));
    }

private:
    QStringList kept_;
    QtMessageHandler previous_ = nullptr;
};

// An analysed clip of an older version, with readings a new analysis replaces.
Recording withOldReadings(Recording clip) {
    clip.analyzed = true;
    clip.analysisVersion = currentAnalysisVersion - 1;
    clip.key = QStringLiteral("A minor");
    clip.bpm = 90;
    clip.tempo = 90.0;
    clip.chords = {ChordSpan{QStringLiteral("Am"), 0, 2, std::nullopt}};
    return clip;
}

// `seconds` of clicks at 120 BPM, written as the recorder writes takes.
Recording clickClip(const QString& title, double seconds) {
    constexpr int rate = 48000;
    Recording clip;
    clip.id = QUuid::createUuid();
    clip.title = title;
    clip.duration = seconds;
    clip.outF = 1;
    clip.masterFile = clip.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".caf");
    std::vector<float> frames(static_cast<std::size_t>(seconds * rate) * 2, 0.0f);
    const auto clickLength = static_cast<std::size_t>(0.02 * rate);
    for (std::size_t start = 0; start < frames.size() / 2; start += rate / 2) {
        for (std::size_t i = 0; i < clickLength && start + i < frames.size() / 2; ++i) {
            const double t = static_cast<double>(i) / rate;
            const double thump = std::sin(2 * std::numbers::pi * 80 * t) + 0.5 * std::sin(2 * std::numbers::pi * 1500 * t);
            frames[2 * (start + i)] = frames[2 * (start + i) + 1] = static_cast<float>(0.9 * thump * std::exp(-t * 200));
        }
    }
    auto writer = TakeFileWriter::create(masterPath(clip), rate);
    writer->write(frames.data(), static_cast<std::int64_t>(frames.size() / 2));
    writer->close();
    return clip;
}

class AnalysisRuns : public ModelTest {
protected:
    // Queues the clip and waits until the runner has written it at the current version.
    static bool analysed(AppModel& model, const QUuid& id) {
        model.enqueueAnalysis({id});
        return waitUntil(
            [&] {
                const auto& clips = model.recordings();
                const auto clip = std::find_if(clips.begin(), clips.end(), [&](const Recording& r) { return r.id == id; });
                return clip != clips.end() && clip->analysisVersion == currentAnalysisVersion && !model.analyzingID;
            },
            120s);
    }
};

TEST_F(AnalysisRuns, AMissingMasterIsAnalysedEmptyOnceAndSaysTheChordsFailed) {
    Recording gone = withOldReadings(clipWithFiles("Gone"));
    QFile::remove(masterPath(gone));
    const ConsoleLines console;
    auto model = makeModel({gone});
    ASSERT_TRUE(analysed(*model, gone.id));
    const Recording after = model->recordings().front();
    EXPECT_TRUE(after.analyzed);
    EXPECT_FALSE(after.key);
    EXPECT_FALSE(after.bpm);
    EXPECT_FALSE(after.tempo);
    EXPECT_TRUE(after.chords.empty());
    const QStringList failed = console.starting("KIV: chords failed: ");
    ASSERT_EQ(failed.size(), 1);
    EXPECT_TRUE(failed[0].contains("sf_open")) << failed[0].toStdString();  // the file could not be opened
    EXPECT_EQ(console.starting("KIV: Gone: no tempo, no key, 0 chords").size(), 1);
    model.reset();

    // Not tried again at the next launch.
    auto again = makeModel({after});
    again->queueStaleAnalysis();
    EXPECT_TRUE(again->analysisQueue.empty());
}

// The chord model cannot load; the beat analysis, which needs none, still gives the clip its tempo.
TEST_F(AnalysisRuns, AChordFailureAloneKeepsTheTempo) {
    const QTemporaryDir noResources;
    const QByteArray resources = qgetenv("KIV_RESOURCES");
    qputenv("KIV_RESOURCES", noResources.path().toUtf8());
    bool chordModelMissing = false;
    try {
        ChordAnalysis::chordModel().load();  // looks for the model now, once for this process
    } catch (const std::exception&) {
        chordModelMissing = true;
    }
    if (resources.isEmpty()) qunsetenv("KIV_RESOURCES");
    else qputenv("KIV_RESOURCES", resources);
    if (!chordModelMissing) GTEST_SKIP() << "the chord model was loaded earlier in this process";

    const Recording clicks = withOldReadings(clickClip("Clicks", 12));
    const ConsoleLines console;
    auto model = makeModel({clicks});
    ASSERT_TRUE(analysed(*model, clicks.id));
    const Recording after = model->recordings().front();
    EXPECT_TRUE(after.analyzed);
    ASSERT_TRUE(after.tempo);
    EXPECT_NEAR(*after.tempo, 120, 2);
    ASSERT_TRUE(after.bpm);
    EXPECT_NEAR(double(*after.bpm), 120, 2);
    EXPECT_FALSE(after.key);
    EXPECT_TRUE(after.chords.empty());
    const QStringList failed = console.starting("KIV: chords failed: ");
    ASSERT_EQ(failed.size(), 1);
    EXPECT_TRUE(failed[0].contains("ChordModel.mlmodelc is missing")) << failed[0].toStdString();
    const QStringList summary = console.starting("KIV: Clicks: ");
    ASSERT_EQ(summary.size(), 1);
    EXPECT_EQ(summary[0], QString("KIV: Clicks: %1 BPM, no key, 0 chords").arg(*after.bpm));
}

}  // namespace
}  // namespace kiv::test
