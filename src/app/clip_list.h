#pragma once

#include "library/recording.h"

#include <QList>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace kiv {

// The model's clips in list order, each beside its copy as the library queue last received it.
//
// Reading is as from a const QList<Recording>. Every change goes through the members below, and each
// of them drops the copy of the clips it touches, so a save copies only those clips and compares
// nothing: an unchanged clip's copy is handed over again as it is. There is no other way to change a
// clip in place, so a change that would miss the save does not compile.
//
// Each clip also carries a stamp, new at every change and never reused. The copies made off the main
// thread at launch are matched to the clips by stamp, so a clip changed (or added) while they were made
// is never given a stale copy. Main thread only.
class ClipList final {
public:
    using Snapshot = std::vector<std::shared_ptr<const Recording>>;
    using const_iterator = QList<Recording>::const_iterator;

    ClipList() = default;
    explicit ClipList(QList<Recording> clips);

    const QList<Recording>& all() const { return clips_; }
    operator const QList<Recording>&() const { return clips_; }  // NOLINT(google-explicit-constructor): read as the list
    qsizetype size() const { return clips_.size(); }
    bool empty() const { return clips_.empty(); }
    bool isEmpty() const { return clips_.isEmpty(); }
    const Recording& operator[](qsizetype i) const { return clips_[i]; }
    const Recording& front() const { return clips_.front(); }
    const Recording& back() const { return clips_.back(); }
    const_iterator begin() const { return clips_.cbegin(); }
    const_iterator end() const { return clips_.cend(); }

    void replace(qsizetype i, Recording clip);
    template <typename Change>
    void update(qsizetype i, Change&& change) {
        changed(i);
        std::forward<Change>(change)(clips_[i]);
    }
    void insert(qsizetype at, Recording clip);
    void insert(const_iterator before, Recording clip) { insert(before - clips_.cbegin(), std::move(clip)); }
    void prepend(Recording clip) { insert(0, std::move(clip)); }
    void removeAt(qsizetype i);
    template <typename Predicate>
    qsizetype removeIf(Predicate matches) {
        qsizetype removed = 0;
        for (qsizetype i = clips_.size(); i-- > 0;) {
            if (!matches(clips_.at(i))) continue;
            removeAt(i);
            ++removed;
        }
        return removed;
    }
    void assign(QList<Recording> clips);

    // What the library queue writes: every clip in order, copying only those changed since the last
    // snapshot. A snapshot never changes afterwards.
    Snapshot snapshot();

    // Whether every clip's kept copy equals the clip (the marks' own check, for tests and debug builds).
    bool copiesMatch() const;

    // Copies of every clip made off the main thread, so that the first save copies only what changed.
    struct Copies {
        std::vector<std::uint64_t> stamps;
        Snapshot clips;
        std::uint64_t nextStamp = 0;  // a clip stamped from here on changed after they were made
    };
    // The work of making them, run on any thread: it shares the list and copies nothing on this one.
    struct CopyJob {
        QList<Recording> clips;
        std::vector<std::uint64_t> stamps;
        std::uint64_t nextStamp = 0;
        Copies operator()() const;
    };
    CopyJob copyJob() const;
    // Keeps the copies of the clips unchanged since the job began that no snapshot has copied yet.
    void adopt(Copies copies);

private:
    struct Slot {
        std::uint64_t stamp = 0;
        std::shared_ptr<const Recording> saved;  // none once the clip changed
    };

    void changed(qsizetype i);
    Slot freshSlot() { return Slot{nextStamp_++, nullptr}; }

    QList<Recording> clips_;
    std::vector<Slot> slots_;  // beside clips_, one per clip
    std::uint64_t nextStamp_ = 0;
};

}  // namespace kiv
