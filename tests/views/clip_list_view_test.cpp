#include "animation_clock.h"
#include "support/build_paths.h"
#include "support/model_fixture.h"
#include "view_harness.h"
#include "window_harness.h"

#include "library/import/file_import.h"
#include "support/wait_until.h"
#include "views/theme/theme.h"
#include "views/windows/window_environment.h"

#include <QFile>
#include <QQmlIncubationController>

#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <functional>
#include <vector>

namespace kiv::test {
namespace {

// The list in the whole main window over a real model and library.
class ClipListViewTest : public ModelTest {
protected:
    // Row `i` (from 0) of the list in window coordinates: the list starts at (32, 160), rows are 48 high.
    static QPointF rowPoint(int i, qreal x = 200) { return {x, 160 + 48 * i + 24.0}; }
    static QString textOf(QQuickItem* item) { return item ? item->property("text").toString() : QString(); }
    // The texts of the row whose number reads `number`.
    QQuickItem* rowNumbered(WindowHarness& window, const QString& number) {
        return rowIn(window.find("clipList"), number);
    }
    static QQuickItem* rowIn(QQuickItem* item, const QString& number) {
        for (QQuickItem* child : item->childItems()) {
            // The number stands in the row's texts, which stand in the row.
            if (child->objectName() == "number" && child->isVisible() && textOf(child) == number)
                return child->parentItem()->parentItem();
            if (QQuickItem* found = rowIn(child, number)) return found;
        }
        return nullptr;
    }
    static QString text(QQuickItem* row, const char* name) { return textOf(WindowHarness::findIn(row, name)); }

    const Theme& theme = Theme::shared();
};

TEST_F(ClipListViewTest, RowsShowNumberTitleKeyAndLength) {
    Recording flat = clipWithFiles("Night drive");
    flat.analyzed = true;
    flat.key = "B♭ minor";
    flat.duration = 75.5;
    Recording sharp = clipWithFiles("Sunrise");
    sharp.analyzed = true;
    sharp.key = "F♯ major";
    sharp.duration = 9.99;
    Recording none = clipWithFiles("Noise");
    none.analyzed = true;
    Recording fresh = clipWithFiles("Fresh take");
    auto model = makeModel({flat, sharp, none, fresh});
    model->setFileBeingAnalyzed(fresh.id);
    WindowHarness window(*model);
    const QImage grab = window.grab("list-rows");

    struct Case { QString number, title, key, length; };
    const Case cases[] = {{"01", "Night drive", "A♯m", "1:15"}, {"02", "Sunrise", "F♯", "0:09"},
                          {"03", "Noise", "—", "0:10"}, {"04", "Fresh take", "", "0:10"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        QQuickItem* row = rowNumbered(window, c.number);
        ASSERT_TRUE(row);
        EXPECT_EQ(text(row, "title"), c.title);
        EXPECT_EQ(text(row, "length"), c.length);
        if (!c.key.isEmpty()) {
            EXPECT_EQ(text(row, "key"), c.key);
        }
        EXPECT_EQ(WindowHarness::findIn(row, "key")->isVisible(), !c.key.isEmpty());
    }
    // The model selects the first clip; the others have no fill.
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, rowPoint(0, 300)), theme.raised, 4);
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, rowPoint(1, 300)), theme.card, 4);
    EXPECT_EQ(rowNumbered(window, "01")->property("accessibleText").toString(),
              "Night drive, A♯ minor, Today, 1:15");
}

