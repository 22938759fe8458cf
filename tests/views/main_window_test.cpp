#include "support/model_fixture.h"
#include "support/sound_clip.h"
#include "view_harness.h"
#include "window_harness.h"

#include "views/models/file_drop_target.h"
#include "views/theme/theme.h"

#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <functional>
#include <set>

namespace kiv::test {
namespace {

class MainWindowTest : public ModelTest {
protected:
    const Theme& theme = Theme::shared();
};

// The window buttons sit at the inset plus 0, 1 and 2 spacings, centred in the 72-point top row,
// whatever the window's size; the application-menu button stands beside them, left of the list icon.
TEST_F(MainWindowTest, WindowButtonsAtTheirPlaceInEverySize) {
    auto model = makeModel({});
    WindowHarness window(*model);
    for (const QSize size : {QSize(1200, 760), QSize(720, 640), QSize(1000, 700)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        window.resize(size);
        const char* names[] = {"windowButton_close", "windowButton_minimize", "windowButton_zoom"};
        const qreal spacing = window.rectOf(names[1]).x() - window.rectOf(names[0]).x();
        EXPECT_GT(spacing, 12);
        for (int i = 0; i < 3; ++i) {
            const QRectF light = window.rectOf(names[i]);
            EXPECT_EQ(light.x(), 22 + i * spacing);
            EXPECT_EQ(light.center().y(), 36);
        }
        const QImage grab = window.grab(QString("window-buttons-%1x%2").arg(size.width()).arg(size.height()));
        EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, window.rectOf(names[0]).center()), theme.faint, 40);
        EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, {5, 36}), theme.paper, 4);
        EXPECT_LE(window.rectOf(names[2]).right(), window.rectOf("listIconButton").left());
        // The record button's right edge is 16 points from the window's.
        EXPECT_EQ(window.rectOf("recordButton").right(), size.width() - 16);
        EXPECT_EQ(window.rectOf("recordButton").top(), 12);
    }
}

TEST_F(MainWindowTest, SizeOutsideTheLimitsIsBroughtInside) {
    auto model = makeModel({});
    WindowHarness window(*model, {1000, 700});
    // On a real display the server answers a resize later: wait for the size to settle.
    auto settlesAt = [&](QSize size) { return QTest::qWaitFor([&] { return window.window().size() == size; }, 2000); };
    window.window().setGeometry(40, 50, 1300, 900);
    EXPECT_TRUE(settlesAt({1200, 760})) << window.window().width() << "x" << window.window().height();
    EXPECT_EQ(window.window().x(), 40);
    EXPECT_EQ(window.window().y(), 50);
    window.window().setGeometry(40, 50, 600, 500);
    EXPECT_TRUE(settlesAt({720, 640})) << window.window().width() << "x" << window.window().height();
    EXPECT_EQ(window.window().y(), 50);
}

// Docked at 1000 and wider unless the person hid it, hidden below; the list icon floats it while hidden.
TEST_F(MainWindowTest, ListDockedHiddenAndPeeking) {
    auto model = makeModel({clipWithFiles("One"), clipWithFiles("Two")});
    WindowHarness window(*model, {1000, 700});
    QQuickItem* list = window.find("listBlock");
    ASSERT_TRUE(list);
    QImage grab = window.grab("list-docked-1000");
    EXPECT_TRUE(list->isVisible());
    EXPECT_FALSE(model->listAutoHidden());
    EXPECT_EQ(window.rectOf("listCard"), QRectF(16, 88, 364, 596));
    EXPECT_EQ(window.rectOf("searchField").width(), 332);
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, {200, 600}), theme.card, 4);
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, {20, 80}), theme.paper, 4);
    // The ticket starts right of the docked list.
    EXPECT_EQ(window.rectOf("topCard").x(), 364 + 32);

    window.resize({999, 700});
    grab = window.grab("list-hidden-999");
    EXPECT_TRUE(model->listAutoHidden());
    EXPECT_FALSE(list->isVisible());
    // Leaving its dock, the list does not take on the floating card's shadow and edge.
    EXPECT_FALSE(list->property("floating").toBool());
    EXPECT_EQ(window.rectOf("topCard").x(), 16);
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, {200, 600}), theme.card, 4);  // now the ticket's card

    // Hovering the icon floats the list, with its shadow.
    window.hover(window.rectOf("listIconButton").center());
    EXPECT_TRUE(model->listPeeking());
    EXPECT_TRUE(list->isVisible());
    EXPECT_TRUE(window.find("listShadow")->isVisible());
    grab = window.grab("list-peeking-999");
    EXPECT_TRUE(model->listPeeking());
    EXPECT_EQ(list->opacity(), 1);
    EXPECT_EQ(window.rectOf("listCard"), QRectF(16, 88, 363, 596));
    // Straight down into the list keeps it; right of it closes it.
    window.hover({118, 80});
    window.hover({200, 400});
    EXPECT_TRUE(model->listPeeking());
    window.hover({600, 400});
    EXPECT_FALSE(model->listPeeking());
    // A peek that ends fades out floating, as it was shown.
    EXPECT_TRUE(list->property("floating").toBool());

    // Wide again: the person's choice holds and the list no longer floats.
    model->setListPeeking(true);
    window.resize({1000, 700});
    EXPECT_FALSE(model->listPeeking());
    EXPECT_FALSE(model->listAutoHidden());
    EXPECT_TRUE(list->isVisible());
}

