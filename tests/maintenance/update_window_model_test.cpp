/*
 * Drives the update window's model from both sides: as the updater, through setStage, setFound and
 * setNotes, and as the user, through close, reply and learnMore. A stage carries the functions
 * that answer the updater, so the tests hand in functions that write to a log and then compare the
 * log's order. When a session ends from the window, the finish comes first and the updater's
 * function second. Signals are counted apart from the log.
 */
#include "maintenance/update_window_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv {
namespace {

using Kind = UpdateWindowModel::Kind;

// Records, in order, what the model did: its notifications, the window's finish and the calls of the
// functions a stage holds.
class UpdateWindowModelTest : public ::testing::Test {
protected:
    UpdateWindowModelTest() {
        model.setOnFinished([this] { log.push_back("finished"); });
        QObject::connect(&model, &UpdateWindowModel::stageChanged, [this] { ++stageNotices; });
        QObject::connect(&model, &UpdateWindowModel::foundChanged, [this] { ++foundNotices; });
        QObject::connect(&model, &UpdateWindowModel::notesChanged, [this] { ++notesNotices; });
    }
    // The entry is captured by value because the returned function is called long after the
    // argument is gone.
    std::function<void()> logs(const std::string& entry) {
        return [this, entry] { log.push_back(entry); };
    }
    // Logs the choice by its number: install reads "reply 1" and dismiss reads "reply 2".
    std::function<void(UpdateChoice)> replies() {
        return [this](UpdateChoice choice) { log.push_back("reply " + std::to_string(static_cast<int>(choice))); };
    }
    // Brings the model to a starting stage and forgets the notice this caused, so that
    // stageNotices counts what follows. The log is left as it is; tests that loop clear it
    // themselves.
    void setStage(UpdateWindowModel::Stage stage) {
        model.setStage(std::move(stage));
        stageNotices = 0;
    }

    UpdateWindowModel model;
    std::vector<std::string> log;
    int stageNotices = 0;
    int foundNotices = 0;
    int notesNotices = 0;
};

using Log = std::vector<std::string>;

TEST_F(UpdateWindowModelTest, CloseEndsTheStagesThatCanEnd) {
    struct Case {
        const char* name;
        UpdateWindowModel::Stage stage;
        Log log;
    };
    const Case cases[] = {
        {"checking", UpdateStage::Checking{logs("cancel")}, {"finished", "cancel"}},
        {"up to date", UpdateStage::UpToDate{logs("done")}, {"finished", "done"}},
        {"downloading", UpdateStage::Downloading{0.5, logs("cancel")}, {"finished", "cancel"}},
        {"failed", UpdateStage::Failed{"Nope", logs("done")}, {"finished", "done"}},
        {"found", UpdateStage::Found{replies()}, {"finished", "reply 2"}},
    };
    // One model serves all rows, and each round starts from the idle stage the previous close left
    // behind.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setStage(c.stage);
        log.clear();
        model.close();
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(model.stageKind(), Kind::idle);
        // One notice covers the whole close, although both the finish and the stage's function
        // ran.
        EXPECT_EQ(stageNotices, 1);
        model.close();  // now idle: the stage's function is not called again
        EXPECT_EQ(log, c.log);
    }
}

TEST_F(UpdateWindowModelTest, CloseLeavesExtractingInstallingAndIdleAlone) {
    for (UpdateWindowModel::Stage stage :
         {UpdateWindowModel::Stage{UpdateStage::Extracting{0.3}}, UpdateWindowModel::Stage{UpdateStage::Installing{}},
          UpdateWindowModel::Stage{UpdateStage::Idle{}}}) {
        // The variant's index is used as the kind, so Kind must list the stages in the same order
        // as the variant.
        const auto kind = static_cast<Kind>(stage.index());
        setStage(std::move(stage));
        model.close();
        EXPECT_EQ(model.stageKind(), kind);
        EXPECT_EQ(stageNotices, 0);
        EXPECT_TRUE(log.empty());
    }
}

TEST_F(UpdateWindowModelTest, InstallKeepsTheWindowAndShowsTheDownload) {
    setStage(UpdateStage::Found{replies()});
    model.reply(UpdateChoice::install);
    EXPECT_EQ(log, Log{"reply 1"});
    // The model enters this stage by itself, before the updater reports anything, so no fraction
    // is known yet. The pointer leads into the model's own stage and is read before the next
    // reply.
    const auto* downloading = std::get_if<UpdateStage::Downloading>(&model.stage());
    ASSERT_NE(downloading, nullptr);
    EXPECT_EQ(downloading->fraction, std::nullopt);

    model.reply(UpdateChoice::install);  // a second click finds the download and does nothing
    EXPECT_EQ(log, Log{"reply 1"});
}

