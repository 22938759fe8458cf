// The popups drawn in the main window over a real model: their rows, order, enabled states and
// heights, the keyboard and the pointer, and the source popup over a real sound server.
#include "animation_clock.h"
#include "support/model_fixture.h"
#include "support/suite_sound.h"
#include "view_harness.h"
#include "window_harness.h"

#include "app/key_router.h"
#include "app/model_commands.h"
#include "library/time_text.h"
#include "views/geometry/main_window_geometry.h"
#include "views/geometry/popup_metrics.h"
#include "views/theme/theme.h"
#include "views/windows/window_environment.h"

#include <QTest>

#include <chrono>

namespace kiv::test {
namespace {

using namespace std::chrono_literals;
using Popup = AppModel::Popup;

class PopupsView : public ModelTest {
protected:
    const Theme& theme = Theme::shared();
    // Eases run on the test's time.
    std::shared_ptr<AnimationClock> animations = AnimationClock::shared();

    Recording chordClip(const QString& title = QStringLiteral("Chords")) {
        Recording clip = clipWithFiles(title);
        clip.bpm = 120;
        clip.tempo = 120.0;
        clip.firstBeat = 0.0;
        clip.chords = {{QStringLiteral("C major"), 0.0, 4.0, std::nullopt}};
        return clip;
    }
    // A key as a person presses it: the window's router decides, the model acts.
    static void press(AppModel& model, WindowHarness& window, int key) {
        const KeyRouter::Decision decision = KeyRouter::route({key, Qt::NoModifier, false}, ModelCommands::routerState(model));
        ModelCommands::perform(model, decision.action);
        window.settle();
    }
    static QString text(WindowHarness& window, const char* name, const char* property = "text") {
        QQuickItem* item = window.find(name);
        return item ? item->property(property).toString() : QStringLiteral("<none>");
    }
    static QVariant highlight(const AppModel& model) {
        return model.popups().popupHighlight() ? QVariant(*model.popups().popupHighlight()) : QVariant();
    }
    // The popup appears with its transition; these tests look at it once it has come in (a frame
    // after its end).
    void appeared(WindowHarness& window) {
        animations->advance(std::chrono::milliseconds(Theme::shared().popupEase.duration() + 16));
        window.settle();
    }
    void eased(std::chrono::milliseconds time, WindowHarness& window) {
        animations->advance(time);
        window.settle();
    }
    static std::chrono::milliseconds hoverEase() { return std::chrono::milliseconds(Theme::shared().hoverEase.duration() + 16); }
};

// Card heights and the meters' bar arithmetic.
TEST_F(PopupsView, MetricsOfTheCardsAndMeters) {
    const std::pair<int, qreal> menus[] = {{1, 56}, {2, 113}, {3, 153}, {4, 193}};
    for (const auto& [rows, height] : menus) EXPECT_EQ(PopupMetrics::clipMenuHeight(rows), height) << rows;
    EXPECT_EQ(PopupMetrics::rowMenuHeight(), 233);
    struct Meter { double level; qreal bars[3]; };
    for (const Meter& m : {Meter{0, {5.6, 5.6, 5.6}}, Meter{1.0, {10.5, 14, 11.9}}, Meter{0.001, {5.6, 5.6, 5.6}}}) {
        for (int bar = 0; bar < 3; ++bar) EXPECT_NEAR(PopupMetrics::inputMeterBarHeight(m.level, bar), m.bars[bar], 1e-9);
    }
    EXPECT_NEAR(PopupMetrics::inputMeterScale(0.1), 0.6, 1e-9);  // -20 dBFS
    // The playing meter: a 1.2 s cycle, bars 0.4 s apart, at the floor at the start of a cycle and
    // at the top half-way; held at 0.7 under reduced motion.
    EXPECT_NEAR(PopupMetrics::levelMeterScale(0, 0, false), 0.4, 1e-9);
    EXPECT_NEAR(PopupMetrics::levelMeterScale(0.6, 0, false), 1.0, 1e-9);
    EXPECT_NEAR(PopupMetrics::levelMeterScale(0.2, 1, false), 1.0, 1e-9);
    EXPECT_NEAR(PopupMetrics::levelMeterScale(1.2, 0, false), 0.4, 1e-9);
    EXPECT_NEAR(PopupMetrics::levelMeterScale(3.7, 2, true), 0.7, 1e-9);
}

// The clip menu lists what the model lists, a separator after the first row, and is exactly as high
// as the main window assumes when it keeps it inside.
TEST_F(PopupsView, ClipMenuRowsAndHeights) {
    struct Case {
        const char* name;
        double inF, outF;
        bool fullTake;
        QStringList titles;
        QStringList trailing;
    };
    const Case cases[] = {
        {"whole clip", 0, 1, false, {"Loop"}, {"Ctrl+L"}},
        {"cropped clip", 0, 1, true, {"Loop", "Restore full take"}, {"Ctrl+L", ""}},
        {"trimmed clip", 0.25, 0.75, false, {"Loop", "Crop", "Save as new clip"}, {"Ctrl+L", "range", "Ctrl+D"}},
        {"trimmed take", 0.25, 0.75, true, {"Loop", "Crop", "Save as new clip", "Restore full take"},
         {"Ctrl+L", "range", "Ctrl+D", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recording clip = clipWithFiles("Clip");
        clip.inF = c.inF;
        clip.outF = c.outF;
        if (c.fullTake) {
            FullTake take;
            take.duration = clip.duration;
            clip.fullTake = take;
        }
        auto model = makeModel({clip});
        model->select(clip.id);
        WindowHarness window(*model);
        model->popups().openClipMenu({700, 400});
        window.settle();
        appeared(window);
        QQuickItem* menu = window.find("clipMenu");
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->width(), 296);
        EXPECT_EQ(menu->height(), PopupMetrics::clipMenuHeight(static_cast<int>(c.titles.size())));
        const QRectF card = window.rectOf(menu);
        for (int i = 0; i < c.titles.size(); ++i) {
            const QByteArray name = "clipRow" + QByteArray::number(i);
            EXPECT_EQ(text(window, name), c.titles[i]);
            EXPECT_EQ(text(window, name, "trailing"), c.trailing[i] == u"range" ? ClipEdits::keptRangeLabel(clip) : c.trailing[i]);
            // 8 of padding, 40 a row, 17 for the separator after the first.
            EXPECT_EQ(window.rectOf(name).top() - card.top(), 8 + 40 * i + (i >= 1 ? 17 : 0));
        }
        window.grab(QString("clip-menu-%1").arg(c.titles.size()));
    }
}

TEST_F(PopupsView, RowMenuRowsHeightAndExportInItsPlace) {
    Recording clip = clipWithFiles("Row");
    auto model = makeModel({clip, clipWithFiles("Other")});
    WindowHarness window(*model);
    model->popups().openRowMenu(clip.id, {120, 300});
    window.settle();
    appeared(window);
    QQuickItem* menu = window.find("rowMenu");
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->height(), 233);
    EXPECT_EQ(window.rectOf(menu).topLeft(), QPointF(120, 300));
    const QStringList titles{"Rename", "Show in Finder", "Export Audio…", "Copy", "Delete"};
    const QStringList trailing{"Return", "", "Ctrl+E", "Ctrl+C", "Backspace"};
    for (int i = 0; i < 5; ++i) {
        const QByteArray name = "rowMenuRow" + QByteArray::number(i);
        EXPECT_EQ(text(window, name), titles[i]);
        EXPECT_EQ(text(window, name, "trailing"), trailing[i]);
    }
    // The separator stands just before Delete.
    EXPECT_EQ(window.rectOf("rowMenuRow4").top() - window.rectOf("rowMenuRow3").bottom(), 17);
    const QImage grab = window.grab("row-menu");
    // The card is the popup colour; the row menu's scrim is clear.
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, window.rectOf(menu).topLeft() + QPointF(150, 4)), theme.popup, 6);
    window.click(window.rectOf("rowMenuRow2").center());
    EXPECT_EQ(model->popups().popupWord(), "export");
    EXPECT_EQ(model->selectedID(), clip.id);
}

