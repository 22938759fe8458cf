/*
 * Checks the chord bar's geometry as pure computation, without a window or real fonts. A clip is
 * built from a list of chords, turned into a wave axis and then into a layout, with text measured
 * at ten points per character so that each expected number can be worked out by hand. The layout
 * yields a cell for each visible chord and, where names that must fit do not, a summary row of
 * names in equal slots. A name needs its width plus 18 points of cell; a degree beside it adds its
 * own width plus 6.
 */
#include "views/geometry/chord_bar_layout.h"

#include "library/recording.h"
#include "library/wave_axis.h"

#include <gtest/gtest.h>

#include <optional>
#include <tuple>
#include <vector>

namespace kiv {
namespace {

// Ten points per character in either style: widths a test can work out by hand.
double tenPerCharacter(const QString& text, const TextStyle&) { return 10.0 * static_cast<double>(text.size()); }

using Chord = std::tuple<const char*, double, double>;

// A 10 s clip on a 40-bar strip (a 200-point bar, 197 usable): a time t lies at x = 20·t − 2.5.
Recording clipOf(const std::vector<Chord>& chords, double inF = 0, double outF = 1,
                 std::optional<QString> key = std::nullopt) {
    // Both kept bounds are fractions of the 10-second duration, while chord times are in seconds:
    // an inF of 0.1 means 1 s.
    Recording clip;
    clip.duration = 10;
    clip.inF = inF;
    clip.outF = outF;
    clip.key = std::move(key);
    // Names are UTF-8 so that accidentals such as ♭ survive the conversion.
    for (const auto& [name, start, end] : chords) clip.chords.push_back({QString::fromUtf8(name), start, end, std::nullopt});
    return clip;
}

WaveAxis axisOf(const Recording& clip, std::optional<WaveAxis::Range> zoom = std::nullopt) {
    return WaveAxis::make(clip, false, zoom, {40, 272});
}

ChordBarLayout layoutOf(const Recording& clip, std::optional<WaveAxis::Range> zoom = std::nullopt) {
    // The layout and the axis come from the same clip, so positions and kept bounds refer to one
    // duration.
    return ChordBarLayout::make(clip, axisOf(clip, zoom), tenPerCharacter);
}

TEST(ChordBarLayout, NoChordsOrNoDurationGiveTheEmptyLayout) {
    EXPECT_EQ(layoutOf(clipOf({})), ChordBarLayout{});
    Recording silent = clipOf({{"C", 0, 1}});
    // Without a duration, times cannot be turned into positions, so the chord that is present must
    // not produce a cell.
    silent.duration = 0;
    EXPECT_EQ(layoutOf(silent), ChordBarLayout{});
}

TEST(ChordBarLayout, CellsArePlacedNamedAndKept) {
    // Kept region 1 s to 5 s, in C major.
    const Recording clip = clipOf({{"C", 0, 2}, {"Am", 2, 5}, {"F", 5, 10}}, 0.1, 0.5, QStringLiteral("C major"));
    const ChordBarLayout layout = layoutOf(clip);
    // Positions round to whole points, halves away from zero: 2 s gives 37.5 and so 38, 5 s gives
    // 97.5 and so 98. The room for text is the cell's width less 6, and name and degree are listed
    // in full even where the shown texts are empty.
    const std::vector<ChordBarLayout::Cell> expected{
        // x from −3 clamped to 0; room 32 fits the name (10 + 12) but not the degree (10 + 8 + 6 + 12).
        {0, "C", "I", "C", "", 0, 38, true},
        // Room 54: the name (20 + 12) but not with "vi" (20 + 26 + 12).
        {1, "Am", "vi", "Am", "", 38, 98, true},
        // x1 198 clamped to 197; it touches the kept region only at its end.
        {2, "F", "IV", "F", "IV", 98, 197, false},
    };
    EXPECT_EQ(layout.cells, expected);
    // The first cell shows a degree-less name and the middle one fits its name, so no row is
    // needed.
    EXPECT_TRUE(layout.inPlace);
    EXPECT_TRUE(layout.row.empty());
    EXPECT_FALSE(layout.isLoop);
}

TEST(ChordBarLayout, SharpSpelledLabelsFromTheStoredNamesWidth) {
    const Recording clip = clipOf({{"E♭m", 0, 5}, {"B♭", 5, 10}});
    const ChordBarLayout layout = layoutOf(clip);
    ASSERT_EQ(layout.cells.size(), 2u);
    // The stored name keeps its flat spelling; only the shown name is turned into sharps.
    EXPECT_EQ(layout.cells[0].name, QStringLiteral("E♭m"));
    EXPECT_EQ(layout.cells[0].shownName, QStringLiteral("D♯m"));
    EXPECT_EQ(layout.cells[1].shownName, QStringLiteral("A♯"));
    EXPECT_EQ(layout.cells[0].degree, QString());  // no key
}

TEST(ChordBarLayout, NameShowsFromExactlyItsWidthPlusEighteen) {
    struct Case { double end; double x1; bool shown; };
    // "G" is 10 wide, so a cell from 18 needs to reach 46.
    const Case cases[] = {{2.425, 46, true}, {2.375, 45, false}};
    // The chord starts at 1 s, or 17.5, which rounds to 18. Ending at 2.425 s it reaches 20 ·
    // 2.425 − 2.5 = 46, exactly the 28 points needed; ending at 2.375 s it reaches 45 and loses
    // its name to one missing point.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end);
        const ChordBarLayout layout = layoutOf(clipOf({{"G", 1, c.end}}));
        ASSERT_EQ(layout.cells.size(), 1u);
        EXPECT_EQ(layout.cells[0].x, 18);
        EXPECT_EQ(layout.cells[0].x1, c.x1);
        EXPECT_EQ(layout.cells[0].shownName.isEmpty(), !c.shown);
    }
}

TEST(ChordBarLayout, KeptFromAnOverlapOfFiveHundredthsOfASecond) {
    struct Case { const char* name; double start, end, inF, outF; bool kept; };
    // The kept end 0.505 lies at 5.05 s, 0.05 s into a chord that starts at 5 s. In the third case
    // 2.55 − 2.5 comes out slightly below 0.05 in floating point, so a bare comparison with 0.05
    // would reject it; the rule needs a little tolerance.
    const Case cases[] = {
        {"0.05 s before the kept end", 5.0, 6.0, 0, 0.505, true},
        {"0.04 s before the kept end", 5.0, 6.0, 0, 0.504, false},
        {"0.05 s whose difference lands a hair low", 2.5, 3.0, 0, 0.255, true},
        {"0.05 s after the kept start", 2.0, 3.0, 0.295, 1, true},
        {"0.04 s after the kept start", 2.0, 3.0, 0.296, 1, false},
        {"inside", 2.0, 3.0, 0.1, 0.9, true},
        {"outside", 2.0, 3.0, 0.5, 0.9, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChordBarLayout layout = layoutOf(clipOf({{"C", c.start, c.end}}, c.inF, c.outF));
        ASSERT_EQ(layout.cells.size(), 1u);
        EXPECT_EQ(layout.cells[0].kept, c.kept);
    }
}

TEST(ChordBarLayout, LoopPeriod) {
    struct Case { QStringList names; std::optional<int> period; };
    const QString precomposed = QStringLiteral("É");
    const QString decomposed = QStringLiteral("E") + QChar(0x0301);
    // A period runs from 2 up to half the number of names, rounded down, and the smallest that
    // fits wins. Three names allow at most 1, so C G C is no loop, while seven allow 3, and the
    // last repeat may be cut short. Four equal names give 2, since a period of 1 is not reported.
    const Case cases[] = {
        {{"C", "G", "C", "G"}, 2},
        {{"C", "G", "C"}, std::nullopt},
        {{"C", "G", "Am", "C", "G"}, std::nullopt},
        {{"C", "G", "Am", "C", "G", "Am", "C"}, 3},
        {{"C", "C", "C", "C"}, 2},
        {{"C", "G", "Am", "F", "C", "G", "Am", "F"}, 4},
        {{"C", "G", "Am", "F", "C", "G", "Am"}, std::nullopt},  // a period of 4 exceeds 7 / 2
        {{precomposed, "G", decomposed, "G"}, 2},               // canonically equal names
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.join(' ').toStdString());
        EXPECT_EQ(ChordBarLayout::loopPeriod(c.names), c.period);
    }
}

TEST(ChordBarLayout, WhichCellsMustFitTheirNames) {
    struct Case { const char* name; std::vector<Chord> chords; bool inPlace; bool isLoop; };
    // With 20 points per second, a half-second cell is 8 to 10 points wide, far below the 28 that
    // a one-letter name needs. The first and last cells are excused only when there are at least
    // three. In the first loop the cells from 6 s on are about 20 wide and would fail too, but
    // they repeat the first period and are not tested.
    const Case cases[] = {
        {"a narrow first and last cell stay in place", {{"X", 0, 0.5}, {"C", 0.5, 9.5}, {"X", 9.5, 10}}, true, false},
        {"a narrow middle cell brings the row", {{"A", 0, 4.5}, {"B", 4.5, 5}, {"D", 5, 10}}, false, false},
        {"with fewer than three cells every one must fit", {{"A", 0, 0.5}, {"B", 0.5, 10}}, false, false},
        {"a loop of period 2 tests only its second cell",
         {{"C", 0, 0.2}, {"G", 0.2, 6}, {"C", 6, 7}, {"G", 7, 8}, {"C", 8, 9}, {"G", 9, 10}}, true, true},
        {"a loop with a narrow second cell brings the row",
         {{"C", 0, 5}, {"G", 5, 5.5}, {"C", 5.5, 7}, {"G", 7, 10}}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChordBarLayout layout = layoutOf(clipOf(c.chords));
        EXPECT_EQ(layout.inPlace, c.inPlace);
        EXPECT_EQ(layout.isLoop, c.isLoop);
        EXPECT_EQ(layout.cells.size(), c.chords.size());  // all cells, whatever is drawn
        // The summary row exists exactly when the names are not drawn in place.
        EXPECT_EQ(layout.row.empty(), c.inPlace);
    }
}

// n chords of distinct names in the first second: every cell is 2 points wide, so the row shows.
std::vector<Chord> narrowChords(const std::vector<const char*>& names) {
    std::vector<Chord> chords;
    for (std::size_t i = 0; i < names.size(); ++i) chords.emplace_back(names[i], 0.1 * double(i), 0.1 * double(i + 1));
    return chords;
}

TEST(ChordBarLayout, SummaryRowSlotsAndMore) {
    struct Case { std::vector<const char*> names; std::size_t items; QString overflow; QStringList rest; };
    // The row has at most six slots. Up to six names take one each; with seven, the sixth slot
    // turns into the overflow item, so five names remain and both A and B are counted in "+2
    // more".
    const Case cases[] = {
        {{"C", "D", "E", "F", "G", "A"}, 6, {}, {}},
        {{"C", "D", "E", "F", "G", "A", "B"}, 6, QStringLiteral("+2 more"), {"A", "B"}},
        {{"C", "D", "E", "F", "G", "A", "B", "C♯"}, 6, QStringLiteral("+3 more"), {"A", "B", "C♯"}},
        {{"C", "D", "E"}, 3, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.size());
        const ChordBarLayout layout = layoutOf(clipOf(narrowChords(c.names)));
        ASSERT_FALSE(layout.inPlace);
        ASSERT_EQ(layout.row.size(), c.items);
        // The slots share the 197 usable points equally: three names get 65.67 each, and six or
        // more get 32.83.
        const double w = 197.0 / double(std::min<std::size_t>(c.names.size(), 6));
        for (std::size_t u = 0; u < layout.row.size(); ++u) {
            EXPECT_EQ(layout.row[u].x, double(u) * w);
            EXPECT_EQ(layout.row[u].width, w);
        }
        const ChordBarLayout::RowItem& last = layout.row.back();
        if (c.overflow.isEmpty()) {
            EXPECT_FALSE(last.isOverflow());
            EXPECT_EQ(last.name, QString::fromUtf8(c.names.back()));
            continue;
        }
        // Fields left unset keep their defaults, so the comparison also fails if the overflow item
        // claims a chord of its own. It counts as kept whatever names it holds.
        ChordBarLayout::RowItem overflow;
        overflow.name = c.overflow;
        overflow.shownName = c.overflow;
        overflow.kept = true;
        overflow.x = 5 * w;
        overflow.width = w;
        overflow.rest = c.rest;
        EXPECT_EQ(last, overflow);
    }
}

TEST(ChordBarLayout, SummaryItemLabelsFallBackToTheTriad) {
    // Three 65.67-point slots, 59.67 of room: "Dm7" (30 + 12) fits, "B♭maj7" (60 + 12) falls back to
    // its triad, and "C"'s degree fits beside it.
    const ChordBarLayout layout =
        layoutOf(clipOf(narrowChords({"Dm7", "B♭maj7", "C", "Dm7"}), 0, 1, QStringLiteral("F major")));
    // Four chords but three names: the second Dm7 shares the first one's slot.
    ASSERT_EQ(layout.row.size(), 3u);
    EXPECT_EQ(layout.row[0].shownName, QStringLiteral("Dm7"));
    EXPECT_EQ(layout.row[0].degree, QStringLiteral("vi"));
    EXPECT_EQ(layout.row[0].shownDegree, QString());  // 30 + 26 + 12 > 59.67
    // The full name needs 72 points against 59.67, the triad B♭ only 32, and it is then spelled as
    // A♯.
    EXPECT_EQ(layout.row[1].shownName, QStringLiteral("A♯"));
    EXPECT_EQ(layout.row[1].degree, QStringLiteral("IV"));
    EXPECT_EQ(layout.row[2].shownName, QStringLiteral("C"));
    EXPECT_EQ(layout.row[2].shownDegree, QStringLiteral("V"));  // 10 + 16 + 12
    EXPECT_EQ(layout.row[0].occurrences, (std::vector<int>{0, 3}));
}

TEST(ChordBarLayout, SummaryItemPlaysItsFirstKeptOccurrence) {
    // Kept from 5 s on; only the second A lies there.
    const Recording clip = clipOf({{"A", 0, 0.1}, {"B", 0.1, 0.2}, {"A", 6, 6.1}, {"C", 0.2, 0.3}, {"B", 0.3, 0.4}}, 0.5, 1);
    const ChordBarLayout layout = layoutOf(clip);
    ASSERT_FALSE(layout.inPlace);
    ASSERT_EQ(layout.row.size(), 3u);
    struct Expected { const char* name; int chord; std::vector<int> occurrences; bool kept; };
    // Slots follow the order in which names first occur in the list. A plays chord 2, its only
    // kept occurrence; B has none that is kept, so it falls back to its first, chord 1, and is
    // marked as not kept.
    const Expected expected[] = {{"A", 2, {0, 2}, true}, {"B", 1, {1, 4}, false}, {"C", 3, {3}, false}};
    for (std::size_t u = 0; u < 3; ++u) {
        SCOPED_TRACE(u);
        EXPECT_EQ(layout.row[u].name, QString::fromUtf8(expected[u].name));
        EXPECT_EQ(layout.row[u].chord, expected[u].chord);
        EXPECT_EQ(layout.row[u].occurrences, expected[u].occurrences);
        EXPECT_EQ(layout.row[u].kept, expected[u].kept);
    }
}

TEST(ChordBarLayout, LoopRowKeepsRepeatsInsideThePeriod) {
    const ChordBarLayout layout = layoutOf(clipOf(narrowChords({"C", "G", "C", "F", "C", "G", "C", "F"})));
    // The eight names repeat with a period of 4, so the row shows one period, C G C F, instead of
    // the three distinct names.
    ASSERT_TRUE(layout.isLoop);
    ASSERT_FALSE(layout.inPlace);
    ASSERT_EQ(layout.row.size(), 4u);
    EXPECT_EQ(layout.row[0].name, QStringLiteral("C"));
    EXPECT_EQ(layout.row[2].name, QStringLiteral("C"));
    EXPECT_EQ(layout.row[0].chord, 0);
    // The second C stands in a slot of its own but is the same name, so it plays the same chord
    // and lists the same occurrences as the first.
    EXPECT_EQ(layout.row[2].chord, 0);
    EXPECT_EQ(layout.row[2].occurrences, (std::vector<int>{0, 2, 4, 6}));
    EXPECT_EQ(layout.row[3].x, 3 * 197.0 / 4);
}

TEST(ChordBarLayout, CanonicallyEqualNamesAreOneName) {
    // Held in a local because the chord list stores bare pointers to the names, and these bytes
    // must outlive it.
    const QByteArray decomposed = QStringLiteral("E\u0301").toUtf8();
    const ChordBarLayout layout = layoutOf(clipOf(narrowChords({"É", "G", decomposed.constData(), "D"})));
    ASSERT_FALSE(layout.inPlace);
    // Joining both spellings of É also keeps this from being a loop, since G and D differ at a
    // distance of two.
    ASSERT_EQ(layout.row.size(), 3u);  // É, G, D
    EXPECT_EQ(layout.row[0].occurrences, (std::vector<int>{0, 2}));
}

TEST(ChordBarLayout, ZoomedKeepsTheVisibleChordsInPlace) {
    // An 8 s clip showing 2 s to 4 s: x = 100·t − 202.5.
    Recording clip = clipOf({{"C", 0, 1}, {"G", 1, 3}, {"C", 3, 5}, {"G", 5, 8}});
    clip.duration = 8;
    // The window covers a quarter of 8 s, so 2 s fill the 200 points. G starts before it and is
    // clamped to 0, C ends after it and is clamped to 197, and the chords wholly outside yield no
    // cell.
    const ChordBarLayout layout = layoutOf(clip, WaveAxis::Range{0.25, 0.5});
    ASSERT_EQ(layout.cells.size(), 2u);
    // Cells carry the chord's index in the clip, not their place among the visible cells.
    EXPECT_EQ(layout.cells[0].index, 1);
    EXPECT_EQ(layout.cells[0].x, 0);
    EXPECT_EQ(layout.cells[0].x1, 98);
    EXPECT_EQ(layout.cells[1].index, 2);
    EXPECT_EQ(layout.cells[1].x, 98);
    EXPECT_EQ(layout.cells[1].x1, 197);
    EXPECT_TRUE(layout.inPlace);
    EXPECT_FALSE(layout.isLoop);  // a loop, but zoomed
    EXPECT_TRUE(layout.row.empty());
    // Unzoomed the same clip is a loop.
    EXPECT_TRUE(layoutOf(clip).isLoop);
}

TEST(ChordBarLayout, WideLabelCentredAndKeptOnTheBar) {
    struct Case { double x, x1; double left; };
    // "Am" with "vi": 20 + 12 + (20 + 6) + 6 = 64 wide.
    const Case cases[] = {{100, 110, 73}, {0, 10, 0}, {190, 197, 133}, {96, 105, 69}};
    // Half of 64 is taken from the cell's middle: 105 − 32 = 73. A middle of 5 would give −27 and
    // is moved to 0; 193.5 would run past the bar and is moved to 197 − 64 = 133; 100.5 gives
    // 68.5, which rounds to 69.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        const ChordBarLayout::Cell cell{0, "Am", "vi", "", "", c.x, c.x1, true};
        const ChordBarLayout::WideLabel label = ChordBarLayout::wideLabel(cell, 197, tenPerCharacter);
        EXPECT_EQ(label, (ChordBarLayout::WideLabel{c.left, 64, "Am", "vi"}));
    }
    // Widths are rounded up to a whole point; the name is sharp-spelled and measured so.
    const auto wider = [](const QString& text, const TextStyle& style) { return tenPerCharacter(text, style) + 0.25; };
    const ChordBarLayout::Cell flat{0, "B♭", "", "", "", 50, 60, true};
    // A♯ measures 20.25, rounded up to 21; with 12 and 6 around it the label is 39 wide. Centred
    // on 55 it starts at 35.5, rounded to 36.
    EXPECT_EQ(ChordBarLayout::wideLabel(flat, 197, wider), (ChordBarLayout::WideLabel{36, 39, "A♯", ""}));
}

}  // namespace
}  // namespace kiv