// The row's texts as drawn: each column carries ink, and a title too long for its column ends with an
// ellipsis before the key's column instead of running into it.
TEST_F(ClipListViewTest, RowTextsAreDrawnInTheirColumns) {
    Recording longTitle = clipWithFiles("A very long title that would run over the key and the length columns");
    longTitle.analyzed = true;
    longTitle.key = "B♭ minor";
    auto model = makeModel({longTitle, clipWithFiles("Short")});
    WindowHarness window(*model);
    const QImage grab = window.grab("list-long-title");
    const qreal rowWidth = window.find("clipList")->width();
    // Whether any pixel of the first row's text band within [from, to) (list coordinates) differs from
    // the row's fill, taken above the texts.
    const QColor fill = ViewHarness::pixel(grab, {32 + 44, 160 + 4});
    auto inked = [&](qreal from, qreal to) {
        for (qreal x = from; x < to; ++x)
            for (qreal y = 12; y < 36; ++y)
                if (colourDistance(ViewHarness::pixel(grab, {32 + x, 160 + y}), fill) > 24) return true;
        return false;
    };
    EXPECT_TRUE(inked(16, 40));                                   // the number
    EXPECT_TRUE(inked(48, rowWidth - 172));                       // the title
    EXPECT_FALSE(inked(rowWidth - 124 + 2, rowWidth - 108 - 1));  // between the title's end and the key
    EXPECT_TRUE(inked(rowWidth - 108, rowWidth - 72));            // the key
    EXPECT_TRUE(inked(rowWidth - 72, rowWidth - 16));             // the length
    EXPECT_FALSE(inked(rowWidth - 14, rowWidth));                 // nothing past the length
}

TEST_F(ClipListViewTest, SelectionByClickAndByTheKeyboardsMoves) {
    auto model = makeModel({clipWithFiles("One"), clipWithFiles("Two"), clipWithFiles("Three")});
    WindowHarness window(*model);
    window.click(rowPoint(1));
    EXPECT_EQ(model->selectedRecording()->title, "Two");
    QImage grab = window.grab("list-selected-second");
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, rowPoint(1, 300)), theme.raised, 4);
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, rowPoint(0, 300)), theme.card, 4);

    // What the arrow keys do through the key router.
    model->moveSelection(1);
    grab = window.grab("list-selected-third");
    EXPECT_EQ(model->selectedRecording()->title, "Three");
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, rowPoint(2, 300)), theme.raised, 4);
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, rowPoint(1, 300)), theme.card, 4);
}

TEST_F(ClipListViewTest, HoverFillsTheRow) {
    auto model = makeModel({clipWithFiles("One"), clipWithFiles("Two")});
    WindowHarness window(*model);
    // The pointer comes in from the search field: a move to the point where an earlier test left it
    // is no move at all, and the row would never hear of it.
    window.hover(QPointF(200, 128));
    window.hover(rowPoint(1));
    const QImage grab = window.grab("list-hover");
    // The field is only 4 steps from the card: a looser check would pass an unhovered row.
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, rowPoint(1, 300)), theme.field, 1);
    EXPECT_TRUE(rowNumbered(window, "02")->findChild<QQuickItem*>("rowMouseArea")->property("containsMouse").toBool());
    // The help tip is made for the hovered row only.
    const auto tipsIn = [](QQuickItem* row) {
        const QList<QObject*> objects = row->findChildren<QObject*>();
        return std::count_if(objects.begin(), objects.end(), [](QObject* object) {
            return object->inherits("QQuickToolTip") && object->property("text") == "Drag into any app. Double-click to rename";
        });
    };
    EXPECT_EQ(tipsIn(rowNumbered(window, "02")), 1);
    EXPECT_EQ(tipsIn(rowNumbered(window, "01")), 0);
}