// Every popup's separators are lines in the soft line colour across the whole card, plain to see on it.
TEST_F(PopupsView, SeparatorsAreVisibleLinesAcrossTheCard) {
    EXPECT_GE(colourDistance(theme.lineSoft, theme.popup), 18);
    Recording clip = chordClip();
    clip.inF = 0.25;
    clip.outF = 0.75;
    struct Case { const char* name; const char* card; int lines; std::function<void(AppModel&)> open; };
    const Case cases[] = {
        {"row-menu", "rowMenu", 1, [&](AppModel& m) { m.popups().openRowMenu(clip.id, {120, 300}); }},
        {"clip-menu", "clipMenu", 1, [](AppModel& m) { m.popups().openClipMenu({700, 300}); }},
        {"export", "exportPopup", 2, [](AppModel& m) { m.popups().togglePopup(Popup::Export); }},
        {"share", "sharePopup", 3, [](AppModel& m) { m.popups().togglePopup(Popup::Share); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = makeModel({clip});
        model->select(clip.id);
        WindowHarness window(*model);
        c.open(*model);
        window.settle();
        appeared(window);
        QQuickItem* card = window.find(c.card);
        ASSERT_TRUE(card);
        const QRectF cardRect = window.rectOf(card);
        const QImage grab = window.grab(QString("separators-%1").arg(c.name));
        std::vector<QQuickItem*> lines;
        const std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
            for (QQuickItem* child : item->childItems()) {
                if (child->objectName() == "popupSeparatorLine" && child->isVisible()) lines.push_back(child);
                collect(child);
            }
        };
        collect(card);
        ASSERT_EQ(static_cast<int>(lines.size()), c.lines);
        for (QQuickItem* line : lines) {
            const QRectF r = window.rectOf(line);
            EXPECT_EQ(r.left(), cardRect.left());
            EXPECT_EQ(r.width(), cardRect.width());
            EXPECT_EQ(r.height(), 1);
            for (const qreal x : {cardRect.left() + 2, cardRect.center().x(), cardRect.right() - 3}) {
                EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, {x, r.top()}), theme.lineSoft, 3);
                EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, {x, r.top() - 3}), theme.popup, 3);
                EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, {x, r.top() + 3}), theme.popup, 3);
            }
        }
    }
}

