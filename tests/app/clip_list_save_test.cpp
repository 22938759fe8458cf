/*
 * Checks that saving a clip list copies no more clips than it must. A snapshot holds handles to
 * copies of the clips, and a later snapshot hands the same handles over again for clips left
 * untouched. The first test changes a list between two snapshots; the second has a copy job make
 * the copies and gives them to the list with adopt() before its first save. Both compare contents
 * and handle identity separately, since a snapshot may hold the right values and still have copied
 * too much.
 */
#include "app/clip_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace kiv {
namespace {

// The fresh id makes every call a distinct clip, even for equal titles. The single chord is there
// so that the cases which edit chords in place have an element 0 to change.
Recording clip(const QString& title) {
    Recording made;
    made.id = QUuid::createUuid();
    made.title = title;
    made.chords = std::vector<ChordSpan>{{QStringLiteral("C"), 0, 1, std::nullopt}};
    return made;
}

QList<Recording> clips(std::initializer_list<const char*> titles) {
    QList<Recording> made;
    for (const char* title : titles) made.append(clip(QString::fromLatin1(title)));
    return made;
}

std::vector<Recording> values(const ClipList::Snapshot& snapshot) {
    std::vector<Recording> out;
    for (const auto& each : snapshot) out.push_back(*each);
    return out;
}

std::vector<Recording> values(const ClipList& list) { return {list.begin(), list.end()}; }

// The copies of `before` that `after` hands over again, by title.
std::set<QString> reused(const ClipList::Snapshot& before, const ClipList::Snapshot& after) {
    // Compares the handles, not the recordings behind them, so a new copy with equal contents does
    // not count as reused. Titles only make the result readable, and clips with the same title
    // merge into one entry.
    std::set<QString> titles;
    for (const auto& each : after)
        if (std::find(before.begin(), before.end(), each) != before.end()) titles.insert(each->title);
    return titles;
}

// Each change after a save: the next save holds the list as it is, and copies only the clips changed.
TEST(ClipList, ASaveCopiesOnlyTheClipsChangedSinceTheLast) {
    struct Case {
        const char* name;
        std::function<void(ClipList&)> change;
        std::set<QString> kept;  // clips whose last copy serves again
        std::function<void(ClipList&)> before = [](ClipList&) {};  // made before the first save
    };
    const Recording twin = clip("D");
    // Replacing a clip with an equal one still needs a new copy, as does removing a clip and
    // putting it back: touching an entry counts, not a difference in content. In the last case the
    // list is D, A, B, C, D with one id at both ends. Replacing index 4 must renew only that
    // entry, so the first D keeps its copy.
    const Case cases[] = {
        {"nothing", [](ClipList&) {}, {"A", "B", "C"}},
        {"replace", [](ClipList& list) {
             Recording renamed = list[1];
             renamed.title = QStringLiteral("B2");
             list.replace(1, renamed);
         }, {"A", "C"}},
        {"replace with an equal clip", [](ClipList& list) { list.replace(0, list[0]); }, {"B", "C"}},
        {"chords changed in place",
         [](ClipList& list) { list.update(2, [](Recording& each) { each.chords.edit()[0].name = QStringLiteral("Dm"); }); },
         {"A", "B"}},
        {"insert at the top", [](ClipList& list) { list.prepend(clip("New")); }, {"A", "B", "C"}},
        {"insert in the middle", [](ClipList& list) { list.insert(1, clip("New")); }, {"A", "B", "C"}},
        {"insert before a found clip", [](ClipList& list) { list.insert(list.begin() + 2, clip("New")); }, {"A", "B", "C"}},
        {"insert at the end", [](ClipList& list) { list.insert(list.size(), clip("New")); }, {"A", "B", "C"}},
        {"remove", [](ClipList& list) { list.removeAt(0); }, {"B", "C"}},
        {"remove by id, then put back elsewhere", [](ClipList& list) {
             const Recording back = list[1];
             EXPECT_EQ(list.removeIf([&](const Recording& each) { return each.id == back.id; }), 1);
             list.insert(0, back);
         }, {"A", "C"}},
        {"remove and insert at the same place", [](ClipList& list) {
             Recording changed = list[1];
             list.removeAt(1);
             changed.title = QStringLiteral("B2");
             list.insert(1, changed);
         }, {"A", "C"}},
        {"replace the whole list", [](ClipList& list) { list.assign(list.all()); }, {}},
        {"two clips with one id, one changed", [twin](ClipList& list) {
             Recording changed = twin;
             changed.title = QStringLiteral("D changed");
             list.replace(4, changed);
         }, {"D", "A", "B", "C"}, [twin](ClipList& list) {
             list.prepend(twin);
             list.insert(list.size(), twin);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClipList list(clips({"A", "B", "C"}));
        c.before(list);
        const ClipList::Snapshot first = list.snapshot();
        EXPECT_EQ(values(first), values(list));
        // Taken before the change, so the last check can show that editing the list does not reach
        // into a snapshot already handed out.
        const std::vector<Recording> firstValues = values(first);
        c.change(list);
        EXPECT_TRUE(list.copiesMatch());
        const ClipList::Snapshot second = list.snapshot();
        EXPECT_EQ(values(second), values(list));
        EXPECT_EQ(reused(first, second), c.kept);
        EXPECT_EQ(values(first), firstValues);  // a snapshot never changes
    }
}

// Copies made off the main thread serve the first save for the clips that did not change meanwhile.
TEST(ClipList, LaunchCopiesServeOnlyUnchangedClips) {
    struct Case {
        const char* name;
        std::function<void(ClipList&)> meanwhile;  // after the job began, before its copies arrive
        std::set<QString> adopted;
    };
    // Copies are refused for clips touched after the job was created, even if the clip came back
    // equal. In the third case B is edited and C removed, which leaves A and D. A save made first
    // already has copies of its own, so none of the job's are used.
    const Case cases[] = {
        {"nothing", [](ClipList&) {}, {"A", "B", "C", "D"}},
        {"an insert at the top", [](ClipList& list) { list.prepend(clip("New")); }, {"A", "B", "C", "D"}},
        {"an edit and a removal", [](ClipList& list) {
             list.update(1, [](Recording& each) { each.chords.edit()[0].name = QStringLiteral("Am"); });
             list.removeAt(2);
         }, {"A", "D"}},
        {"a delete put back at once", [](ClipList& list) {
             const Recording same = list[0];
             list.removeAt(0);
             list.insert(0, same);
         }, {"B", "C", "D"}},
        {"the whole list replaced", [](ClipList& list) { list.assign(clips({"A", "B"})); }, {}},
        {"a save made first", [](ClipList& list) { (void)list.snapshot(); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClipList list(clips({"A", "B", "C", "D"}));
        const ClipList::CopyJob job = list.copyJob();
        c.meanwhile(list);
        // Runs the job on this thread, but only after the changes, which gives the same order as a
        // background job that finishes late.
        ClipList::Copies copies = job();
        // Keeps the handles before the copies are moved into the list, for the identity check
        // below.
        const ClipList::Snapshot made = copies.clips;
        list.adopt(std::move(copies));
        EXPECT_TRUE(list.copiesMatch());
        const ClipList::Snapshot saved = list.snapshot();
        EXPECT_EQ(values(saved), values(list));
        EXPECT_EQ(reused(made, saved), c.adopted);
    }
}

}  // namespace
}  // namespace kiv