// With motion on, a hovered row's ground fades to the field's colour and its title moves 3 points
// right, both going back when the pointer leaves; a selected row takes the raised ground and its title
// stays put. The row's texts picture is filled with the row's ground over the card all along.
TEST_F(ClipListViewTest, HoverAndSelectionFadeTheGroundAndNudgeTheTitle) {
    auto model = makeModel({clipWithFiles("One"), clipWithFiles("Two"), clipWithFiles("Three")});
    WindowHarness window(*model);
    WindowEnvironment::of(&window.window())->setReduceMotion(false);
    QQuickItem* row = rowNumbered(window, "02");
    ASSERT_TRUE(row);
    auto* texts = row->property("texts").value<QQuickItem*>();
    ASSERT_TRUE(texts);
    const auto settlesAt = [&](const QColor& ground, qreal shift) {
        return QTest::qWaitFor([&] {
            return texts->property("fill").value<QColor>() == ground && texts->property("titleShift").toReal() == shift;
        }, 2000);
    };
    EXPECT_EQ(texts->property("fill").value<QColor>(), QColor(Qt::transparent));

    window.hover(rowPoint(1));
    EXPECT_TRUE(settlesAt(theme.field, 3));
    EXPECT_EQ(texts->property("fillColor").value<QColor>(), theme.field);
    EXPECT_EQ(WindowHarness::findIn(row, "title")->x(), 32 + 3);

    window.hover(rowPoint(2));
    EXPECT_TRUE(settlesAt(QColor(Qt::transparent), 0));
    EXPECT_EQ(texts->property("fillColor").value<QColor>(), theme.card);

    window.click(rowPoint(1));
    EXPECT_TRUE(settlesAt(theme.raised, 0));
    EXPECT_EQ(texts->property("fillColor").value<QColor>(), theme.raised);
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(window.grab("list-hover-faded-selected"), rowPoint(1, 300)), theme.raised, 4);
}

// The listening mark stands in the row of the clip being analysed only, and goes when its analysis ends.
TEST_F(ClipListViewTest, TheListeningMarkFollowsTheClipBeingAnalysed) {
    const QList<Recording> clips{clipWithFiles("One"), clipWithFiles("Two")};
    auto model = makeModel(clips);
    WindowHarness window(*model);
    const auto markIn = [](QQuickItem* row) { return row->property("listeningDot").value<QQuickItem*>(); };
    QQuickItem* first = rowNumbered(window, "01");
    QQuickItem* second = rowNumbered(window, "02");
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(markIn(first) || markIn(second));

    model->setFileBeingAnalyzed(clips[1].id);
    window.settle();
    EXPECT_FALSE(markIn(first));
    ASSERT_TRUE(markIn(second));
    EXPECT_EQ(markIn(second)->parentItem(), second);

    model->setFileBeingAnalyzed(std::nullopt);
    window.settle();
    EXPECT_FALSE(markIn(second));
}

TEST_F(ClipListViewTest, RenameInPlaceCommitCancelAndUndo) {
    auto model = makeModel({clipWithFiles("One"), clipWithFiles("Two")});
    WindowHarness window(*model);
    window.doubleClick(rowPoint(0));
    ASSERT_TRUE(window.find("renameField"));
    EXPECT_EQ(window.rectOf("renameField").topLeft(), QPointF(32 + 48, 160 + 12));
    EXPECT_EQ(window.rectOf("renameField").width(), 440 - 204);
    window.grab("list-renaming");
    // The field has the focus with its text selected: typing replaces it.
    window.type("Opening");
    window.key(Qt::Key_Return);
    EXPECT_EQ(model->recordings()[0].title, "Opening");
    EXPECT_FALSE(window.find("renameField"));
    EXPECT_EQ(text(rowNumbered(window, "01"), "title"), "Opening");

    window.doubleClick(rowPoint(1));
    window.type("Never");
    window.key(Qt::Key_Escape);
    EXPECT_EQ(model->recordings()[1].title, "Two");
    EXPECT_FALSE(window.find("renameField"));

    model->history()->undo();
    window.settle();
    EXPECT_EQ(model->recordings()[0].title, "One");
    EXPECT_EQ(text(rowNumbered(window, "01"), "title"), "One");
}