// The export rows follow the model: a clip without chords, one with chords, a take running.
TEST_F(PopupsView, ExportRowsForEachCase) {
    struct Case {
        const char* name;
        bool chords;
        bool take;
        bool enabled[4];
        QStringList trailing;
        std::vector<int> downs;  // the highlight after each Down from none
    };
    const Case cases[] = {
        {"clip without chords", false, false, {true, true, false, false}, {"Ctrl+C", "WAV", "No chords", "WAV + MID"}, {0, 1, 4, 5}},
        {"clip with chords", true, false, {true, true, true, true}, {"Ctrl+C", "WAV", "MID", "WAV + MID"}, {0, 1, 2, 3, 4}},
        {"take running", true, true, {false, false, false, false}, {"Ctrl+C", "WAV", "No chords", "WAV + MID"}, {4, 5, 6, 7, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Recording clip = c.chords ? chordClip() : clipWithFiles("Plain");
        auto model = makeModel({clip});
        model->select(clip.id);
        model->setExportFormat(ExportFormat::wav);
        WindowHarness window(*model);
        window.window().setProperty("exportAnchor", QRectF(1000, 660, 120, 48));
        model->popups().togglePopup(Popup::Export);
        if (c.take) {
            AppModel::Take take;
            take.id = QUuid::createUuid();
            model->take().setCurrent(take);
            model->popups().setPopup(Popup::Export);
        }
        window.settle();
        appeared(window);
        QQuickItem* card = window.find("exportPopup");
        ASSERT_TRUE(card);
        EXPECT_EQ(card->width(), 308);
        // Four rows, two separators, the format row, the padding.
        EXPECT_EQ(card->height(), 16 + 4 * 40 + 2 * 17 + 40);
        // Its bottom-right corner 8 points above the button's top right.
        EXPECT_EQ(window.rectOf(card).bottomRight(), QPointF(1120, 652));
        const QStringList titles{"Copy audio", "Export audio", "Export chords as MIDI", "Export audio and MIDI"};
        for (int i = 0; i < 4; ++i) {
            const QByteArray name = "exportRow" + QByteArray::number(i);
            EXPECT_EQ(text(window, name), titles[i]);
            EXPECT_EQ(window.find(name)->isEnabled(), c.enabled[i]) << i;
            EXPECT_EQ(text(window, name, "trailing"), c.trailing[i]);
        }
        const QImage grab = window.grab(QString("export-%1").arg(QString(c.name).replace(' ', '-')));
        // A disabled row's title is faint.
        QQuickItem* midiName = WindowHarness::findIn(window.find("exportRow2"), "popupNameText");
        EXPECT_EQ(midiName->property("color").value<QColor>(), c.enabled[2] ? theme.grey : theme.faint);
        for (const int expected : c.downs) {
            press(*model, window, Qt::Key_Down);
            EXPECT_EQ(highlight(*model), expected);
        }
        // A click on a disabled row does nothing.
        if (!c.enabled[2]) {
            window.click(window.rectOf("exportRow2").center());
            EXPECT_EQ(model->popups().popupWord(), "export");
        }
        // Choosing MP3 keeps the popup open and the rows follow.
        QQuickItem* mp3 = WindowHarness::findIn(card, "formatButtonMP3");
        window.click(window.rectOf(mp3).center());
        EXPECT_EQ(model->popups().popupWord(), "export");
        EXPECT_EQ(model->exportFormat(), ExportFormat::mp3);
        EXPECT_EQ(text(window, "exportRow1", "trailing"), "MP3");
        EXPECT_EQ(text(window, "exportRow3", "trailing"), "MP3 + MID");
        EXPECT_TRUE(mp3->property("current").toBool());
        press(*model, window, Qt::Key_Escape);
        EXPECT_EQ(model->popups().popupWord(), "");
        EXPECT_FALSE(window.find("exportPopup")->isVisible());
    }
}

// The MP3 button's tip, as the pointer on it loads it.
TEST_F(PopupsView, TheMp3FormatsTipText) {
    const Recording clip = clipWithFiles("Plain");
    auto model = makeModel({clip});
    model->select(clip.id);
    WindowHarness window(*model);
    window.window().setProperty("exportAnchor", QRectF(1000, 660, 120, 48));
    model->popups().togglePopup(Popup::Export);
    window.settle();
    appeared(window);
    QQuickItem* loader = window.find("formatTipMP3");
    ASSERT_TRUE(loader);
    EXPECT_FALSE(loader->property("active").toBool());  // not while the pointer is elsewhere
    loader->setProperty("active", true);
    window.settle();
    QObject* tip = loader->property("item").value<QObject*>();
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->property("text").toString(),
              "Small files, 320 kbps. For loops, use WAV: an MP3 doesn't loop exactly in every DAW");
}

// Every share row stays, in its place, enabled: a service that this desktop cannot offer says so
// when chosen. The header shows the title, cut when long, and the kept length.
TEST_F(PopupsView, ShareRowsAndHeader) {
    Recording clip = clipWithFiles("A rather long title for a clip that will not fit in the header of the card");
    clip.inF = 0.25;
    clip.outF = 0.75;
    auto model = makeModel({clip});
    model->select(clip.id);
    WindowHarness window(*model);
    window.window().setProperty("shareAnchor", QRectF(880, 660, 100, 48));
    model->popups().togglePopup(Popup::Share);
    window.settle();
    appeared(window);
    QQuickItem* card = window.find("sharePopup");
    ASSERT_TRUE(card);
    EXPECT_EQ(card->width(), 296);
    EXPECT_EQ(card->height(), 16 + 40 + 17 + 4 * 40 + 17 + 40 + 17 + 40);
    const QStringList titles{"AirDrop", "Mail", "Messages", "Notes", "Show in Finder"};
    qreal lastTop = 0;
    for (int i = 0; i < 5; ++i) {
        const QByteArray name = "shareRow" + QByteArray::number(i);
        EXPECT_EQ(text(window, name), titles[i]);
        EXPECT_TRUE(window.find(name)->isEnabled());
        EXPECT_GT(window.rectOf(name).top(), lastTop);
        lastTop = window.rectOf(name).top();
    }
    QQuickItem* title = window.find("shareTitle");
    EXPECT_LT(title->width(), title->implicitWidth());
    EXPECT_EQ(text(window, "shareLength"), minutesSeconds(0.5 * clip.duration));
    EXPECT_GE(window.rectOf("shareLength").left() - window.rectOf(title).right(), 12);
    window.grab("share");
    // The keys walk every row and the formats, wrapping.
    for (const int expected : {0, 1, 2, 3, 4, 5, 6, 7, 8, 0}) {
        press(*model, window, Qt::Key_Down);
        EXPECT_EQ(highlight(*model), expected);
    }
    press(*model, window, Qt::Key_Up);
    EXPECT_EQ(highlight(*model), 8);
    // Choosing AirDrop, which this desktop does not offer, closes the popup like any other service.
    window.click(window.rectOf("shareRow0").center());
    EXPECT_EQ(model->popups().popupWord(), "");
}

// Hovering highlights; leaving clears it in the menus, and in the other popups only when the
// highlight is still the row's own. Return runs the highlighted row; Escape closes.
TEST_F(PopupsView, KeyboardAndHover) {
    Recording clip = clipWithFiles("Clip");
    clip.inF = 0.25;
    clip.outF = 0.75;
    auto model = makeModel({clip});
    model->select(clip.id);
    WindowHarness window(*model);
    model->popups().openClipMenu({700, 300});
    window.settle();
    appeared(window);
    window.hover(window.rectOf("clipRow1").center());
    EXPECT_EQ(highlight(*model), 1);
    EXPECT_TRUE(window.find("clipRow1")->property("rowLit").toBool());
    // The colour eases in, also under reduced motion.
    eased(hoverEase(), window);
    QImage grab = window.grab("clip-menu-hover");
    QQuickItem* name = WindowHarness::findIn(window.find("clipRow1"), "popupNameText");
    EXPECT_EQ(name->property("color").value<QColor>(), theme.ink);
    window.hover(window.rectOf("clipRow0").center());
    EXPECT_EQ(highlight(*model), 0);
    // Leaving the card clears the highlight; then Down takes the first row and Up the last.
    window.hover(window.rectOf("clipMenu").bottomRight() + QPointF(40, 40));
    EXPECT_EQ(highlight(*model), QVariant());
    press(*model, window, Qt::Key_Down);
    EXPECT_EQ(highlight(*model), 0);
    model->popups().setPopupHighlight(std::nullopt);
    press(*model, window, Qt::Key_Up);
    EXPECT_EQ(highlight(*model), 2);
    press(*model, window, Qt::Key_Down);
    EXPECT_EQ(highlight(*model), 0);
    // Return on Loop loops the clip and leaves the menu open, the row now reading "Stop loop".
    press(*model, window, Qt::Key_Return);
    EXPECT_TRUE(model->loopedClips().contains(clip.id));
    EXPECT_EQ(model->popups().popupWord(), "clip");
    EXPECT_EQ(text(window, "clipRow0"), "Stop loop");
    // A click runs what Return runs.
    window.click(window.rectOf("clipRow0").center());
    EXPECT_FALSE(model->loopedClips().contains(clip.id));
    press(*model, window, Qt::Key_Escape);
    EXPECT_EQ(model->popups().popupWord(), "");

    // The share popup keeps a highlight the keys moved away from the row the pointer leaves.
    window.window().setProperty("shareAnchor", QRectF(880, 660, 100, 48));
    model->popups().togglePopup(Popup::Share);
    window.settle();
    appeared(window);
    window.hover(window.rectOf("shareRow1").center());
    EXPECT_EQ(highlight(*model), 1);
    press(*model, window, Qt::Key_Down);
    EXPECT_EQ(highlight(*model), 2);
    EXPECT_FALSE(window.find("shareRow1")->property("highlighted").toBool());
    window.hover(window.rectOf("sharePopup").topLeft() - QPointF(30, 30));
    EXPECT_EQ(highlight(*model), 2);
    grab = window.grab("share-keyboard");
    EXPECT_TRUE(window.find("shareRow2")->property("rowLit").toBool());
    // A click on the scrim closes it.
    window.click({20, 400});
    EXPECT_EQ(model->popups().popupWord(), "");
}

// A lit title slides 3 points right, not when chosen and not under reduced motion; its colour eases
// in either way.
TEST_F(PopupsView, LitTitleSlidesUnlessMotionIsReduced) {
    Recording clip = clipWithFiles("Clip");
    auto model = makeModel({clip});
    model->select(clip.id);
    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "full motion");
        WindowHarness window(*model);
        WindowEnvironment::of(&window.window())->setReduceMotion(reduced);
        model->popups().openRowMenu(clip.id, {200, 200});
        window.settle();
        appeared(window);
        QQuickItem* title = WindowHarness::findIn(window.find("rowMenuRow1"), "popupNameText");
        EXPECT_EQ(title->x(), 0);
        // From elsewhere: a move to where the pointer already is reaches nobody.
        window.hover({5, 500});
        window.hover(window.rectOf("rowMenuRow1").center());
        // A third into its 180 ms the title is on its way; under reduced motion it never moves.
        eased(60ms, window);
        if (reduced) {
            EXPECT_EQ(title->x(), 0);
        } else {
            EXPECT_TRUE(title->x() > 0.5 && title->x() < 3) << title->x();
        }
        eased(136ms, window);
        EXPECT_EQ(title->x(), reduced ? 0 : 3);
        EXPECT_EQ(title->property("color").value<QColor>(), theme.ink);
        model->popups().closePopup();
        window.settle();
    }
}

