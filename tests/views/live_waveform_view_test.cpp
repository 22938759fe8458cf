#include "support/model_fixture.h"
#include "view_harness.h"
#include "window_harness.h"

#include "views/items/live_waveform_shape.h"
#include "views/items/live_waveform_view.h"
#include "views/theme/theme.h"

namespace kiv::test {
namespace {

using Paint = LiveWaveformMark::Paint;

// The plain live waveform's picture for its inputs: quiet marks where no value is yet, bars by the
// common rule (the one about to leave quiet), the baseline and the pen only when asked.
TEST(LiveWaveformShape, MarksForTheirInputs) {
    const QList<double> levels{0.5, 2.0, -1.0};
    struct Case {
        const char* name;
        int barsDone;
        double glide;
        bool recording;
        bool baseline;
        std::vector<LiveWaveformMark> marks;
    };
    // A strip of 4 bars, 100 high: the pen stands at 15, a level of 1 is 2·round((81.6 + 4)/2) = 86 high.
    const Case cases[] = {
        {"nothing yet, baseline", 0, 0, false, true,
         {{QRectF(0, 49, 1, 2), Paint::quiet}, {QRectF(5, 49, 1, 2), Paint::quiet}, {QRectF(10, 49, 1, 2), Paint::quiet},
          {QRectF(0, 99, 17, 1), Paint::lineSoft}}},
        {"nothing yet, recording", 0, 0, true, false,
         {{QRectF(0, 49, 1, 2), Paint::quiet}, {QRectF(5, 49, 1, 2), Paint::quiet}, {QRectF(10, 49, 1, 2), Paint::quiet},
          {QRectF(15, 49, 1, 2), Paint::red}}},
        // Slots 1 and 2 show values 0 and 1 (2 clamped to 1); the pen the newest, -1 clamped to 0.
        {"three values", 3, 0, true, false,
         {{QRectF(0, 49, 1, 2), Paint::quiet}, {QRectF(5, 28, 1, 44), Paint::ink}, {QRectF(10, 7, 1, 86), Paint::ink},
          {QRectF(15, 48, 1, 4), Paint::red}}},
        // Half a step on, the bar about to leave on the left is quiet.
        {"leaving bar", 3, 0.5, false, false,
         {{QRectF(2.5, 28, 1, 44), Paint::quiet}, {QRectF(7.5, 7, 1, 86), Paint::ink}, {QRectF(12.5, 48, 1, 4), Paint::ink}}},
        // Half a step on: every slot 2.5 points to the left, the first one off the strip.
        {"gliding", 2, 0.5, false, false,
         {{QRectF(2.5, 49, 1, 2), Paint::quiet}, {QRectF(7.5, 28, 1, 44), Paint::ink}, {QRectF(12.5, 7, 1, 86), Paint::ink}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<LiveWaveformMark> marks = LiveWaveformShape::marks(
            {4, 100}, c.barsDone, c.glide, c.recording, c.baseline, std::span<const double>(levels.data(), levels.size()));
        ASSERT_EQ(marks.size(), c.marks.size());
        for (std::size_t i = 0; i < marks.size(); ++i) {
            EXPECT_EQ(marks[i].rect, c.marks[i].rect) << i;
            EXPECT_EQ(marks[i].paint, c.marks[i].paint) << i;
        }
    }
}

// The item asks for a frame only when its picture changes.
TEST(LiveWaveformViewItem, RedrawsOnlyWhenThePictureChanges) {
    LiveWaveformView view;
    view.setCount(4);
    view.setStripHeight(100);
    EXPECT_EQ(view.implicitWidth(), 17);
    EXPECT_EQ(view.implicitHeight(), 100);
    const std::vector<LiveWaveformMark> before = view.picture();
    // Levels past the values shown change nothing.
    view.setLevels({0.1, 0.2});
    EXPECT_EQ(view.picture(), before);
    view.setBarsDone(3);
    EXPECT_NE(view.picture(), before);
}

// The empty state's strip in the main window: a quiet 2-point mark on every 5-point slot across the
// middle of its box, the soft baseline along its bottom, the ground between them.
TEST_F(ModelTest, EmptyStateDrawsTheLiveWaveform) {
    auto model = makeModel({});
    WindowHarness window(*model);
    const QImage grab = window.grab("empty-live-waveform");
    const Theme& theme = Theme::shared();
    const QRectF box = window.rectOf("emptyWave");
    EXPECT_EQ(box, QRectF(496, 300, 662, 760 - 356));
    const qreal middle = box.top() + (box.height() - 2) / 2;
    const QColor ground = ViewHarness::pixel(grab, {box.left() + 2, middle});
    for (int slot : {0, 1, 66, 131}) {
        SCOPED_TRACE(slot);
        EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, {box.left() + 5 * slot, middle}), theme.quiet, 4);
        EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, {box.left() + 5 * slot, middle + 1}), theme.quiet, 4);
        EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, {box.left() + 5 * slot, middle - 1}), ground, 2);
        EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, {box.left() + 5 * slot + 2, middle}), ground, 2);
    }
    // No mark at the pen's place, 5 · 132.
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, {box.left() + 660, middle}), ground, 2);
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, {box.left() + 300, box.bottom() - 1}), theme.lineSoft, 4);
    EXPECT_COLOUR_NEAR(ViewHarness::pixel(grab, {box.right() + 2, box.bottom() - 1}), ground, 4);
}

}  // namespace
}  // namespace kiv::test