TEST_F(ClipListViewTest, RightClickReportsThePointInWindowCoordinates) {
    auto model = makeModel({clipWithFiles("One"), clipWithFiles("Two")});
    WindowHarness window(*model);
    QQuickItem* list = window.find("clipList");
    QSignalSpy clicks(list, SIGNAL(rowRightClicked(QString, QPointF)));
    const QPointF point = rowPoint(1, 250) + QPointF(0, 5);
    window.click(point, Qt::RightButton);
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_EQ(clicks[0][0].toString(), model->recordings()[1].id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(clicks[0][1].toPointF(), point);
    // Nothing while a popup covers the window.
    model->popups().setPopup(Popup::Source);
    window.settle();
    window.click(point, Qt::RightButton);
    EXPECT_EQ(clicks.count(), 1);
    // A Meta+click is a right click, and selects nothing.
    model->popups().setPopup(std::nullopt);
    window.settle();
    const auto selected = model->selectedID();
    QTest::mouseClick(&window.window(), Qt::LeftButton, Qt::MetaModifier, point.toPoint());
    window.settle();
    ASSERT_EQ(clicks.count(), 2);
    EXPECT_EQ(clicks[1][1].toPointF(), point);
    EXPECT_EQ(model->selectedID(), selected);
}

// A press that moves 3 points or less is still a click; one that moves further is a drag of the
// clip's file, and its release selects nothing.
TEST_F(ClipListViewTest, APressMovedMoreThanThreePointsDragsInsteadOfClicking) {
    auto model = makeModel({clipWithFiles("One"), clipWithFiles("Two"), clipWithFiles("Three")});
    WindowHarness window(*model);
    auto pressMoveRelease = [&](QPoint from, QPoint by) {
        QTest::mousePress(&window.window(), Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(&window.window(), from + by);
        QTest::mouseRelease(&window.window(), Qt::LeftButton, Qt::NoModifier, from + by);
        window.settle();
    };
    pressMoveRelease(rowPoint(1).toPoint(), {3, 0});
    ASSERT_TRUE(model->selectedRecording());
    EXPECT_EQ(model->selectedRecording()->title, "Two");

    pressMoveRelease(rowPoint(2).toPoint(), {3, 1});
    EXPECT_EQ(model->selectedRecording()->title, "Two");
    // The movement asked for the clip's file: its export was begun for the drag (and, the fixture's
    // master being no audio, reported as failed).
    EXPECT_TRUE(waitUntil([&] {
        return std::any_of(alerts.shown.begin(), alerts.shown.end(),
                           [](const AlertContent& alert) { return alert.title == "Couldn't export the clip"; });
    }));
}

TEST_F(ClipListViewTest, TheToastsUndoBringsADeletedClipBackWithItsFiles) {
    const Recording gone = clipWithFiles("Gone");
    auto model = makeModel({clipWithFiles("Kept"), gone});
    WindowHarness window(*model);
    const Change deletion{Change::Delete{gone, 1}};
    model->applyChange(deletion, UndoDirection::redo);
    model->history()->push(deletion);
    model->showUndoToast("Deleted “Gone”", "Undo brings it back", "Deleted Gone");
    ASSERT_FALSE(exists(masterPath(gone)));
    EXPECT_TRUE(exists(deletedPath(gone.masterFile)));
    // The list is 72 points shorter while the toast shows.
    EXPECT_EQ(window.find("clipList")->height(), 760 - 248);
    window.grab("toast-undo");
    EXPECT_EQ(WindowHarness::findIn(window.find("undoToast"), "toastTitle")->property("text").toString(),
              "Deleted “Gone”");
    EXPECT_EQ(window.find("undoPill")->property("hint").toString(), "Ctrl+Z");

    window.click(window.rectOf("undoPill").center());
    ASSERT_EQ(model->recordings().size(), 2);
    EXPECT_EQ(model->recordings()[1].title, "Gone");
    EXPECT_TRUE(exists(masterPath(gone)));
    EXPECT_TRUE(exists(peaksPath(gone)));
    EXPECT_FALSE(window.find("undoToast")->isVisible());
    EXPECT_EQ(window.find("clipList")->height(), 760 - 176);
}

TEST_F(ClipListViewTest, NoteToastTextsAndClose) {
    auto model = makeModel({clipWithFiles("One")});
    WindowHarness window(*model, {1000, 700});
    model->toasts()->showNote({ToastNote::FilesFailed{{"a.txt", "b.doc", "c.png"}}});
    window.grab("toast-note");
    QQuickItem* note = window.find("noteToast");
    ASSERT_TRUE(note->isVisible());
    EXPECT_EQ(WindowHarness::findIn(note, "toastTitle")->property("text").toString(),
              QString("Couldn’t read 3") + QChar(0xA0) + "files");
    window.click(window.rectOf("noteClose").center());
    EXPECT_FALSE(model->toasts()->note().has_value());
}

TEST_F(ClipListViewTest, SearchNarrowsAndClears) {
    auto model = makeModel({clipWithFiles("Bass line"), clipWithFiles("Drums"), clipWithFiles("Bass solo")});
    WindowHarness window(*model);
    EXPECT_EQ(text(window.find("placeholder"), "placeholderHint"), "Ctrl+F");
    window.click(window.rectOf("searchInput").center());
    EXPECT_TRUE(model->isSearchFocused());
    EXPECT_EQ(window.find("placeholderHint")->property("text").toString(), "title, key, BPM");
    window.grab("search-focused");
    window.type("bass");
    EXPECT_EQ(model->query(), "bass");
    EXPECT_FALSE(window.find("placeholder")->isVisible());
    EXPECT_TRUE(window.find("clearButton")->isVisible());
    EXPECT_EQ(window.find("clipList")->property("count").toInt(), 2);
    // Numbers follow the shown list (once the removed rows have left the view).
    EXPECT_TRUE(QTest::qWaitFor([&] {
        QQuickItem* row = rowNumbered(window, "02");
        return row && text(row, "title") == "Bass solo";
    }, 2000));
    window.grab("search-narrowed");

    window.type("oon");
    EXPECT_TRUE(window.find("noMatchLine")->isVisible());
    EXPECT_EQ(window.find("noMatchLine")->property("text").toString(), "Nothing matches “bassoon”.");
    window.grab("search-no-match");

    window.click(window.rectOf("clearButton").center());
    EXPECT_EQ(model->query(), "");
    EXPECT_EQ(window.find("clipList")->property("count").toInt(), 3);
    EXPECT_FALSE(window.find("noMatchLine") && window.find("noMatchLine")->isVisible());
    EXPECT_TRUE(window.find("placeholder")->isVisible());

    window.click(window.rectOf("searchInput").center());
    window.type("dr");
    window.key(Qt::Key_Escape);
    EXPECT_EQ(model->query(), "");
}

// Dropped files kept while the list shows: the first lands at the top, selected; those kept after it go
// in below it without remaking the rows already shown, so its landing goes on, the selection stays and
// the list does not move.
TEST_F(ClipListViewTest, KeptFilesGoInBelowTheLandedRowWithoutRemakingIt) {
    QList<Recording> clips;
    for (int i = 0; i < 30; ++i) clips.append(clipWithFiles(QString("Clip %1").arg(i + 1), false));
    auto model = makeModel(clips);
    WindowHarness window(*model);
    WindowEnvironment::of(&window.window())->setReduceMotion(false);
    const auto keep = [&](const QString& title) {
        FileImport::Master master;
        master.temp = scratch.file(title + ".caf");
        QFile staged(master.temp);
        EXPECT_TRUE(staged.open(QIODevice::WriteOnly));
        staged.write("staged master");
        staged.close();
        master.analysis.duration = 4;
        master.analysis.peaks = std::vector<float>(800, 0.5f);
        const QUuid id = QUuid::createUuid();
        model->addDroppedFile(master, id, title, {});
        return id;
    };
    const QUuid first = keep("Dropped 1");
    window.settle();
    QQuickItem* landed = rowNumbered(window, "01");
    ASSERT_TRUE(landed);
    EXPECT_EQ(text(landed, "title"), "Dropped 1");
    EXPECT_TRUE(landed->property("landed").toBool());
    QObject* landing = landed->property("landingAnimation").value<QObject*>();
    ASSERT_TRUE(landing);
    QQuickItem* list = window.find("clipList");
    const qreal contentY = list->property("contentY").toReal();
    QSignalSpy resets(list->property("model").value<QAbstractItemModel*>(), &QAbstractItemModel::modelReset);

    keep("Dropped 2");
    keep("Dropped 3");
    const QImage grab = window.grab("list-kept-files");
    EXPECT_EQ(rowNumbered(window, "01"), landed);
    EXPECT_EQ(landed->property("landingAnimation").value<QObject*>(), landing);
    const QStringList wanted{"Dropped 1", "Dropped 2", "Dropped 3", "Clip 1"};
    for (int i = 0; i < wanted.size(); ++i) {
        QQuickItem* row = rowNumbered(window, QString("%1").arg(i + 1, 2, 10, QChar('0')));
        ASSERT_TRUE(row);
        EXPECT_EQ(text(row, "title"), wanted[i]);
    }
    EXPECT_EQ(model->selectedID(), first);
    EXPECT_EQ(list->property("contentY").toReal(), contentY);
    EXPECT_EQ(resets.count(), 0);
    // The clips below the selected one have no fill.
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, rowPoint(1, 300)), theme.card, 4);
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, rowPoint(2, 300)), theme.card, 4);
}