TEST_F(MainWindowTest, ClickingTheIconHidesTheDockedListWithoutFloatingIt) {
    auto model = makeModel({clipWithFiles("One")});
    WindowHarness window(*model);
    const QPointF icon = window.rectOf("listIconButton").center();
    window.hover(icon);
    window.click(icon);
    EXPECT_TRUE(model->listHidden());
    EXPECT_FALSE(model->listPeeking());
    EXPECT_FALSE(window.find("listBlock")->isVisible());
    window.grab("list-hidden-by-icon");
    window.click(icon);
    EXPECT_FALSE(model->listHidden());
}

// A window resized step by step shows the selected clip's chords where a window opened at the final
// size does: the chord names and time labels that stay the same across a step are kept and moved, never
// left behind.
TEST_F(MainWindowTest, ChordsAndTimeLabelsFollowAResizeStepByStep) {
    auto clipWith = [&](std::vector<ChordSpan> chords) {
        Recording clip = clipWithFiles(QStringLiteral("Chords"), false);
        writeSoundMaster(clip, 10);
        clip.bpm = 120;
        clip.tempo = 120.0;
        clip.firstBeat = 0.0;
        clip.key = QStringLiteral("C major");
        clip.analyzed = true;
        clip.chords = std::move(chords);
        return clip;
    };
    std::vector<ChordSpan> many;
    const char* names[] = {"Fmaj7", "G♯7", "A♯m", "D♯maj7", "E", "C", "Dm", "Em", "B♭", "Am"};
    for (int i = 0; i < 30; ++i) many.push_back({QString::fromUtf8(names[i % 10]), i * 0.33, (i + 1) * 0.33, {}});
    const struct {
        const char* name;
        std::vector<ChordSpan> chords;
        const char* prefix;
    } cases[] = {
        {"summary-row", many, "chordItem"},
        {"cells", {{QStringLiteral("C"), 0, 2, {}}, {QStringLiteral("Am"), 2, 5, {}}, {QStringLiteral("F"), 5, 10, {}}}, "chordCell"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Recording clip = clipWith(c.chords);
        auto model = makeModel({clip});
        model->select(clip.id);
        // The chord items' rectangles in the window, and the overflow item's.
        auto chordRects = [&](const WindowHarness& window) {
            std::vector<std::string> rects;
            auto add = [&](const QQuickItem* item) {
                const QRectF r = window.rectOf(item);
                rects.push_back(QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString());
            };
            for (int i = 0; i < 40; ++i)
                if (const QQuickItem* item = window.find(QStringLiteral("%1%2").arg(c.prefix).arg(i).toUtf8().constData()))
                    add(item);
            if (const QQuickItem* more = window.find("chordOverflow")) add(more);
            // The time labels under the waveform are kept through a resize in the same way.
            std::vector<const QQuickItem*> labels;
            std::function<void(const QQuickItem*)> collect = [&](const QQuickItem* item) {
                if (item->objectName() == u"timeLabel" && item->isVisible()) labels.push_back(item);
                for (const QQuickItem* child : item->childItems()) collect(child);
            };
            collect(window.window().contentItem());
            std::ranges::sort(labels, {}, [&](const QQuickItem* item) { return window.rectOf(item).x(); });
            for (const QQuickItem* label : labels) add(label);
            return rects;
        };
        WindowHarness stepped(*model);
        ASSERT_GE(chordRects(stepped).size(), 3);
        for (int step = 1; step <= 10; ++step) {
            const QSize size(1200 - 48 * step, 760 - 12 * step);
            SCOPED_TRACE(step);
            stepped.resize(size);
            WindowHarness fresh(*model, size);
            EXPECT_EQ(chordRects(stepped), chordRects(fresh));
        }
        stepped.grab(QStringLiteral("chords-after-resize-%1").arg(c.name));
    }
}

// The tape's dots are one drawn row, not an item a dot: a window resized step by step, wider than a
// small screen or not, keeps the one belt and stretches it with the tape.
TEST_F(MainWindowTest, TapeDotsAreKeptThroughAResize) {
    const Recording clip = clipWithFiles(QStringLiteral("One"));
    auto model = makeModel({clip});
    model->select(clip.id);
    WindowHarness window(*model);
    auto items = [&] {
        std::set<QQuickItem*> found;
        std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
            found.insert(item);
            for (QQuickItem* child : item->childItems()) collect(child);
        };
        if (QQuickItem* tape = window.find("tape")) collect(tape);
        return found;
    };
    const std::set<QQuickItem*> made = items();
    QQuickItem* belt = window.find("tapeBelt");
    ASSERT_NE(belt, nullptr);
    EXPECT_EQ(made.size(), 2u);
    for (int step = 1; step <= 10; ++step) {
        SCOPED_TRACE(step);
        window.resize({1200 - 48 * step, 760 - 12 * step});
        EXPECT_EQ(items(), made);
        EXPECT_EQ(belt->width(), window.find("tape")->width() - 160);
    }
    window.grab("tape-after-resize");
}

