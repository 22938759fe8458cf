/*
 * Runs QuitController against a real AppModel through ModelQuit, and checks what is on disk, what
 * was shown and when the quit came. The hooks log just the session's end and the quit; the model's
 * own writes are seen by loading the library file again. The controller refers to the ModelQuit,
 * which is built on the model, so the tests create them in the order model, ModelQuit, controller.
 */
#include "app/model_quit.h"
#include "app/quit_controller.h"
#include "library/library_folders.h"
#include "library/library_store.h"
#include "platform/core/app_paths.h"
#include "support/model_fixture.h"
#include "support/test_masters.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>

namespace kiv::test {
namespace {

using namespace std::chrono_literals;

// Quitting through the controller with the real model: what the last writes leave on disk, and when
// the event loop is asked to end.
class QuitWithModelTest : public ModelTest {
protected:
    // The hook captures the ModelQuit by reference, so it must outlive the returned controller.
    std::unique_ptr<QuitController> controller(ModelQuit& quit) {
        return std::make_unique<QuitController>(
            QuitController::Hooks{[&quit] { return &quit; }, [this] { log << "end session"; },
                                  [this] {
                                      log << "quit";
                                      // Taken at the moment of quitting, so an alert shown only
                                      // afterwards would not be counted.
                                      alertsAtQuit = alerts.shown.size();
                                  }},
            clock);
    }
    static QStringList savedTitles() {
        QStringList titles;
        for (const Recording& clip : LibraryStore(libraryFileURL()).load()) titles << clip.title;
        return titles;
    }

    QStringList log;
    std::size_t alertsAtQuit = 0;
};

TEST_F(QuitWithModelTest, TheLastWritesKeepARenameAndEmptyDeleted) {
    const Recording clip = clipWithFiles("Clip 1");
    auto model = makeModel({clip});
    ASSERT_TRUE(QDir().mkpath(deletedFolder()));
    QFile leftover(deletedPath("left.caf"));
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.close();
    // The rename is left open with just a draft title, so finding it in the file proves that
    // quitting commits the edit.
    model->beginRename(clip.id);
    model->setDraftTitle("Night drive");
    ModelQuit quit(*model, clock);
    // This controller is a temporary, gone at the end of the statement. That works because nothing
    // is recording or exporting, so the whole quit runs inside the call.
    controller(quit)->requestQuit();
    EXPECT_EQ(log, (QStringList{"end session", "quit"}));
    EXPECT_EQ(savedTitles(), QStringList{"Night drive"});
    EXPECT_TRUE(model->editing().isNone());
    EXPECT_FALSE(exists(deletedPath("left.caf")));
    EXPECT_TRUE(alerts.shown.empty());
}

TEST_F(QuitWithModelTest, AnExportUnderWayIsWaitedFor) {
    // The render's job is held until the test lets it run, so it is under way for as long as needed.
    std::vector<std::function<void()>> renders;
    AppServices given = services();
    given.startRender = [&renders](std::function<void()> job) { renders.push_back(std::move(job)); };
    const Recording clip = makeSineClip("Held.caf", 1);
    auto model = std::make_unique<AppModel>(QList<Recording>{clip}, LibraryStore(libraryFileURL()), given);
    bool delivered = false;
    model->clipExport().exportThen(clip, false, ExportWait::Kind::saving, [&](const QString&, bool) { delivered = true; });
    ASSERT_EQ(renders.size(), 1u);
    ModelQuit quit(*model, clock);
    // Kept in a variable because the wait spans several steps, and a destroyed controller would no
    // longer react to the export's end.
    auto quitting = controller(quit);
    quitting->requestQuit();
    advance(1s);
    EXPECT_TRUE(log.isEmpty());
    renders.front()();
    ASSERT_TRUE(settleUntil([&] { return model->clipExport().exportsUnderWay() == 0; }));
    EXPECT_TRUE(delivered);
    advance(50ms);
    EXPECT_EQ(log, (QStringList{"end session", "quit"}));
}

TEST_F(QuitWithModelTest, ASaveFailureIsShownBeforeTheProcessEnds) {
    auto model = makeModel({clipWithFiles("Clip 1")});
    // Nothing can be written where the library folder was.
    const QString folder = AppPaths::dataFolder();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    // A plain file in the folder's place makes writing anything beneath that path fail.
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ModelQuit quit(*model, clock);
    controller(quit)->requestQuit();
    // Removed before the checks, since a failed ASSERT returns at once and would leave the file
    // behind.
    QFile::remove(folder);
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].title, "Couldn’t save your clips’ list");
    EXPECT_EQ(alertsAtQuit, 1u);
    EXPECT_EQ(log.last(), "quit");
}

}  // namespace
}  // namespace kiv::test
