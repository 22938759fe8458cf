/*
 * Takes an UpdateWindowModel through its stages and checks the cards, texts, colours and sizes the
 * update view shows, and what its buttons do to the model. The fixture wraps the model in an
 * UpdateWindowState, hands that to QML and reads the result from the item tree or from a grabbed
 * image. A test changes the model, lets the harness settle or grab, and only then measures,
 * because the cards get their places when items are polished. The last two tests use UpdateWindow
 * itself, for its placement and its closing.
 */
#include "maintenance/update_window_model.h"
#include "support/build_paths.h"
#include "view_harness.h"
#include "views/application_icon.h"
#include "views/theme.h"
#include "views/update_window.h"
#include "views/update_window_state.h"
#include "views/views_engine.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace kiv {
namespace {

using test::ViewHarness;
using Found = UpdateWindowModel::Found;

// Noon UTC is still March 5 in local time anywhere from 12 hours behind UTC to just under 12 hours
// ahead.
const QDateTime march5 = QDateTime(QDate(2025, 3, 5), QTime(12, 0), Qt::UTC);

// Short enough to stay below the 520 cap in the scrolling test, while still having a lead, two
// sections and a closing line.
UpdateNotes shortNotes() {
    return UpdateNotes{"Chords now follow the key you play in.",
                       {{"New", {"Loops keep their tempo.", "Exports name the key."}}, {"Fixed", {"A crash on quit."}}},
                       "Thanks for the reports.",
                       std::nullopt};
}

// Thirty items make the notes taller than the 520 cap, so they have to scroll.
UpdateNotes longNotes() {
    UpdateNotes notes;
    notes.lead = "A long release.";
    QStringList items;
    for (int i = 1; i <= 30; ++i) items.append(QString("Change number %1 of this release.").arg(i));
    notes.sections = {{"Changes", items}};
    return notes;
}

class UpdateWindowViewTest : public ::testing::Test {
protected:
    UpdateWindowViewTest() {
        // The expected texts hold an American date, "March 5, 2025", so the locale must not come
        // from the machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // As at launch: the application's icon is the windows' icon.
        ApplicationIcon::install();
        // The property has to exist before load, because the QML binds to testUpdateState as it is
        // created. The context does not take ownership of the state.
        harness.view().engine()->rootContext()->setContextProperty("testUpdateState", &state);
        root = harness.load("import QtQuick\nimport Kiv.Views\nUpdateWindowView { updateState: testUpdateState }");
    }

    // The default locale belongs to the whole process, so later tests get the system's back.
    ~UpdateWindowViewTest() override { QLocale::setDefault(QLocale::system()); }

    // Lists the cards in the order of the column's children. A child with a name counts as the
    // card itself; one without a name is taken as a wrapper and gives the name of its first child,
    // or nothing when it is empty.
    QStringList cardNames() const {
        // Cards of the stage before go with the deferred deletions.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QStringList names;
        const auto* column = harness.find<QQuickItem>("column");
        for (QQuickItem* child : column->childItems()) {
            if (!child->objectName().isEmpty()) {
                names.append(child->objectName());
                continue;
            }
            const auto items = child->childItems();
            if (!items.isEmpty()) names.append(items[0]->objectName());
        }
        return names;
    }
    // Cards made by loaders hang in the item tree only, so items are looked up there.
    static QQuickItem* findItem(QQuickItem* under, const QString& name) {
        // Searches depth first and returns the first match, or null. The starting item itself is
        // not compared.
        for (QQuickItem* child : under->childItems()) {
            if (child->objectName() == name) return child;
            if (QQuickItem* found = findItem(child, name)) return found;
        }
        return nullptr;
    }
    QQuickItem* item(const char* name) const {
        // Processing events may leave deferred deletions waiting, and a card of the last stage
        // could then be found in place of the new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return findItem(root, name);
    }
    // Scene coordinates are the window's own, the same that pixel, press and release take. An item
    // that is not found gives an empty rectangle.
    QRectF sceneRect(const char* name) const {
        const QQuickItem* item = this->item(name);
        return item ? item->mapRectToScene(item->boundingRect()) : QRectF();
    }
    // A missing item and an item without a text property both give an empty string.
    QString text(const char* name) const {
        const QQuickItem* item = this->item(name);
        return item ? item->property("text").toString() : QString();
    }
    // isVisible is also false when a parent is hidden. The button must exist in every stage
    // tested, since the pointer is used unchecked.
    bool closeShown() const { return item("closeButton")->isVisible(); }

