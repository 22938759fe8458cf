/*
 * Follows an export request from exportThen to its completion, its failure or its cancellation.
 * Two clocks matter here: advance moves the virtual time that governs the overlay's delay, its
 * fading and the limit at quit, while renders run in real time in the background and are awaited
 * with settleUntil. The tests of long renders need the render to be still running when virtual
 * time has moved. A Delivery notes how often the completion ran and with what.
 */
#include "export_fixture.h"

#include "library/export/export_cache.h"
#include "library/library_folders.h"

#include <QDirIterator>

#include <chrono>

namespace kiv::test {
namespace {

using namespace std::chrono_literals;

// A region longer than 20 s whose render is still running while the test moves virtual time.
Recording longClip(const QString& title) { return sineClip(title, 21); }

// Searches the subfolders too and returns paths, not bare names. A folder that does not exist
// gives an empty list, so a check for no files also passes when the folder was never made.
QStringList audioFilesUnder(const QString& folder) {
    QStringList found;
    QDirIterator it(folder, {"*.wav", "*.mp3", "*.aiff", "*.m4a"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) found.append(it.next());
    return found;
}

// What a completion was given. The count tells a request never answered from one answered once or
// twice, which the file alone would not show.
struct Delivery {
    int calls = 0;
    QString file;
    bool waited = false;
};

ClipExport::ExportCompletion into(Delivery& delivery) {
    // The delivery is captured by reference, so it has to stay in place until the request is
    // answered or dropped.
    return [&delivery](const QString& file, bool waited) {
        ++delivery.calls;
        delivery.file = file;
        delivery.waited = waited;
    };
}

using ExportRequests = ExportModelTest;

TEST_F(ExportRequests, PercentTextIsTheFloorOfThePercentage) {
    // 0.427 is 42.7 percent and reads 42%, and 0.999 stays at 99%. Rounding would show 100% before
    // the render is done.
    const std::pair<double, QString> cases[] = {{0, "0%"}, {0.427, "42%"}, {0.999, "99%"}, {1.0, "100%"}};
    for (const auto& [fraction, text] : cases) {
        ExportWait wait;
        wait.fraction = fraction;
        EXPECT_EQ(wait.percentText(), text) << fraction;
    }
}

TEST_F(ExportRequests, ARegionOfTwentySecondsOrLessNeverBeginsAWait) {
    // The limit belongs to the short side: 20.0 begins no wait, 20.01 does.
    const std::pair<double, bool> cases[] = {{20.0, false}, {20.01, true}, {5, false}};
    for (const auto& [seconds, waits] : cases) {
        SCOPED_TRACE(seconds);
        Recording clip = sineClip("Edge", 1);
        clip.duration = seconds;  // only the kept length decides; the render itself is not awaited
        auto model = makeExportModel({clip});
        model->clipExport().exportThen(clip, false, ExportWait::Kind::copying, [](const QString&, bool) {});
        // Read straight after the call, with no events run in between: waiting() is set by the
        // request itself, whereas exportWait() appears only after a delay.
        EXPECT_EQ(model->clipExport().waiting().has_value(), waits);
        // Lets the render run out before the model of this round is destroyed. Its result does not
        // matter here.
        settleUntil([&] { return model->clipExport().exportsUnderWay() == 0; });
    }
}

TEST_F(ExportRequests, AShortRegionRendersOffTheMainThreadWithoutAnOverlay) {
    const Recording clip = sineClip("Short", 20);
    auto model = makeExportModel({clip});
    // Connected before the request, so that an overlay that came and went during the render would
    // be counted as well.
    SignalCount overlay(&model->clipExport(), &ClipExport::exportWaitChanged);
    Delivery delivery;
    model->clipExport().exportThen(clip, false, ExportWait::Kind::saving, into(delivery));
    EXPECT_EQ(delivery.calls, 0);  // the render is under way in the background
    EXPECT_EQ(model->clipExport().exportsUnderWay(), 1);
    ASSERT_TRUE(settleUntil([&] { return delivery.calls == 1; }));
    EXPECT_FALSE(delivery.waited);
    EXPECT_TRUE(exists(delivery.file));
    EXPECT_EQ(overlay.count(), 0);
    EXPECT_EQ(model->clipExport().exportsUnderWay(), 0);

    // Asked again, the ready file comes at once.
    Delivery again;
    model->clipExport().exportThen(clip, false, ExportWait::Kind::saving, into(again));
    // Nothing is awaited here, so the completion must have run inside exportThen, unlike the first
    // request, whose count was still 0 at this point.
    EXPECT_EQ(again.calls, 1);
    EXPECT_EQ(again.file, delivery.file);
}

TEST_F(ExportRequests, ALongRenderShowsItsProgressAfterTheDelayThenFades) {
    const Recording clip = longClip("Long");
    auto model = makeExportModel({clip});
    Delivery delivery;
    model->clipExport().exportThen(clip, false, ExportWait::Kind::saving, into(delivery));
    // The delay is 300 ms and is tested from both sides: nothing at 299, the overlay one
    // millisecond later.
    advance(299ms);
    EXPECT_FALSE(model->clipExport().exportWait());
    advance(1ms);
    ASSERT_TRUE(model->clipExport().exportWait());
    EXPECT_EQ(model->clipExport().exportWait()->kind, ExportWait::Kind::saving);
    EXPECT_EQ(model->clipExport().exportWait()->title, "Long");
    EXPECT_FALSE(model->clipExport().exportWait()->finishedAt);

    ASSERT_TRUE(settleUntil([&] { return delivery.calls == 1; }));
    EXPECT_TRUE(delivery.waited);
    ASSERT_TRUE(model->clipExport().exportWait());
    EXPECT_EQ(model->clipExport().exportWait()->fraction, 1.0);
    EXPECT_TRUE(model->clipExport().exportWait()->finishedAt);
    // The finished overlay stays for 550 ms at full progress: still there after 549, gone after
    // one more.
    advance(549ms);
    EXPECT_TRUE(model->clipExport().exportWait());
    advance(1ms);
    EXPECT_FALSE(model->clipExport().exportWait());
}

TEST_F(ExportRequests, ALongCopyIsDroppedWhenAnotherClipIsSelectedButASaveStillWrites) {
    const Recording first = longClip("First");
    const Recording second = sineClip("Second", 2);
    auto model = makeExportModel({first, second});
    // copyClip takes no clip, so the selection made here decides what is copied.
    model->select(first.id);
    model->clipExport().copyClip();
    advance(300ms);
    ASSERT_TRUE(model->clipExport().exportWait());
    model->select(second.id);
    advance(50ms);
    EXPECT_FALSE(model->clipExport().exportWait());  // gone on the watcher's next pass
    ASSERT_TRUE(settleUntil([&] { return model->clipExport().exportsUnderWay() == 0; }));
    EXPECT_TRUE(pasteboard.files.empty());
    EXPECT_FALSE(model->clipExport().copyFlash());

    // The same for a save: the overlay goes, the file is still written.
    const QString target = scratch.file("first.wav");
    model->select(first.id);
    // The dropped copy may have left a finished render in the cache. Without this the save could
    // find it ready, and no overlay would appear to be tested.
    model->clipExport().exports().invalidate(first.id);
    model->clipExport().saveClip(first, target);
    advance(300ms);
    ASSERT_TRUE(model->clipExport().exportWait());
    model->select(second.id);
    advance(50ms);
    EXPECT_FALSE(model->clipExport().exportWait());
    // Waits for the file itself, as the save has to reach its target although another clip is
    // selected by now.
    ASSERT_TRUE(settleUntil([&] { return exists(target); }));
    EXPECT_TRUE(model->clipExport().saveFlash());
}

TEST_F(ExportRequests, AFailedRenderIsReportedOnceAndLeavesNoOverlay) {
    // One length on each side of the 20 s limit, so the failure is met both without and with a
    // wait.
    for (const double seconds : {10.0, 30.0}) {
        SCOPED_TRACE(seconds);
        alerts.shown.clear();
        Recording broken = clipWithFiles("Broken");  // its master holds no audio
        broken.duration = seconds;
        auto model = makeExportModel({broken});
        Delivery delivery;
        model->clipExport().exportThen(broken, false, ExportWait::Kind::copying, into(delivery));
        ASSERT_TRUE(settleUntil([&] { return model->clipExport().exportsUnderWay() == 0; }));
        // One second is longer than the 300 ms delay and the 550 ms fade together, so an overlay
        // that came late would have to show up within it or leave a trace in waiting().
        advance(1s);
        // A failure does not reach the completion. The alert is the sole answer to the request.
        EXPECT_EQ(delivery.calls, 0);
        EXPECT_EQ(alertsTitled("Couldn't export the clip").size(), 1u);
        EXPECT_FALSE(model->clipExport().exportWait());
        EXPECT_FALSE(model->clipExport().waiting());
    }
}

TEST_F(ExportRequests, EveryRouteNamesTheClipWhoseAudioIsMissing) {
    Recording gone = sineClip("Gone Clip", 2);
    // Removed before a model exists, so each route meets a clip that is in the library but has no
    // master.
    QFile::remove(masterPath(gone));
    const std::pair<const char*, std::function<void(AppModel&)>> routes[] = {
        {"copy", [](AppModel& model) { model.clipExport().copyClip(); }},
        {"save", [](AppModel& model) { model.clipExport().exportAudio(); }},
        {"reveal", [](AppModel& model) { model.clipExport().showInFinder(); }},
        {"share", [&](AppModel& model) { model.clipExport().shareExport(gone, SharingService::Kind::mail); }},
        {"drag", [&](AppModel& model) { model.clipExport().exportFileForDrag(gone.id.toString()); }},
        {"request", [&](AppModel& model) { model.clipExport().exportThen(gone, false, ExportWait::Kind::copying, {}); }},
    };
    for (const auto& [name, route] : routes) {
        SCOPED_TRACE(name);
        alerts.shown.clear();
        // The panel would answer with a usable path. A route that asked too early would thus be
        // caught by the recorded request or by the written file.
        panels.saveAnswer = scratch.file("never.wav");
        auto model = makeExportModel({gone});
        route(*model);
        // No events are run after the route, so the missing master has to be noticed within the
        // call itself, not by a background render.
        ASSERT_EQ(alerts.shown.size(), 1u);
        EXPECT_EQ(alerts.shown[0].title, "Couldn't export the clip");
        EXPECT_TRUE(alerts.shown[0].text.contains("“Gone Clip”")) << alerts.shown[0].text.toStdString();
        EXPECT_TRUE(panels.saves.empty());  // no panel for a clip that cannot be exported
        EXPECT_FALSE(exists(scratch.file("never.wav")));
    }
}

TEST_F(ExportRequests, WaitingForExportsAtQuitReturnsAtOnceWhenNoneRuns) {
    auto model = makeExportModel({});
    bool done = false;
    // With no export under way the callback runs before waitForExports returns, so quitting needs
    // no further event.
    model->clipExport().waitForExports([&] { done = true; });
    EXPECT_TRUE(done);
}

TEST_F(ExportRequests, QuitWaitsTenSecondsForARenderThenCancelsItLeavingNoFile) {
    const Recording clip = longClip("Stuck");
    auto model = makeExportModel({clip});
    Delivery delivery;
    model->clipExport().exportThen(clip, false, ExportWait::Kind::saving, into(delivery));
    bool done = false;
    model->clipExport().waitForExports([&] { done = true; });
    // 9950 ms and the 50 ms below make the ten seconds. The check between them makes sure a render
    // is still there to be cancelled.
    advance(9950ms);
    EXPECT_FALSE(done);
    ASSERT_GT(model->clipExport().exportsUnderWay(), 0);  // still rendering in real time
    advance(50ms);                                 // the bound: what still runs is cancelled
    ASSERT_TRUE(settleUntil([&] {
        // The cancelled render winds down in real time while the model's timers follow virtual
        // time, so each check moves the clock by another 50 ms.
        advance(50ms);
        return done;
    }));
    EXPECT_EQ(model->clipExport().exportsUnderWay(), 0);
    EXPECT_EQ(delivery.calls, 0);
    EXPECT_TRUE(alerts.shown.empty());  // a cancellation says nothing
    // The folders of a clip carry its id in upper case without braces. With any other spelling the
    // two searches below would find nothing and prove nothing.
    const QString id = clip.id.toString(QUuid::WithoutBraces).toUpper();
    EXPECT_EQ(audioFilesUnder(exportsFolder() + "/" + id), QStringList());
    EXPECT_EQ(audioFilesUnder(handedOutFolder() + "/" + id), QStringList());
}

TEST_F(ExportRequests, PreparingRendersTheShownClipAheadSoTheRequestFindsItReady) {
    const Recording clip = sineClip("Ahead", 3);
    auto model = makeExportModel({clip});
    model->clipExport().prepareExport(clip.id.toString());
    // Made from the clip and the model's current format, so hasFile asks for the render that a
    // request in that format would use.
    const auto key = ExportCache::Key::make(clip, model->exportFormat());
    ASSERT_TRUE(settleUntil([&] { return model->clipExport().exports().hasFile(key); }));
    Delivery delivery;
    model->clipExport().exportThen(clip, false, ExportWait::Kind::copying, into(delivery));
    // Counted directly after the call: a render begun only now would still leave 0 here.
    EXPECT_EQ(delivery.calls, 1);
}

}  // namespace
}  // namespace kiv::test