// A popup stands above the list on the scrim, which dims everything below it; a toast stands above
// the pane; a click on the scrim closes the popup, as does a change of the layout.
TEST_F(MainWindowTest, LayersStackInOrder) {
    auto model = makeModel({clipWithFiles("One"), clipWithFiles("Two")});
    WindowHarness window(*model);
    QImage before = window.grab("layers-plain");
    const QColor listCard = ViewHarness::pixel(before, {200, 650});
    const QColor ticketCard = ViewHarness::pixel(before, {800, 160});

    model->popups().setPopup(Popup::Source);
    QImage dimmed = window.grab("layers-popup-open");
    // The scrim covers the list and the pane alike; the row menu's place stays above it.
    EXPECT_NE(ViewHarness::pixel(dimmed, {200, 650}), listCard);
    EXPECT_NE(ViewHarness::pixel(dimmed, {800, 160}), ticketCard);
    QQuickItem* scrim = window.find("scrim");
    QQuickItem* list = window.find("listBlock");
    EXPECT_GT(scrim->z() * 1000 + scrim->parentItem()->childItems().indexOf(scrim),
              list->z() * 1000 + list->parentItem()->childItems().indexOf(list));
    window.click({800, 400});
    EXPECT_FALSE(model->popups().popup().has_value());

    model->popups().setPopup(Popup::Source);
    window.resize({1199, 760});
    EXPECT_FALSE(model->popups().popup().has_value());
    window.resize({1200, 760});

    // The row menu's scrim is clear.
    model->popups().setPopup(Popup::Row);
    QImage clear = window.grab("layers-row-menu");
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(clear, {800, 160}), ViewHarness::pixel(window.grab("layers-plain-2"), {800, 160}), 2);
    model->popups().closePopup();

    // A toast at the list's foot, above the list's card.
    model->showUndoToast("Deleted “One”", "Its files are in Deleted", "Deleted");
    QImage toast = window.grab("layers-toast-docked");
    EXPECT_EQ(window.rectOf("undoToast"), QRectF(24, 760 - 88, 424, 64));
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(toast, {40, 700}), theme.stone, 4);
    // With the list hidden it stands at the top right over the pane.
    model->setListHidden(true);
    toast = window.grab("layers-toast-hidden");
    EXPECT_EQ(window.rectOf("undoToast"), QRectF(1200 - 384, 96, 360, 64));
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(toast, {1200 - 380, 140}), theme.stone, 4);
}

