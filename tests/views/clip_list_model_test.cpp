#include "model_fixture.h"

#include "views/clip_list_model.h"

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
