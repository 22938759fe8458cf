/*
 * Checks the export cache with real renders of sine clips and real files on disk: which key a clip
 * gets, when a ready file is reused, replaced, handed out or discarded, and how several requests
 * share one render. Each test of the fixture starts with the exports and discarded folders removed
 * and the global settings reset. Background renders need the main thread's events to be turned,
 * which waitFor does. Removed renders leave the clip's folder at once and are deleted on the
 * global thread pool, so tests wait for that pool before they look at the discarded folder.
 */
#include "library/export/export_cache.h"
#include "library/export/export_cancelled.h"
#include "library/export/export_settings.h"
#include "library/library_folders.h"
#include "library/normalize_enabled.h"
#include "support/temp_home.h"
#include "test_masters.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QtConcurrent>

#include <gtest/gtest.h>

namespace kiv {
namespace {

// Runs the main thread's events until the future is done; renders are real, so allow them time.
template <typename T>
bool waitFor(const QFuture<T>& future) {
    // After a minute the wait gives up and returns false, so a render that hangs fails its test
    // instead of blocking the run.
    QDeadlineTimer deadline(60'000);
    while (!future.isFinished() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // A future already finished on entry skips the loop; this turn still delivers what was posted
    // to the main thread.
    QCoreApplication::processEvents();
    return future.isFinished();
}

// Makes an empty file along with its parent folders; a file already there is emptied.
void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
}

// Normalising and export quality are global and both go into the cache key, so a value left by one
// test would change the keys of the next. They are reset on both sides of each test.
class ExportCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        QDir(exportsFolder()).removeRecursively();
        QDir(discardedFolder()).removeRecursively();
        setNormalizeEnabled(false);
        sharedExportQuality = ExportQuality::standard;
    }
    void TearDown() override {
        setNormalizeEnabled(false);
        sharedExportQuality = ExportQuality::standard;
    }
};

TEST_F(ExportCacheTest, KeyGainFollowsTheNormaliseSetting) {
    struct Case {
        bool on;
        std::optional<float> peak;
        float gain;
    };
    // The gain lifts the peak to 0.8912509, which is -1 dB below full scale: a peak of 0.1 gives
    // 0.8912509 / 0.1 = 8.912509. A peak of 0.001 would need about 891 and stops at 15.848933, or
    // +24 dB. Peaks at or above the target keep gain 1 and are not turned down, and so does a clip
    // with no known peak or with the setting off.
    const Case cases[] = {{false, 0.1f, 1.0f}, {true, std::nullopt, 1.0f}, {true, 0.1f, 8.912509f},
                          {true, 0.001f, 15.848933f}, {true, 0.8912509f, 1.0f}, {true, 0.95f, 1.0f}};
    Recording clip;
    for (const auto& c : cases) {
        setNormalizeEnabled(c.on);
        clip.masterPeak = c.peak;
        EXPECT_FLOAT_EQ(ExportCache::Key::make(clip, ExportFormat::wav).gain, c.gain);
    }
}

// Studio quality reaches the WAV and AIFF keys, while MP3 and M4A keys stay at standard under the
// same setting.
TEST_F(ExportCacheTest, KeyQualityAndSameAudio) {
    sharedExportQuality = ExportQuality::studio;
    Recording clip;
    EXPECT_EQ(ExportCache::Key::make(clip, ExportFormat::wav).quality, ExportQuality::studio);
    EXPECT_EQ(ExportCache::Key::make(clip, ExportFormat::aiff).quality, ExportQuality::studio);
    EXPECT_EQ(ExportCache::Key::make(clip, ExportFormat::mp3).quality, ExportQuality::standard);
    EXPECT_EQ(ExportCache::Key::make(clip, ExportFormat::m4a).quality, ExportQuality::standard);

    // The two keys differ, in format at least, yet sameAudio holds: neither the format, the title
    // nor the tempo changes what is heard. A moved crop end does, so it breaks the match.
    const auto a = ExportCache::Key::make(clip, ExportFormat::wav);
    Recording retitled = clip;
    retitled.title = "Other";
    retitled.bpm = 90;
    const auto b = ExportCache::Key::make(retitled, ExportFormat::aiff);
    EXPECT_NE(a, b);
    EXPECT_TRUE(ExportCache::Key::sameAudio(a, b));
    Recording cropped = clip;
    cropped.cropEnd = 0.0;
    EXPECT_FALSE(ExportCache::Key::sameAudio(a, ExportCache::Key::make(cropped, ExportFormat::wav)));
}

TEST_F(ExportCacheTest, RenderNowReusesAndReplacesTheClipsReadyFile) {
    Recording clip = test::makeSineClip("cache-now.caf", 0.5);
    // The title carries slashes, dots, a colon and an emoji. If a slash reached the path, the file
    // name or the folder depth checked below would no longer match: clip folder, then eight hex
    // digits, then the file.
    clip.title = QStringLiteral("../..//Groove: 🎸");
    ExportCache cache;
    const QString wav = cache.renderNow(clip, ExportFormat::wav);
    const QFileInfo info(wav);
    EXPECT_EQ(info.fileName(), clip.exportBaseName() + ".wav");
    EXPECT_EQ(QFileInfo(info.absolutePath()).absolutePath(), ExportRenderFolders::clipFolder(clip.id));
    EXPECT_TRUE(QFileInfo(info.absolutePath()).fileName().contains(QRegularExpression("^[0-9a-f]{8}$")));
    // A new render would go into a folder with another name, so the equal path shows that the
    // first file was reused.
    EXPECT_EQ(cache.renderNow(clip, ExportFormat::wav), wav);

    // A clip has one current render in the cache: the MP3 takes the WAV's place, and the WAV's
    // folder leaves with it.
    const QString mp3 = cache.renderNow(clip, ExportFormat::mp3);
    EXPECT_TRUE(cache.hasFile(ExportCache::Key::make(clip, ExportFormat::mp3)));
    EXPECT_FALSE(cache.hasFile(ExportCache::Key::make(clip, ExportFormat::wav)));
    EXPECT_FALSE(QFileInfo::exists(info.absolutePath()));

    // The file is deleted behind the cache's back. readyFile must notice that it is gone, and the
    // next renderNow must render again instead of returning a dead path.
    QFile::remove(mp3);
    EXPECT_FALSE(cache.readyFile(ExportCache::Key::make(clip, ExportFormat::mp3)));
    EXPECT_TRUE(QFileInfo::exists(cache.renderNow(clip, ExportFormat::mp3)));
}

TEST_F(ExportCacheTest, BackgroundRendersAreJoined) {
    const Recording clip = test::makeSineClip("cache-bg.caf", 1.0);
    ExportCache cache;
    const auto task = cache.renderTask(clip, ExportFormat::wav);
    ASSERT_TRUE(task);
    // renderTask returns a future only to the request that starts the render. While that render is
    // under way a second call gets nothing, and awaitFile is the way to join it.
    EXPECT_FALSE(cache.renderTask(clip, ExportFormat::wav));
    const QFuture<QString> joined = cache.awaitFile(clip, ExportFormat::wav);
    ASSERT_TRUE(waitFor(*task) && waitFor(joined));
    EXPECT_EQ(joined.result(), task->result());
    EXPECT_EQ(cache.readyFile(ExportCache::Key::make(clip, ExportFormat::wav)), task->result());
}

// A render that fails at once (its master gone, a full disk) may end on its thread before the cache has
// attached its follow-up. Run in place, the job always does: the request that started it and one that
// joins it both end with the error, nothing stays under way, and the next request renders afresh.
TEST_F(ExportCacheTest, ARenderEndingBeforeItsFollowUpIsAttachedEndsEveryRequestOfIt) {
    Recording clip = test::makeSineClip("cache-gone.caf", 0.5);
    // With the master moved aside the render has nothing to read and fails; moving it back later
    // lets the same clip render.
    const QString master = test::recordingsFolder() + "/" + clip.masterFile;
    const QString aside = master + ".aside";
    ASSERT_TRUE(QFile::rename(master, aside));
    // This runner calls the job inside renderTask itself, so the render is over before the call
    // returns and the failure comes in the same order on each run.
    ExportCache cache([](std::function<void()> job) { job(); });
    const auto key = ExportCache::Key::make(clip, ExportFormat::wav);
    // In place, nothing waits on a thread: the main loop's turns alone end the renders.
    const auto settled = [](const auto& future) {
        // Twenty turns bound the wait, so a request that never ends shows up as a failed assertion
        // and not as a hang.
        for (int turn = 0; turn < 20 && !future.isFinished(); ++turn) QCoreApplication::processEvents();
        return future.isFinished();
    };

    const auto started = cache.renderTask(clip, ExportFormat::wav);
    ASSERT_TRUE(started);
    const QFuture<QString> joined = cache.awaitFile(clip, ExportFormat::wav);
    ASSERT_TRUE(settled(*started)) << "the render that failed at once never ended its request";
    ASSERT_TRUE(settled(joined)) << "a request joining the failed render never ended";
    EXPECT_ANY_THROW(started->result());
    EXPECT_ANY_THROW(joined.result());
    EXPECT_FALSE(cache.progress(key)) << "the failed render still counts as under way";

    // The same cache and key are used again, which shows that a failure is not remembered as the
    // clip's result.
    ASSERT_TRUE(QFile::rename(aside, master));
    const QFuture<QString> again = cache.awaitFile(clip, ExportFormat::wav);
    ASSERT_TRUE(settled(again));
    ASSERT_NO_THROW(again.result());
    EXPECT_TRUE(QFileInfo::exists(again.result()));
    EXPECT_EQ(cache.readyFile(key), again.result());
}

TEST_F(ExportCacheTest, InvalidateCancelsTheRenderAndTheWaiterThrows) {
    // Twenty seconds of sound make the render long enough for invalidate to reach it before it is
    // done.
    const Recording clip = test::makeSineClip("cache-cancel.caf", 20.0);
    ExportCache cache;
    const QFuture<QString> waiting = cache.awaitFile(clip, ExportFormat::wav);
    cache.invalidate(clip.id);
    ASSERT_TRUE(waitFor(waiting));
    // The waiter learns of the cancelling by ExportCancelled, so it can tell it from a render that
    // failed.
    EXPECT_THROW(waiting.result(), ExportCancelled);
    // Hidden entries are listed too, so a partly written file under a dotted name would also count
    // as left over.
    const QStringList left = QDir(ExportRenderFolders::clipFolder(clip.id)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_TRUE(left.isEmpty()) << left.join(", ").toStdString();
}

// Deleting a file can wait on the disk, so a render leaves its clip's folder at once and its bytes go later.
TEST_F(ExportCacheTest, RemovedRendersLeaveAtOnceAndTheirBytesFollow) {
    const Recording clip = test::makeSineClip("cache-discard.caf", 1.0);
    ExportCache cache;
    // A handed-out render no longer goes with the cache's own: it must outlast both the later
    // renders of the clip and the invalidate below.
    const QString kept = cache.handOut(cache.renderNow(clip, ExportFormat::mp3));
    const QString first = cache.renderNow(clip, ExportFormat::wav);
    const QString second = cache.renderNow(clip, ExportFormat::aiff);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(first).absolutePath())) << "replaced by the newer render";
    EXPECT_TRUE(QFileInfo::exists(second));
    cache.invalidate(clip.id);
    const QStringList left = QDir(ExportRenderFolders::clipFolder(clip.id)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_TRUE(left.isEmpty()) << left.join(", ").toStdString();
    EXPECT_TRUE(QFileInfo::exists(kept));
    // The bytes are deleted on this pool; looking at the discarded folder without waiting would
    // race with that work.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_TRUE(QDir(discardedFolder()).isEmpty());
}

// A render wanted by withFile is held: invalidate does not cancel it as it does a plain awaitFile.
// The body still gets an existing file, and the render's folder is gone once the returned future
// is done.
TEST_F(ExportCacheTest, HeldRenderRunsToItsEndThroughAnInvalidate) {
    const Recording clip = test::makeSineClip("cache-held.caf", 1.0);
    ExportCache cache;
    QString received;
    bool existedInBody = false;
    const QFuture<void> done = cache.withFile(clip, ExportFormat::wav, [&](const QString& file) {
        received = file;
        existedInBody = QFileInfo::exists(file);
    });
    cache.invalidate(clip.id);
    ASSERT_TRUE(waitFor(done));
    EXPECT_TRUE(existedInBody);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(received).absolutePath()));
}