TEST_F(MainWindowTest, EmptyStateAndTicket) {
    auto model = makeModel({});
    WindowHarness window(*model);
    const QImage grab = window.grab("empty-library-1200");
    EXPECT_EQ(window.rectOf("dropLine").topLeft(), QPointF(496, 260));
    EXPECT_EQ(window.rectOf("emptyWave").width(), 662);
    EXPECT_EQ(window.rectOf("emptyWave").bottom(), 300 + 760 - 356);
    EXPECT_EQ(window.rectOf("middleCard"), QRectF(472, 236, 712, 760 - 252));
    EXPECT_FALSE(window.find("lowerNeck")->isVisible());
    // No search field with an empty library; the how-it-works content instead.
    EXPECT_FALSE(window.find("searchField")->isVisible());
    ASSERT_TRUE(window.find("emptyListContent"));
    EXPECT_TRUE(WindowHarness::findIn(window.find("step0"), "separator")->isVisible());
    EXPECT_TRUE(WindowHarness::findIn(window.find("step1"), "separator")->isVisible());
    EXPECT_FALSE(WindowHarness::findIn(window.find("step2"), "separator")->isVisible());
    EXPECT_EQ(window.find("songHint")->property("text").toString(), "Ivo Marlen – Salt and Glass");
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, {800, 71}), theme.line, 4);

    // With a clip selected the ticket has its middle card, the lower neck and the bottom card.
    const Recording clip = clipWithFiles("One");
    model->setRecordings({clip});
    model->select(clip.id);
    window.grab("ticket-selected-1200");
    EXPECT_EQ(window.rectOf("middleCard"), QRectF(472, 236, 712, 384));
    EXPECT_EQ(window.rectOf("lowerNeck"), QRectF(472, 619, 712, 26));
    EXPECT_EQ(window.rectOf("bottomCard"), QRectF(472, 644, 712, 100));

    model->setListHidden(true);
    window.resize({800, 700});
    window.grab("empty-hidden-800");
    EXPECT_EQ(window.rectOf("topCard").x(), 16);
    EXPECT_EQ(window.rectOf("topCard").width(), 800 - 32);
}

TEST_F(MainWindowTest, StatusLineShowsFromWidth950) {
    auto model = makeModel({});
    model->clipExport().setDragReadyShown(true);
    WindowHarness window(*model, {949, 700});
    QQuickItem* status = window.find("statusLine");
    EXPECT_EQ(status->opacity(), 0);
    EXPECT_FALSE(status->isEnabled());
    window.resize({950, 700});
    EXPECT_EQ(status->opacity(), 1);
    EXPECT_TRUE(window.find("dragReadyText")->isVisible());
    window.grab("status-ready-950");
}

// While a dragged clip's file is made, the status line counts its progress in whole percent, floored,
// in tabular digits; the hint to drag again shows once it is ready.
TEST_F(MainWindowTest, StatusLineCountsTheDragWaitAndSaysWhenReady) {
    auto model = makeModel({});
    WindowHarness window(*model, {1200, 760});
    ExportWait wait;
    wait.kind = ExportWait::Kind::drag;
    wait.id = QUuid::createUuid();
    wait.title = "Song";
    wait.fraction = 0.239;
    model->clipExport().setExportWait(wait);
    window.settle();
    QQuickItem* text = window.find("dragWaitText");
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->isVisible());
    EXPECT_EQ(text->property("text").toString(), QString::fromUtf8("Getting “Song” ready to drag · 23%"));
    EXPECT_TRUE(text->property("textStyle").value<TextStyle>().tabular);
    window.grab("status-drag-wait");
    wait.fraction = 0.999;
    model->clipExport().setExportWait(wait);
    window.settle();
    EXPECT_EQ(text->property("text").toString(), QString::fromUtf8("Getting “Song” ready to drag · 99%"));

    wait.finishedAt = QDateTime::currentDateTimeUtc();
    model->clipExport().setExportWait(wait);
    model->clipExport().setDragReadyShown(true);
    window.settle();
    EXPECT_FALSE(text->isVisible());
    EXPECT_EQ(window.find("dragReadyText")->property("text").toString(), "Ready. Drag it now.");
    EXPECT_TRUE(window.find("dragReadyText")->isVisible());
}

