// The debounced library save after each kind of change to the clips, on a model made at launch over
// real library files: library.json must always hold, byte for byte, what a fresh encode of the list
// writes, also when a change comes while a save is still being written.
#include "support/model_fixture.h"
#include "support/sound_clip.h"

#include "library/library_folders.h"
#include "library/library_store.h"
#include "platform/core/app_paths.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <random>

namespace kiv::test {
namespace {

using namespace std::chrono_literals;

// Keeps the library queue busy until it goes, so that a save taken meanwhile is still in flight.
class QueueHold final {
public:
    QueueHold() {
        LibraryStore::queue().async([gate = gate_] { gate->acquire(); });
    }
    ~QueueHold() { gate_->release(); }
    QueueHold(const QueueHold&) = delete;
    QueueHold& operator=(const QueueHold&) = delete;

private:
    std::shared_ptr<QSemaphore> gate_ = std::make_shared<QSemaphore>();
};

class LibrarySave : public ModelTest {
public:
    // A clip new to the library, newer than the rest, with its files.
    Recording newClip(const QString& title) {
        Recording clip = clipWithFiles(title);
        clip.createdAt = clip.createdAt.addSecs(60);
        return clip;
    }

protected:
    // A fresh library of six clips (keys and tempos with alternates, chords, handles to crop to, one real
    // master to copy a new clip from), loaded as at launch, once launch's work on the pool is done.
    void launch() {
        model.reset();
        QThreadPool::globalInstance()->waitForDone();
        LibraryStore::queue().sync([] {});
        QDir(AppPaths::dataFolder()).removeRecursively();
        createLibraryFolders();
        std::vector<Recording> clips;
        for (const char* title : {"Alpha", "Beta", "Gamma", "Delta", "Epsilon", "Zeta"})
            clips.push_back(clipWithFiles(QString::fromLatin1(title)));
        clips[0].key = QStringLiteral("C");
        clips[0].keyAlt = QStringLiteral("Am");
        clips[0].bpm = 120;
        clips[0].bpmAlt = 60;
        clips[0].chords = std::vector<ChordSpan>{{QStringLiteral("C"), 0, 2, std::vector<int>{48, 52, 55}},
                                                 {QStringLiteral("Am"), 2, 4, std::nullopt}};
        clips[1].inF = 0.2;
        clips[1].outF = 0.6;
        writeSoundMaster(clips[1], 10);
        clips[2].chords = std::vector<ChordSpan>{{QStringLiteral("G"), 0, 1, std::nullopt}};
        LibraryStore(libraryFileURL()).save(clips);
        model = AppModel::makeAtLaunch(services());
        ASSERT_TRUE(model);
        settleUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; });
    }

    const Recording& at(int index) const { return model->recordings()[index]; }
    void selectAt(int index) { model->select(at(index).id); }

