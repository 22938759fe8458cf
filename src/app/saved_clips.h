#pragma once

#include "library/recording.h"

#include <QHash>
#include <QList>
#include <QUuid>

#include <memory>
#include <vector>

namespace kiv {

// The clips as the library queue last received them, each a shared value that never changes. A save
// takes its snapshot from here instead of sharing the model's list: a shared list would make the next
// edit copy all of it on the main thread while the queue still encodes. Only clips that differ from
// the last snapshot are copied again. Main thread only.
class SavedClips final {
public:
    using Snapshot = std::vector<std::shared_ptr<const Recording>>;

    // The clips of `clips`, in order, reusing each unchanged clip of the last snapshot.
    Snapshot snapshot(const QList<Recording>& clips);

    // Every clip of `clips` copied once, in order: made off the main thread, so that the first save
    // after launch copies only what changed since.
    static Snapshot copies(const QList<Recording>& clips);
    // Takes `copies` as the last snapshot unless a save has already made one.
    void prime(Snapshot copies);

private:
    std::shared_ptr<const Recording> lastByID(const QUuid& id);

    Snapshot last_;
    QHash<QUuid, std::shared_ptr<const Recording>> byID_;  // of last_, made on the first clip that moved
};

}  // namespace kiv