// The popup comes in with its transition: scaled from 0.985, 6 points off and transparent at first.
TEST_F(PopupsView, PopupComesInWithItsTransition) {
    Recording clip = clipWithFiles("Clip");
    auto model = makeModel({clip});
    model->select(clip.id);
    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "full motion");
        WindowHarness window(*model);
        WindowEnvironment::of(&window.window())->setReduceMotion(reduced);
        model->popups().openClipMenu({700, 300});
        QCoreApplication::processEvents();
        QQuickItem* menu = window.find("clipMenu");
        ASSERT_TRUE(menu);
        QQuickItem* appear = menu->parentItem()->parentItem();
        EXPECT_LT(appear->property("progress").toReal(), 0.5);
        const QRectF start = window.rectOf(menu);
        appeared(window);
        EXPECT_EQ(appear->property("progress").toReal(), 1);
        const QRectF end = window.rectOf(menu);
        EXPECT_EQ(end.topLeft(), MainWindowGeometry::clipMenuOrigin({700, 300}, MainWindowGeometry::layoutFor(1200, 760, false),
                                                                     PopupMetrics::clipMenuHeight(1)));
        if (reduced) EXPECT_EQ(start, end);
        else EXPECT_LT(start.top(), end.top());
        model->popups().closePopup();
        window.settle();
    }
}