// A take's row leaves no room behind it when the take ends, kept or discarded while its row still
// opened: the list starts again under the search field, as does the no-match line,
// and the next take's row stands whole at the top.
TEST_F(ClipListViewTest, TheListStartsUnderTheSearchFieldAfterATake) {
    struct Case { const char* name; bool floating; int openedFor; };  // ms of the row's opening
    const Case cases[] = {{"kept-docked", false, 400},
                          {"discarded-opening-docked", false, 120},
                          {"kept-floating", true, 400},
                          {"discarded-opening-floating", true, 120}};
    std::shared_ptr<AnimationClock> animations = AnimationClock::shared();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = makeModel({clipWithFiles("One"), clipWithFiles("Two")});
        WindowHarness window(*model, c.floating ? QSize(999, 700) : QSize(1200, 760));
        WindowEnvironment::of(&window.window())->setReduceMotion(false);
        if (c.floating) {
            // Floated as a person floats it: the pointer rests on the list icon, then goes down into the list.
            window.hover(window.rectOf("listIconButton").center());
            window.hover({118, 80});
            window.hover({200, 400});
            ASSERT_TRUE(model->listPeeking());
        }
        ASSERT_TRUE(window.find("clipList")->isVisible());
        const auto rowTop = [&] {
            QQuickItem* row = rowNumbered(window, "01");
            return row ? window.rectOf(row).top() : -1;
        };
        ASSERT_EQ(rowTop(), 160);

        model->take().setCurrent(AppModel::Take{});
        window.settle();
        animations->advance(std::chrono::milliseconds(c.openedFor));
        window.settle();
        EXPECT_EQ(window.rectOf("recordingRow").top(), 160);
        if (c.openedFor >= 240) {
            EXPECT_EQ(rowTop(), 208);
        }
        model->take().setCurrent(std::nullopt);
        window.settle();
        animations->advance(std::chrono::milliseconds(400));
        const QImage after = window.grab(QString("list-after-take-%1").arg(c.name));
        EXPECT_EQ(rowTop(), 160);
        EXPECT_EQ(window.find("listBlock")->property("floating").toBool(), c.floating);
        // Each row lies whole across the list, one under the other from the top.
        const QRectF list = window.rectOf("clipList");
        for (int i = 0; i < 2; ++i) {
            QQuickItem* row = rowNumbered(window, QString("%1").arg(i + 1, 2, 10, QChar('0')));
            ASSERT_TRUE(row);
            EXPECT_EQ(window.rectOf(row), QRectF(list.left(), 160 + 48 * i, list.width(), 48)) << i;
        }
        EXPECT_EQ(window.find("clipList")->property("contentY").toReal(),
                  window.find("clipList")->property("originY").toReal());
        // The selected first row's fill starts right under the search field.
        EXPECT_COLOUR_NEAR(ViewHarness::pixel(after, {200, 162}), theme.raised, 4);

        model->setQuery("nothing like it");
        window.settle();
        EXPECT_NEAR(window.rectOf("noMatchLine").center().y(), 160 + 24, 0.5);
        model->setQuery("");
        window.settle();

        model->take().setCurrent(AppModel::Take{});
        window.settle();
        animations->advance(std::chrono::milliseconds(400));
        window.grab(QString("list-next-take-%1").arg(c.name));
        EXPECT_EQ(window.rectOf("recordingRow"), QRectF(32, 160, window.find("clipList")->width(), 48));
        EXPECT_EQ(rowTop(), 208);
        model->take().setCurrent(std::nullopt);
        window.settle();
    }
}

