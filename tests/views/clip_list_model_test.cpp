#include "support/model_fixture.h"

#include "views/models/clip_list_model.h"

#include <QSignalSpy>

namespace kiv::test {
namespace {

class ClipListModelTest : public ModelTest {
protected:
    static QStringList titles(const ClipListModel& rows) {
        QStringList list;
        for (int row = 0; row < rows.rowCount(); ++row)
            list.append(rows.data(rows.index(row), ClipListModel::TitleRole).toString());
        return list;
    }
    // A clip of the list only: no files, as for a library of thousands.
    Recording plainClip(const QString& title) const {
        Recording clip;
        clip.id = QUuid::createUuid();
        clip.title = title;
        clip.createdAt = clock.wallNow();
        clip.duration = 10;
        return clip;
    }
    QList<Recording> plainClips(const QStringList& titles) const {
        QList<Recording> clips;
        for (const QString& title : titles) clips.append(plainClip(title));
        return clips;
    }
};

// What the view is told, in order: "insert 1-3", "remove 4-4", "move 5 to 0", "change 2-2", "reset".
class ToldChanges {
public:
    explicit ToldChanges(const ClipListModel& rows) {
        const auto span = [this](const char* kind) {
            return [this, kind](const QModelIndex&, int first, int last) {
                told.append(QStringLiteral("%1 %2-%3").arg(kind).arg(first).arg(last));
            };
        };
        connections = {
            QObject::connect(&rows, &QAbstractItemModel::rowsInserted, span("insert")),
            QObject::connect(&rows, &QAbstractItemModel::rowsRemoved, span("remove")),
            QObject::connect(&rows, &QAbstractItemModel::rowsMoved,
                             [this](const QModelIndex&, int first, int, const QModelIndex&, int to) {
                                 told.append(QStringLiteral("move %1 to %2").arg(first).arg(to));
                             }),
            QObject::connect(&rows, &QAbstractItemModel::dataChanged,
                             [this](const QModelIndex& first, const QModelIndex& last) {
                                 told.append(QStringLiteral("change %1-%2").arg(first.row()).arg(last.row()));
                             }),
            QObject::connect(&rows, &QAbstractItemModel::modelReset, [this] { told.append("reset"); }),
        };
    }
    ~ToldChanges() {
        for (const auto& connection : connections) QObject::disconnect(connection);
    }
    ToldChanges(const ToldChanges&) = delete;
    ToldChanges& operator=(const ToldChanges&) = delete;

    QStringList told;

private:
    QList<QMetaObject::Connection> connections;
};

// The view keeps its rows' state only when changes come as inserts, moves and removals.
TEST_F(ClipListModelTest, SearchAndEditsArrivePieceByPieceNeverAsAReset) {
    auto model = makeModel({clipWithFiles("Bass line"), clipWithFiles("Drums"), clipWithFiles("Bass solo"),
                            clipWithFiles("Keys")});
    ClipListModel rows;
    rows.setModel(model.get());
    EXPECT_EQ(titles(rows), (QStringList{"Bass line", "Drums", "Bass solo", "Keys"}));

    QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
    QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy moved(&rows, &QAbstractItemModel::rowsMoved);
    QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);

    model->setQuery("bass");
    EXPECT_EQ(titles(rows), (QStringList{"Bass line", "Bass solo"}));
    EXPECT_EQ(removed.count(), 2);  // "Keys", then "Drums"
    model->setQuery("");
    EXPECT_EQ(titles(rows), (QStringList{"Bass line", "Drums", "Bass solo", "Keys"}));
    EXPECT_EQ(inserted.count(), 2);

    // A renamed clip is one changed row.
    changed.clear();
    model->renameRecording(model->recordings()[1].id, "Drum loop");
    EXPECT_EQ(titles(rows), (QStringList{"Bass line", "Drum loop", "Bass solo", "Keys"}));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 1);

