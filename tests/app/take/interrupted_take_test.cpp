/*
 * Checks that a take survives the killing of the process that records it. The test program starts
 * itself again as a child that runs TakeChild alone; the child records, prints the take's id and
 * waits. The parent reads the id, kills the child and makes a model over the same data folder,
 * which has to turn the file into a clip. The environment variable carries that folder and tells
 * the child to run; without it, TakeChild skips itself.
 */
#include "take_fixture.h"

#include "app/live_levels.h"
#include "library/library_folders.h"
#include "library/library_store.h"
#include "support/take_samples.h"
#include "support/wait_until.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

namespace kiv::test {
namespace {

using namespace std::chrono_literals;

const char* const childDataVariable = "KIV_TAKE_CHILD_DATA";

// Run by the test below as a process of its own, which it kills while this records: prints
// "take <id>" once the take has two seconds of sound, then waits to be killed.
TEST(TakeChild, RecordsUntilKilled) {
    const QByteArray data = qgetenv(childDataVariable);
    if (data.isEmpty()) GTEST_SKIP() << "runs only as the child of InterruptedTakes";
    // Set before any library path is asked for, so that the child records into the folder where
    // the parent will look.
    qputenv("XDG_DATA_HOME", data);
    ManualClock clock;
    ScratchDir scratch;
    UserDefaults defaults(scratch.file("defaults.json"));
    RecordingAlerts alerts;
    CountingPasteboard pasteboard;
    AppServices services;
    services.clock = &clock;
    services.defaults = &defaults;
    services.alerts = &alerts;
    services.pasteboard = &pasteboard;
    AppModel model({}, LibraryStore(libraryFileURL()), services);
    model.take().startRecording(false, UsageHow::window);
    // The length of the take is judged by its live level values: 24 of them for two seconds, or
    // twelve a second.
    ASSERT_TRUE(waitUntil([&] { return model.liveLevels()->values().size() >= 24; }, 30s));
    std::printf("take %s\n", qPrintable(model.take().current()->id.toString(QUuid::WithoutBraces)));
    // Output to a pipe is held in a buffer, so without the flush the line could be lost when the
    // process is killed.
    std::fflush(stdout);
    // The limit lets the child end by itself if nobody kills it.
    waitUntil([] { return false; }, 120s);
}

class InterruptedTakes : public TakeTest {};

TEST_F(InterruptedTakes, ATakeKilledMidwayIsAdoptedAtTheNextLaunchWithItsAudio) {
    ApartTone tone("Tone Player", "org.kiv.tone", 440, 0.25);
    ASSERT_TRUE(tone.started());
    QProcess child;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(childDataVariable, QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=TakeChild.RecordsUntilKilled"});
    ASSERT_TRUE(child.waitForStarted(15000));
    QUuid id;
    QByteArray output;
    // Tries up to 60 reads of at most a second each. Output is gathered across reads because the
    // line may arrive in pieces, mixed with the test runner's own text.
    for (int i = 0; i < 60 && id.isNull(); ++i) {
        child.waitForReadyRead(1000);
        output += child.readAllStandardOutput();
        const qsizetype at = output.indexOf("take ");
        // The id is taken once the line's end has arrived, so it cannot be cut short. It starts
        // after the 5 characters of "take " and has 36, the length of a UUID without braces.
        if (at >= 0 && output.indexOf('\n', at) > at) id = QUuid::fromString(QString::fromUtf8(output.mid(at + 5, 36)));
    }
    ASSERT_FALSE(id.isNull()) << output.toStdString();
    // A kill gives the child no chance to finish its file. Waiting for its end makes sure that
    // nothing still writes to the file when the model is made.
    child.kill();
    ASSERT_TRUE(child.waitForFinished(10000));
    const QString file = TakeSession::takeFileURL(id);
    ASSERT_TRUE(exists(file));

    // An unreadable leftover goes to Deleted; nothing is lost and no clip is made of it.
    QFile broken(recordingsFolder() + "/broken.caf");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not audio");
    broken.close();

    auto model = AppModel::makeAtLaunch(services());
    // Leftover files are dealt with after makeAtLaunch returns, so the clip and the moved file are
    // each waited for.
    ASSERT_TRUE(waitUntil([&] { return model->recordings().size() == 1; }, 30s));
    ASSERT_TRUE(waitUntil([&] { return exists(deletedPath("broken.caf")); }, 30s));
    const Recording clip = model->recordings().front();
    EXPECT_EQ(clip.id, id);
    EXPECT_EQ(clip.title, "Clip 1");
    EXPECT_EQ(clip.masterFile, QFileInfo(file).fileName());
    // Less than the two seconds seen by the child, as the last sound may not have been written
    // when it was killed.
    EXPECT_GE(clip.duration, 1.5);
    ASSERT_TRUE(clip.peaksFile);
    EXPECT_TRUE(exists(peaksPath(clip)));
    double rate = 0;
    const std::vector<float> samples = readTake(file, &rate);
    // Finding the player's 440 Hz tone shows that the file holds the recorded sound and not just a
    // valid length.
    EXPECT_GT(loudestWindow(samples, 0, 440, rate), -16);
    // The analysis may have begun or still be queued at this point, so either is accepted.
    EXPECT_TRUE(model->analyzingID == id ||
                std::find(model->analysisQueue.begin(), model->analysisQueue.end(), id) != model->analysisQueue.end());
    EXPECT_FALSE(exists(recordingsFolder() + "/broken.caf"));
}

}  // namespace
}  // namespace kiv::test