    // The lambda below reads this each time it is called, so a test can change the screen between
    // stages.
    double screenHeight = 1000;
    // The order of these members matters: they are destroyed from the last to the first, so the
    // scene goes before the state it binds to, and the state before its model.
    UpdateWindowModel model;
    UpdateWindowState state{model, "1.4", [this] { return std::optional(screenHeight); }};
    ViewHarness harness{{560, 900}};
    // Owned by the harness, which deletes it.
    QQuickItem* root = nullptr;
};

TEST_F(UpdateWindowViewTest, EveryStageShowsItsCards) {
    struct Case {
        const char* name;
        std::function<void(UpdateWindowModel&)> set;
        QStringList cards;
        bool close;
    };
    const Found found{"1.5", march5, std::nullopt};
    // Wherever there is more than one card, a torn joint stands before the last; a plain joint
    // ties the header to a message or notes. The close button shows while checking, found or
    // downloading. Up to date and failed have a button card instead, and extracting and installing
    // offer neither.
    const Case cases[] = {
        {"idle", [](UpdateWindowModel& m) { m.setStage(UpdateStage::Idle{}); }, {"headerCard"}, false},
        {"checking", [](UpdateWindowModel& m) { m.setStage(UpdateStage::Checking{[] {}}); },
         {"headerCard", "tornJoint", "statusCard"}, true},
        {"up to date", [](UpdateWindowModel& m) { m.setStage(UpdateStage::UpToDate{[] {}}); },
         {"headerCard", "joint", "messageCard", "tornJoint", "buttonCard"}, false},
        {"found",
         [&](UpdateWindowModel& m) {
             m.setFound(found);
             m.setNotes(shortNotes());
             m.setStage(UpdateStage::Found{[](UpdateChoice) {}});
         },
         {"headerCard", "joint", "notesCard", "tornJoint", "buttonCard"}, true},
        {"downloading", [](UpdateWindowModel& m) { m.setStage(UpdateStage::Downloading{0.5, [] {}}); },
         {"headerCard", "tornJoint", "progressCard"}, true},
        {"extracting", [](UpdateWindowModel& m) { m.setStage(UpdateStage::Extracting{std::nullopt}); },
         {"headerCard", "tornJoint", "progressCard"}, false},
        {"failed",
         [](UpdateWindowModel& m) {
             m.setStage(UpdateStage::Failed{QStringLiteral("The update couldn\u2019t be checked. Try again\u00A0later."), [] {}});
         },
         {"headerCard", "joint", "messageCard", "tornJoint", "buttonCard"}, false},
        {"installing", [](UpdateWindowModel& m) { m.setStage(UpdateStage::Installing{}); },
         {"headerCard", "tornJoint", "statusCard"}, false},
    };
    // All cases share one model and one view, so each also checks that the cards of the case
    // before are gone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set(model);
        harness.settle();
        EXPECT_EQ(cardNames(), c.cards);
        EXPECT_EQ(closeShown(), c.close);
        harness.grab(QString("update_window_") + QString(c.name).replace(' ', '_'));
        // The content is exactly as tall as its cards: the top row, the column's padding and the cards.
        const QQuickItem* column = harness.find<QQuickItem>("column");
        // With a column of 104, the height of the header card, this gives 72 + 16 + 104 + 16 =
        // 208.
        EXPECT_DOUBLE_EQ(root->implicitHeight(), 72 + 16 + column->implicitHeight() + 16);
    }
}