TEST_F(UpdateWindowModelTest, SkipAndDismissFinishBeforeTheUpdaterHears) {
    for (const UpdateChoice choice : {UpdateChoice::skip, UpdateChoice::dismiss}) {
        setStage(UpdateStage::Found{replies()});
        log.clear();
        model.reply(choice);
        // Unlike install, these two choices end the window's part, so "finished" is logged ahead
        // of the reply.
        EXPECT_EQ(log, (Log{"finished", "reply " + std::to_string(static_cast<int>(choice))}));
        EXPECT_EQ(model.stageKind(), Kind::idle);
    }
}

TEST_F(UpdateWindowModelTest, ReplyOutsideFoundDoesNothing) {
    setStage(UpdateStage::Checking{logs("cancel")});
    // A checking stage has no reply function; neither its cancel nor the finish may run in its
    // place.
    model.reply(UpdateChoice::install);
    EXPECT_EQ(model.stageKind(), Kind::checking);
    EXPECT_TRUE(log.empty());
}

// Between Install and the updater's report that its download began, the stage's cancel has nothing to
// cancel yet. A close in that gap must still stop the download, not hide it while it goes on.
TEST_F(UpdateWindowModelTest, CloseBeforeTheDownloadBeganCancelsIt) {
    setStage(UpdateStage::Found{replies()});
    model.reply(UpdateChoice::install);
    model.close();
    EXPECT_EQ(log, (Log{"reply 1", "finished"}));
    EXPECT_EQ(model.stageKind(), Kind::idle);

    // Closing raised a notice of its own. Starting again from zero shows that the late download
    // never surfaces, not even for a moment.
    stageNotices = 0;
    // The model's own setStage is called here, since the fixture's helper would reset the count
    // afterwards and hide a notice.
    model.setStage(UpdateStage::Downloading{std::nullopt, logs("download cancelled")});
    EXPECT_EQ(log, (Log{"reply 1", "finished", "download cancelled"}));
    EXPECT_EQ(model.stageKind(), Kind::idle);
    EXPECT_EQ(stageNotices, 0);

    // The next session's download is shown as usual.
    model.setStage(UpdateStage::Downloading{std::nullopt, logs("second cancel")});
    EXPECT_EQ(model.stageKind(), Kind::downloading);
    // The remembered close was used up by the first download, so "second cancel" is not logged and
    // the log keeps its three entries.
    EXPECT_EQ(log.size(), 3u);
}

TEST_F(UpdateWindowModelTest, DownloadAfterInstallWithoutCloseIsShown) {
    setStage(UpdateStage::Found{replies()});
    model.reply(UpdateChoice::install);
    // The updater's stage replaces the one the model made, and with it comes a cancel that has
    // something to stop.
    model.setStage(UpdateStage::Downloading{std::nullopt, logs("cancel")});
    EXPECT_EQ(model.stageKind(), Kind::downloading);
    model.close();
    EXPECT_EQ(log, (Log{"reply 1", "finished", "cancel"}));
}

TEST_F(UpdateWindowModelTest, NotificationRules) {
    model.setStage(UpdateStage::Idle{});
    model.setStage(UpdateStage::Idle{});
    // Setting a stage notifies even when the kind repeats. Stages hold std::function members,
    // which cannot be compared with each other.
    EXPECT_EQ(stageNotices, 2);

    model.setFound(std::nullopt);
    model.setFound(UpdateWindowModel::Found{"1.2", std::nullopt, std::nullopt});
    EXPECT_EQ(foundNotices, 2);

    // Notes notify on a difference only: none to none gives 0, the first notes 1, the same notes
    // again still 1, other notes 2 and their removal 3.
    model.setNotes(std::nullopt);
    EXPECT_EQ(notesNotices, 0);
    const UpdateNotes notes{"Lead", {}, std::nullopt, std::nullopt};
    model.setNotes(notes);
    model.setNotes(notes);
    EXPECT_EQ(notesNotices, 1);
    model.setNotes(UpdateNotes{"Other", {}, std::nullopt, std::nullopt});
    model.setNotes(std::nullopt);
    EXPECT_EQ(notesNotices, 3);
}

// The page's address comes from the network: only an https page may be opened.
TEST_F(UpdateWindowModelTest, LearnMoreOpensHttpsPagesOnly) {
    struct Case {
        const char* address;
        bool opened;
    };
    const Case cases[] = {
        {"https://kiv.example/releases/1.2", true},
        {"http://kiv.example/releases/1.2", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        std::vector<QUrl> opened;
        // The opener refers to this round's list, so every round has to set a new one before
        // learnMore runs.
        model.setLinkOpener([&opened](const QUrl& url) { opened.push_back(url); });
        model.setFound(UpdateWindowModel::Found{"1.2", std::nullopt, QUrl(c.address)});
        setStage(UpdateStage::Found{replies()});
        log.clear();
        model.learnMore();
        EXPECT_EQ(opened.size(), c.opened ? 1u : 0u);
        EXPECT_EQ(log, (Log{"finished", "reply 2"}));  // dismissed either way
        EXPECT_EQ(model.stageKind(), Kind::idle);
    }
}

}  // namespace
}  // namespace kiv
