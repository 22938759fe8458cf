#include "support/model_fixture.h"
#include "support/sound_clip.h"
#include "view_harness.h"
#include "window_harness.h"

#include "views/items/clip_row_texts.h"
#include "views/models/file_drop_target.h"
#include "views/theme/motion.h"
#include "views/theme/theme.h"
#include "views/windows/window_environment.h"

#include <QMimeData>

#include <algorithm>
#include <chrono>

namespace kiv::test {
namespace {

using namespace std::chrono_literals;

// The main window's own motion, looked at on the test's animation clock: at the start, part way and at
// the end of each ease, with motion on; and under reduced motion, where it does not move.
class WindowMotionTest : public ModelTest {
protected:
    std::shared_ptr<AnimationClock> animations = AnimationClock::shared();
    const Theme& theme = Theme::shared();

    void motion(WindowHarness& window, bool on) {
        WindowEnvironment::of(&window.window())->setReduceMotion(!on);
        window.settle();
    }
    void ease(WindowHarness& window, std::chrono::milliseconds time) {
        animations->advance(time);
        window.settle();
    }
    // The value a track of steps has between `early` and `late` ms after it started: the clock moves in
    // 16 ms frames, so a sample lands within a frame of the time asked for.
    static void expectTrackNear(double value, double initial, const std::vector<Step>& steps, int at) {
        const double a = MotionMath::trackValue(initial, steps, std::max(0, at - 17) / 1000.0);
        const double b = MotionMath::trackValue(initial, steps, (at + 17) / 1000.0);
        EXPECT_GE(value, std::min(a, b) - 0.02) << "at " << at << " ms";
        EXPECT_LE(value, std::max(a, b) + 0.02) << "at " << at << " ms";
    }
    static std::vector<Step> ease(double to, int ms, UnitCurve curve) { return {{to, ms / 1000.0, curve}}; }
    static double mix(const QColor& from, const QColor& to, const QColor& at) {
        // Where `at` lies between the two colours along the channel that differs most.
        const double spans[] = {to.redF() - from.redF(), to.greenF() - from.greenF(), to.blueF() - from.blueF()};
        const double moved[] = {at.redF() - from.redF(), at.greenF() - from.greenF(), at.blueF() - from.blueF()};
        int most = 0;
        for (int i = 1; i < 3; ++i)
            if (std::abs(spans[i]) > std::abs(spans[most])) most = i;
        return moved[most] / spans[most];
    }
    // The list's rows are items of its content, not children of any object: walk the item tree.
    static ClipRowTexts* textsOfRow(WindowHarness& window, int index) {
        return textsOfRowIn(window.window().contentItem(), index);
    }
    static ClipRowTexts* textsOfRowIn(QQuickItem* root, int index) {
        for (QQuickItem* item : root->childItems()) {
            auto* texts = qobject_cast<ClipRowTexts*>(item);
            if (texts && texts->isVisible() && texts->index() == index) return texts;
            if (ClipRowTexts* found = textsOfRowIn(item, index)) return found;
        }
        return nullptr;
    }
};

// The scrim fades in over the popup layer's ease as a popup opens and goes at once when it closes.
TEST_F(WindowMotionTest, ScrimFadesInAndGoesAtOnce) {
    auto model = makeModel({clipWithFiles("One")});
    WindowHarness window(*model);
    motion(window, true);
    QQuickItem* scrim = window.find("scrim");
    const QPointF spot(200, 650);
    const QColor paper = ViewHarness::pixel(window.grab("scrim-before"), spot);
    const std::vector<Step> fade = ease(1, theme.popupLayerEase.duration(), easeInOutCurve);

    model->popups().setPopup(Popup::Source);
    window.settle();
    EXPECT_EQ(scrim->opacity(), 0);
    ease(window, 80ms);
    expectTrackNear(scrim->opacity(), 0, fade, 80);
    const QImage middle = window.grab("scrim-fading-in");
    const double shown = mix(paper, blend(QColor(theme.scrim.rgb()), theme.scrim.alphaF(), paper),
                             ViewHarness::pixel(middle, spot));
    EXPECT_NEAR(shown, scrim->opacity(), 0.15);
    ease(window, 96ms);
    EXPECT_EQ(scrim->opacity(), 1);

    model->popups().closePopup();
    window.settle();
    EXPECT_FALSE(scrim->isVisible());
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(window.grab("scrim-closed"), spot), paper, 2);