TEST_F(UpdateWindowViewTest, HeaderCardAndColours) {
    model.setStage(UpdateStage::Checking{[] {}});
    const QImage image = harness.grab("update_window_header");
    // The window is 560 wide with 16 on each side, which leaves 528; the top is the 72 of the top
    // row plus 16.
    EXPECT_EQ(sceneRect("headerCard"), QRectF(16, 88, 528, 104));
    EXPECT_EQ(text("title"), "KIV 1.4");
    // The text has a no-break space before its last word, and an ordinary space here would not
    // compare equal.
    EXPECT_EQ(text("subtitle"), QStringLiteral("You have this\u00A0version."));
    // Counted back from the card's right edge at 544: 16 of padding and the button's 28 put its
    // left edge at 500.
    EXPECT_EQ(sceneRect("closeButton"), QRectF(544 - 16 - 28, 88 + 24, 28, 28));
    const Theme& theme = Theme::shared();
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(image, {5, 40}), theme.paper, 2);
    // 71.5 falls in the last pixel row of the 72 high top row, where the dividing line is drawn.
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(image, {280, 71.5}), theme.line, 2);
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(image, {40, 180}), theme.card, 2);
    // The icon's place, 72 × 72 at the card's padding, holds the icon drawn 128/103 as large about its
    // centre: its dark ground, and its red light 0.24 of the drawn width right of the centre.
    const QRectF icon = sceneRect("icon");
    EXPECT_EQ(icon.size(), QSizeF(72, 72));
    // About 89.5, so the drawn icon reaches past its 72 wide place on every side.
    const qreal drawn = 72.0 * 128 / 103;
    // 190 / 256 - 0.5 is about 0.242, which puts the point some 21.7 to the right of the centre.
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(image, icon.center() + QPointF(drawn * (190.0 / 256 - 0.5), 0)), theme.red, 6);
    // 20 / 256 - 0.5 puts the ground's left edge about 37.7 left of the centre; 6 more inward
    // gives about 31.7, well on the dark ground.
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(image, icon.center() + QPointF(drawn * (20.0 / 256 - 0.5) + 6, 0)),
                       QColor("#141414"), 6);

    // The stage is still Checking: a found version alone changes the title and the subtitle.
    model.setFound(Found{"1.5", march5, std::nullopt});
    harness.settle();
    EXPECT_EQ(text("title"), "KIV 1.5");
    EXPECT_EQ(text("subtitle"), "March 5, 2025. You have 1.4.");
}

TEST_F(UpdateWindowViewTest, ProgressFillsItsShareOfTheBlock) {
    // Without a known share of the download, the fill has no width and no percentage is shown.
    model.setStage(UpdateStage::Downloading{std::nullopt, [] {}});
    harness.settle();
    EXPECT_EQ(sceneRect("progressFill").width(), 0);
    EXPECT_FALSE(item("percentage")->isVisible());

    model.setStage(UpdateStage::Downloading{0.25, [] {}});
    // grab settles first, so the rectangles read below belong to the new progress.
    const QImage image = harness.grab("update_window_progress");
    const QRectF block = sceneRect("progressBlock");
    EXPECT_EQ(block.height(), 48);
    EXPECT_DOUBLE_EQ(sceneRect("progressFill").width(), block.width() * 0.25);
    EXPECT_EQ(text("percentage"), "25%");
    const Theme& theme = Theme::shared();
    // 0.2 of the width lies inside the quarter that is filled, and 0.9 lies far outside it.
    const QPointF filled(block.left() + block.width() * 0.2, block.top() + 6);
    const QPointF empty(block.left() + block.width() * 0.9, block.top() + 6);
    // The fill is ink at 14 percent over the raised colour, mixed for each channel: 0 over 200
    // gives 172.
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(image, filled), test::blend(theme.ink, 0.14, theme.raised), 3);
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(image, empty), theme.raised, 3);
}