// Rows are made only as they come into view: as many for 400 clips as for 40.
TEST_F(ClipListViewTest, RowsAreMadeOnlyForWhatShows) {
    auto countRows = [](QQuickItem* item) {
        std::function<int(QQuickItem*)> count = [&](QQuickItem* root) {
            int n = 0;
            for (QQuickItem* child : root->childItems())
                n += (child->objectName() == "number" && child->isVisible()) + count(child);
            return n;
        };
        return count(item);
    };
    auto clips = [this](int n) {
        QList<Recording> list;
        for (int i = 0; i < n; ++i) list.append(clipWithFiles(QString("Clip %1").arg(i), false));
        return list;
    };
    auto few = makeModel(clips(40), false);
    WindowHarness small(*few);
    const int shownForFew = countRows(small.find("clipList"));
    auto many = makeModel(clips(400), false);
    WindowHarness large(*many);
    const int shownForMany = countRows(large.find("clipList"));
    EXPECT_EQ(shownForMany, shownForFew);
    EXPECT_LT(shownForMany, 20);
    EXPECT_EQ(large.find("clipList")->property("count").toInt(), 400);
}

// Clips arriving in a shown window: the list is there at once and the player pane follows, made in the
// background, and the pane then looks as one made with the window does, with no empty state between.
TEST_F(ClipListViewTest, ThePaneFollowsArrivingClipsAndLooksAsIfMadeWithTheWindow) {
    const QList<Recording> clips{clipWithFiles("Night drive"), clipWithFiles("Sunrise")};
    auto withClips = makeModel(clips);
    withClips->select(clips[0].id);
    WindowHarness madeWith(*withClips);
    ASSERT_TRUE(madeWith.find("playerView"));
    const QImage expected = madeWith.grab("list-pane-made-with-window");

    auto arriving = makeModel({}, false);
    WindowHarness window(*arriving);
    ASSERT_TRUE(window.find("emptyState")->isVisible());
    arriving->setRecordings(clips);
    arriving->select(clips[0].id);
    // Before the window has had time: the list is there, the pane is on its way and the empty state gone.
    ASSERT_TRUE(window.find("clipList"));
    EXPECT_EQ(window.find("clipList")->property("count").toInt(), 2);
    EXPECT_FALSE(window.find("playerView"));
    EXPECT_FALSE(window.find("emptyState")->isVisible());
    window.window().grabWindow().save(kiv::test::buildPath(KIV_GRAB_DIR "/list-pane-on-its-way.png"));
    const QImage arrived = window.grab("list-pane-made-after");
    ASSERT_TRUE(window.find("playerView"));
    EXPECT_EQ(arrived, expected);
}