    // Restarting the wait and letting it run out: the save's snapshot is taken now.
    void fireSave() {
        advance(500ms);
        ASSERT_FALSE(model->saveLibraryTask.has_value());
    }
    static QByteArray savedBytes() {
        LibraryStore::queue().sync([] {});
        QFile file(libraryFileURL());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QByteArray encoded() {
        const QString path = scratch.path() + QStringLiteral("/expected.json");
        LibraryStore(path).save(std::vector<Recording>(model->recordings().begin(), model->recordings().end()));
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    std::unique_ptr<AppModel> model;
};

struct EditKind {
    const char* name;
    std::function<void(LibrarySave&, AppModel&)> edit;
};

// Every way the model changes its list of clips.
const std::vector<EditKind>& editKinds() {
    static const std::vector<EditKind> kinds = {
        {"rename", [](LibrarySave&, AppModel& m) { m.renameRecording(m.recordings()[2].id, QStringLiteral("Renamed")); }},
        {"trim", [](LibrarySave&, AppModel& m) { m.setTrimEdge(m.recordings()[3].id, TrimRules::Handle::end, 0.75); }},
        {"crop", [](LibrarySave&, AppModel& m) {
             m.select(m.recordings()[1].id);
             m.edits().crop();
         }},
        {"restore after a crop", [](LibrarySave&, AppModel& m) {
             m.select(m.recordings()[1].id);
             m.edits().crop();
             m.edits().restoreFullTake();
         }},
        {"delete", [](LibrarySave&, AppModel& m) {
             m.select(m.recordings()[3].id);
             m.edits().deleteSelected();
         }},
        {"undo of a delete", [](LibrarySave&, AppModel& m) {
             m.select(m.recordings()[0].id);
             m.edits().deleteSelected();
             m.history()->undo();
         }},
        {"redo of a delete", [](LibrarySave&, AppModel& m) {
             m.select(m.recordings()[4].id);
             m.edits().deleteSelected();
             m.history()->undo();
             m.history()->redo();
         }},
        {"undo of a rename", [](LibrarySave&, AppModel& m) {
             m.select(m.recordings()[2].id);
             m.beginRename(m.recordings()[2].id);
             m.setDraftTitle(QStringLiteral("Renamed for a moment"));
             m.commitRename();
             m.history()->undo();
         }},
        {"key and tempo swap", [](LibrarySave&, AppModel& m) {
             m.select(m.recordings()[0].id);
             m.edits().swapKey();
             m.edits().swapTempo();
         }},
        {"insert at the top, then an edit below it", [](LibrarySave& test, AppModel& m) {
             m.insertNewRecording(test.newClip(QStringLiteral("Top")));
             m.setTrimEdge(m.recordings()[1].id, TrimRules::Handle::start, 0.1);
         }},
        {"new clip from a crop", [](LibrarySave&, AppModel& m) {
             m.select(m.recordings()[1].id);
             m.edits().saveAsNewClip();
         }},
        {"analysis result", [](LibrarySave&, AppModel& m) {
             TempoAnalysis::Result tempo;
             tempo.bpm = 96;
             tempo.tempo = 96.2;
             tempo.firstBeat = 0.25;
             ChordAnalysis::Result chords;
             chords.key = QStringLiteral("D");
             chords.chords = {{QStringLiteral("D"), 0, 3, std::nullopt}, {QStringLiteral("G"), 3, 6, std::nullopt}};
             m.applyAnalysis(m.recordings()[5], tempo, chords, 0);
         }},
        {"chords changed in place", [](LibrarySave&, AppModel& m) {
             m.updateRecording(m.recordings()[0].id, [](Recording& clip) {
                 if (clip.chords.empty()) clip.chords.push_back({QStringLiteral("E"), 0, 1, std::nullopt});
                 else clip.chords.edit().back().name = QStringLiteral("F");
             });
         }},
        {"the whole list replaced", [](LibrarySave&, AppModel& m) {
             QList<Recording> reversed(m.recordings().rbegin(), m.recordings().rend());
             m.setRecordings(reversed);
         }},
    };
    return kinds;
}

TEST_F(LibrarySave, EveryKindOfChangeReachesTheFileInTheBytesOfAFreshEncode) {
    for (const EditKind& kind : editKinds()) {
        SCOPED_TRACE(kind.name);
        launch();
        QFile::remove(libraryFileURL());  // what is found next, a save wrote

        kind.edit(*this, *model);
        fireSave();
        EXPECT_EQ(savedBytes(), encoded());

        // The same kind of change made while a save is written: that save keeps what it took, and the
        // next one has the change.
        QByteArray inFlight;
        {
            const QueueHold hold;
            model->renameRecording(at(static_cast<int>(model->recordings().size()) - 1).id, QStringLiteral("Last renamed"));
            fireSave();
            inFlight = encoded();
            kind.edit(*this, *model);
        }
        EXPECT_EQ(savedBytes(), inFlight);
        fireSave();
        EXPECT_EQ(savedBytes(), encoded());
        EXPECT_TRUE(alerts.shown.empty());
    }
}

// Random runs of the changes above, with saves firing between them at random and some written while
// more changes come: every save writes exactly the list as it stood when its wait ran out.
TEST_F(LibrarySave, RandomRunsOfChangesSaveWhatTheListHeld) {
    for (const unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        const auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
        launch();
        int added = 0;
        const auto editAtRandom = [&] {
            const EditKind& kind = editKinds()[below(editKinds().size())];
            SCOPED_TRACE(kind.name);
            while (model->recordings().size() < 7) model->insertNewRecording(newClip(QStringLiteral("Added %1").arg(++added)));
            kind.edit(*this, *model);
        };
        for (int step = 0; step < 40; ++step) {
            editAtRandom();
            switch (below(3)) {
            case 0: advance(200ms); break;  // the next change comes inside the wait
            case 1:
                fireSave();
                EXPECT_EQ(savedBytes(), encoded());
                break;
            default: {
                QByteArray inFlight;
                {
                    const QueueHold hold;
                    fireSave();
                    inFlight = encoded();
                    editAtRandom();
                }
                EXPECT_EQ(savedBytes(), inFlight);
            }
            }
        }
        fireSave();
        EXPECT_EQ(savedBytes(), encoded());
        // A new clip cut from a clip without real audio fails with its own alert; a save never does.
        for (const AlertContent& shown : alerts.shown) EXPECT_NE(shown.title, QStringLiteral("Couldn’t save your clips’ list"));
    }
}

}  // namespace
}  // namespace kiv::test