// Two programs playing on the sound server are listed with meters that move.
TEST_F(PopupsView, SourcePopupListsPlayingProgramsWithMovingMeters) {
    suiteSound();
    ApartTone first("First Player", "org.kiv.first", 440);
    ApartTone second("Second Player", "org.kiv.second", 660);
    ASSERT_TRUE(first.started() && second.started());
    auto model = makeModel({});
    WindowHarness window(*model);
    WindowEnvironment::of(&window.window())->setReduceMotion(false);
    model->popups().togglePopup(Popup::Source);
    auto listsBoth = [&] {
        int found = 0;
        for (const SourceApp& app : model->inputs().sourceApps())
            if (app.bundleID == u"org.kiv.first" || app.bundleID == u"org.kiv.second") ++found;
        return found == 2;
    };
    for (int i = 0; i < 30 && !listsBoth(); ++i) {
        advance(1s);
        window.settle();
    }
    ASSERT_TRUE(listsBoth());
    appeared(window);
    QQuickItem* card = window.find("sourcePopup");
    ASSERT_TRUE(card);
    // Right edge on the source button's, 8 points below it.
    const QRectF button = window.rectOf("sourceButtonAbove");
    EXPECT_EQ(window.rectOf(card).right(), button.right());
    EXPECT_EQ(window.rectOf(card).top(), button.bottom() + 8);
    const int apps = static_cast<int>(model->inputs().sourceApps().size());
    EXPECT_EQ(text(window, "sourceRow0"), "Sound from your Mac");
    EXPECT_EQ(text(window, "sourceRow1"), "All Mac audio");
    QStringList names;
    for (int i = 0; i < apps; ++i) names << text(window, QByteArray("sourceRow") + QByteArray::number(2 + i));
    EXPECT_TRUE(names.contains("First Player") && names.contains("Second Player")) << names.join(", ").toStdString();
    EXPECT_EQ(text(window, QByteArray("sourceRow") + QByteArray::number(2 + apps)), "Mics and inputs");
    EXPECT_EQ(model->popups().popupItemCount(), apps + 3 + static_cast<int>(model->inputs().micDevices().size()));

    QQuickItem* firstRow = window.find(QByteArray("sourceRow") + QByteArray::number(2 + static_cast<int>(names.indexOf("First Player"))));
    QQuickItem* meter = WindowHarness::findIn(firstRow, "levelMeter");
    ASSERT_TRUE(meter);
    EXPECT_TRUE(meter->isVisible());
    QQuickItem* bar = WindowHarness::findIn(meter, "levelBar0");
    const qreal before = bar->height();
    window.grab("source-playing-1");
    // The meter keeps the wall clock (it follows real sound); its bars ease on the test's time.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        animations->advance(16ms);
        return std::abs(bar->height() - before) > 1;
    }, 2000));
    window.grab("source-playing-2");

    // Choosing an application records it and closes the popup.
    window.click(window.rectOf(firstRow).center());
    EXPECT_EQ(model->inputs().source(), SourceChoice::app("org.kiv.first", "First Player"));
    EXPECT_EQ(model->popups().popupWord(), "");
}

