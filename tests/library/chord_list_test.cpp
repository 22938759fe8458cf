/*
 * Checks that chord lists behave as independent values although copies share their storage.
 * Reading goes through spans(), whose address shows whether two lists share, while edit() and
 * push_back() first give the list its own spans if another copy holds them. A list may also start
 * as unread JSON text, which the first reader parses for all copies.
 */
#include "library/chord_respelling.h"
#include "library/recording.h"
#include "library_test_clips.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace kiv {
namespace {

using test::fullClip;

// The same two chords are spelled out as JSON in the test of unread chords, so a change here must
// be made there too.
const std::vector<ChordSpan> twoChords{{QStringLiteral("C"), 0, 1, std::vector<int>{48, 52, 55}},
                                       {QStringLiteral("Am"), 1, 2, std::nullopt}};

TEST(ChordList, CopiesShareTheSpansUntilOneIsChanged) {
    Recording clip = fullClip();
    clip.chords = twoChords;
    clip.fullTake->chords = twoChords;
    const Recording copy = clip;
    // Equal addresses prove that the copy took no spans of its own; equal contents would not.
    EXPECT_EQ(&copy.chords.spans(), &clip.chords.spans());

    clip.chords.edit()[0].name = QStringLiteral("G");
    clip.fullTake->chords.push_back({QStringLiteral("F"), 2, 3, std::nullopt});
    EXPECT_EQ(copy.chords, twoChords);  // the copy keeps what it had
    EXPECT_EQ(copy.fullTake->chords, twoChords);
    EXPECT_EQ(clip.chords[0].name, QStringLiteral("G"));
    EXPECT_EQ(clip.fullTake->chords.size(), 3u);
    EXPECT_NE(clip, copy);

    // A clip edited alone keeps its own spans in place.
    const std::vector<ChordSpan>* own = &clip.chords.spans();
    // The first edit already parted this list from the copy, so no one else holds its spans and a
    // second edit must not move them.
    clip.chords.edit()[1].end = 2.5;
    EXPECT_EQ(&clip.chords.spans(), own);
}

TEST(ChordList, EqualityIsBySpansAndEmptyIsEmpty) {
    const ChordList shared = twoChords;
    const ChordList sameSpans = twoChords;
    EXPECT_EQ(shared, sameSpans);
    EXPECT_EQ(shared, ChordList(shared));
    EXPECT_NE(shared, ChordList{});
    EXPECT_EQ(ChordList{}, ChordList(std::vector<ChordSpan>{}));
    ChordList cleared = shared;
    cleared.clear();
    EXPECT_TRUE(cleared.empty());
    EXPECT_EQ(cleared.size(), 0u);
    EXPECT_EQ(cleared.begin(), cleared.end());
    EXPECT_EQ(shared.size(), 2u);  // the other copy is untouched
}

TEST(ChordList, EditsOfRecordsLeaveTheirSourcesAlone) {
    Recording clip = fullClip();
    clip.key = QStringLiteral("F major");
    clip.chords = std::vector<ChordSpan>{{QStringLiteral("A♯"), 0, 1, std::nullopt}};
    // A number that is not finite gives withFiniteNumbers() something to repair, here to 0, in its
    // result and not in the clip.
    clip.chords.edit()[0].start = std::numeric_limits<double>::infinity();
    const Recording before = clip;
    const auto [repaired, changed] = clip.withFiniteNumbers();
    EXPECT_EQ(repaired.chords[0].start, 0);
    EXPECT_TRUE(std::isinf(clip.chords[0].start));
    EXPECT_EQ(clip, before);

    const Recording respelled = clip.respellingChords(QStringLiteral("F major"));
    EXPECT_EQ(respelled.chords[0].name, respelledChordName(QString::fromUtf16(u"A♯"), QStringLiteral("F major")));
    // Without this check the test would also pass if respelling changed nothing at all.
    EXPECT_NE(respelled.chords[0].name, QString::fromUtf16(u"A♯"));
    EXPECT_EQ(clip.chords[0].name, QString::fromUtf16(u"A♯"));
}

TEST(ChordList, UnreadChordsAreReadOnceByWhicheverThreadAsksFirst) {
    const ChordList unread(std::make_shared<const UnreadChords>(
        R"([{"name": "C", "start": 0, "end": 1, "voicing": [48, 52, 55]}, {"name": "Am", "start": 1, "end": 2}])",
        QUuid::createUuid()));
    std::vector<const std::vector<ChordSpan>*> read(8);
    {
        std::vector<std::jthread> threads;
        // Each thread owns a copy of the list and writes only its own slot, so no lock is needed.
        // The stored addresses outlive those copies because unread still holds the shared spans.
        // The threads join at the end of the block, before the slots are read.
        for (std::size_t i = 0; i < read.size(); ++i)
            threads.emplace_back([&read, i, copy = unread] { read[i] = &copy.spans(); });
    }
    for (const auto* spans : read) EXPECT_EQ(spans, read.front());
    EXPECT_EQ(unread, twoChords);

    ChordList edited = unread;
    edited.edit()[0].name = QStringLiteral("G");
    // After an edit the text would no longer match the spans, so the edited list drops it.
    EXPECT_EQ(edited.unread(), nullptr);
    EXPECT_NE(unread.unread(), nullptr);  // the copy keeps its text and its spans
    EXPECT_EQ(unread, twoChords);
    EXPECT_EQ(edited[0].name, QStringLiteral("G"));
}

}  // namespace
}  // namespace kiv