    // A reordered library is told as moves.
    QList<Recording> reordered = model->recordings();
    reordered.move(3, 0);
    model->setRecordings(reordered);
    EXPECT_EQ(titles(rows), (QStringList{"Keys", "Bass line", "Drum loop", "Bass solo"}));
    EXPECT_GE(moved.count(), 1);
    EXPECT_EQ(resets.count(), 0);
}

// A search that drops or brings back hundreds of scattered rows is told as one replaced span (each
// separate change would move every row below it); the rows above the first change keep their place.
TEST_F(ClipListModelTest, AScatteredSearchIsOneReplacedSpanWithTheRightRows) {
    QList<Recording> clips;
    QStringList all;
    QStringList bass;
    for (int i = 0; i < 200; ++i) {
        const QString title = QString(i % 3 == 0 ? "Drums %1" : "Bass %1").arg(i + 1);
        clips.append(clipWithFiles(title, false));
        all.append(title);
        if (i % 3 != 0) bass.append(title);
    }
    auto model = makeModel(clips, false);
    ClipListModel rows;
    rows.setModel(model.get());
    ASSERT_EQ(titles(rows), all);

    QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
    QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy counts(&rows, &ClipListModel::countChanged);
    model->setQuery("bass");
    EXPECT_EQ(titles(rows), bass);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed[0][1].toInt(), 0);  // "Drums 1" is the first row to go
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(counts.count(), 1);

    // A rename while the search shows is still one changed row; clearing brings every row back.
    QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
    model->renameRecording(model->recordings()[1].id, "Bass line");
    bass[0] = "Bass line";
    all[1] = "Bass line";
    EXPECT_EQ(titles(rows), bass);
    EXPECT_EQ(changed.count(), 1);
    model->setQuery("");
    EXPECT_EQ(titles(rows), all);
    EXPECT_EQ(rows.rowOf(model->recordings()[0].id.toString(QUuid::WithoutBraces).toUpper()), 0);
    EXPECT_EQ(resets.count(), 0);
}