// With nothing to list: the two switches and all of the computer's sound. With its sound off every
// choice is dimmed and none chosen, and choosing one switches the sound on.
TEST_F(PopupsView, SourcePopupWithTheSoundOffAndAnInput) {
    auto model = makeModel({});
    model->inputs().setMacSoundOn(false);
    WindowHarness window(*model);
    model->popups().setPopup(Popup::Source);
    model->inputs().setSourceApps({});
    model->inputs().setMicDevices({});
    window.settle();
    appeared(window);
    EXPECT_EQ(model->popups().popupItemCount(), 3);
    EXPECT_EQ(text(window, "sourceRow2"), "Mics and inputs");
    EXPECT_FALSE(window.find("sourceRow1")->property("chosen").toBool());
    EXPECT_TRUE(window.find("sourceRow1")->property("dimmed").toBool());
    EXPECT_EQ(text(window, "onOffWord"), "Off");
    QQuickItem* name = WindowHarness::findIn(window.find("sourceRow1"), "popupNameText");
    EXPECT_EQ(name->property("color").value<QColor>(), theme.faint);
    window.grab("source-sound-off");
    window.hover(window.rectOf("sourceRow1").center());
    eased(hoverEase(), window);
    EXPECT_EQ(name->property("color").value<QColor>(), theme.ink);
    window.click(window.rectOf("sourceRow1").center());
    EXPECT_TRUE(model->inputs().macSoundOn());
    EXPECT_EQ(model->popups().popupWord(), "");

    // An input, on and probed: its meter follows the level. The levels come from the test, not from a
    // probe of the test's sound server, which runs only while the application is active.
    model->inputs().setAppActive(false);
    model->inputs().setMicDevices({MicDevice{"kivmic", "Studio Mic", true, false}, MicDevice{"other", "Other Input", false, false}});
    model->inputs().setMicOn(true);
    model->popups().setPopup(Popup::Source);
    model->inputs().setSourceApps({});
    model->inputs().setInputSoundShown(true);
    model->inputs().setInputLevel(0.0f);
    window.settle();
    appeared(window);
    EXPECT_EQ(text(window, "sourceRow3"), "Studio Mic");
    EXPECT_TRUE(window.find("sourceRow3")->property("chosen").toBool());
    EXPECT_FALSE(window.find("sourceRow4")->property("chosen").toBool());
    QQuickItem* meter = WindowHarness::findIn(window.find("sourceRow3"), "inputMeter");
    ASSERT_TRUE(meter);
    eased(150ms, window);
    for (int bar = 0; bar < 3; ++bar)
        EXPECT_NEAR(WindowHarness::findIn(meter, QByteArray("inputBar" + QByteArray::number(bar)))->height(), 5.6, 1e-6);
    model->inputs().setInputLevel(1.0f);
    eased(150ms, window);
    const qreal full[] = {10.5, 14, 11.9};
    for (int bar = 0; bar < 3; ++bar)
        EXPECT_NEAR(WindowHarness::findIn(meter, QByteArray("inputBar" + QByteArray::number(bar)))->height(), full[bar], 1e-6);
    EXPECT_FALSE(WindowHarness::findIn(window.find("sourceRow4"), "inputMeter")->isVisible());
    window.grab("source-input");
    // The microphone off: no input chosen, none shows a meter.
    model->inputs().setMicOn(false);
    window.settle();
    eased(150ms, window);
    EXPECT_FALSE(window.find("sourceRow3")->property("chosen").toBool());
    EXPECT_FALSE(WindowHarness::findIn(window.find("sourceRow3"), "inputMeter")->isVisible());
}

}  // namespace
}  // namespace kiv::test