    motion(window, false);
    model->popups().setPopup(Popup::Source);
    window.settle();
    EXPECT_EQ(scrim->opacity(), 1);
    EXPECT_TRUE(scrim->isVisible());
}

// A toast rises from 8 points below as it fades in, and fades out where it stands with its words.
TEST_F(WindowMotionTest, ToastsRiseAndFadeInAndFadeOut) {
    auto model = makeModel({clipWithFiles("One")});
    WindowHarness window(*model);
    motion(window, true);
    const QRectF place(24, 760 - 88, 424, 64);
    QQuickItem* appear = window.find("undoToastAppear");
    QQuickItem* toast = window.find("undoToast");
    const int length = theme.toastEase.duration();
    const std::vector<Step> in = ease(1, length, settleCurve);

    model->showUndoToast("Deleted “One”", "Its files are in Deleted", "Deleted");
    window.settle();
    EXPECT_EQ(appear->property("progress").toReal(), 0);
    EXPECT_EQ(window.rectOf(toast).topLeft(), place.topLeft() + QPointF(0, 8));
    for (int at : {48, 112}) {
        ease(window, at == 48 ? 48ms : 64ms);
        const double progress = appear->property("progress").toReal();
        expectTrackNear(progress, 0, in, at);
        EXPECT_NEAR(window.rectOf(toast).y(), place.y() + 8 * (1 - progress), 0.01);
    }
    window.grab("toast-rising");
    ease(window, std::chrono::milliseconds(length));
    EXPECT_EQ(window.rectOf(toast), place);
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(window.grab("toast-in"), {40, 700}), theme.stone, 4);

    model->toasts()->setUndoToast(std::nullopt);
    window.settle();
    ease(window, 64ms);
    const double leaving = appear->property("progress").toReal();
    EXPECT_GT(leaving, 0);
    EXPECT_LT(leaving, 1);
    EXPECT_TRUE(toast->isVisible());
    EXPECT_EQ(window.rectOf(toast), place);
    EXPECT_EQ(WindowHarness::findIn(toast, "toastTitle")->property("text").toString(), "Deleted “One”");
    window.grab("toast-fading-out");
    ease(window, std::chrono::milliseconds(length));
    EXPECT_FALSE(toast->isVisible());

    // Under reduced motion it comes and goes at once.
    motion(window, false);
    model->showUndoToast("Deleted “One”", "Its files are in Deleted", "Deleted");
    window.settle();
    EXPECT_EQ(appear->property("progress").toReal(), 1);
    EXPECT_EQ(window.rectOf(toast), place);
    model->toasts()->setUndoToast(std::nullopt);
    window.settle();
    EXPECT_FALSE(toast->isVisible());
}