TEST_F(UpdateWindowViewTest, NotesAreCappedByTheScreenAndScroll) {
    struct Case {
        const char* name;
        double screen;
        UpdateNotes notes;
        bool capped;
        double cap;
    };
    // The cap follows the screen: 520 on a screen 1000 high, 200 on one 600 high. The last two
    // cases use the same notes, so only the screen makes the difference.
    const Case cases[] = {
        {"short notes", 1000, shortNotes(), false, 520},
        {"long notes, tall screen", 1000, longNotes(), true, 520},
        {"long notes, small screen", 600, longNotes(), true, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the model changes, so the state finds the new height when it works out the
        // cap.
        screenHeight = c.screen;
        model.setFound(Found{"1.5", std::nullopt, std::nullopt});
        model.setNotes(c.notes);
        model.setStage(UpdateStage::Found{[](UpdateChoice) {}});
        // The comma and its space are replaced first, giving long_notes_tall_screen; the other
        // order would leave the comma in the file name.
        harness.grab(QString("update_window_notes_") + QString(c.name).replace(", ", "_").replace(' ', '_'));
        const QQuickItem* frame = item("notesFrame");
        ASSERT_NE(frame, nullptr);
        const double content = frame->property("contentHeight").toDouble();
        EXPECT_EQ(content > c.cap, c.capped);
        // Notes below the cap make the frame just as tall as they are, and only capped notes can
        // be scrolled.
        EXPECT_DOUBLE_EQ(frame->height(), c.capped ? c.cap : content);
        EXPECT_EQ(frame->property("interactive").toBool(), c.capped);
        EXPECT_EQ(text("updateButton"), "Install update");
    }
}

TEST_F(UpdateWindowViewTest, ButtonsActOnTheModel) {
    // Stays empty until the callback runs, so a click that does nothing cannot pass for a choice.
    std::optional<UpdateChoice> choice;
    model.setFound(Found{"1.5", std::nullopt, std::nullopt});
    model.setStage(UpdateStage::Found{[&](UpdateChoice c) { choice = c; }});
    // The column places its cards when a frame is made, so the button is measured after one.
    const QImage image = harness.grab("update_window_button");
    const QRectF button = sceneRect("updateButton");
    EXPECT_EQ(button.height(), 48);
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(image, {button.left() + 30, button.center().y()}), Theme::shared().ink, 3);
    harness.press(button.center());
    harness.release(button.center());
    EXPECT_EQ(choice, UpdateChoice::install);

    int done = 0;
    model.setStage(UpdateStage::UpToDate{[&] { ++done; }});
    // The new stage brings a new button card; grabbing places it before its centre is read for the
    // click.
    harness.grab("update_window_done");
    EXPECT_EQ(text("updateButton"), "Done");
    const QPointF doneButton = sceneRect("updateButton").center();
    harness.press(doneButton);
    harness.release(doneButton);
    EXPECT_EQ(done, 1);
    // Pressing Done runs the stage's callback once and also takes the model back to idle.
    EXPECT_EQ(model.stageKind(), UpdateWindowModel::Kind::idle);
}

TEST(UpdateWindowFrame, KeptOnScreen) {
    const QRect visible(0, 0, 1000, 800);
    EXPECT_EQ(UpdateWindow::keptOnScreen({100, 100, 560, 600}, visible), QRect(100, 100, 560, 600));
    // The bottom would be at 300 + 600 = 900, 100 below the visible 800, so the frame moves up to
    // 200 and keeps its size.
    EXPECT_EQ(UpdateWindow::keptOnScreen({100, 300, 560, 600}, visible), QRect(100, 200, 560, 600));
    // An empty visible area says nothing about the screen, so the frame stays where it is.
    EXPECT_EQ(UpdateWindow::keptOnScreen({100, 300, 560, 600}, QRect()), QRect(100, 300, 560, 600));
}

// The window follows its content's height; Escape closes the model once and takes the window away.
TEST(UpdateWindowFrame, FitsItsContentAndClosesOnce) {
    // Declared before the window that uses it, so the engine is destroyed after it.
    QQmlEngine engine;
    ViewsEngine::prepare(engine);
    UpdateWindowModel model;
    UpdateWindow window(engine, model);
    // The model does not hide the window itself; it does so through this callback when it
    // finishes.
    model.setOnFinished([&] { window.orderOut(); });
    int cancels = 0;
    model.setStage(UpdateStage::Checking{[&] { ++cancels; }});
    window.show(true);
    QQuickWindow* shown = window.window();
    ASSERT_NE(shown, nullptr);
    const auto* view = shown->findChild<QQuickItem*>("updateWindowView");
    // The window takes its content's height some time after it is shown, so the test waits. A
    // window's height is a whole number, hence the rounding.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown->height() == qRound(view->implicitHeight()); }));
    EXPECT_EQ(shown->width(), 560);
    EXPECT_GE(shown->height(), 200);
    shown->grabWindow().save(kiv::test::buildPath(KIV_GRAB_DIR "/update_window_checking_window.png"));

    QTest::keyClick(shown, Qt::Key_Escape);
    // Hiding the window is part of finishing and must not cancel a second time.
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(shown->isVisible());
    EXPECT_EQ(model.stageKind(), UpdateWindowModel::Kind::idle);
}

}  // namespace
}  // namespace kiv