// The list stands hidden while the library is empty (nothing of it shown or announced), shows once
// clips arrive and hides again when the last one goes, the how-it-works content taking turns with it.
TEST_F(ClipListViewTest, TheListShowsOnlyWhileTheLibraryHasClips) {
    auto model = makeModel({}, false);
    WindowHarness window(*model);
    const auto shown = [&](const char* name) {
        QQuickItem* item = window.find(name);
        return item && item->isVisible();
    };
    EXPECT_FALSE(shown("clipList"));
    EXPECT_FALSE(shown("searchField"));
    EXPECT_TRUE(shown("emptyListContent"));
    const QImage empty = window.grab("list-hidden-empty-library");

    const Recording clip = clipWithFiles("Night drive");
    model->setRecordings({clip});
    window.grab("list-shown-clips-arrived");
    EXPECT_TRUE(shown("clipList"));
    EXPECT_FALSE(shown("emptyListContent"));
    EXPECT_EQ(text(rowNumbered(window, "01"), "title"), "Night drive");

    model->setRecordings({});
    const QImage emptiedAgain = window.grab("list-hidden-library-emptied");
    EXPECT_FALSE(shown("clipList"));
    EXPECT_TRUE(shown("emptyListContent"));
    EXPECT_EQ(emptiedAgain.copy(0, 0, 440, emptiedAgain.height()), empty.copy(0, 0, 440, empty.height()));
}