// The hidden list floats in from 8 points to the left as it fades in, and leaves the same way.
TEST_F(WindowMotionTest, FloatingListSlidesInAndOut) {
    auto model = makeModel({clipWithFiles("One"), clipWithFiles("Two")});
    WindowHarness window(*model, {999, 700});
    motion(window, true);
    QQuickItem* list = window.find("listBlock");
    const std::vector<Step> slide = ease(1, 180, settleCurve);
    const auto shown = [&] { return (window.rectOf("listCard").x() - 8) / 8; };

    window.hover(window.rectOf("listIconButton").center());
    ASSERT_TRUE(model->listPeeking());
    EXPECT_EQ(list->opacity(), 0);
    EXPECT_EQ(window.rectOf("listCard").x(), 8);
    ease(window, 64ms);
    expectTrackNear(list->opacity(), 0, slide, 64);
    expectTrackNear(shown(), 0, slide, 64);
    window.grab("list-sliding-in");
    ease(window, 144ms);
    EXPECT_EQ(list->opacity(), 1);
    EXPECT_EQ(window.rectOf("listCard").x(), 16);

    window.hover({118, 80});
    window.hover({600, 400});
    ASSERT_FALSE(model->listPeeking());
    ease(window, 64ms);
    EXPECT_GT(list->opacity(), 0);
    EXPECT_LT(list->opacity(), 1);
    EXPECT_GT(window.rectOf("listCard").x(), 8);
    EXPECT_LT(window.rectOf("listCard").x(), 16);
    window.grab("list-sliding-out");
    ease(window, 200ms);
    EXPECT_FALSE(list->isVisible());

    motion(window, false);
    window.hover({300, 300});
    window.hover(window.rectOf("listIconButton").center());
    ASSERT_TRUE(model->listPeeking());
    EXPECT_EQ(list->opacity(), 1);
    EXPECT_EQ(window.rectOf("listCard").x(), 16);
}

// A clip made from a crop drops into the list from 12 points above, overshoots by a point and
// settles, fading in over 0.245 s; under reduced motion it is in place at once.
TEST_F(WindowMotionTest, ANewClipDropsIntoTheList) {
    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "motion");
        // A new clip is cut from the source's master, so the master is real sound.
        const Recording source = clipWithFiles("Source");
        writeSoundMaster(source, 10);
        auto model = makeModel({source, clipWithFiles("Other")});
        WindowHarness window(*model);
        motion(window, !reduced);
        model->select(source.id);
        model->setTrimEdge(source.id, TrimRules::Handle::start, 0.25);
        window.settle();
        model->edits().saveAsNewClip();
        window.settle();
        ASSERT_EQ(model->recordings().size(), 3);
        ASSERT_EQ(model->take().justAddedID(), model->recordings()[1].id);
        ClipRowTexts* texts = textsOfRow(window, 1);
        ASSERT_TRUE(texts);
        QQuickItem* row = texts->parentItem();
        const qreal place = 160 + 48;
        if (reduced) {
            EXPECT_EQ(row->opacity(), 1);
            EXPECT_EQ(window.rectOf(row).y(), place);
            continue;
        }
        const std::vector<Step> fade{{0, 0, linearCurve}, {1, 0.245, settleCurve}};
        const std::vector<Step> drop{{-12, 0, linearCurve}, {1, 0.245, settleCurve}, {0, 0.105, settleCurve}};
        EXPECT_EQ(row->opacity(), 0);
        EXPECT_EQ(window.rectOf(row).y(), place - 12);
        ease(window, 48ms);
        expectTrackNear(row->opacity(), 0, fade, 48);
        expectTrackNear(window.rectOf(row).y() - place, -12, drop, 48);
        window.grab("clip-dropping-in");
        ease(window, 240ms);
        // Past its place, settling back.
        expectTrackNear(window.rectOf(row).y() - place, -12, drop, 288);
        EXPECT_GT(window.rectOf(row).y(), place);
        ease(window, 96ms);
        EXPECT_EQ(row->opacity(), 1);
        EXPECT_EQ(window.rectOf(row).y(), place);
        EXPECT_EQ(row->property("dropInAnimation").value<QObject*>(), nullptr);
    }
}

