/*
 * Keeps clips_ and slots_ in step, index for index, and gives out immutable shared copies of the
 * clips. A change leaves its slot with a new stamp and no copy; snapshot() fills such slots and
 * shares the rest. copyJob() captures the list and its stamps, the job copies the clips from its
 * own data, and adopt() places each result whose stamp still stands.
 */
#include "app/clip_list.h"

#include <QtGlobal>

namespace kiv {

ClipList::ClipList(QList<Recording> clips) { assign(std::move(clips)); }

// nextStamp_ runs on instead of restarting, so a copy job begun on the previous list cannot match
// a slot here.
void ClipList::assign(QList<Recording> clips) {
    clips_ = std::move(clips);
    slots_.clear();
    slots_.reserve(static_cast<std::size_t>(clips_.size()));
    for (qsizetype i = 0; i < clips_.size(); ++i) slots_.push_back(freshSlot());
}

void ClipList::changed(qsizetype i) {
    Q_ASSERT(i >= 0 && i < clips_.size());
    slots_[static_cast<std::size_t>(i)] = freshSlot();
}

void ClipList::replace(qsizetype i, Recording clip) {
    changed(i);
    clips_[i] = std::move(clip);
}

void ClipList::insert(qsizetype at, Recording clip) {
    Q_ASSERT(at >= 0 && at <= clips_.size());
    clips_.insert(at, std::move(clip));
    slots_.insert(slots_.begin() + at, freshSlot());
}

void ClipList::removeAt(qsizetype i) {
    Q_ASSERT(i >= 0 && i < clips_.size());
    clips_.removeAt(i);
    slots_.erase(slots_.begin() + i);
}

ClipList::Snapshot ClipList::snapshot() {
    Q_ASSERT(copiesMatch());
    Snapshot next;
    next.reserve(slots_.size());
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        Slot& slot = slots_[i];
        // Later changes swap the slot's pointer and leave the pointed-to clip alone, so snapshots
        // already handed out stay intact.
        if (!slot.saved) slot.saved = std::make_shared<const Recording>(clips_[static_cast<qsizetype>(i)]);
        next.push_back(slot.saved);
    }
    return next;
}

bool ClipList::copiesMatch() const {
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        const auto& saved = slots_[i].saved;
        if (saved && !(*saved == clips_[static_cast<qsizetype>(i)])) return false;
    }
    return slots_.size() == static_cast<std::size_t>(clips_.size());
}

ClipList::CopyJob ClipList::copyJob() const {
    std::vector<std::uint64_t> stamps;
    stamps.reserve(slots_.size());
    for (const Slot& slot : slots_) stamps.push_back(slot.stamp);
    return {clips_, std::move(stamps), nextStamp_};
}

ClipList::Copies ClipList::CopyJob::operator()() const {
    Copies made{stamps, {}, nextStamp};
    made.clips.reserve(static_cast<std::size_t>(clips.size()));
    for (const Recording& clip : clips) made.clips.push_back(std::make_shared<const Recording>(clip));
    return made;
}

void ClipList::adopt(Copies copies) {
    // Clips never move without a new stamp, so the unchanged ones stand in the job's order and one
    // walk along both finds each one's copy.
    std::size_t from = 0;
    for (Slot& slot : slots_) {
        // With job stamps 0, 1, 2 and nextStamp 3, a clip changed meanwhile has stamp 3 and is
        // passed over; the walk then skips 1 to reach 2.
        if (slot.saved || slot.stamp >= copies.nextStamp) continue;
        while (from < copies.stamps.size() && copies.stamps[from] != slot.stamp) ++from;
        if (from == copies.stamps.size()) break;
        slot.saved = std::move(copies.clips[from++]);
    }
}

}  // namespace kiv