// Left to the window's own event loop, the frame that first shows arriving clips is drawn before any of
// the pane is made, and the pane then follows by itself.
TEST_F(ClipListViewTest, ArrivingClipsAreDrawnBeforeThePaneIsMadeAndThePaneFollowsUnaided) {
    const QList<Recording> clips{clipWithFiles("Night drive"), clipWithFiles("Sunrise")};
    auto arriving = makeModel({}, false);
    WindowHarness window(*arriving);
    // Whether the pane had begun: its item hangs in the Loader from the first slice of its making.
    struct Frame { int rows; bool paneBegun; int cacheBuffer; };
    std::vector<Frame> frames;
    // The buffer the frame's rows were made with: read once they are laid out, before the frame ends.
    int bufferInFrame = 0;
    QObject::connect(&window.window(), &QQuickWindow::beforeSynchronizing, &window.window(), [&] {
        QQuickItem* list = window.find("clipList");
        bufferInFrame = list ? list->property("cacheBuffer").toInt() : 0;
    }, Qt::DirectConnection);
    QObject::connect(&window.window(), &QQuickWindow::frameSwapped, &window.window(), [&] {
        QQuickItem* list = window.find("clipList");
        auto* loader = window.findObject<QQuickItem>("playerLoader");
        frames.push_back({list ? list->property("count").toInt() : 0,
                          !loader->findChildren<QQuickItem*>(Qt::FindDirectChildrenOnly).isEmpty(),
                          bufferInFrame});
    });
    arriving->setRecordings(clips);
    arriving->select(clips[0].id);
    QQmlIncubationController* making = qmlEngine(&window.window())->incubationController();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window.find("playerView") != nullptr && making->incubatingObjectCount() == 0; }, 10000));
    const auto first = std::find_if(frames.begin(), frames.end(), [](const Frame& f) { return f.rows == 2; });
    ASSERT_NE(first, frames.end());
    EXPECT_FALSE(first->paneBegun);
    // That frame makes only the rows in view, though the list stood (empty) since the window opened.
    EXPECT_EQ(first->cacheBuffer, 0);
    // Once that frame is drawn the list makes rows beyond its edges too, for scrolling.
    EXPECT_GT(window.find("clipList")->property("cacheBuffer").toInt(), 0);
}

}  // namespace
}  // namespace kiv::test
