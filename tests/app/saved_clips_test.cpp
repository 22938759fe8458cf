#include "app/saved_clips.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

Recording clip(const QString& title) {
    Recording made;
    made.id = QUuid::createUuid();
    made.title = title;
    made.chords = std::vector<ChordSpan>{{QStringLiteral("C"), 0, 1, std::nullopt}};
    return made;
}

std::vector<Recording> values(const SavedClips::Snapshot& snapshot) {
    std::vector<Recording> out;
    for (const auto& each : snapshot) out.push_back(*each);
    return out;
}

TEST(SavedClips, CopiesOnlyWhatChangedAndFollowsMovedClips) {
    SavedClips saved;
    QList<Recording> clips{clip("A"), clip("B"), clip("C")};
    const SavedClips::Snapshot first = saved.snapshot(clips);
    EXPECT_EQ(values(first), std::vector<Recording>(clips.begin(), clips.end()));

    // One clip renamed: the others are the very same values as before.
    clips[1].title = QStringLiteral("B renamed");
    const SavedClips::Snapshot second = saved.snapshot(clips);
    EXPECT_EQ(values(second), std::vector<Recording>(clips.begin(), clips.end()));
    EXPECT_EQ(second[0], first[0]);
    EXPECT_NE(second[1], first[1]);
    EXPECT_EQ(second[2], first[2]);
    EXPECT_EQ(first[1]->title, QStringLiteral("B"));  // a snapshot never changes

    // A clip added at the top and one removed: the rest are found where they moved to.
    clips.prepend(clip("New"));
    clips.removeAt(2);
    const SavedClips::Snapshot third = saved.snapshot(clips);
    EXPECT_EQ(values(third), std::vector<Recording>(clips.begin(), clips.end()));
    EXPECT_EQ(third[1], second[0]);
    EXPECT_EQ(third[2], second[2]);

    // Two clips with one id (never meant to be, but a save must still write what the list holds).
    clips.append(clips[1]);
    clips.back().title = QStringLiteral("Twin");
    EXPECT_EQ(values(saved.snapshot(clips)), std::vector<Recording>(clips.begin(), clips.end()));
    EXPECT_TRUE(saved.snapshot({}).empty());
}

TEST(SavedClips, APrimedCopyServesTheFirstSaveButNeverHidesAChange) {
    QList<Recording> clips{clip("A"), clip("B")};
    SavedClips saved;
    const SavedClips::Snapshot primed = SavedClips::copies(clips);
    saved.prime(primed);
    clips[0].chords.edit()[0].name = QStringLiteral("Dm");  // changed after the copy was made
    const SavedClips::Snapshot first = saved.snapshot(clips);
    EXPECT_EQ(values(first), std::vector<Recording>(clips.begin(), clips.end()));
    EXPECT_NE(first[0], primed[0]);
    EXPECT_EQ(first[1], primed[1]);

    // A copy that arrives after a save made its snapshot is older than that snapshot: left unused.
    saved.prime(SavedClips::copies({clip("Late")}));
    const SavedClips::Snapshot second = saved.snapshot(clips);
    EXPECT_EQ(second[0], first[0]);
    EXPECT_EQ(second[1], first[1]);
}

}  // namespace
}  // namespace kiv