TEST_F(ExportCacheTest, HandOutMovesTheRenderOutOfTheCache) {
    const Recording clip = test::makeSineClip("cache-handout.caf", 0.5);
    ExportCache cache;
    const QString file = cache.renderNow(clip, ExportFormat::wav);
    const QString renderFolder = QFileInfo(QFileInfo(file).absolutePath()).fileName();
    const QString moved = cache.handOut(file);
    // The render keeps its own folder name and file name under the handed-out folder, below the
    // clip's id in upper case without braces.
    EXPECT_EQ(moved, handedOutFolder() + "/" + clip.id.toString(QUuid::WithoutBraces).toUpper() + "/" + renderFolder + "/" +
                         QFileInfo(file).fileName());
    EXPECT_TRUE(QFileInfo::exists(moved));
    EXPECT_TRUE(QFileInfo::exists(QFileInfo(moved).absolutePath() + "/kept"));
    // The cache follows the move, so the same key finds the file at its new place and needs no
    // second render.
    EXPECT_EQ(cache.readyFile(ExportCache::Key::make(clip, ExportFormat::wav)), moved);

    test::ScratchDir elsewhere;
    // A file from outside the cache stays where it is and comes back under the same path; it only
    // gains the `kept` marker beside it.
    touch(elsewhere.file("x/y.wav"));
    EXPECT_EQ(cache.handOut(elsewhere.file("x/y.wav")), elsewhere.file("x/y.wav"));
    EXPECT_TRUE(QFileInfo::exists(elsewhere.file("x/kept")));
}