// Files held over the window show how many a drop would take; other drags show nothing and are
// refused; the drop hands the file URLs over in their order.
TEST_F(MainWindowTest, DropTargetAndHoldOverlay) {
    auto model = makeModel({clipWithFiles("One")});
    WindowHarness window(*model);
    auto* target = window.findObject<FileDropTarget>("fileDropTarget");
    ASSERT_TRUE(target);
    QList<QUrl> accepted;
    target->setAccept([&](AppModel&, const QList<QUrl>& urls) { accepted = urls; });
    target->setHoldRule([](const QList<QUrl>& urls) -> FileDropTarget::Hold {
        int audio = 0;
        for (const QUrl& url : urls) audio += url.fileName().endsWith(".wav");
        if (audio == 0) return std::nullopt;
        return std::optional<int>(audio);
    });

    QMimeData text;
    text.setText("just words");
    EXPECT_FALSE(window.dragEnter({600, 400}, text));
    EXPECT_FALSE(model->fileDropHold().has_value());
    EXPECT_FALSE(window.find("dropHoldLayer")->isVisible());
    window.dragLeave();

    QMimeData document;
    document.setUrls({QUrl::fromLocalFile("/tmp/notes.txt")});
    EXPECT_FALSE(window.dragEnter({600, 400}, document));
    EXPECT_FALSE(window.find("dropHoldLayer")->isVisible());
    window.grab("drop-document-refused");
    window.dragLeave();

    QMimeData audio;
    audio.setUrls({QUrl::fromLocalFile("/tmp/a.wav"), QUrl("https://example.org/b.wav"),
                   QUrl::fromLocalFile("/tmp/c.wav"), QUrl::fromLocalFile("/tmp/d.wav")});
    EXPECT_TRUE(window.dragEnter({600, 400}, audio));
    const QImage grab = window.grab("drop-hold-3");
    EXPECT_TRUE(window.find("dropHoldLayer")->isVisible());
    EXPECT_EQ(window.find("dropHoldText")->property("text").toString(),
              QString("Drop to") + QChar(0xA0) + "analyze 3" + QChar(0xA0) + "files");
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, {200, 650}), blend(theme.paper, 0.96, theme.card), 4);
    window.dragLeave();
    EXPECT_FALSE(model->fileDropHold().has_value());

    window.dragEnter({600, 400}, audio);
    EXPECT_TRUE(window.drop({600, 400}, audio));
    EXPECT_FALSE(model->fileDropHold().has_value());
    EXPECT_EQ(accepted, (QList<QUrl>{QUrl::fromLocalFile("/tmp/a.wav"), QUrl::fromLocalFile("/tmp/c.wav"),
                                     QUrl::fromLocalFile("/tmp/d.wav")}));

    // Refused while the settings are open or while recording.
    model->setSettingsOpen(true);
    EXPECT_FALSE(target->validate(audio.urls()));
    model->setSettingsOpen(false);
    EXPECT_TRUE(target->validate(audio.urls()));

    // A clip dragged out of the list is neither held nor taken when it comes back over the window.
    accepted.clear();
    model->clipExport().setDraggingFileName(QString("One.wav"));
    EXPECT_FALSE(window.dragEnter({600, 400}, audio));
    EXPECT_FALSE(model->fileDropHold().has_value());
    EXPECT_FALSE(window.drop({600, 400}, audio));
    EXPECT_TRUE(accepted.isEmpty());
    model->clipExport().setDraggingFileName(std::nullopt);
    EXPECT_TRUE(target->validate(audio.urls()));
}

TEST_F(MainWindowTest, ATextFieldTheWindowOpensWithLosesItsFocus) {
    auto model = makeModel({clipWithFiles("One")});
    WindowHarness window(*model);
    QQuickItem* field = window.find("searchInput");
    ASSERT_TRUE(field);
    window.window().hide();
    window.settle();
    field->forceActiveFocus();
    EXPECT_TRUE(field->hasActiveFocus());
    window.window().show();
    window.window().requestActivate();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window.window()));
    auto textFocused = [&] {
        const QQuickItem* focused = window.window().activeFocusItem();
        return focused && focused->inherits("QQuickTextInput");
    };
    // Whatever text field the window opened with gives its focus up within 0.3 s.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !textFocused(); }, 1000));
    // Once open, a field keeps the focus it is given.
    field->forceActiveFocus();
    window.settle();
    EXPECT_TRUE(field->hasActiveFocus());
}

TEST_F(MainWindowTest, VisibilityIsReportedOncePerChange) {
    auto model = makeModel({});
    WindowHarness window(*model);
    QQuickItem* chrome = window.find("windowChrome");
    ASSERT_TRUE(chrome);
    EXPECT_TRUE(chrome->property("windowVisible").toBool());
    QSignalSpy reports(chrome, SIGNAL(visibilityReported(bool)));
    window.window().hide();
    window.settle();
    window.settle();
    ASSERT_EQ(reports.count(), 1);
    EXPECT_FALSE(reports[0][0].toBool());
    window.window().show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return reports.count() == 2; }, 1000));
    EXPECT_TRUE(reports[1][0].toBool());
    window.settle();
    EXPECT_EQ(reports.count(), 2);
}

}  // namespace
}  // namespace kiv::test