// Clips that arrive in one change of the library (a batch of kept files, an edit and an insert
// together) reach the view as one insert per contiguous run and one removal per run, with only the
// edited rows changed: never a reset, so selection, scroll position and row state survive.
TEST_F(ClipListModelTest, ChangesInOneTurnArriveAsOneInsertOrRemovalPerRun) {
    struct Case {
        const char* what;
        // The library after the change: old clips by letter (a lower-case letter is the clip renamed),
        // new ones by digit.
        QString after;
        QStringList told;
    };
    const std::vector<Case> cases{
        {"three on top", "123ABCDEF", {"insert 0-2"}},
        {"three below the first", "A123BCDEF", {"insert 1-3"}},
        {"two apart", "A1BC2DEF", {"insert 1-1", "insert 4-4"}},
        {"one at the end", "ABCDEF1", {"insert 6-6"}},
        {"one removed", "ABDEF", {"remove 2-2"}},
        {"two runs removed", "BCF", {"remove 3-4", "remove 0-0"}},
        {"removed, added and renamed", "1AbCEF", {"remove 3-3", "insert 0-0", "change 2-2"}},
        {"moved to the top", "EABCDF", {"move 4 to 0"}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        const QList<Recording> before = plainClips({"A", "B", "C", "D", "E", "F"});
        auto model = makeModel(before, false);
        ClipListModel rows;
        rows.setModel(model.get());

        QList<Recording> after;
        QStringList wanted;
        for (const QChar letter : each.after) {
            if (letter.isDigit()) {
                after.append(plainClip(QString(letter)));
            } else {
                Recording clip = before[letter.toUpper().unicode() - u'A'];
                if (letter.isLower()) clip.title = clip.title.toLower();
                after.append(clip);
            }
            wanted.append(after.back().title);
        }
        ToldChanges changes(rows);
        QSignalSpy counts(&rows, &ClipListModel::countChanged);
        model->setRecordings(after);
        EXPECT_EQ(titles(rows), wanted);
        EXPECT_EQ(changes.told, each.told);
        EXPECT_EQ(counts.count(), after.size() == before.size() ? 0 : 1);
    }
}

// While a search shows, an added clip that matches is one insert at its place among the matches and
// one that does not match tells the view nothing; a new take or dropped file clears the search and
// the hidden clips come back as inserts around the rows already shown.
TEST_F(ClipListModelTest, ClipsAddedWhileSearching) {
    auto model = makeModel(plainClips({"Bass line", "Drums", "Bass solo", "Keys"}), false);
    ClipListModel rows;
    rows.setModel(model.get());
    model->setQuery("bass");
    ToldChanges changes(rows);

    QList<Recording> clips = model->recordings();
    clips.insert(2, plainClip("Bass riff"));
    model->setRecordings(clips);
    EXPECT_EQ(titles(rows), (QStringList{"Bass line", "Bass riff", "Bass solo"}));
    clips.prepend(plainClip("Drum fill"));
    model->setRecordings(clips);
    EXPECT_EQ(changes.told, (QStringList{"insert 1-1"}));

    changes.told.clear();
    model->insertNewRecording(plainClip("Bass fresh"));
    EXPECT_EQ(model->query(), "");
    EXPECT_EQ(titles(rows),
              (QStringList{"Bass fresh", "Drum fill", "Bass line", "Drums", "Bass riff", "Bass solo", "Keys"}));
    EXPECT_EQ(changes.told, (QStringList{"insert 0-0", "insert 1-1", "insert 3-3", "insert 6-6"}));
    EXPECT_EQ(rows.rowOf(model->selectedIDText()), 0);
}

// Over a library of thousands, a change at one place is told at that place only.
TEST_F(ClipListModelTest, OneChangeInALargeLibraryIsToldWhereItHappened) {
    QStringList names;
    for (int i = 0; i < 10'000; ++i) names.append(QString("Clip %1").arg(i + 1));
    auto model = makeModel(plainClips(names), false);
    ClipListModel rows;
    rows.setModel(model.get());
    ASSERT_EQ(rows.count(), 10'000);
    ToldChanges changes(rows);

    QList<Recording> clips = model->recordings();
    clips.insert(1, plainClip("Dropped"));
    model->setRecordings(clips);
    model->renameRecording(clips[5'000].id, "Renamed");
    clips = model->recordings();
    clips.removeAt(9'999);
    model->setRecordings(clips);

    EXPECT_EQ(changes.told, (QStringList{"insert 1-1", "change 5000-5000", "remove 9999-9999"}));
    EXPECT_EQ(rows.count(), 10'000);
    EXPECT_EQ(rows.data(rows.index(1), ClipListModel::TitleRole).toString(), "Dropped");
    EXPECT_EQ(rows.data(rows.index(5'000), ClipListModel::TitleRole).toString(), "Renamed");
    EXPECT_EQ(rows.data(rows.index(9'999), ClipListModel::TitleRole).toString(), "Clip 10000");
}

TEST_F(ClipListModelTest, RowTexts) {
    Recording flat = clipWithFiles("Flat");
    flat.analyzed = true;
    flat.key = "E♭ major";
    flat.keyAlt = "C minor";
    flat.duration = 125.9;
    flat.inF = 0.1;
    flat.outF = 0.9;
    Recording noKey = clipWithFiles("No key");
    noKey.analyzed = true;
    Recording fresh = clipWithFiles("Fresh");
    fresh.analyzed = false;
    fresh.duration = 4;

    EXPECT_EQ(ClipListModel::keyText(flat), "D♯");
    EXPECT_EQ(ClipListModel::keyText(noKey), "—");
    EXPECT_EQ(ClipListModel::keyText(fresh), "");
    EXPECT_EQ(ClipListModel::lengthText(flat), "1:40");  // 0.8 × 125.9 = 100.72 s
    EXPECT_EQ(ClipListModel::lengthText(fresh), "0:04");
    const QDateTime now = flat.createdAt;
    EXPECT_EQ(ClipListModel::accessibleText(flat, now), "Flat, D♯ major or C minor, Today, 1:40");
    EXPECT_EQ(ClipListModel::accessibleText(fresh, now), "Fresh, Today, 0:04");
}

}  // namespace
}  // namespace kiv::test