TEST_F(ExportCacheTest, PurgeRemovesStaleEntriesAndSparesKeptRenders) {
    const QString exports = exportsFolder();
    const QString clip = exports + "/" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString emptyClip = exports + "/" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // The `kept` marker spares the whole folder aaaaaaaa, sound file included, while bbbbbbbb has
    // none and goes. Among the loose files in the clip's folder the hidden one goes and notes.txt
    // stays.
    touch(clip + "/aaaaaaaa/kept");
    touch(clip + "/aaaaaaaa/Groove.wav");
    touch(clip + "/bbbbbbbb/Old.wav");
    touch(clip + "/.hidden");
    touch(clip + "/notes.txt");
    // Once its only render is purged this clip's folder is empty, so the folder itself must go
    // too.
    touch(emptyClip + "/cccccccc/Old.wav");
    touch(exports + "/stray/file");
    touch(exports + "/.DS_Store");
    // A plain file, though named by a UUID like a clip's folder, so the name alone must not save
    // it.
    touch(exports + "/" + QUuid::createUuid().toString(QUuid::WithoutBraces));
    touch(discardedFolder() + "/left-by-a-quit/Old.wav");
    ExportCache cache;
    cache.purgeStale();
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_TRUE(QDir(discardedFolder()).isEmpty()) << "what a quit left is gone, and so is what the purge removed";
    QStringList left = QDir(exports).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_EQ(left, QStringList{QFileInfo(clip).fileName()});
    left = QDir(clip).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    left.sort();
    EXPECT_EQ(left, (QStringList{"aaaaaaaa", "notes.txt"}));
    EXPECT_TRUE(QFileInfo::exists(clip + "/aaaaaaaa/Groove.wav"));
}