// When a take starts the rows turn quiet one after another from the top, each over 0.12 s, row n
// starting (n − 1) × 10 ms after the first and the thirteenth and all below it together; they come
// back the same way when it stops. Under reduced motion they turn at once.
TEST_F(WindowMotionTest, RowsRecolourInACascadeWhenATakeStartsAndStops) {
    QList<Recording> clips;
    for (int i = 1; i <= 14; ++i) clips.append(clipWithFiles(QString("Clip %1").arg(i)));
    auto model = makeModel(clips);
    WindowHarness window(*model);
    motion(window, true);
    // Rows 1 and 2 start at once and 10 ms apart; row 13 starts 120 ms after the first.
    const int rows[] = {0, 1, 12};
    ClipRowTexts* texts[3] = {};
    for (int i = 0; i < 3; ++i) {
        texts[i] = textsOfRow(window, rows[i]);
        ASSERT_TRUE(texts[i]) << rows[i];
    }
    const QColor before[3] = {texts[0]->primary(), texts[1]->primary(), texts[2]->primary()};
    EXPECT_EQ(before[0], theme.ink);  // selected
    EXPECT_EQ(before[1], theme.grey);

    model->take().setCurrent(AppModel::Take{});
    window.settle();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(texts[i]->recolourProgress(), 0) << rows[i];
    const auto progressAt = [](int row) {
        const int delay = std::min(row, 12) * 10;
        return std::vector<Step>{{0, delay / 1000.0, linearCurve}, {1, 0.12, settleCurve}};
    };
    for (int at : {64, 160, 272}) {
        ease(window, std::chrono::milliseconds(at == 64 ? 64 : at == 160 ? 96 : 112));
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(testing::Message() << "row " << rows[i] + 1 << " at " << at << " ms");
            expectTrackNear(texts[i]->recolourProgress(), 0, progressAt(rows[i]), at);
            EXPECT_NEAR(mix(before[i], theme.quiet, texts[i]->primary()), texts[i]->recolourProgress(), 0.02);
        }
        if (at == 64) {
            // Row 13 has not begun while row 1 is well on its way.
            EXPECT_EQ(texts[2]->recolourProgress(), 0);
            EXPECT_GT(texts[0]->recolourProgress(), 0.5);
            window.grab("rows-recolouring");
        }
    }
    for (ClipRowTexts* t : texts) EXPECT_EQ(t->primary(), theme.quiet);

    // Back when it stops.
    model->take().setCurrent(std::nullopt);
    window.settle();
    EXPECT_EQ(texts[1]->primary(), theme.quiet);
    ease(window, 64ms);
    EXPECT_GT(texts[1]->recolourProgress(), 0);
    EXPECT_EQ(texts[2]->recolourProgress(), 0);
    ease(window, 200ms);
    EXPECT_EQ(texts[1]->primary(), theme.grey);

    motion(window, false);
    model->take().setCurrent(AppModel::Take{});
    window.settle();
    for (ClipRowTexts* t : texts) EXPECT_EQ(t->primary(), theme.quiet);
}

// With looping turned on, the handle's line, flag and tag turn red together over 0.2 s.
TEST_F(WindowMotionTest, TrimHandleFlagAndTagTurnRedWithTheLine) {
    ViewHarness harness({200, 200}, theme.paper);
    QQuickItem* handle = harness.load(R"(
        import QtQuick
        import Kiv.Views
        TrimHandle { x: 40; y: 60; stripHeight: 100; isFocused: true; time: "0:01.0" }
    )");
    ASSERT_TRUE(handle);
    const QPointF flag(40 + 13, 60 + 2);
    const QPointF tag(40 + 20, 60 - 26);
    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "motion");
        WindowEnvironment::of(&harness.view())->setReduceMotion(reduced);
        handle->setProperty("looping", false);
        harness.clock().advance(300ms);
        QImage grab = harness.grab("trim-handle-plain");
        const QColor plainFlag = ViewHarness::pixel(grab, flag);
        const QColor plainTag = ViewHarness::pixel(grab, tag);
        EXPECT_COLOUR_NEAR(plainFlag, theme.handle, 4);
        EXPECT_COLOUR_NEAR(plainTag, theme.ink, 4);

        handle->setProperty("looping", true);
        harness.settle();
        if (!reduced) {
            grab = harness.grab("trim-handle-turning-0");
            EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, flag), theme.handle, 4);
            harness.clock().advance(48ms);
            grab = harness.grab("trim-handle-turning-48");
            const double lineShare = mix(theme.handle, theme.red, handle->property("lineColor").value<QColor>());
            const double flagShare = mix(theme.handle, theme.red, ViewHarness::pixel(grab, flag));
            const double tagShare = mix(theme.ink, theme.red, ViewHarness::pixel(grab, tag));
            EXPECT_GT(flagShare, 0.2);
            EXPECT_LT(flagShare, 0.95);
            EXPECT_NEAR(flagShare, lineShare, 0.05);
            EXPECT_NEAR(tagShare, lineShare, 0.05);
            harness.clock().advance(200ms);
        }
        grab = harness.grab("trim-handle-looping");
        EXPECT_EQ(handle->property("lineColor").value<QColor>(), theme.red);
        EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, flag), theme.red, 4);
        EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, tag), theme.red, 4);
    }
}