TEST_F(ExportCacheTest, PurgeAtLaunchNeverDeletesARenderUnderWay) {
    const Recording clip = test::makeSineClip("cache-purge.caf", 3.0);
    ExportCache cache;
    const auto task = cache.renderTask(clip, ExportFormat::wav);
    ASSERT_TRUE(task);
    // The purge runs on the pool while the render writes; it may see the render's folder at any stage.
    QFuture<void> purges = QtConcurrent::run([&cache] {
        // Fifty passes give the purge many chances to meet the render's folder: just made, half
        // written or complete.
        for (int i = 0; i < 50; ++i) cache.purgeStale();
    });
    ASSERT_TRUE(waitFor(*task));
    // All the passes must be over before the file is checked, since a later one could still remove
    // it.
    purges.waitForFinished();
    ASSERT_NO_THROW(task->result());
    EXPECT_TRUE(QFileInfo::exists(task->result()));
    EXPECT_EQ(cache.readyFile(ExportCache::Key::make(clip, ExportFormat::wav)), task->result());
}

// A new render folder must avoid names already on disk and names that are only reserved in the
// guard, whose folders do not exist yet.
TEST_F(ExportCacheTest, RenderFolderNamesNeverRepeatAnExistingFolder) {
    const QUuid id = QUuid::createUuid();
    RenderFolderGuard guard;
    QSet<QString> drawn;
    for (int i = 0; i < 200; ++i) {
        const QString folder = ExportRenderFolders::chooseRenderFolder(id, guard);
        EXPECT_FALSE(QFileInfo::exists(folder));
        EXPECT_FALSE(drawn.contains(folder));
        drawn.insert(folder);
        // Odd turns make the folder on disk and even turns only protect its name, so later draws
        // run against both kinds.
        if (i % 2) QDir().mkpath(folder);
        else guard.protect(folder);
    }
}

}  // namespace
}  // namespace kiv