// The drop overlay's words fade out with its paper when the drag leaves.
TEST_F(WindowMotionTest, DropOverlayWordsFadeWithThePaper) {
    auto model = makeModel({clipWithFiles("One")});
    WindowHarness window(*model);
    auto* target = window.findObject<FileDropTarget>("fileDropTarget");
    ASSERT_TRUE(target);
    target->setHoldRule([](const QList<QUrl>& urls) -> FileDropTarget::Hold { return std::optional<int>(urls.size()); });
    QMimeData audio;
    audio.setUrls({QUrl::fromLocalFile("/tmp/a.wav"), QUrl::fromLocalFile("/tmp/b.wav")});
    const QString words = QString("Drop to") + QChar(0xA0) + "analyze 2" + QChar(0xA0) + "files";
    QQuickItem* layer = window.find("dropHoldLayer");
    QQuickItem* text = window.find("dropHoldText");
    motion(window, true);

    window.dragEnter({600, 400}, audio);
    EXPECT_EQ(layer->opacity(), 0);
    ease(window, 64ms);
    EXPECT_GT(layer->opacity(), 0.2);
    EXPECT_LT(layer->opacity(), 1);
    ease(window, 100ms);
    EXPECT_EQ(layer->opacity(), 1);

    window.dragLeave();
    ease(window, 64ms);
    EXPECT_GT(layer->opacity(), 0);
    EXPECT_LT(layer->opacity(), 0.8);
    EXPECT_EQ(text->property("text").toString(), words);
    EXPECT_TRUE(text->isVisible());
    window.grab("drop-hold-fading-out");
    ease(window, 100ms);
    EXPECT_FALSE(layer->isVisible());

    motion(window, false);
    window.dragEnter({600, 400}, audio);
    EXPECT_EQ(layer->opacity(), 1);
    window.dragLeave();
    EXPECT_FALSE(layer->isVisible());
}

// The search placeholder's colour eases from faint to grey as the field takes the focus; at once under
// reduced motion.
TEST_F(WindowMotionTest, SearchPlaceholderColourEasesOnFocus) {
    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "motion");
        auto model = makeModel({clipWithFiles("One")});
        WindowHarness window(*model);
        motion(window, !reduced);
        QQuickItem* word = window.find("placeholderSearch");
        const auto colour = [&] { return word->property("color").value<QColor>(); };
        EXPECT_EQ(colour(), theme.faint);
        window.click(window.rectOf("searchInput").center());
        ASSERT_TRUE(model->isSearchFocused());
        if (reduced) {
            EXPECT_EQ(colour(), theme.grey);
            continue;
        }
        EXPECT_EQ(colour(), theme.faint);
        ease(window, 80ms);
        const double share = mix(theme.faint, theme.grey, colour());
        expectTrackNear(share, 0, ease(1, theme.fadeEase.duration(), easeInOutCurve), 80);
        window.grab("search-placeholder-easing");
        ease(window, 96ms);
        EXPECT_EQ(colour(), theme.grey);
    }
}

}  // namespace
}  // namespace kiv::test
